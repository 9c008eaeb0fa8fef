#pragma once
// "record_cfg.ini": the saved accounts ("Record0" the most recent, up to
// "Record9"), the saved QR login ("QRInfo") and the way of the last login
// ("AutoMode"). Other sections of the file (the UI language) are left as they
// are. Reads see a missing file, section or key as empty; values are read
// whole, whatever their length.
//
// The password and the QR session id are credentials: they are written only
// in the per-user protected form, marked "protect1" ("is_encode" for "psw",
// "sid_encode" for "sid"). Older files still read: "encode1" marks Base64 of
// UTF-8, an unmarked password is taken as it stands, and an unmarked sid is
// Base64. A protected value that does not open (another user's, or changed)
// reads as empty and nothing else of the record is lost. The user and
// company ids are written as Base64.
//
// Plain functions over a path, on the caller's thread (the login model's,
// "UiThread"); not for two writers of one file at once.

#include "login/login_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t kRecordSlots = 10;
inline constexpr int32_t kLoginModeNone = -1;
inline constexpr int32_t kLoginModeAccount = 1;
inline constexpr int32_t kLoginModeQr = 2;

namespace RecordTextCodec {
// Base64 of the UTF-8 text ("encode1").
std::wstring Encode(const std::wstring& text);
std::wstring Decode(const std::wstring& text);
// The protected form, bound to its field's purpose; empty when protecting failed.
std::wstring Protect(const std::wstring& text, std::string_view purpose);
// Empty unless the text opens under this user's key for that purpose.
std::wstring Open(const std::wstring& text, std::string_view purpose);
inline constexpr std::string_view kSidPurpose = "record.sid";
inline constexpr std::string_view kPasswordPurpose = "record.psw";
} // namespace RecordTextCodec

int32_t ReadLoginMode(const std::wstring& path);
// 1 "account", 2 "qr"; any other mode deletes "AutoMode".
bool WriteLoginMode(const std::wstring& path, int32_t mode);

QrRecordInfo ReadQrRecord(const std::wstring& path);
// Without a sid only "auto" stays.
bool SaveQrRecord(const std::wstring& path, const QrRecordInfo& record);

// An empty record when the section's mail is empty.
LoginRecordInfo ReadAccountRecord(const std::wstring& path, int32_t index);
// "Record0" onwards up to the first without a mail (what a save or delete keeps).
std::vector<LoginRecordInfo> ReadAccountList(const std::wstring& path);
// All ten sections, skipping those without a mail (the history list).
std::vector<LoginRecordInfo> ReadHistoryList(const std::wstring& path);
// The first ten to "Record0" onwards; the sections after them are deleted.
bool WriteAccountList(const std::wstring& path, const std::vector<LoginRecordInfo>& records);
