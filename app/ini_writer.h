#pragma once
// Writes one key or drops one section of an INI file, keeping every other
// section, key, comment and byte of the file as it was. Section and key names
// compare without regard to ASCII case; the file's text is code page 936
// (GBK), as CxIniSection reads it. The file is replaced in one step (a new
// file renamed over the old one), so a failed write leaves the old file
// whole. The folder is not created. Not for two writers of one file at once.

#include <optional>
#include <string>

// Sets `key` in `section` (added at the end when missing); a `value` of
// nothing deletes the key, a `key` of nothing deletes the whole section.
// False when the file could not be read or written.
bool WriteProfileString(const std::wstring& path, const std::wstring& section,
    const std::optional<std::wstring>& key, const std::optional<std::wstring>& value);
