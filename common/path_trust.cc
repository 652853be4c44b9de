/*
 * Walks an absolute path from the root and returns the first entry whose owner or mode would let
 * an account other than this user or root change it, or which cannot be examined. Links are
 * resolved by hand: a link's target is put in front of the components still to visit, so that the
 * directories it leads through are checked too.
 */
#include "common/path_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string_view>

namespace velmorant {
namespace {

// Drops empty parts and keeps the order: pushing "x//y" onto a rest of "z" leaves x, y, z.
void PushComponents(std::string_view path, std::deque<std::string>& into) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  into.insert(into.begin(), parts.begin(), parts.end());
}

// Whether `gid` is this user's private group: the primary one, of the user's
// name, listing no other member. Systems with umask 002 give it write access
// to the user's directories. Looked up only for such a directory.
bool IsOwnPrivateGroup(gid_t gid) {
  if (gid != ::getegid()) return false;
  char userBuf[4096], groupBuf[4096];
  struct passwd pw, *user = nullptr;
  struct group gr, *group = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, userBuf, sizeof userBuf, &user) != 0 || !user ||
      ::getgrgid_r(gid, &gr, groupBuf, sizeof groupBuf, &group) != 0 || !group)
    return false;
  for (char** member = group->gr_mem; *member != nullptr; ++member)
    if (std::strcmp(*member, user->pw_name) != 0) return false;
  return std::strcmp(group->gr_name, user->pw_name) == 0;
}

std::string Parent(const std::string& dir) {
  const size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

}  // namespace

std::optional<std::string> ForeignControlledEntry(const std::string& path) {
  // A relative path depends on the working directory, which this walk does not check, so the path
  // itself is the answer.
  if (path.empty() || path.front() != '/') return path;
  const uid_t me = ::geteuid();
  const auto trustedOwner = [me](const struct stat& st) { return st.st_uid == me || st.st_uid == 0; };
  const auto trustedDirectory = [&](const struct stat& st) {
    if (!trustedOwner(st)) return false;
    // In a sticky directory others may add entries but not rename or remove those of this user or
    // root, so its write bits are accepted; the owner of the next entry is checked in its own
    // turn.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0) return true;
    return (st.st_mode & S_IWOTH) == 0 && IsOwnPrivateGroup(st.st_gid);
  };

  struct stat st;
  if (::lstat("/", &st) != 0 || !trustedDirectory(st)) return std::string("/");
  std::string dir = "/";  // walked so far, free of links
  std::deque<std::string> rest;
  PushComponents(path, rest);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // As dir holds no links, cutting its last part gives the real parent, even when ".." follows
      // a link; the parent of "/" is "/".
      dir = Parent(dir);
      continue;
    }
    const std::string entry = dir == "/" ? "/" + name : dir + "/" + name;
    if (::lstat(entry.c_str(), &st) != 0)  // missing: made by us from here on
      return errno == ENOENT ? std::nullopt : std::optional<std::string>(entry);
    if (!trustedOwner(st)) return entry;
    if (S_ISLNK(st.st_mode)) {
      // Ends a cycle of links: the 41st link gives up and returns the whole path.
      if (++links > 40) return path;
      char target[PATH_MAX];
      const ssize_t n = ::readlink(entry.c_str(), target, sizeof target);
      // readlink cuts a long target short without an error, so a result that fills the buffer
      // counts as unreadable.
      if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return entry;
      const std::string_view t(target, static_cast<size_t>(n));
      // A relative target starts from the directory that holds the link, which dir still names.
      if (t.front() == '/') dir = "/";
      PushComponents(t, rest);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!trustedDirectory(st)) return entry;
    } else {
      if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return entry;
      if (!rest.empty()) return std::nullopt;  // a file in the middle: the use fails on its own
    }
    dir = entry;
  }
  return std::nullopt;
}

}  // namespace velmorant
