/*
 * Reads and writes the login records of one ini file. A read builds a ProfileSection, which parses
 * the file again for the one section asked for, so nothing is cached between calls and a read sees
 * what the last write left. Writes go through Put, DropKey and DropSection, one key or section at
 * a time, so a save that fails halfway leaves its earlier steps in the file and returns false.
 * RecordTextCodec turns credentials and ids into text for the file and back, and a marker key
 * beside a credential tells the reader which form it has.
 */
#include "login/record_file.h"

#include "app/base64.h"
#include "app/ini_writer.h"
#include "platform/netkit/charset.h"
#include "platform/sys/protect.h"
#include "uilib/base/text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

namespace {

constexpr const wchar_t* kProtectedMarker = L"protect1";
constexpr const wchar_t* kBase64Marker = L"encode1";
constexpr const wchar_t* kModeSection = L"AutoMode";
constexpr const wchar_t* kQrSection = L"QRInfo";

std::wstring RecordSection(int32_t index) { return L"Record" + std::to_wstring(index); }

// A value is one line of the file: a line break in it would start a new key
// or section.
std::wstring OneLine(std::wstring value)
{
    for (wchar_t& c : value)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return value;
}

// Stores one key, creating the folder of the file first so that a first save has a place to go.
// With the error code a failed creation does not throw; the caller judges by the result of the
// write.
bool Put(const std::wstring& path, const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(UiLib::WideToUtf8(path)).parent_path(), ignored);
    return WriteProfileString(path, section, key, OneLine(value));
}

bool DropKey(const std::wstring& path, const std::wstring& section, const std::wstring& key)
{
    return WriteProfileString(path, section, key, std::nullopt);
}

bool DropSection(const std::wstring& path, const std::wstring& section)
{
    return WriteProfileString(path, section, std::nullopt, std::nullopt);
}

// One section as the profile functions read it: the bracket line whose name
// equals the section (ASCII case ignored), "key=value" split at the first
// "=", keys and values trimmed, the first occurrence of a key kept, values
// of any length. Empty when the file or the section is missing.
class ProfileSection {
public:
    ProfileSection(const std::wstring& path, const std::wstring& section)
    {
        std::ifstream in(UiLib::WideToUtf8(path), std::ios::binary);
        if (!in)
            return;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string utf8;
        // Bytes that do not convert from GBK are taken as UTF-8 already.
        if (!netkit::GbkToUtf8(bytes, utf8))
            utf8 = bytes;
        const std::string wanted = Lower(UiLib::WideToUtf8(section));
        bool inSection = false;
        size_t pos = 0;
        while (pos < utf8.size()) {
            size_t feed = utf8.find('\n', pos);
            std::string_view line = Trim(std::string_view(utf8).substr(pos, feed == std::string::npos ? std::string::npos : feed - pos));
            pos = feed == std::string::npos ? utf8.size() : feed + 1;
            if (!line.empty() && line.front() == '[') {
                size_t close = line.find(']');
                // For "[Record0]" close is 8, so seven characters from position 1 give "Record0".
                // A bracket line without a closing bracket matches nothing and still ends the
                // section before it.
                inSection = close != std::string_view::npos && Lower(std::string(Trim(line.substr(1, close - 1)))) == wanted;
                continue;
            }
            size_t equals = line.find('=');
            // A blank line has no "=", so the test ends before front() is called on an empty view.
            if (!inSection || equals == std::string_view::npos || line.front() == ';')
                continue;
            std::string key = Lower(std::string(Trim(line.substr(0, equals))));
            // emplace leaves an existing key alone, which makes the first occurrence win.
            // Splitting at the first "=" keeps Base64 padding: "uid=QQ==" gives "QQ==".
            m_values.emplace(key, UiLib::Utf8ToWide(std::string(Trim(line.substr(equals + 1)))));
        }
    }

    // Looks the key up in lower case, as the constructor stored it. The reference points into this
    // object, or to one shared empty string when the key is missing, so the ProfileSection must
    // outlive it; the readers below keep it in a local variable for that reason.
    const std::wstring& Get(const wchar_t* key) const
    {
        static const std::wstring kEmpty;
        auto it = m_values.find(Lower(UiLib::WideToUtf8(key)));
        return it == m_values.end() ? kEmpty : it->second;
    }

private:
    static std::string_view Trim(std::string_view text)
    {
        constexpr std::string_view kBlanks = " \t\r\n\v";
        size_t first = text.find_first_not_of(kBlanks);
        if (first == std::string_view::npos)
            return {};
        return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    }
    // ASCII letters alone change; bytes of multi-byte UTF-8 characters lie outside A to Z and pass
    // through.
    static std::string Lower(std::string text)
    {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    std::map<std::string, std::wstring> m_values;
};

ProfileSection ReadSection(const std::wstring& path, const std::wstring& section) { return ProfileSection(path, section); }

std::wstring Bool(bool value) { return value ? L"true" : L"false"; }

} // namespace

namespace RecordTextCodec {

std::wstring Encode(const std::wstring& text) { return UiLib::Utf8ToWide(Base64Encode(UiLib::WideToUtf8(text))); }

std::wstring Decode(const std::wstring& text) { return UiLib::Utf8ToWide(Base64Decode(UiLib::WideToUtf8(text))); }

std::wstring Protect(const std::wstring& text, std::string_view purpose)
{
    return UiLib::Utf8ToWide(sys::SealText(UiLib::WideToUtf8(text), purpose));
}

std::wstring Open(const std::wstring& text, std::string_view purpose)
{
    std::string clear;
    if (!sys::OpenSealedText(UiLib::WideToUtf8(text), purpose, clear))
        return {};
    return UiLib::Utf8ToWide(clear);
}

} // namespace RecordTextCodec

// Compares the stored word exactly, so "QR" or a missing key gives kLoginModeNone, although key
// and section names match in either case.
int32_t ReadLoginMode(const std::wstring& path)
{
    ProfileSection mode = ReadSection(path, kModeSection);
    const std::wstring& text = mode.Get(L"mode");
    if (text == L"account")
        return kLoginModeAccount;
    if (text == L"qr")
        return kLoginModeQr;
    return kLoginModeNone;
}

bool WriteLoginMode(const std::wstring& path, int32_t mode)
{
    if (mode == kLoginModeAccount)
        return Put(path, kModeSection, L"mode", L"account");
    if (mode == kLoginModeQr)
        return Put(path, kModeSection, L"mode", L"qr");
    return DropSection(path, kModeSection);
}

QrRecordInfo ReadQrRecord(const std::wstring& path)
{
    ProfileSection qr = ReadSection(path, kQrSection);
    QrRecordInfo record;
    // Automatic login is on unless the file says "false", so a missing key counts as true; the
    // account records do the opposite and need "true".
    record.auto_login = qr.Get(L"auto") != L"false";
    record.name = qr.Get(L"name");
    const std::wstring& sid = qr.Get(L"sid");
    // The marker decides how the sid is read, so a save has to write both keys.
    record.sid = qr.Get(L"sid_encode") == kProtectedMarker ? RecordTextCodec::Open(sid, RecordTextCodec::kSidPurpose) : RecordTextCodec::Decode(sid);
    record.uid = RecordTextCodec::Decode(qr.Get(L"uid"));
    record.cid = RecordTextCodec::Decode(qr.Get(L"cid"));
    return record;
}

bool SaveQrRecord(const std::wstring& path, const QrRecordInfo& record)
{
    bool ok = Put(path, kQrSection, L"auto", Bool(record.auto_login));
    if (record.sid.empty()) {
        // DropKey stands before "&& ok" so that the remaining keys are still removed after one
        // failure; the chained writes in this file use the same order.
        for (const wchar_t* key : { L"name", L"sid", L"sid_encode", L"uid", L"cid" })
            ok = DropKey(path, kQrSection, key) && ok;
        return ok;
    }
    ok = Put(path, kQrSection, L"name", record.name) && ok;
    ok = Put(path, kQrSection, L"sid_encode", kProtectedMarker) && ok;
    ok = Put(path, kQrSection, L"sid", RecordTextCodec::Protect(record.sid, RecordTextCodec::kSidPurpose)) && ok;
    ok = Put(path, kQrSection, L"uid", RecordTextCodec::Encode(record.uid)) && ok;
    ok = Put(path, kQrSection, L"cid", RecordTextCodec::Encode(record.cid)) && ok;
    return ok;
}

// The mail identifies a used slot: without it the other keys are ignored and a default record
// comes back, which the list readers take as an empty slot.
LoginRecordInfo ReadAccountRecord(const std::wstring& path, int32_t index)
{
    ProfileSection section = ReadSection(path, RecordSection(index));
    LoginRecordInfo record;
    record.mail = section.Get(L"mail");
    if (record.mail.empty())
        return {};
    const std::wstring& marker = section.Get(L"is_encode");
    const std::wstring& psw = section.Get(L"psw");
    if (marker == kProtectedMarker)
        record.psw = RecordTextCodec::Open(psw, RecordTextCodec::kPasswordPurpose);
    else if (marker == kBase64Marker)
        record.psw = RecordTextCodec::Decode(psw);
    else
        record.psw = psw;
    record.name = section.Get(L"name");
    record.auto_login = section.Get(L"auto") == L"true";
    record.keep_psw = section.Get(L"keep") == L"true";
    return record;
}

// Stops at the first gap: with mails in Record0 and Record2 alone it returns one record, while
// ReadHistoryList returns two.
std::vector<LoginRecordInfo> ReadAccountList(const std::wstring& path)
{
    std::vector<LoginRecordInfo> list;
    for (int32_t i = 0; i < kRecordSlots; ++i) {
        LoginRecordInfo record = ReadAccountRecord(path, i);
        if (record.mail.empty())
            break;
        list.push_back(std::move(record));
    }
    return list;
}

std::vector<LoginRecordInfo> ReadHistoryList(const std::wstring& path)
{
    std::vector<LoginRecordInfo> list;
    for (int32_t i = 0; i < kRecordSlots; ++i) {
        LoginRecordInfo record = ReadAccountRecord(path, i);
        if (!record.mail.empty())
            list.push_back(std::move(record));
    }
    return list;
}

bool WriteAccountList(const std::wstring& path, const std::vector<LoginRecordInfo>& records)
{
    bool ok = true;
    // Shared by both loops: with three records the first writes Record0 to Record2 and the second
    // deletes Record3 to Record9. Records past the tenth are not stored.
    int32_t index = 0;
    for (; index < kRecordSlots && index < static_cast<int32_t>(records.size()); ++index) {
        const LoginRecordInfo& record = records[static_cast<size_t>(index)];
        const std::wstring section = RecordSection(index);
        // The old section goes first, so no key of an earlier record stays behind.
        ok = DropSection(path, section) && ok;
        ok = Put(path, section, L"mail", record.mail) && ok;
        ok = Put(path, section, L"is_encode", kProtectedMarker) && ok;
        // An empty password is stored as an empty value and is not sealed.
        ok = Put(path, section, L"psw", record.psw.empty() ? std::wstring() : RecordTextCodec::Protect(record.psw, RecordTextCodec::kPasswordPurpose)) && ok;
        ok = Put(path, section, L"name", record.name) && ok;
        ok = Put(path, section, L"auto", Bool(record.auto_login)) && ok;
        ok = Put(path, section, L"keep", Bool(record.keep_psw)) && ok;
    }
    for (; index < kRecordSlots; ++index)
        ok = DropSection(path, RecordSection(index)) && ok;
    return ok;
}
