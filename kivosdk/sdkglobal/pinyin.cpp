/*
 * Turns a UTF-8 name into pinyin spellings and builds the search key from them. Utf8ToPinyinText
 * writes ideographs as table entries set apart by spaces. ExpandPinyin cuts that text into words
 * at the spaces and into readings at "|", then multiplies the readings out into two parallel
 * lists, initials and full spellings. MakePinyinSearchKey lower-cases the name before this and
 * joins the lists afterwards.
 */
#include "kivosdk/sdkglobal/pinyin.h"

#include "uilib/base/text.h"

#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// Length of the sequence a lead byte opens; 0 for a byte that opens none.
size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    if ((lead & 0xFC) == 0xF8)
        return 5;
    if ((lead & 0xFE) == 0xFC)
        return 6;
    return 0;
}

// Empty pieces are dropped, so "a||b" gives "a" and "b". ExpandPinyin relies on this when it takes
// r[0] of each reading.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return pieces;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            joined += "::";
        joined += items[i];
    }
    return joined;
}

} // namespace

std::string Utf8ToPinyinText(const char* input)
{
    std::string out;
    if (!input)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(input);
    while (*p) {
        size_t length = SequenceLength(*p);
        if (length == 0)
            break;
        // Copy what there is of the sequence, never past the terminating NUL.
        size_t have = 1;
        while (have < length && p[have])
            ++have;
        if (length == 3 && have == 3) {
            // The bytes E4 BD A0 give 0x4000 | 0xF40 | 0x20 = 0x4F60, which is table entry 0x160.
            char32_t code = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
            if (code >= kPinyinFirst && code <= kPinyinLast) {
                if (!out.empty() && !IsBlank(out.back()))
                    out += ' ';
                out += PinyinTable[code - kPinyinFirst];
                out += ' ';
                p += 3;
                continue;
            }
        }
        out.append(reinterpret_cast<const char*>(p), have);
        // A short sequence has reached the NUL; adding the full length would step beyond it.
        if (have < length)
            break;
        p += length;
    }
    return out;
}

// Appends to out: if it already holds combinations, the new words extend them, so pass an empty
// one for a fresh name.
bool ExpandPinyin(const char* name, PinyinSpellings& out)
{
    std::string text = Utf8ToPinyinText(name);
    for (const std::string& word : Split(text, ' ')) {
        std::vector<std::string> readings = Split(word, '|');
        if (readings.empty())
            continue;
        out.readings.push_back(readings);
        size_t kept = out.initials.size();
        if (kept == 0) {
            for (const std::string& r : readings) {
                out.initials.emplace_back(1, r[0]);
                out.fulls.push_back(r);
            }
            continue;
        }
        // With 128 kept and two readings the product is 256 and still expands; with 256 kept and
        // two readings this step is skipped.
        if (kept * readings.size() <= kMaxPinyinCombinations) {
            // Further readings are appended as new entries while the first kept ones are still
            // unextended; the loop after this one then adds the first reading in place. From "a"
            // and the readings "b|c" come "ac" at the end, then "ab" at the front. Swapping the
            // two steps would build on "ab" instead of "a".
            for (size_t j = readings.size() - 1; j >= 1; --j) {
                for (size_t k = 0; k < kept; ++k) {
                    out.initials.push_back(out.initials[k] + readings[j][0]);
                    out.fulls.push_back(out.fulls[k] + readings[j]);
                }
            }
        }
        for (size_t k = 0; k < kept; ++k) {
            out.initials[k] += readings[0][0];
            out.fulls[k] += readings[0];
        }
    }
    return true;
}

bool ExpandPinyinW(const std::wstring& name, PinyinSpellings& out)
{
    return ExpandPinyin(UiLib::WideToUtf8(name).c_str(), out);
}

// Null gives an array holding just the terminator.
std::unique_ptr<char[]> WideToUtf8Dup(const wchar_t* text)
{
    std::string utf8 = text ? UiLib::WideToUtf8(text) : std::string();
    auto copy = std::make_unique<char[]>(utf8.size() + 1);
    std::memcpy(copy.get(), utf8.c_str(), utf8.size() + 1);
    return copy;
}

// {"a", "b"} with {"1", "2"} gives a1, a2, b1, b2. Empty parts leave a filled target empty.
void CombineWideLists(std::vector<std::wstring>& target, const std::vector<std::wstring>& parts)
{
    if (target.empty()) {
        target = parts;
        return;
    }
    std::vector<std::wstring> product;
    product.reserve(target.size() * parts.size());
    for (const std::wstring& old : target)
        for (const std::wstring& part : parts)
            product.push_back(old + part);
    target = std::move(product);
}

namespace KivoSdk {

// Only ASCII letters change case, so the bytes of multi-byte characters stay intact. "Ab" gives
// the key "ab::ab::a". The key is put together before the joined lists are moved out.
std::string MakePinyinSearchKey(std::string name, std::string* fulls, std::string* initials)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    PinyinSpellings spellings;
    ExpandPinyin(name.c_str(), spellings);
    std::string joinedFulls = Join(spellings.fulls);
    std::string joinedInitials = Join(spellings.initials);
    std::string key = name + "::" + joinedFulls + "::" + joinedInitials;
    if (fulls)
        *fulls = std::move(joinedFulls);
    if (initials)
        *initials = std::move(joinedInitials);
    return key;
}

} // namespace KivoSdk
