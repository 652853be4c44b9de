#include "launcher/profile_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/directory.h"
#include "common/path_trust.h"

namespace velmorant {

std::optional<std::string> RefuseProfileDir(const std::string& profileDir, bool* created) {
  if (created != nullptr) *created = false;
  const std::string subject = "プロファイルのフォルダ「" + profileDir + "」";
  // A relative or empty path would name something under whatever directory
  // the launcher happens to start in.
  if (profileDir.empty() || profileDir.front() != '/')
    return subject + "は絶対パスではないので使いません";
  // Whoever may write or replace a directory above it could swap the profile
  // for their own between these checks and the browser's use of the path.
  const auto foreignAbove = [&]() -> std::optional<std::string> {
    if (std::optional<std::string> entry = ForeignControlledEntry(profileDir))
      return subject + "は、ほかのユーザーが置き換えられる「" + *entry + "」を通るので使いません";
    return std::nullopt;
  };
  const uid_t me = ::geteuid();
  struct stat link;
  if (::lstat(profileDir.c_str(), &link) != 0) {
    const int missing = errno;
    if (missing == ENOENT)
      if (std::optional<std::string> refused = foreignAbove()) return refused;
    errno = missing;
    bool made = false;
    // Checked like any other when someone else made it meanwhile.
    if (missing != ENOENT || !CreatePrivateDirectories(profileDir, &made) ||
        (!made && ::lstat(profileDir.c_str(), &link) != 0)) {
      const int error = errno;
      return subject + "を作れません: " + std::strerror(error);
    }
    // Made by our own mkdir: ours, private and empty. Only the parents it
    // took as found may have been put there meanwhile.
    if (made) {
      if (std::optional<std::string> refused = foreignAbove()) return refused;
      if (created != nullptr) *created = true;
      return std::nullopt;
    }
  }
  // A link of another user's (in /tmp, say) could be pointed elsewhere later.
  if (S_ISLNK(link.st_mode) && link.st_uid != me)
    return subject + "は、ほかのユーザーのリンクなので使いません";
  struct stat st = link;
  if ((S_ISLNK(link.st_mode) && ::stat(profileDir.c_str(), &st) != 0) || !S_ISDIR(st.st_mode))
    return subject + "はフォルダではないので使いません";
  if (st.st_uid != me) return subject + "は、ほかのユーザーのものなので使いません";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return subject + "は、ほかのユーザーも書き込めるので使いません";
  return foreignAbove();
}

}  // namespace velmorant
