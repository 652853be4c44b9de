// Whole-file reads and crash-safe replacement of files that other processes read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorant {

enum class Durability {
  // The bytes are fsync'ed before the rename, so that even across a crash the
  // file is the previous one or the complete new one, as the browser writes
  // its own files.
  kCrashSafe,
  // No fsync: readers still never see a partial file, but after a crash the
  // file may be empty. For records that mean nothing after a restart.
  kReadersOnly,
};

// Replaces `path` with `data` so that a reader sees either the previous file or
// the complete new one: the bytes go to a temporary file in the same directory,
// then it is renamed over the target. An existing target keeps its permission
// bits; a new one gets 0666 minus the umask. Returns false, leaving the target
// untouched, when any step fails; errno then tells why.
bool WriteFileAtomically(const std::string& path, std::string_view data,
                         Durability durability = Durability::kCrashSafe);

// Creates `path`, which must not exist yet, holding `data` (0666 minus the
// umask, no link followed): no temporary and no rename, for a file in a
// directory that the caller has just made and that no other process reads
// before the caller is done. A crash may leave the file empty, and may leave
// a part of data longer than a page (a kill between the pages of the write).
// A failed write removes the file; errno tells why it failed.
bool WriteNewFile(const std::string& path, std::string_view data);

// Flushes `path`'s bytes to the disk (fsync), never through a link. False
// when it cannot be opened or synced.
bool SyncFile(const std::string& path);

// Files this runtime reads are small; a larger one is not one of them.
inline constexpr size_t kDefaultReadLimit = 64u << 20;

// The whole content of a regular file (or what a link to one names), or nothing
// when it cannot be opened or read, is not a regular file (a FIFO, a device)
// or holds more than `limit` bytes. Never blocks on the open. On failure errno
// tells why: the open's or read's own error, EINVAL for what is not a regular
// file, EFBIG for more than `limit` bytes.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         size_t limit = kDefaultReadLimit);

}  // namespace velmorant
