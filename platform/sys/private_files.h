#pragma once
// Folders and files that hold one user's data (stores, downloads, avatars):
// folders 0700 and files 0600, whatever the process's umask, so that another
// local user reads none of them. Folders that already exist above the ones
// made keep their mode; a file that exists is tightened to 0600 when it is
// ours. Any thread.

#include <string>
#include <string_view>

namespace sys {

// Makes the folder and its missing parents, each made one 0700; the folder
// itself is tightened to 0700 when it is ours. False when it is not a folder
// in the end.
bool MakePrivateFolders(const std::string& folder);

// Sets an existing file of ours to 0600 (no symlink followed). False when it
// is missing, not ours, or cannot be changed.
bool MakeFilePrivate(const std::string& path);

// Writes the whole file (0600, replacing what it held; a symlink is refused).
bool WritePrivateFile(const std::string& path, std::string_view data);

} // namespace sys
