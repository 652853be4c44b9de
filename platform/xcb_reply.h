// Ownership of xcb replies, which the caller frees with free().
#pragma once

#include <cstdlib>
#include <memory>

namespace velmorant::platform {

struct FreeXcbReply {
  void operator()(void* reply) const { std::free(reply); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, FreeXcbReply>;

template <typename T>
XcbReply<T> Own(T* reply) {
  return XcbReply<T>(reply);
}

}  // namespace velmorant::platform
