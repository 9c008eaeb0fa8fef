#pragma once
// CxIniSection: the text table of one section of a language file or of an
// INI-like file. A window loads the section it shows ("common", "chat", ...)
// from the language resource "#532" or "#534", or a file from disk, and asks
// the table for each text by its key; a missing key gives an empty text.
//
// One table belongs to one thread, its owner's: Get inserts the keys it does
// not find, so a table is never shared between threads. Loading again
// replaces the content only when the new load finds entries.
//
// The format: lines of "key = text" under a bracket line holding the section
// name, up to the next bracket line. A section name matches any bracket line
// that contains it ("end" opens "[attendeelist]"). The first occurrence of a
// key wins; keys and texts are trimmed of blanks, tabs and line ends; a line
// whose first character is "#" is a comment; a line longer than 1023 UTF-16
// units ends the reading there.

#include <cstddef>
#include <map>
#include <string>

class CxIniSection {
public:
    CxIniSection() = default;

    // A source of exactly four characters starting with "#" names a "LANGS"
    // resource of the program ("#532"); any other source is a file path. The
    // section name is kept first, whatever follows. True when at least one
    // entry was loaded; on false the table keeps what it held.
    bool Load(const std::wstring& source, const std::wstring& section);
    // The same with UTF-8 texts (the ANSI code page here).
    bool Load(const std::string& source, const std::string& section);

    // A file in code page 936 (GBK), read under the section name of the last Load.
    bool LoadFile(const std::wstring& path);
    // UTF-16LE text of `size` bytes (a byte-order mark allowed), ending earlier
    // at a zero unit; false for no text or a size of 0.
    bool LoadBuffer(const void* utf16le, size_t size);

    // The text of the key. An empty table gives the shared empty text and
    // stays empty; a loaded one inserts an empty entry for a key it lacks. The
    // reference lives until the table is loaded again or destroyed.
    const std::wstring& Get(const wchar_t* key);
    const std::wstring& Get(const std::wstring& key) { return Get(key.c_str()); }

    const std::wstring& Section() const { return m_section; }
    size_t Size() const { return m_table.size(); }
    const std::map<std::wstring, std::wstring>& Entries() const { return m_table; }

private:
    bool Parse(const std::wstring& text);

    std::map<std::wstring, std::wstring> m_table;
    std::wstring m_section;
};
