#pragma once
// Shared libraries of our own, opened by their full path (never through a
// search of the loader's folders, so no library of that name elsewhere can be
// picked up). A library stays loaded until the process ends: objects it made
// may still be in use during exit. Any thread.

#include <string>

namespace sys {

// Opaque: the loader's handle. Opening one path twice gives the same handle.
class SharedLibrary;

// Resolves every symbol at once and keeps them local to the library. Null when
// the path is not absolute or the loader refuses it; *error then says why
// (the loader's own text, which names the file).
SharedLibrary* OpenSharedLibrary(const std::string& path, std::string* error = nullptr);

// The address of an exported symbol, or null when the library has none by that name.
void* FindSharedLibrarySymbol(SharedLibrary* library, const char* name);

} // namespace sys
