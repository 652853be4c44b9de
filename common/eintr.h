// Retrying a system call that a signal interrupted.
#pragma once

#include <cerrno>

namespace velmorant {

template <typename Call>
auto RetryOnEintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace velmorant

// Evaluates `x` until it returns something other than -1 with errno EINTR,
// and gives that result.
#define HANDLE_EINTR(x) ::velmorant::RetryOnEintr([&] { return (x); })
