/*
 * Turns each inter-cut operation into one REST request for a room. An operation copies the service
 * URL from the client context, stops with -1 if it is empty, completes the caller's record and
 * serialises what it needs, then hands path and body to Send. Send adds the session id, runs the
 * request through RunSideCall and lets that fill both the reply and the calling thread's last
 * error. The error getters read that same record, so they must be called on the thread that ran
 * the operation.
 */
#include "meetsdk/mtsdk/intercut_session.h"

#include "meetsdk/mtsdk/client_context.h"
#include "meetsdk/mtsdk/networker.h"
#include "meetsdk/mtsdk/side_call.h"
#include "platform/netkit/log.h"
#include "platform/netkit/url.h"

namespace mtsdk {
namespace {

constexpr const char* kRoomPath = "/liveondemandinfos/%s";

// With always set, the word replaces whatever the caller wrote; otherwise it is only a default. An
// action of "pause" becomes "play" in Play, but stays "pause" in Stop.
void SetAction(std::string& action, const char* word, bool always)
{
    if (always || action.empty())
        action = word;
}

} // namespace

InterCutSessionImpl::InterCutSessionImpl(MtClientContext* root)
    : m_root(root)
{
}

// False has two meanings here: no URL is set, or the address is not a TLS one. A caller tells them
// apart by addr, which is empty only in the first case if MakeServerAddr produced an address.
bool InterCutSessionImpl::GetServerAddr(std::string& addr) const
{
    addr = m_root->GetInterCutServer();
    if (addr.empty())
        return false;
    bool tls = true;
    MakeServerAddr(addr, tls);
    return tls;
}

const std::string& InterCutSessionImpl::GetErrorCode() { return m_last.CodeText(); }

const std::string& InterCutSessionImpl::GetErrorDesc() { return m_last.Description(); }

// Shared by the seven operations, which differ in method, path, body and reply type. The caller
// passes the URL it has already tested, so a change of server in between cannot swap it for an
// empty one.
template <class Reply>
int InterCutSessionImpl::Send(const char* function, const std::string& url, const char* method,
    const std::string& path, const std::string& body, Reply& reply, int connectTimeout)
{
    ServiceConnection connection(url, connectTimeout);
    SideCall call { MTSDK_HERE(function), method, path, body, { { "sid", m_root->GetAccount().sid } } };
    // The reader is bound to this operation's reply type here, which lets RunSideCall stay unaware
    // of it. It captures reply by reference, so it must not be kept beyond this call.
    call.read = [&](const netkit::JsonNode& root, size_t) { return FromJson(root, reply); };
    return RunSideCall(connection, m_last, call);
}

int InterCutSessionImpl::Play(InterCutPlay& request, InterCutPlayRes& reply, int connectTimeout)
{
    std::string url = m_root->GetInterCutServer();
    if (url.empty())
        return -1;
    // The word has to be in the record before ToJson serialises it below; the caller's record
    // keeps it afterwards.
    SetAction(request.req.action, "play", true);
    return Send("mtsdk::InterCutSessionImpl::Play", url, "POST", FormatPath(kRoomPath, { request.room_id }),
        ToJson(request.req), reply, connectTimeout);
}

int InterCutSessionImpl::Pause(InterCutPause& request, InterCutPauseRes& reply, int connectTimeout)
{
    std::string url = m_root->GetInterCutServer();
    if (url.empty())
        return -1;
    SetAction(request.req.action, "pause", true);
    return Send("mtsdk::InterCutSessionImpl::Pause", url, "POST", FormatPath(kRoomPath, { request.room_id }),
        ToJson(request.req), reply, connectTimeout);
}

int InterCutSessionImpl::Resume(InterCutResume& request, InterCutResumeRes& reply, int connectTimeout)
{
    std::string url = m_root->GetInterCutServer();
    if (url.empty())
        return -1;
    SetAction(request.req.action, "resume", true);
    return Send("mtsdk::InterCutSessionImpl::Resume", url, "POST", FormatPath(kRoomPath, { request.room_id }),
        ToJson(request.req), reply, connectTimeout);
}

int InterCutSessionImpl::Stop(InterCutStop& request, InterCutStopRes& reply, int connectTimeout)
{
    std::string url = m_root->GetInterCutServer();
    if (url.empty())
        return -1;
    SetAction(request.req.action, "stop", false);
    return Send("mtsdk::InterCutSessionImpl::Stop", url, "POST", FormatPath(kRoomPath, { request.room_id }),
        ToJson(request.req), reply, connectTimeout);
}

int InterCutSessionImpl::Seek(InterCutSeek& request, InterCutSeekRes& reply, int connectTimeout)
{
    std::string url = m_root->GetInterCutServer();
    if (url.empty())
        return -1;
    SetAction(request.req.action, "seek", false);
    return Send("mtsdk::InterCutSessionImpl::Seek", url, "POST", FormatPath(kRoomPath, { request.room_id }),
        ToJson(request.req), reply, connectTimeout);
}

int InterCutSessionImpl::ChangeOwner(InterCutChangeOwnerReq& request, InterCutChangeOwnerRes& reply,
    int connectTimeout)
{
    std::string url = m_root->GetInterCutServer();
    if (url.empty())
        return -1;
    SetAction(request.params.action, "changehost", false);
    return Send("mtsdk::InterCutSessionImpl::ChangeOwner", url, "POST", FormatPath(kRoomPath, { request.room_id }),
        ToJson(request.params), reply, connectTimeout);
}

// Unlike the other operations this is a GET with an empty body: what it asks for travels in the
// query string, and no action word is set.
int InterCutSessionImpl::Query(InterCutQuery& request, InterCutQueryRes& reply, int connectTimeout)
{
    std::string url = m_root->GetInterCutServer();
    if (url.empty())
        return -1;
    if (request.req.recordurl.empty())
        request.req.recordurl = "all";
    // The record URL is one query value: its "&", "#" or "?" must add no parameter.
    std::string path = FormatPath(kRoomPath, { request.room_id }) + "?query=recordinfo&recordurl="
        + netkit::UrlEncode(request.req.recordurl);
    return Send("mtsdk::InterCutSessionImpl::Query", url, "GET", path, std::string(), reply, connectTimeout);
}

} // namespace mtsdk
