// A second local account for tests of what another user on the machine can
// do: created on first use when the tests run as root (useradd), absent
// otherwise, so such tests skip with a reason.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace velmorant::testing {

inline constexpr char kOtherAccountName[] = "velmorant-other";

struct OtherAccount {
  uid_t uid;
  gid_t gid;

  // For StartWith's beforeExec: become this account in the child, or _exit.
  std::function<void()> Become() const;

  // Makes `path` and everything under it this account's (links themselves,
  // never what they lead to): a home that a test made as root and hands over.
  bool TakeOver(const std::string& path) const;
};

std::optional<OtherAccount> FindOtherAccount();

// Nothing when the test does not run as root (then no account can be made or
// taken on). Tests in parallel may race to create it: whoever loses finds it.
std::optional<OtherAccount> EnsureOtherAccount();

}  // namespace velmorant::testing

// Declares `var` as the other account, or skips the test saying why.
#define VELMORANT_OTHER_ACCOUNT_OR_SKIP(var)                                             \
  const std::optional<::velmorant::testing::OtherAccount> var##_maybe =                  \
      ::velmorant::testing::EnsureOtherAccount();                                        \
  if (!var##_maybe)                                                                      \
    GTEST_SKIP() << "needs root, to create and act as a second local account ("          \
                 << ::velmorant::testing::kOtherAccountName << ")";                      \
  const ::velmorant::testing::OtherAccount& var = *var##_maybe
