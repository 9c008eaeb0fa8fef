#pragma once
// Paths and small files. Paths are wide strings, "/"-separated, handed to the
// system as UTF-8. Files that ship with the program are found beside it; the
// known folders are the XDG ones. None of these report errors: an empty or
// partial result is what the caller sees. Any thread.

#include "platform/sys/resources.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UiLib {

struct StFolderEntry {
    bool isFile { false }; // not a directory
    std::wstring path;     // the folder passed in, then the entry's name
};

// Folder ids of the callers (the Windows CSIDL numbers they pass).
inline constexpr int kCsidlDesktop = 0x0000;
inline constexpr int kCsidlPersonal = 0x0005; // documents
inline constexpr int kCsidlMyMusic = 0x000d;
inline constexpr int kCsidlMyVideo = 0x000e;
inline constexpr int kCsidlDesktopDirectory = 0x0010;
inline constexpr int kCsidlAppData = 0x001a;
inline constexpr int kCsidlLocalAppData = 0x001c;
inline constexpr int kCsidlMyPictures = 0x0027;
inline constexpr int kCsidlProfile = 0x0028;

// The program file (/proc/self/exe), and its folder with a trailing "/".
std::wstring GetModulePath();
std::wstring GetModuleDir();
// The folder of a known-folder id with a trailing "/": local application data
// is $XDG_DATA_HOME, application data $XDG_CONFIG_HOME, documents and the
// media folders the XDG user folders, the profile $HOME. An unknown id gives "/".
std::wstring GetShellFolder(int csidl);
// $TMPDIR, else /tmp, with a trailing "/".
std::wstring GetTempDir();

// Appends the text as UTF-8 (no byte-order mark, no line end), creating the
// file when missing; nothing for an empty path. Failures are ignored.
void AppendTextToFile(const std::wstring& path, const std::wstring& text);

// A new file in the temporary folder named by a fresh GUID and ".tmp", only
// the user may read: a copy of `sourcePath` when that file exists, else the
// `size` bytes of `data`. Returns its path, or an empty path when the copy or
// the write failed (nothing is left behind then).
std::wstring WriteTempFile(const std::wstring& sourcePath, const void* data, int size);

// Asks the file manager to show the folder with the files selected; nothing
// for an empty folder. Names are joined to the folder, which ends with "/".
void OpenFolderAndSelect(const std::wstring& folder, const std::vector<std::wstring>& names);
// Tests (and a desktop without a file manager) take the request instead; an
// empty hook restores the default, which asks the desktop's file manager over
// D-Bus and falls back to opening the folder. Returns the hook before.
using ShellShowHook = std::function<void(const std::wstring& folder, const std::vector<std::wstring>& paths)>;
ShellShowHook SetShellShowHook(ShellShowHook hook);

// Every entry of the folder in the order the system gives them, "." and ".."
// included; nothing when the folder cannot be read. Pass the folder with a
// trailing "/" so that the paths come out right.
void ListFolder(const std::wstring& folder, std::vector<StFolderEntry>& out);

// Appends the bytes of the resource (type, id) of the module's bundle to
// `out`; nothing for a missing or empty resource.
void LoadResourceData(sys::ModuleHandle module, int id, const std::wstring& type, std::string& out);

// The text after the last '.', lower-cased; empty without a '.'.
std::wstring GetFileExtension(const std::wstring& path);
// The low 32 bits of the size; 0 when the file cannot be opened.
uint32_t GetFileSize32(const std::wstring& path);
// The last-write time in local time, "%4d-%02d-%02d %02d:%02d:%2d" (the
// seconds padded with a space); empty for a path that names no file.
std::wstring GetFileTimeText(const std::wstring& path);
// Same size and same time text; a missing file is never the same as anything.
bool IsSameFile(const std::wstring& a, const std::wstring& b);
// Paths have no length prefix here: returned as they are.
std::wstring ToLongPath(const std::wstring& path);

} // namespace UiLib
