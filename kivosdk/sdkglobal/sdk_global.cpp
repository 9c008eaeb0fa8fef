/*
 * Maps reply statuses to SDK error codes and supplies small helpers for keys, JSON values,
 * addresses, text replacement and time. Each reply check reads a status, looks it up in its own
 * ReplyCodes table through CodeOf, and lets Check record a failure on the root object. The
 * start-up functions at the end both run GlobalInitBody, each behind its own once flag, and an
 * atomic counter records the runs.
 */
#include "kivosdk/sdkglobal/sdk_global.h"

#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "platform/netkit/http_client.h"
#include "platform/sys/clock.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>

namespace KivoSdk {

std::string FieldOrEmpty(const netkit::SqlRow& row, size_t index)
{
    return row.FieldOrEmpty(index);
}

std::string MakeRosterKey(const std::string& id, const std::string& cid, int32_t type)
{
    return id + "::" + cid + "::" + std::to_string(type);
}

namespace {

// Codes for 200, 400 ... 410, 500, and any other status.
struct ReplyCodes {
    // Indexed by status - 400, so the order of the entries matters: login status 404 takes entry
    // 4, which is 3025.
    int32_t by400[11];
    int32_t for500;
    int32_t other;
};

constexpr ReplyCodes kServerCodes { { 3001, 3002, 3003, 3005, 2001, 2001, 2001, 2001, 2001, 2001, 2001 }, 3004, 2001 };
constexpr ReplyCodes kLoginCodes { { 3021, 3022, 3023, 3024, 3025, 3026, 3027, 3028, 3029, 3031, 3032 }, 3030, 2002 };
constexpr ReplyCodes kUserdataCodes { { 3051, 3053, 3055, 2004, 2004, 2004, 2004, 2004, 2004, 2004, 2004 }, 3052, 2004 };
constexpr ReplyCodes kChannelCodes { { 3081, 3082, 3085, 3083, 3085, 3085, 3085, 3085, 3085, 3085, 3085 }, 3084, 3085 };
constexpr ReplyCodes kServiceCodes { { 3081, 3082, 2004, 3083, 2004, 2004, 2004, 2004, 2004, 2004, 2004 }, 3052, 2004 };

int32_t CodeOf(const ReplyCodes& codes, int64_t status)
{
    if (status == 200)
        return 0;
    if (status >= 400 && status <= 410)
        return codes.by400[status - 400];
    if (status == 500)
        return codes.for500;
    return codes.other;
}

// Without a root the error is not recorded, but the result is still false. A root that is given
// must have an error object, as the pointer is used directly.
bool Check(IKivoSdk* root, const ReplyCodes& codes, int64_t status, const std::string& text)
{
    int32_t code = CodeOf(codes, status);
    if (code == 0)
        return true;
    if (root)
        root->GetSdkError()->SetError(code, text);
    return false;
}

// A null reply counts as status 0, which is not 200, so the check fails with the table's "other"
// code.
int64_t StatusOf(const netkit::JsonNode* reply)
{
    return reply ? JsonInt64(reply->Find("status")) : 0;
}

std::string InfoOf(const netkit::JsonNode* reply)
{
    return reply ? JsonText(reply->Find("info")) : std::string();
}

template <class S>
int ReplaceAllIn(S& text, const S& from, const S& to)
{
    // An empty from would match at the same place or just after each insertion, and the loop would
    // never end.
    if (from.empty())
        return -1;
    // The search resumes after the inserted text: replacing "a" by "aa" in "aa" gives "aaaa" and
    // stops.
    for (size_t at = text.find(from); at != S::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return -1;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && netkit::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Atomic because the two start-up functions have separate once flags and may run the body at the
// same time.
std::atomic<int> g_setupRuns { 0 };

// The kit's network layer is set up once (NetInit has its own guard); its
// query object always renders bound texts in SQLite's quoting (single quotes,
// inner quotes doubled), so there is no quoting to switch.
void GlobalInitBody()
{
    netkit::NetInit();
    ++g_setupRuns;
}

} // namespace

int32_t ServerReplyCode(int64_t status) { return CodeOf(kServerCodes, status); }
int32_t LoginReplyCode(int64_t status) { return CodeOf(kLoginCodes, status); }
int32_t UserdataReplyCode(int64_t status) { return CodeOf(kUserdataCodes, status); }
int32_t ChannelLoginCode(int64_t status) { return CodeOf(kChannelCodes, status); }
int32_t ServiceReplyCode(int64_t status) { return CodeOf(kServiceCodes, status); }

bool CheckServerReply(IKivoSdk* root, const netkit::JsonNode* reply)
{
    return Check(root, kServerCodes, StatusOf(reply), InfoOf(reply));
}

bool CheckLoginReply(IKivoSdk* root, const netkit::JsonNode* reply)
{
    return Check(root, kLoginCodes, StatusOf(reply), InfoOf(reply));
}

// The reply's "info" is not passed on here; the error text is empty, as in CheckServiceReply.
bool CheckUserdataReply(IKivoSdk* root, const netkit::JsonNode* reply)
{
    return Check(root, kUserdataCodes, StatusOf(reply), {});
}

bool CheckServiceReply(IKivoSdk* root, const netkit::JsonNode* reply)
{
    return Check(root, kServiceCodes, StatusOf(reply), {});
}

bool CheckChannelLoginStatus(IKivoSdk* root, int64_t status, const std::string& text)
{
    return Check(root, kChannelCodes, status, text);
}

bool CheckServerReply(IKivoSdk* root, const netkit::JsonDocument& reply)
{
    return Check(root, kServerCodes, JsonInt64(reply.FindFirst("status")), JsonText(reply.FindFirst("info")));
}

bool CheckLoginReply(IKivoSdk* root, const netkit::JsonDocument& reply)
{
    return Check(root, kLoginCodes, JsonInt64(reply.FindFirst("status")), JsonText(reply.FindFirst("info")));
}

// A status sent as the text "200" is not a number node, reads as 0 and so fails the reply checks.
int64_t JsonInt64(const netkit::JsonNode* node)
{
    return node && node->IsNumber() ? node->IntValue() : 0;
}

std::string JsonText(const netkit::JsonNode* node)
{
    return node ? node->Text() : std::string();
}

// Tells a missing node (null) from one with empty text, which JsonText cannot. The text is not
// copied, so do not keep the pointer beyond the node.
const std::string* JsonTextOrNull(const netkit::JsonNode* node)
{
    return node ? &node->Text() : nullptr;
}

std::string Int64Text(int64_t value)
{
    // The longest value, the lowest int64_t, takes 20 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

void NormalizeServerAddress(std::string& address, bool& secure)
{
    secure = true;
    if (StartsWithIgnoreCase(address, "http://")) {
        secure = false;
        address.erase(0, 7);
    } else if (StartsWithIgnoreCase(address, "https://")) {
        address.erase(0, 8);
    }
    if (address.find(':') == std::string::npos)
        address += secure ? ":443" : ":80";
}

int ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    return ReplaceAllIn(text, from, to);
}

int ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    return ReplaceAllIn(text, from, to);
}

bool FormatTimeFromNow(const char* format, std::string& out, int64_t offset)
{
    time_t when = static_cast<time_t>(sys::WallSeconds() + offset);
    tm local {};
    localtime_r(&when, &local);
    char text[128];
    // strftime returns 0 when the result does not fit in 128 bytes, and out then becomes empty
    // while the function still returns true.
    size_t n = std::strftime(text, sizeof text, format, &local);
    out.assign(text, n);
    return true;
}

int GlobalSetupRuns()
{
    return g_setupRuns.load();
}

} // namespace KivoSdk

bool kivo_global_init()
{
    static std::once_flag once;
    // Callers arriving during the first run wait here until it has finished.
    std::call_once(once, KivoSdk::GlobalInitBody);
    return true;
}

// The library names are ignored. Calling this as well as kivo_global_init runs the body a second
// time, so GlobalSetupRuns can reach 2.
bool SdkInit(const st_sdk_libs&)
{
    static std::once_flag once;
    std::call_once(once, KivoSdk::GlobalInitBody);
    return true;
}
