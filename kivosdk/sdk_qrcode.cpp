#include "kivosdk/sdk_qrcode.h"

#include "kivosdk/sdk_command_internal.h"
#include "kivosdk/sdkdefine/json_records.h"

#include "platform/netkit/json.h"

namespace KivoSdk {

namespace {

constexpr int32_t kQrServer = 11;

const char* InviteText(bool authed) { return authed ? "true" : "false"; }

// The reply's root object read into out, made fresh first so that nothing of
// an earlier poll stays; false when it is no object or lacks a required key.
template <class R>
bool ReadReply(const std::string& reply, R& out)
{
    out = R {};
    netkit::JsonDocument doc(reply);
    if (doc.Empty() || !doc.Root()->IsObject())
        return false;
    return FromJson(*doc.Root(), out).first;
}

// The members that the create and merge bodies share, from the caller's record.
template <class Body, class Request>
Body DeviceBody(const Request& request)
{
    Body body;
    body.invite = InviteText(request.bAuthed);
    body.logname = request.sLogName;
    body.devType = request.sDevType;
    body.devId = request.sDevId;
    body.ver = request.sVersion;
    body.info = request.sInfo;
    return body;
}

StQuery QueryBody(const ST_QRC_QUERY& request)
{
    StQuery body;
    body.QRCode = request.sQRCode;
    body.invite = InviteText(request.bAuthed);
    body.devType = request.sDevType;
    body.devId = request.sDevId;
    return body;
}

} // namespace

bool CxSdkQRCode::Post(const char* path, const std::string& body, std::string& reply)
{
    return PostToServer(m_root, kQrServer, path, body, reply);
}

bool CxSdkQRCode::CreateQRCode(const ST_QRC_CREARE& request, std::string& qrcode)
{
    std::string reply;
    if (!Post("/login/QRCode?cmd=create", ToJsonText(DeviceBody<StQRCreate>(request)), reply))
        return false;
    StQRQuery created;
    if (ReadReply(reply, created))
        qrcode = created.QRCode;
    return true;
}

bool CxSdkQRCode::MergeQRCode(const ST_QRC_BIND& request)
{
    StQRBind body = DeviceBody<StQRBind>(request);
    body.QRCode = request.sQRCode;
    std::string reply;
    return Post("/login/QRCode?cmd=merge", ToJsonText(body), reply);
}

bool CxSdkQRCode::AuthorizeQRCode(const ST_QRC_AUTHORIZATION& request)
{
    StQRAuth body;
    body.QRCode = request.sQRCode;
    body.devType = request.sDevType;
    body.devId = request.sDevId;
    body.sid = request.sSid;
    std::string reply;
    return Post("/login/QRCode?cmd=auth", ToJsonText(body), reply);
}

// Both polls send one body to one path; they differ in the record read.
template <class R>
bool CxSdkQRCode::Poll(const ST_QRC_QUERY& request, R& out)
{
    std::string reply;
    if (!Post("/login/QRCode?cmd=status", ToJsonText(QueryBody(request)), reply))
        return false;
    return ReadReply(reply, out);
}

bool CxSdkQRCode::QueryQRCodeAuth(const ST_QRC_QUERY& request, StQRAuthInfo& out) { return Poll(request, out); }

bool CxSdkQRCode::QueryQRCodeInfo(const ST_QRC_QUERY& request, StQRInfo& out) { return Poll(request, out); }

} // namespace KivoSdk
