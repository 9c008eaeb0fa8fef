#pragma once
// Small routines of the rich-text HTML handling: tag-name tests, case folding,
// hexadecimal digits under their short names, and appending UTF-16 text to a
// file. URL escaping is UrlEncode / UrlDecode of uilib/base/text.h. Stateless.

#include "uilib/base/text.h"

#include <string>

namespace UiLib {

// Value + '0' for 0-9, value + 55 ('A'-'F') for 10-15.
inline char HexDigit(int value) { return HexDigitChar(value); }
// Digits 0-9, letters 10-35 either case; -1 for any other character.
inline int HexValue(char c) { return HexDigitValue(c); }

// The name lower-cased equals "img", "button" or "a".
bool IsImgTag(const std::wstring& name);
bool IsButtonTag(const std::wstring& name);
bool IsAnchorTag(const std::wstring& name);
std::wstring ToLower(const std::wstring& text);

// Appends the text as UTF-16LE code units (two bytes each, no byte-order
// mark), creating the file when missing; nothing for an empty path. Failures
// are ignored. (AppendTextToFile of uilib/base/file_helpers.h writes UTF-8.)
void AppendToFile(const std::wstring& path, const std::wstring& text);

} // namespace UiLib
