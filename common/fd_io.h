// Whole transfers on a descriptor, through short reads and writes and
// interrupted calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmorant {

// Reads exactly `size` bytes. False on an error (errno says which) or when the
// descriptor ends first (errno 0).
bool ReadFully(int fd, void* buffer, size_t size);

// Writes all of `size` bytes. False on an error; errno says which.
bool WriteFully(int fd, const void* data, size_t size);
inline bool WriteFully(int fd, std::string_view data) {
  return WriteFully(fd, data.data(), data.size());
}

}  // namespace velmorant
