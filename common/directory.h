// Listing, creating and deleting directories. Deletion never follows a
// symbolic link: a link is removed itself, whatever it names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmorant {

// Entry names directly inside `dir`, hidden ones included, "." and ".."
// excluded, in the order the file system returns them; nothing when `dir`
// cannot be listed.
std::optional<std::vector<std::string>> ListDirectory(const std::string& dir);

// The same for the directory open at `dirFd` (which stays open and unchanged).
std::optional<std::vector<std::string>> ListDirectoryAt(int dirFd);

// Creates `path` and each missing parent with mode 0700, so that what this
// user creates is this user's alone. Existing directories keep their mode.
// True when `path` is a directory afterwards; otherwise errno tells why
// (ENOTDIR: something else is there). `made`, when given, tells
// whether this call's own mkdir made `path` (not someone else meanwhile).
bool CreatePrivateDirectories(const std::string& path, bool* made = nullptr);

// Opens the directory `name` inside `dirFd` for listing and deleting, refusing
// a symbolic link. -1 on failure.
int OpenDirectoryAt(int dirFd, const std::string& name);

// Deletes the entry `name` inside `dirFd`: a file or a link itself, or a
// directory with everything in it. Links inside are removed, never followed.
// Best effort: what cannot be deleted stays.
void RemoveEntryAt(int dirFd, const std::string& name);

}  // namespace velmorant
