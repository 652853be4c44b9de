#include "tests/support/other_account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/support/process.h"

namespace velmorant::testing {

std::function<void()> OtherAccount::Become() const {
  return [uid = uid, gid = gid] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
  };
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
