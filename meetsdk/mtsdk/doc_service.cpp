/*
 * Sends the document-sharing requests of the meeting client to one configured server.
 * ParseServerUrl stores the server's parts under the client state lock; each request method works
 * on a copy of them, describes its call in a SideCall and leaves the exchange to RunSideCall. The
 * callbacks in that SideCall fill the caller's reply, and the outcome is kept in m_last, which
 * GetErrorCode and GetErrorDesc read. A server URL must have been parsed first: without a host a
 * request returns 0 and sends nothing.
 */
#include "meetsdk/mtsdk/doc_service.h"

#include "meetsdk/mtsdk/client_state.h"
#include "meetsdk/mtsdk/client_context.h"
#include "meetsdk/mtsdk/side_call.h"
#include "platform/netkit/log.h"
#include "platform/netkit/url.h"

#include <algorithm>
// GCC 12 warns inside its own <regex> (a std::function it copies) under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace mtsdk {
namespace {

constexpr const char* kCall = "/corvanads/datashare/doc/share/call";
constexpr const char* kFileList = "/corvanads/meet_sharing_file/list";
constexpr const char* kDownloadUrl = "/corvanads/meet_sharing_media/download/url";

} // namespace

// The root is kept as a plain pointer and used by each request for the session id, so it must
// outlive this object.
CORVANADSImpl::CORVANADSImpl(MtClientContext* root)
    : m_root(root)
{
}

// Splits the URL into scheme, host, port and path. Text that does not match as a whole, such as
// one with a space or another scheme, is ignored and the previous server stays in force.
void CORVANADSImpl::ParseServerUrl(const std::string& url)
{
    // Compiled once, at the first call. The last two groups take the query and the fragment, which
    // are matched but not stored. The host needs at least one character, so a parsed URL never
    // leaves it empty.
    static const std::regex pattern("(http|https)://([^/ :]+):?([^/ ]*)(/?[^ #?]*)\\x3f?([^ #]*)#?([^ ]*)",
        std::regex::ECMAScript);
    std::smatch groups;
    if (!std::regex_match(url, groups, pattern))
        return;
    DocServerUrl parsed { groups[1], groups[2], groups[3], groups[4] };
    // A URL without a port gets its scheme's default: 80 for http, 443 for https.
    if (parsed.port.empty())
        parsed.port = parsed.scheme == "http" ? "80" : "443";
    // Taken only after the parsing, so the lock covers no more than the move.
    std::lock_guard lock(ClientStateMutex());
    m_url = std::move(parsed);
}

// Returns a copy, so a request keeps one consistent host and port even if ParseServerUrl replaces
// them meanwhile.
DocServerUrl CORVANADSImpl::ServerUrl() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_url;
}

// Refers to text inside m_last, which the next request may change; copy it if it has to last.
const std::string& CORVANADSImpl::GetErrorCode() { return m_last.CodeText(); }

const std::string& CORVANADSImpl::GetErrorDesc() { return m_last.Description(); }

namespace {


// Fills what the requests have in common: the session id goes along as the token, with its type
// named beside it. GET calls pass an empty body.
SideCall MakeCall(const LogSite& site, const char* method, std::string path, std::string body, const std::string& sid)
{
    return SideCall { site, method, std::move(path), std::move(body), { { "token", sid }, { "token_type", "sid" } } };
}

} // namespace

int CORVANADSImpl::DocShareHistory(const DocShareHistoryReq& request, DocShareHistoryRes& reply, int connectTimeout)
{
    DocServerUrl url = ServerUrl();
    if (url.host.empty())
        return 0;
    // Query values are encoded: none may add a parameter or change the path.
    std::string path = "/corvanads/datashare/doc/share/history/room/list?roomId=" + netkit::UrlEncode(request.room_id)
        + "&cmd=" + std::to_string(request.cmd) + "&page=" + netkit::UrlEncode(request.page);
    ServiceConnection connection(url.host + ":" + url.port, true, connectTimeout);
    // GetAccount takes the state lock itself, as ServerUrl did before. The lock is not recursive,
    // so a caller must not hold it here.
    SideCall call = MakeCall(MTSDK_HERE("mtsdk::CORVANADSImpl::DocShareHistory"), "GET", path, {},
        m_root->GetAccount().sid);
    call.read = [&](const netkit::JsonNode& root, size_t) { return FromJson(root, reply); };
    return RunSideCall(connection, m_last, call);
}

int CORVANADSImpl::DocShareCall(const DocShareCallReq& request, DocShareCallRes& reply, int connectTimeout)
{
    DocServerUrl url = ServerUrl();
    if (url.host.empty())
        return 0;
    const char* function = "mtsdk::CORVANADSImpl::DocShareCall";
    ServiceConnection connection(url.host + ":" + url.port, true, connectTimeout);
    SideCall call = MakeCall(MTSDK_HERE(function), "POST", kCall, ToJson(request), m_root->GetAccount().sid);
    call.logUrl = false;
    // Captures the call itself by reference, as well as the function name, so it is usable only
    // while this method runs. It only logs and does not change the result.
    call.answered = [&](int status) {
        NETKIT_LOG_INFO(function, "%s", call.body.c_str());
        if (status != 200)
            NETKIT_LOG_INFO(function, "%s", "http_status != 200");
    };
    call.read = [&](const netkit::JsonNode& root, size_t bytes) {
        NETKIT_LOG_INFO(function, "reply of %zu bytes", bytes);
        return FromJson(root, reply);
    };
    // Both texts are fixed and not taken from the reply.
    call.afterRead = [&] {
        NETKIT_LOG_INFO(function, "%s", "OK");
        NETKIT_LOG_INFO(function, "%s", "200");
    };
    return RunSideCall(connection, m_last, call);
}

int CORVANADSImpl::DocShareInfo(const DocShareInfoReq& request, DocShareInfoRes& reply, int connectTimeout)
{
    DocServerUrl url = ServerUrl();
    if (url.host.empty())
        return 0;
    const char* function = "mtsdk::CORVANADSImpl::DocShareInfo";
    // Both values are encoded, so a room id such as a&b is sent as a%26b and remains one
    // parameter.
    std::string path = "/corvanads/datashare/doc/share/info?roomId=" + netkit::UrlEncode(request.roomId)
        + "&annotation=" + netkit::UrlEncode(request.annotation);
    ServiceConnection connection(url.host + ":" + url.port, true, connectTimeout);
    SideCall call = MakeCall(MTSDK_HERE(function), "GET", path, {}, m_root->GetAccount().sid);
    call.read = [&](const netkit::JsonNode& root, size_t bytes) {
        NETKIT_LOG_INFO(function, "CORVANADSImpl::DocShareInfo-> %zu bytes \n", bytes);
        return FromJson(root, reply);
    };
    return RunSideCall(connection, m_last, call);
}

int CORVANADSImpl::MeetSharingFileList(const MeetSharingFileListReq& request, MeetSharingFileListRes& reply,
    int connectTimeout)
{
    DocServerUrl url = ServerUrl();
    if (url.host.empty())
        return 0;
    const char* function = "mtsdk::CORVANADSImpl::MeetSharingFileList";
    ServiceConnection connection(url.host + ":" + url.port, true, connectTimeout);
    SideCall call = MakeCall(MTSDK_HERE(function), "POST", kFileList, ToJson(request), m_root->GetAccount().sid);
    call.read = [&](const netkit::JsonNode& root, size_t bytes) {
        NETKIT_LOG_INFO(function, "CORVANADSImpl::MeetSharingFileList-> %zu bytes \n", bytes);
        return FromJson(root, reply);
    };
    // Has to follow the parsing, since it filters the list that FromJson has put into the reply.
    call.afterRead = [&] { RemoveEmptySharingFiles(reply.data); };
    return RunSideCall(connection, m_last, call);
}

int CORVANADSImpl::MeetSharingMediaDownloadUrl(const MeetSharingMediaDownloadUrlReq& request,
    MeetSharingMediaDownloadUrlRes& reply, int connectTimeout)
{
    DocServerUrl url = ServerUrl();
    if (url.host.empty())
        return 0;
    const char* function = "mtsdk::CORVANADSImpl::MeetSharingMediaDownloadUrl";
    ServiceConnection connection(url.host + ":" + url.port, true, connectTimeout);
    SideCall call = MakeCall(MTSDK_HERE(function), "POST", kDownloadUrl, ToJson(request), m_root->GetAccount().sid);
    call.read = [&](const netkit::JsonNode& root, size_t bytes) {
        NETKIT_LOG_INFO(function, "CORVANADSImpl::MeetSharingMediaDownloadUrl-> %zu bytes \n",
            bytes);
        return FromJson(root, reply);
    };
    return RunSideCall(connection, m_last, call);
}

// Drops an entry only if address, id and name are all empty; one with just a file name stays. The
// rest keep their order.
void RemoveEmptySharingFiles(std::vector<MeetSharingFile>& files)
{
    std::erase_if(files, [](const MeetSharingFile& f) {
        return f.downLoadUrl.empty() && f.fileId.empty() && f.filename.empty();
    });
}

} // namespace mtsdk
