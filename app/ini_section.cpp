/*
 * Reads one section of key and text lines into a map. The sources differ only in how their bytes
 * become wide text: a resource is UTF-16LE and a file is GBK, converted by way of UTF-8; both then
 * go through Parse. Parse depends on the section name that Load stores first, and it replaces the
 * table only at its very end, so a failed load leaves the earlier texts usable.
 */
#include "app/ini_section.h"

#include "platform/netkit/charset.h"
#include "platform/sys/resources.h"
#include "uilib/base/text.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace {

constexpr const char* kLanguageResourceType = "LANGS";
// The reader's line room: 1024 units with the terminating zero.
constexpr size_t kMaxLineUnits = 1023;
constexpr size_t kResourceNameLength = 4;
constexpr std::wstring_view kBlanks = L" \t\n\r\v";

// Allocated once and never freed, so a reference handed out by Get stays valid even while static
// objects are being destroyed.
const std::wstring& SharedEmptyText()
{
    static const std::wstring* empty = new std::wstring;
    return *empty;
}

std::wstring Trim(std::wstring_view text)
{
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::wstring_view::npos)
        return {};
    size_t last = text.find_last_not_of(kBlanks);
    return std::wstring(text.substr(first, last - first + 1));
}

// "#532" -> 532; nothing for a name whose digits are not all digits.
std::optional<int> ResourceId(const std::wstring& source)
{
    int id = 0;
    // Starts at 1 to step over the "#". "#532" builds 5, then 53, then 532.
    for (size_t i = 1; i < source.size(); ++i) {
        if (source[i] < L'0' || source[i] > L'9')
            return std::nullopt;
        id = id * 10 + static_cast<int>(source[i] - L'0');
    }
    return id;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

bool CxIniSection::Load(const std::wstring& source, const std::wstring& section)
{
    m_section = section;
    // The length is tested first, so source[0] is not read from an empty source. A four-character
    // name such as "#ab1" fails as a resource and is not tried as a file.
    if (UiLib::Utf16Length(source) == kResourceNameLength && source[0] == L'#') {
        std::optional<int> id = ResourceId(source);
        if (!id)
            return false;
        auto data = sys::FindResource(sys::kProgramModule, kLanguageResourceType, *id);
        if (!data)
            return false;
        return LoadBuffer(data->data(), data->size());
    }
    return LoadFile(source);
}

bool CxIniSection::Load(const std::string& source, const std::string& section)
{
    return Load(UiLib::AnsiToWide(source), UiLib::AnsiToWide(section));
}

bool CxIniSection::LoadFile(const std::wstring& path)
{
    if (path.empty())
        return false;
    std::string bytes;
    if (!ReadWholeFile(UiLib::WideToUtf8(path), bytes))
        return false;
    std::string utf8;
    if (!netkit::GbkToUtf8(bytes, utf8))
        return false;
    return Parse(UiLib::Utf8ToWide(utf8));
}

bool CxIniSection::LoadBuffer(const void* utf16le, size_t size)
{
    if (!utf16le || size == 0)
        return false;
    std::wstring text = UiLib::DecodeUtf16LE(std::string_view(static_cast<const char*>(utf16le), size));
    // Text after a zero unit is cut off here, before Parse, which would otherwise read it as more
    // lines.
    if (size_t zero = text.find(L'\0'); zero != std::wstring::npos)
        text.resize(zero);
    return Parse(text);
}

bool CxIniSection::Parse(const std::wstring& text)
{
    if (m_section.empty())
        return false;
    // Entries are gathered apart from m_table, so that a section that is missing or empty can't
    // wipe what was loaded before.
    std::map<std::wstring, std::wstring> entries;
    bool inSection = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t feed = text.find(L'\n', pos);
        std::wstring_view raw = std::wstring_view(text).substr(pos, feed == std::wstring::npos ? std::wstring::npos : feed - pos);
        pos = feed == std::wstring::npos ? text.size() : feed + 1;
        // A longer line fails the reader; what was read before it stays.
        if (UiLib::Utf16Length(raw) > kMaxLineUnits)
            break;
        std::wstring line = Trim(raw);
        // A byte-order mark would hide the "[" of a bracket line on the first line, and that
        // section would not be found.
        if (!line.empty() && line[0] == L'\uFEFF')
            line.erase(0, 1);
        if (!line.empty() && line[0] == L'[') {
            // The next bracket line ends the reading even when it contains the section name too,
            // so only the first matching section counts.
            if (inSection)
                break;
            inSection = line.find(m_section) != std::wstring::npos;
            continue;
        }
        // The raw line is tested, not the trimmed one: "#a=1" is skipped, while " #a=1" gives the
        // key "#a".
        if (!inSection || (!raw.empty() && raw[0] == L'#'))
            continue;
        // The last "=" splits the line: "a=b=c" gives the key "a=b" and the text "c".
        size_t equals = line.rfind(L'=');
        if (equals == std::wstring::npos)
            continue;
        std::wstring key = Trim(std::wstring_view(line).substr(0, equals));
        std::wstring value = Trim(std::wstring_view(line).substr(equals + 1));
        // emplace keeps an existing entry, which makes the first occurrence of a key win. A key
        // without a text is not stored, so asking for it is the same as asking for a missing key.
        if (!key.empty() && !value.empty())
            entries.emplace(std::move(key), std::move(value));
    }
    if (entries.empty())
        return false;
    m_table = std::move(entries);
    return true;
}

const std::wstring& CxIniSection::Get(const wchar_t* key)
{
    if (m_table.empty())
        return SharedEmptyText();
    // The index operator inserts a missing key, so Size and Entries can grow by mere lookups. A
    // map does not move its entries on insertion, so references given out earlier stay valid. A
    // null key is looked up as the empty key.
    return m_table[key ? key : L""];
}
