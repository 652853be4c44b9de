// A second local account for tests of what another user on the machine can
// do: created on first use when the tests run as root (useradd), absent
// otherwise, so such tests skip with a reason.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace velmorant::testing {

inline constexpr char kOtherAccountName[] = "velmorant-other";

struct OtherAccount {
  uid_t uid;
  gid_t gid;

  // For StartWith's beforeExec: become this account in the child, or _exit.
  std::function<void()> Become() const {
    return [uid = uid, gid = gid] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    };
  }
};

inline std::optional<OtherAccount> FindOtherAccount() {
  struct passwd* pw = ::getpwnam(kOtherAccountName);
  if (!pw) return std::nullopt;
  return OtherAccount{pw->pw_uid, pw->pw_gid};
}

// Nothing when the test does not run as root (then no account can be made or
// taken on). Tests in parallel may race to create it: whoever loses finds it.
inline std::optional<OtherAccount> EnsureOtherAccount() {
  if (::geteuid() != 0) return std::nullopt;
  if (std::optional<OtherAccount> found = FindOtherAccount()) return found;
  Run({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group", "--shell",
       "/usr/sbin/nologin", kOtherAccountName});
  return FindOtherAccount();
}

}  // namespace velmorant::testing

// Declares `var` as the other account, or skips the test saying why.
#define VELMORANT_OTHER_ACCOUNT_OR_SKIP(var)                                             \
  const std::optional<::velmorant::testing::OtherAccount> var##_maybe =                  \
      ::velmorant::testing::EnsureOtherAccount();                                        \
  if (!var##_maybe)                                                                      \
    GTEST_SKIP() << "needs root, to create and act as a second local account ("          \
                 << ::velmorant::testing::kOtherAccountName << ")";                      \
  const ::velmorant::testing::OtherAccount& var = *var##_maybe
