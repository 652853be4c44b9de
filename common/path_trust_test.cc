/*
 * Checks ForeignControlledEntry against a table of directory layouts, each built by a callback
 * inside a fresh temporary directory and paired with the one entry the answer must name. Some
 * layouts hand entries to a second account and need one to exist; the rest depend on mode bits and
 * the user's own ids. The parameterized test first makes sure that the temporary directory is
 * itself accepted, then builds the layout and asks. A separate test covers the inputs that are
 * answered with the path itself.
 */
#include "common/path_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/other_account.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;
using testing::OtherAccount;
using testing::TempDir;
using testing::WriteFile;

// lchown changes a symbolic link itself, not its target, which the case with another account's
// link depends on.
void Give(const std::string& path, const OtherAccount& other) {
  ASSERT_EQ(::lchown(path.c_str(), other.uid, other.gid), 0) << path;
}

// An explicit chmod is needed because the modes of newly created directories are cut down by the
// umask.
void Mode(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

// Each case lays out entries under a private temporary directory `t` and asks
// about t/<asked>; `foreign` is the entry the answer must name ("" none).
struct Case {
  // Also becomes the test's name once punctuation and spaces are replaced, so two cases must still
  // differ after that.
  const char* what;
  bool needsOtherAccount;
  // `other` is null unless needsOtherAccount is set, so only cases that set it may dereference it.
  std::function<void(const std::string& t, const OtherAccount* other)> make;
  const char* asked;
  const char* foreign;
};

const Case kCases[] = {
    {"own directories all the way", false,
     [](const std::string& t, const OtherAccount*) { fs::create_directories(t + "/a/b"); },
     "a/b", ""},
    {"missing components are made by us", false,
     [](const std::string& t, const OtherAccount*) { fs::create_directories(t + "/a"); },
     "a/b/c", ""},
    {"a parent others may write", false,
     [](const std::string& t, const OtherAccount*) {
       fs::create_directories(t + "/shared/mail");
       // Without the sticky bit, anyone may rename `mail` inside `shared`, so the parent is named
       // even though `mail` belongs to this user.
       Mode(t + "/shared", 0777);
     },
     "shared/mail", "shared"},
    {"a parent another account's group may write", true,
     [](const std::string& t, const OtherAccount* o) {
       fs::create_directories(t + "/shared");
       Mode(t + "/shared", 0775);
       // The owner stays the same and only the group changes, so the group write bit of 0775 alone
       // decides the answer.
       ASSERT_EQ(::chown((t + "/shared").c_str(), ::geteuid(), o->gid), 0);
     },
     "shared/mail", "shared"},
    {"a parent only the user's private group may write (umask 002)", false,
     [](const std::string& t, const OtherAccount*) {
       fs::create_directories(t + "/local");
       Mode(t + "/local", 0775);
       // Sets the group outright, since a set-group-ID parent directory would pass on its own
       // group instead.
       ASSERT_EQ(::chown((t + "/local").c_str(), ::geteuid(), ::getegid()), 0);
     },
     "local/share", ""},
    {"a sticky parent of ours, own entry in it", false,
     [](const std::string& t, const OtherAccount*) {
       fs::create_directories(t + "/tmp/mine");
       Mode(t + "/tmp", 01777);
     },
     "tmp/mine/x", ""},
    {"a parent of another account's", true,
     [](const std::string& t, const OtherAccount* o) {
       fs::create_directories(t + "/shared/mail");
       // Nobody but the owner can write here, so ownership alone must decide. The mode is set
       // before the directory is given away, because afterwards only its new owner or root may
       // change it.
       Mode(t + "/shared", 0755);
       Give(t + "/shared", *o);
     },
     "shared/mail", "shared"},
    {"another account's entry in a sticky directory", true,
     [](const std::string& t, const OtherAccount* o) {
       fs::create_directories(t + "/tmp/theirs/mail");
       Mode(t + "/tmp", 01777);
       // Only `theirs` changes hands; `mail` below it stays with this user, and the answer must be
       // the first foreign entry on the way.
       Give(t + "/tmp/theirs", *o);
     },
     "tmp/theirs/mail", "tmp/theirs"},
    {"another account's sticky directory", true,
     [](const std::string& t, const OtherAccount* o) {
       fs::create_directories(t + "/tmp/mine");
       Mode(t + "/tmp", 01777);
       // The sticky bit does not restrain the directory's own owner, who can still rename `mine`.
       Give(t + "/tmp", *o);
     },
     "tmp/mine", "tmp"},
    {"a link of another account's", true,
     [](const std::string& t, const OtherAccount* o) {
       fs::create_directories(t + "/real");
       fs::create_directory_symlink(t + "/real", t + "/link");
       Give(t + "/link", *o);
     },
     "link/x", "link"},
    {"an own link into another account's directory", true,
     [](const std::string& t, const OtherAccount* o) {
       fs::create_directories(t + "/theirs/p");
       Give(t + "/theirs", *o);
       // The relative target starts from the directory that holds the link, so `link` leads
       // through t/theirs to t/theirs/p. The answer names `theirs`, which does not appear in the
       // asked path at all.
       fs::create_directory_symlink("theirs/p", t + "/link");
     },
     "link", "theirs"},
    {"an own relative link with dot-dot", false,
     [](const std::string& t, const OtherAccount*) {
       fs::create_directories(t + "/a/b");
       fs::create_directories(t + "/c");
       fs::create_directory_symlink("../c", t + "/a/b/up");
     },
     "a/b/up/x", ""},
    {"a file others may write", false,
     [](const std::string& t, const OtherAccount*) {
       WriteFile(t + "/m.so", "x");
       Mode(t + "/m.so", 0666);
     },
     "m.so", "m.so"},
    {"the entry itself is another account's", true,
     [](const std::string& t, const OtherAccount* o) {
       WriteFile(t + "/m.so", "x");
       // The file's mode is left alone, so its owner is the only reason to name it.
       Give(t + "/m.so", *o);
     },
     "m.so", "m.so"},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description instead
// of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class PathTrustTest : public ::testing::TestWithParam<Case> {};

TEST_P(PathTrustTest, NamesTheFirstEntryAnotherAccountControls) {
  const Case& c = GetParam();
  std::optional<OtherAccount> other;
  if (c.needsOtherAccount) {
    VELMORANT_OTHER_ACCOUNT_OR_SKIP(account);
    // `account` exists only within this block, so it is kept in `other` for the rest of the test.
    other = account;
  }
  TempDir dir;
  // The canonical form has no links left in it, so an answer can be compared as plain text with t
  // + "/" + foreign.
  const std::string t = fs::canonical(dir.path());
  // If t or a directory above it were foreign, the walk would stop there and no case below would
  // reach its own layout.
  ASSERT_FALSE(ForeignControlledEntry(t)) << "the temporary directory itself must be trusted";
  c.make(t, other ? &*other : nullptr);
  const std::optional<std::string> found = ForeignControlledEntry(t + "/" + c.asked);
  // The streamed *found is evaluated only when the expectation fails, which is when `found` holds
  // a value.
  if (std::string(c.foreign).empty())
    EXPECT_FALSE(found) << *found;
  else
    EXPECT_EQ(found.value_or("(none)"), t + "/" + c.foreign);
}

INSTANTIATE_TEST_SUITE_P(Walk, PathTrustTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) {
                           // GoogleTest does not accept spaces or punctuation in parameter names:
                           // "a link of another account's" becomes "a_link_of_another_account_s".
                           std::string n = p.param.what;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(PathTrustTest, RelativePathsAndLinkLoopsAreNotTrusted) {
  EXPECT_EQ(ForeignControlledEntry("rel/x").value_or(""), "rel/x");
  TempDir dir;
  const std::string t = fs::canonical(dir.path());
  // The first link is made while its target is still missing, which symlink allows; the second
  // closes the loop. The answer must be the whole asked path, not the link where the loop begins.
  fs::create_symlink(t + "/b", t + "/a");
  fs::create_symlink(t + "/a", t + "/b");
  EXPECT_EQ(ForeignControlledEntry(t + "/a/x").value_or(""), t + "/a/x");
}

}  // namespace
}  // namespace velmorant
