#pragma once
// Start at log-on: a desktop entry "<name>.desktop" in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), whose Exec
// line starts the program by its full path, quoted and escaped as the Desktop
// Entry Specification asks, so that a path with blanks, quotes, "$", "%" or
// backslashes starts exactly that file. Any thread; nothing is cached.

#include <optional>
#include <string>

namespace sys {

std::string AutostartEntryPath(const std::string& name);

// The Exec value that starts `program` with no arguments, and its reading
// back (the first argument; nothing when the value is not well formed).
std::string DesktopExecFor(const std::string& program);
std::optional<std::string> ProgramOfDesktopExec(const std::string& exec);

// The program that the entry starts; nothing when there is no readable entry.
std::optional<std::string> ReadAutostartProgram(const std::string& name);
// Writes the entry (replacing one), creating the folder. False on failure.
bool WriteAutostartEntry(const std::string& name, const std::string& displayName, const std::string& program);
// True also when there was no entry.
bool RemoveAutostartEntry(const std::string& name);

} // namespace sys
