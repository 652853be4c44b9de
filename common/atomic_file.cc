#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "common/fd_io.h"

namespace velmorant {
namespace {

// A name no other writer picks: pid, clock and a counter, retried on a clash.
std::string TemporaryName(const std::string& pattern, unsigned attempt) {
  static unsigned counter = 0;
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  unsigned long long mix = (static_cast<unsigned long long>(::getpid()) << 32) ^
                           static_cast<unsigned long long>(ts.tv_nsec) ^
                           (static_cast<unsigned long long>(++counter + attempt) << 20);
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = pattern;
  for (int i = 0; i < 6; ++i, mix /= 62) name += kAlphabet[mix % 62];
  return name;
}

// The temporary file, open for writing. A new target gets 0666 minus the
// umask from the kernel itself; an existing one's permission bits are copied.
int CreateTemporary(const std::string& path, const std::string& pattern, std::string* tmp) {
  struct stat st;
  const bool existing = ::stat(path.c_str(), &st) == 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    *tmp = TemporaryName(pattern, attempt);
    int fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    existing ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (existing && ::fchmod(fd, st.st_mode & 07777) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(tmp->c_str());
      errno = error;
      return -1;
    }
    return fd;
  }
  return -1;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, Durability durability) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return false;
  // A dot name keeps the temporary out of listings that count entries.
  std::string tmp;
  int fd = CreateTemporary(path, dir + "/." + name + ".", &tmp);
  if (fd < 0) return false;
  bool ok = WriteFully(fd, data) && (durability == Durability::kReadersOnly || ::fsync(fd) == 0);
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The directory is not synced: a crash may undo the rename, which leaves the
  // previous file, never a partial one. Each sync costs a journal commit.
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) error = errno;
  ::unlink(tmp.c_str());
  errno = error;
  return false;
}

bool WriteNewFile(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  const bool ok = WriteFully(fd, data);
  int error = ok ? 0 : errno;
  if (::close(fd) == 0 && ok) return true;
  if (ok) error = errno;
  ::unlink(path.c_str());
  errno = error;
  return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const auto fail = [fd](int error) -> std::optional<std::string> {
    ::close(fd);
    errno = error;
    return std::nullopt;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (static_cast<unsigned long long>(st.st_size) > limit) return fail(EFBIG);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  // A regular file that reports its size has ended when a read comes back
  // short; /proc reports none and may come back short anywhere.
  const bool sized = st.st_size > 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<size_t>(n) > limit) return fail(EFBIG);
    out.append(buf, static_cast<size_t>(n));
    if (sized && static_cast<size_t>(n) < sizeof buf) break;
  }
  ::close(fd);
  return out;
}

bool SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace velmorant
