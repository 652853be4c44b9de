/*
 * Lists, creates and deletes directories with plain POSIX calls. Both listing functions hand a
 * stream to one helper, which drains and closes it. Removal works on descriptors: it opens a
 * subdirectory relative to its parent, lists it through that descriptor and deletes the children
 * before the directory itself.
 */
#include "common/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace velmorant {
namespace {

std::optional<std::vector<std::string>> ListAndClose(DIR* d) {
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> ListDirectory(const std::string& dir) {
  return ListAndClose(::opendir(dir.c_str()));
}

// The copy is a fresh open of "." and not a dup, which would share dirFd's read position and leave
// it moved after the listing.
std::optional<std::vector<std::string>> ListDirectoryAt(int dirFd) {
  // fdopendir takes the descriptor over; give it a copy.
  int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return std::nullopt;
  DIR* d = ::fdopendir(copy);
  // Only a successful fdopendir owns the copy. The null stream still goes to ListAndClose, which
  // turns it into nullopt.
  if (!d) ::close(copy);
  return ListAndClose(d);
}

bool CreatePrivateDirectories(const std::string& path, bool* made) {
  if (made != nullptr) *made = false;
  struct stat st;
  const auto isDirectory = [&st] {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  };
  if (::stat(path.c_str(), &st) == 0) return isDirectory();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const auto makeLast = [&] {
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    if (made != nullptr) *made = true;
    return true;
  };
  // Usually only the last component is missing.
  if (makeLast()) return true;
  if (errno == ENOENT) {
    // Parents first.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      // For "/a/b/c" the prefixes are "/a" and "/a/b": the search skips the root slash, and the
      // last component is left to makeLast.
      const std::string prefix = path.substr(0, slash);
      if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (makeLast()) return true;
  }
  // The entry may have appeared since the first stat; it counts if it is a directory, with made
  // left false.
  if (errno != EEXIST) return false;
  return ::stat(path.c_str(), &st) == 0 && isDirectory();
}

int OpenDirectoryAt(int dirFd, const std::string& name) {
  return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void RemoveEntryAt(int dirFd, const std::string& name) {
  // Without AT_REMOVEDIR, unlinkat refuses a directory with EISDIR or EPERM, depending on the
  // system; other errors end the attempt.
  if (::unlinkat(dirFd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int sub = OpenDirectoryAt(dirFd, name);
  if (sub < 0) return;
  for (const std::string& child : ListDirectoryAt(sub).value_or(std::vector<std::string>{}))
    RemoveEntryAt(sub, child);
  ::close(sub);
  ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace velmorant
