#pragma once
// Pinyin search keys: a display name turned into its toneless pinyin spellings
// (every reading of a character with several), and the key the roster, group
// and attendee lists store beside each name. Free functions over one fixed
// table; no state, any thread.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// One entry per code point from U+4E00 through U+9FA5: lower-case toneless
// readings joined by "|" ("v" for u-umlaut), at most four; a code point the
// source has no reading for keeps its own UTF-8 bytes.
constexpr char32_t kPinyinFirst = 0x4E00;
constexpr char32_t kPinyinLast = 0x9FA5;
constexpr size_t kPinyinTableSize = kPinyinLast - kPinyinFirst + 1;
extern const char* const PinyinTable[kPinyinTableSize];

// Names come from the service: at most this many spellings are kept. A word
// that would pass it extends the kept ones by its first reading only.
constexpr size_t kMaxPinyinCombinations = 256;

struct PinyinSpellings {
    std::vector<std::vector<std::string>> readings; // per word, in table order
    std::vector<std::string> initials;              // per combination
    std::vector<std::string> fulls;                 // same order as initials
};

// Each ideograph becomes its own word followed by a space, with a space before
// it unless one of space, CR, LF or tab was written last; other characters are
// copied. Stops at the first byte that cannot start a character; a sequence cut
// short by the end is copied as far as it goes.
std::string Utf8ToPinyinText(const char* input);

// Always true. The caller lower-cases the name where it wants that.
bool ExpandPinyin(const char* name, PinyinSpellings& out);
bool ExpandPinyinW(const std::wstring& name, PinyinSpellings& out);

// The UTF-8 form of a wide text, in an array of its own.
std::unique_ptr<char[]> WideToUtf8Dup(const wchar_t* text);

// target := every old entry followed by every part (old entries outer); an
// empty target becomes a copy of parts.
void CombineWideLists(std::vector<std::wstring>& target, const std::vector<std::wstring>& parts);

namespace KivoSdk {

// lower-cased name + "::" + fulls joined by "::" + "::" + initials joined by
// "::". The two out texts are replaced by the joined lists.
std::string MakePinyinSearchKey(std::string name, std::string* fulls, std::string* initials);

// The store's name for the same key.
inline std::string MakePinyinFields(std::string name, std::string& fulls, std::string& initials)
{
    return MakePinyinSearchKey(std::move(name), &fulls, &initials);
}

} // namespace KivoSdk
