/*
 * Carries out the personal-room operations as REST calls that share one path through the code.
 * Each operation takes a copy of the root's product-API URL, stops with -1 when it is empty, and
 * otherwise passes its verb, path, body and token to Send. Send opens a connection for that one
 * call and hands it to RunSideCall together with m_last, from which the error getters answer.
 */
#include "meetsdk/mtsdk/personal_rooms.h"

#include "meetsdk/mtsdk/client_context.h"
#include "meetsdk/mtsdk/side_call.h"

namespace mtsdk {

CorvanaapiImpl::CorvanaapiImpl(MtClientContext* root)
    : m_root(root)
{
}

bool CorvanaapiImpl::GetServerAddr(std::string& addr) const
{
    addr = m_root->GetApiServer();
    // MakeServerAddr would turn an empty URL into ":443", so it is not reached with one.
    if (addr.empty())
        return false;
    bool tls = true;
    MakeServerAddr(addr, tls);
    return tls;
}

const std::string& CorvanaapiImpl::GetErrorCode() { return m_last.CodeText(); }

const std::string& CorvanaapiImpl::GetErrorDesc() { return m_last.Description(); }

// Defined in this source file and not in the header, so an operation with a new reply type belongs
// here as well.
template <class Reply>
int CorvanaapiImpl::Send(const char* function, const std::string& url, const char* method, const char* path,
    std::string body, const std::string& token, Reply& reply, int connectTimeout)
{
    ServiceConnection connection(url, connectTimeout);
    SideCall call { MTSDK_HERE(function), method, path, std::move(body), { { "token", token } } };
    // The reader refers to the caller's reply and does not own it, so it must not be kept past
    // this call.
    call.read = [&](const netkit::JsonNode& root, size_t) { return FromJson(root, reply); };
    return RunSideCall(connection, m_last, call);
}

int CorvanaapiImpl::PersonalFixed(const PersonalFixedReq& request, PersonalFixedRes& reply, int connectTimeout)
{
    std::string url = m_root->GetApiServer();
    if (url.empty())
        return -1;
    return Send("mtsdk::CorvanaapiImpl::PersonalFixed", url, "POST", "/meet/personalFixed", ToJson(request.data),
        request.token, reply, connectTimeout);
}

int CorvanaapiImpl::QueryPersonalFixed(const QueryPersonalFixedReq& request, QueryPersonalFixedRes& reply,
    int connectTimeout)
{
    std::string url = m_root->GetApiServer();
    if (url.empty())
        return -1;
    return Send("mtsdk::CorvanaapiImpl::QueryPersonalFixed", url, "GET", "/meet/personalFixed/get", {},
        request.token, reply, connectTimeout);
}

int CorvanaapiImpl::LockPersonalFixed(const LockPersonalFixedReq& request, LockPersonalFixedRes& reply,
    int connectTimeout)
{
    std::string url = m_root->GetApiServer();
    if (url.empty())
        return -1;
    return Send("mtsdk::CorvanaapiImpl::LockPersonalFixed", url, "POST", "/meet/personalFixed/lock",
        ToJson(request.data), request.token, reply, connectTimeout);
}

} // namespace mtsdk
