// LoginDB's QR-code login: a new identifier becomes the picture on the QR
// page, its state is polled every second and the picture expires after five
// minutes; an authorised code logs in with the session it hands over. Also
// the captcha id that a security verification asks for.
#include "login/login_db.h"

#include "login/record_file.h"

#include "app/qr_bitmap.h"
#include "app/system_info.h"
#include "platform/netkit/json.h"
#include "platform/sys/output.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kTopicCreateQrUuid = "event/subsidiary/create/qruuid";
constexpr const char* kTopicQueryQrStatus = "event/subsidiary/query/qrcode/status";
constexpr const char* kClientVersion = "2.9.9.1030";
constexpr const char* kQrStateScanned = "merge";
constexpr const char* kQrStateAuthorised = "auth";
constexpr int32_t kCaptchaLength = 20;

void Log(const std::string& text) { sys::OutputDebugText(text + "\n"); }

std::wstring Wide(const std::string& text) { return UiLib::Utf8ToWide(text); }

// What the phone app scans: {"D": "WIN", "K": "ZelvoV", "U": "<uuid>"}.
std::string QrText(const std::string& uuid)
{
    std::string text = "{\"D\": \"WIN\", \"K\": \"ZelvoV\", \"U\": ";
    // The text before this leaves the value unquoted, so AppendJsonString has to supply the quotes
    // as well as the uuid.
    netkit::AppendJsonString(text, uuid);
    text += "}";
    return text;
}

// The idle test lets handlers call this without knowing whether the timer was ever set or has
// already been stopped.
void KillIfRunning(int id)
{
    if (!UiLib::IsGlobalTimerIdle(id, 0))
        UiLib::KillGlobalTimer(id, 0);
}

} // namespace

// Leaves qr_uuid_ and both timers untouched, so the old code stays current and is still polled
// until OnQrUuid replaces it.
void LoginDB::RequestQrUuid()
{
    owner_.Check();
    QrUuidRequest request;
    request.bAuthed = false;
    request.sDevType = kDevicePlatform;
    request.sDevId = GetMacAddress();
    request.sVersion = kClientVersion;
    BusPost(bus_, kTopicCreateQrUuid, std::move(request));
}

void LoginDB::OnQrUuid(const std::string& uuid)
{
    owner_.Check();
    qr_uuid_ = uuid;
    if (auto view = View())
        view->ShowQrHint(0);
    ShowQrImage(QrText(uuid));
    UiLib::SetGlobalTimer(kQrPollTimer, TimerStep(kQrPollTimer, &LoginDB::QueryQrStatus), kQrPollIntervalMs, nullptr, 0);
    // Restarting the expiry timer gives a refreshed code its full five minutes instead of what was
    // left of the previous one.
    KillIfRunning(kQrExpiryTimer);
    UiLib::SetGlobalTimer(kQrExpiryTimer, TimerStep(kQrExpiryTimer, &LoginDB::OnQrExpired), kQrExpiryMs, nullptr, 0);
}

void LoginDB::ShowQrImage(const std::string& text)
{
    qr_image_.reset();
    qr_image_len_ = 0;
    std::vector<uint8_t> bitmap;
    MakeQrBitmap(text, bitmap);
    if (bitmap.empty())
        return;
    // The view receives a raw pointer, so the bytes go into a member that outlives this call; the
    // local vector would not. An empty bitmap has already returned above, leaving a null image of
    // length 0 and the view uncalled.
    qr_image_ = std::make_unique<unsigned char[]>(bitmap.size());
    std::memcpy(qr_image_.get(), bitmap.data(), bitmap.size());
    qr_image_len_ = static_cast<int32_t>(bitmap.size());
    if (auto view = View())
        view->SetQrCode(qr_image_.get(), qr_image_len_);
}

void LoginDB::QueryQrStatus()
{
    owner_.Check();
    Log("查询二维码状态");
    // No code is current before the first OnQrUuid or after an authorised login, so there is
    // nothing to ask about.
    if (qr_uuid_.empty())
        return;
    QrStatusQuery query;
    query.bAuthed = false;
    query.sQRCode = qr_uuid_;
    query.sDevType = kDevicePlatform;
    query.sDevId = GetMacAddress();
    BusPost(bus_, kTopicQueryQrStatus, std::move(query));
}

// Only the picture expires: polling goes on until a result or an error stops it.
void LoginDB::OnQrExpired()
{
    owner_.Check();
    if (auto view = View())
        view->ShowQrRefresh(true);
    UiLib::KillGlobalTimer(kQrExpiryTimer, 0);
}

void LoginDB::OnQrResult(const QrAuthReply& reply)
{
    owner_.Check();
    // An idle poll timer means polling was stopped by a login, an error or BackToQr on the page,
    // so a reply still on its way is dropped.
    if (UiLib::IsGlobalTimerIdle(kQrPollTimer, 0))
        return;
    // After a refresh, a reply about the previous code can still arrive; it must not act on the
    // new one.
    if (reply.QRCode != qr_uuid_) {
        Log("返回结构非有效二维码！");
        return;
    }
    if (reply.status == kQrStateScanned) {
        // Once scanned, the code must not expire while the user confirms on the phone. Polling
        // continues, because the authorised state arrives through it.
        KillIfRunning(kQrExpiryTimer);
        if (auto view = View())
            view->ShowQrVerify(true);
    } else if (reply.status == kQrStateAuthorised) {
        // Polling stops before the login starts, so a second authorised reply ends at the idle
        // check above and does not log in again.
        KillIfRunning(kQrPollTimer);
        qr_uuid_.clear();
        LoginByToken(reply.logname, reply.sid, reply.uid, reply.cid);
    }
}

void LoginDB::OnQrError(int32_t code)
{
    owner_.Check();
    KillIfRunning(kQrPollTimer);
    // This must come before ShowQrHint below: the page's ShowQrRefresh sets the hint for 480. For
    // code 500 the hint is first set to the 480 text, then replaced by the one for 500.
    OnQrExpired();
    if (auto view = View()) {
        view->ShowQrVerify(false);
        view->ShowQrHint(code);
    }
}

void LoginDB::LoginByToken(const std::string& name, const std::string& sid, const std::string& uid,
    const std::string& cid)
{
    owner_.Check();
    EnsureSdk();
    if (!adapter_)
        return;
    login_info_.logname = name;
    login_info_.set_captcha(kAutoCaptchaAnswer);
    adapter_->Login(login_info_, sid, uid, cid);
    qr_record_.name = Wide(name);
    qr_record_.sid = Wide(sid);
    qr_record_.uid = Wide(uid);
    qr_record_.cid = Wide(cid);
    login_type_ = kLoginModeQr;
}

// Works on the logname stored by the latest login attempt. Unlike LoginByToken it does not call
// EnsureSdk, so with no adapter or SDK the result is an empty string.
std::string LoginDB::GetCaptchaId()
{
    owner_.Check();
    KivoSdk::IKivoSdk* sdk = adapter_ ? adapter_->GetSdk() : nullptr;
    return sdk ? sdk->GetCaptchaId(login_info_.logname, kCaptchaLength) : std::string();
}
