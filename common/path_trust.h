// Whether another local account can change what a path leads to. A check of
// the last component alone is not enough: whoever may write or replace any
// directory above it can swap it for their own between a check and a use.
#pragma once

#include <optional>
#include <string>

namespace velmorant {

// The first entry on the way to `path` (an ancestor, a symbolic link met on
// the way, or `path` itself) that another account could write or replace, or
// nothing when there is none. The walk starts at "/", follows links (their
// targets are walked in turn) and stops at the first component that does not
// exist, since what is made there is made by this user. Trusted: entries
// owned by this user or root; directories that group and others cannot write,
// or only this user's private group, or sticky ones owned by this user or
// root, whose entries others cannot rename (such as /tmp). An entry that
// cannot be examined counts as another's. A relative `path`, or one with too
// many links, is answered with `path` itself. Access control lists are not
// read: mode bits and owners only.
std::optional<std::string> ForeignControlledEntry(const std::string& path);

}  // namespace velmorant
