#pragma once
// The per-user runtime folder that holds the program's locks and local pipes:
// $XDG_RUNTIME_DIR/corvana, else /tmp/corvana-<uid>. Every folder on the way
// from there must be a real folder (not a link), owned by this user and shut
// to everyone else (0700); one that is not is refused, since another user
// could then read or take over our pipes. Any thread; checked on every call.

#include <string>

namespace sys {

// Creates the folder (and `subFolder` inside it) when missing. The path
// without a trailing "/", or empty when it cannot be made or is not safe.
std::string RuntimeDir(const std::string& subFolder = {});

// A name may be used as one file name inside a runtime folder: not empty,
// no "/" and no NUL, not "." or "..", at most 200 bytes.
bool IsSafeRuntimeName(const std::string& name);

} // namespace sys
