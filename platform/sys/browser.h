#pragma once
// Opening a web address in the desktop's browser: xdg-open, found on PATH
// and started without a shell, with the address as its one argument. Only
// http and https addresses are handed on, so a text from outside cannot have
// the desktop open a local file or a program. Any thread.

#include <functional>
#include <string>

namespace sys {

// False when the address is refused or xdg-open cannot be started.
bool OpenInBrowser(const std::string& address);

// The address an opener decides to open is handed here instead (tests); empty restores xdg-open.
void SetBrowserHook(std::function<void(const std::string&)> hook);

// http:// or https:// (either case) followed by at least one character.
bool IsWebAddress(const std::string& address);

} // namespace sys
