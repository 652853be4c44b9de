// Retrying a system call that a signal interrupted.
#pragma once

#include <cerrno>

// Evaluates `x` until it returns something other than -1 with errno EINTR,
// and gives that result.
#define HANDLE_EINTR(x)                                   \
  ({                                                      \
    decltype(x) eintr_result_;                            \
    do {                                                  \
      eintr_result_ = (x);                                \
    } while (eintr_result_ == -1 && errno == EINTR);      \
    eintr_result_;                                        \
  })
