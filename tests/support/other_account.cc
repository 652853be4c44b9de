/*
 * Looks up a second local account, creates it if need be, and hands processes or files over to it.
 * EnsureOtherAccount ignores how useradd ends: the lookup after it decides the result.
 */
#include "tests/support/other_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/process.h"

namespace velmorant::testing {

std::function<void()> OtherAccount::Become() const {
  return [uid = uid, gid = gid] {
    // Groups go first and the uid last, since once setuid has given up root the other two calls
    // would be refused.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
  };
}

bool OtherAccount::TakeOver(const std::string& path) const {
  if (::lchown(path.c_str(), uid, gid) != 0) return false;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (::lchown(it->path().c_str(), uid, gid) != 0) return false;
  // A directory that cannot be read ends the loop like a finished walk; only `error` tells them
  // apart.
  return !error;
}

std::optional<OtherAccount> FindOtherAccount() {
  struct passwd* pw = ::getpwnam(kOtherAccountName);
  if (!pw) return std::nullopt;
  return OtherAccount{pw->pw_uid, pw->pw_gid};
}

std::optional<OtherAccount> EnsureOtherAccount() {
  if (::geteuid() != 0) return std::nullopt;
  if (std::optional<OtherAccount> found = FindOtherAccount()) return found;
  Run({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group", "--shell",
       "/usr/sbin/nologin", kOtherAccountName});
  return FindOtherAccount();
}

}  // namespace velmorant::testing
