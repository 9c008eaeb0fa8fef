// LoginDB after the login: the SDK's callbacks as bus topics, the reconnect
// cycle and the history paging of the system conversation.
#include "login/login_db.h"

#include "login/login_factory.h"
#include "login/record_file.h"

#include "app/global_bus.h"
#include "app/ndb_keys.h"
#include "kivosdk/sdkdefine/protocol_holder.h"
#include "platform/netkit/json.h"
#include "platform/sys/net_adapters.h"
#include "platform/sys/output.h"
#include "platform/ui/window.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr const char* kTopicSecurityVerify = "event/id/ui/login/securityverify";
constexpr const char* kTopicShowError = "event/id/ui/login/sv/showerror";
constexpr const char* kTopicInitUser = "event/ndb/init/user";
constexpr const char* kTopicNdbRead = "event/ndb/read";
constexpr const char* kTopicLoginResult = "event/id/ui/login/loginresult";
constexpr const char* kTopicAutoJoin = "event/id/auto/join/s";
constexpr const char* kTopicRequestUserInfo = "event/subsidiary/request/userinfo/s";
constexpr const char* kTopicDataToLocal = "event/subsidiary/requestCCdata2local";
constexpr const char* kTopicReloadWeb = "event/id/schedule/reloadwebwindow";
constexpr const char* kTopicNetTips = "event/id/ui/net/tips/s";
constexpr const char* kTopicUpdateGroupData = "event/subsidiary/updategpdatafromserver";
constexpr const char* kTopicQuitSchedule = "event/id/quitschedule";
constexpr const char* kTopicSettingsCancel = "event/id/settings/cancel";
constexpr const char* kTopicQuitToLogin = "event/id/ui/login/quit2loginwnd";
constexpr const char* kTopicChatMessage = "event/id/chat/read/message";
constexpr const char* kTopicUpdateNotify = "event/id/schedule/updatenotify";
constexpr const char* kTopicInvitedAnswer = "event/id/schedule/invited_answer";
constexpr const char* kTopicGroupAction = "event/id/gp/receivegpaction";
constexpr const char* kTopicPowerApply = "event/id/gp/readpowerapply\t"; // the tab belongs to it
constexpr const char* kTopicQuitConference = "event/id/ui/conference/quitconference";
constexpr const char* kTopicKicked = "event/id/bekicked";
constexpr const char* kTopicHistoryOk = "event/id/request/history/ok";
constexpr const char* kTopicUnreadToPage = "event/id/schedule/sendmsgnum2js";
constexpr const char* kTopicFixedGroup = "event/id/fg/to/all/msg/notify";
constexpr const char* kTopicDocShareStart = "event/id/fg/doc/share/start/msg/notify";
constexpr const char* kTopicDocShareEnd = "event/id/fg/doc/share/end/msg/notify";
constexpr const char* kTopicDocAction = "event/id/ui/conference/open/doc/action/s";
constexpr const char* kTopicDocUpload = "event/id/ui/conference/open/doc/upload/s";
constexpr const char* kTopicGroupOwner = "event/id/gp/receivegpownerresult";
constexpr const char* kTopicGroupStart = "event/id/mtgroup/start/s";
constexpr const char* kTopicGroupMove = "event/id/mtgroup/move/member/s";
constexpr const char* kTopicGroupStop = "event/id/mtgroup/stop/s";
constexpr const char* kTopicGroupHelper = "event/id/mtgroup/helper/s";
constexpr const char* kTopicGroupHelperAnswer = "event/id/mtgroup/helper/answer/s";

// Login and channel codes.
constexpr int32_t kCodeVerify = 3031;
constexpr int32_t kCodeVerifyWrong = 3032;
constexpr int32_t kCodeNetBreakFirst = 2001;
constexpr int32_t kCodeNetBreakLast = 2003;
constexpr int32_t kCodeSessionEnded = 3082;
constexpr int32_t kCodeConnected = 0;
constexpr int32_t kTipsConnected = 0;
constexpr int32_t kTipsNetworkLost = 1;
constexpr int32_t kTipsReconnecting = 2;

// Message and group-action commands.
constexpr int32_t kCmdGroupMessage = 1303;
constexpr int32_t kCmdPersonMessage = 1103;
constexpr int32_t kActionInviteAnswered = 4105;
constexpr int32_t kActionCardChanged = 4123;
constexpr int32_t kHistoryOk = 200;
constexpr int32_t kKindPerson = 1;
constexpr int32_t kKindAll = 0;
// What a failed join reports when its code text is no decimal number.
constexpr int32_t kJoinCodeUnreadable = -1;
// The option of the meeting model's join that a guest login starts.
constexpr bool kGuestJoinOption = true;

void Log(const std::string& text) { sys::OutputDebugText(text + "\n"); }

std::string Utf8(const std::wstring& text) { return UiLib::WideToUtf8(text); }
std::wstring Wide(const std::string& text) { return UiLib::Utf8ToWide(text); }

KivoSdk::StChatTarget SystemChat() { return KivoSdk::StChatTarget { kSystemUid, kSystemCid, kKindPerson }; }

// The whole text as a base-10 number that fits, else the unreadable code.
int32_t JoinCode(const std::string& text)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && next == end && !text.empty() ? value : kJoinCodeUnreadable;
}

bool IsVisible(ui::HWND wnd) { return wnd && ui::IsWindowVisible(wnd); }

} // namespace

bool LoginDB::IsLoginWindowVisible() const
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    return factory && IsVisible(factory->GetLoginWnd());
}

// ---- the login result ----

void LoginDB::OnLogin(WSdk::LoginSt* status)
{
    owner_.Check();
    if (!status || !SdkData())
        return;
    const bool ok = status->result == 1;
    const int32_t code = status->code;
    if (code == kCodeVerify || code == kCodeVerifyWrong) {
        std::string id = GetCaptchaId();
        if (id.empty()) {
            KivoSdk::ISdkError* error = adapter_->GetSdk()->GetSdkError();
            Log("获取验证码id失败 : " + (error ? error->GetErrorText() : std::string()));
        } else {
            BusPost(bus_, kTopicSecurityVerify, std::move(id));
        }
    } else {
        BusPost(bus_, kTopicSecurityVerify, std::string("-1"));
    }
    if (code == kCodeVerifyWrong || code == kCodeNetBreakFirst)
        BusPost(bus_, kTopicShowError, code);

    if (ok) {
        InitUserDir();
        // A silent login again after a break, while the home page is on show.
        if (!IsLoginWindowVisible()) {
            adapter_->SetLoginContinue(true);
            BusPost(bus_, kTopicReloadWeb);
            return;
        }
        BusPost(bus_, kTopicSecurityVerify, std::string("-1"));
    }

    if (account_page_) {
        KivoSdk::st_loginfo info = adapter_->GetSdk()->GetLoginInfo();
        // The settings store opens the user's part before anyone sees the result.
        if (!info.logname.empty())
            BusSend(bus_, kTopicInitUser, info.logname);
        BusPost(bus_, kTopicLoginResult, ok, code);
        if (ok) {
            BusPost(GlobalBus(), kTopicRequestUserInfo, KivoSdk::st_iteminfo { info.uid, info.cid, info.logname, 1 });
            SetCurrentAccount(Wide(info.logname), Wide(info.passwd));
            BusPost(bus_, kTopicDataToLocal);
        }
    } else {
        OnGuestLogin(ok, code);
    }

    if (ok) {
        if (!UiLib::IsGlobalTimerIdle(kQrPollTimer, 0))
            UiLib::KillGlobalTimer(kQrPollTimer, 0);
        qr_uuid_.clear();
        if (auto view = View())
            view->ShowQrHint(0);
    }
    if (adapter_)
        adapter_->SetLoginContinue(true);
}

// A guest is signed in to join one meeting: the one typed, or the one a room change asks for.
void LoginDB::OnGuestLogin(bool ok, int32_t code)
{
    if (!ok) {
        BusPost(bus_, kTopicLoginResult, false, code);
        return;
    }
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    if (!meeting)
        return;
    if (!meeting->GetRoomId().empty()) {
        BusPost(bus_, kTopicLoginResult, false, int32_t { 0 });
        return;
    }
    std::string name = BusCall<std::string>(bus_, kTopicNdbRead, std::string(kNdbLoginConferName.key));
    std::string meetingId = RoomEntry().room_to_enter;
    if (meetingId.empty())
        meetingId = BusCall<std::string>(bus_, kTopicNdbRead, std::string(kNdbLoginConferId.key));
    CxBus* bus = bus_;
    auto done = [bus] {
        BusPost(bus, kTopicLoginResult, true, int32_t { 0 });
        if (!RoomEntry().room_to_enter.empty())
            BusPost(bus, kTopicAutoJoin, int32_t { 0 });
    };
    auto failed = [bus](const std::string& failCode, const std::string&) {
        BusPost(bus, kTopicLoginResult, false, JoinCode(failCode));
    };
    meeting->EnterRoom(Wide(name), Wide(meetingId), kGuestJoinOption, std::move(done), std::move(failed));
}

// ---- connection and reconnect ----

void LoginDB::OnConnectStatus(WSdk::LoginSt* status)
{
    owner_.Check();
    const int32_t code = status ? status->code : kCodeConnected;
    Log("net_break->start ReConnect! code=" + std::to_string(code));
    if (code >= kCodeNetBreakFirst && code <= kCodeNetBreakLast) {
        if (UiLib::IsGlobalTimerIdle(kReconnectTimer, 0))
            OnNetBreak();
        return;
    }
    if (code == kCodeSessionEnded) {
        if (login_type_ == kLoginModeAccount && record_.auto_login) {
            ToggleAutoLogin();
            SaveAccountRecord();
        } else if (login_type_ == kLoginModeQr && qr_record_.auto_login) {
            ToggleQrAutoLogin();
            SaveQrRecord();
        }
        BusPost(GlobalBus(), kTopicQuitSchedule);
        BusPost(GlobalBus(), kTopicSettingsCancel);
        BusPost(GlobalBus(), kTopicQuitToLogin, true);
        return;
    }
    if (code != kCodeConnected || !SdkData())
        return;
    KivoSdk::ISdkMessage* messages = adapter_->GetSdk()->GetSdkMessage();
    QueueHistoryRequest(kSystemUid, kSystemCid, kKindPerson, messages ? messages->GetHistoryUpdateTime(SystemChat()) : 0);
    BusPost(bus_, kTopicNetTips, kTipsConnected);
    UiLib::KillGlobalTimer(kReconnectTimer, 0);
    std::shared_ptr<IConferenceFactory> factory = ConferenceFactoryInstance();
    if (factory && IsVisible(factory->GetConferenceWnd())) {
        if (std::shared_ptr<IConferenceDB> meeting = factory->GetConferenceDB())
            BusPost(GlobalBus(), kTopicUpdateGroupData, meeting->GetSelfInfo());
        factory->RefreshAfterReconnect();
    }
}

void LoginDB::OnNetBreak()
{
    owner_.Check();
    Log("net_break->start ReConnect!");
    BusPost(bus_, kTopicNetTips, kTipsNetworkLost);
    UiLib::SetGlobalTimer(kReconnectTimer, TimerStep(kReconnectTimer, &LoginDB::ReconnectTick), kReconnectIntervalMs,
        nullptr, 0);
    ReconnectTick();
}

void LoginDB::ReconnectTick()
{
    owner_.Check();
    if (!sys::IsNetworkAlive()) {
        BusPost(bus_, kTopicNetTips, kTipsNetworkLost);
        Log("local network is unused.");
        return;
    }
    if (!adapter_) {
        UiLib::KillGlobalTimer(kReconnectTimer, 0);
        Log("kivo adapter is null.");
        return;
    }
    // A login is under way.
    if (adapter_->IsReaderRunning())
        return;
    BusPost(bus_, kTopicNetTips, kTipsReconnecting);
    if (login_type_ == kLoginModeQr) {
        login_info_.logname = Utf8(qr_record_.name);
        adapter_->Login(login_info_, Utf8(qr_record_.sid), Utf8(qr_record_.uid), Utf8(qr_record_.cid));
    } else if (KivoSdk::IKivoSdk* sdk = adapter_->GetSdk()) {
        KivoSdk::st_loginfo info = sdk->GetLoginInfo();
        info.set_captcha(kAutoCaptchaAnswer);
        adapter_->Login(info, {}, {}, {});
    }
}

CxTimerCallable LoginDB::TimerStep(int id, void (LoginDB::*step)())
{
    std::weak_ptr<LoginDB> weak = weak_from_this();
    return [weak, id, step](W_L_PARAM&) {
        if (std::shared_ptr<LoginDB> self = weak.lock())
            ((*self).*step)();
        else
            UiLib::KillGlobalTimer(id, 0);
    };
}

// ---- history ----

void LoginDB::QueueHistoryRequest(const std::string& uid, const std::string& cid, int32_t kind, int64_t start)
{
    WSdk::IWinAdapter* adapter = adapter_.get();
    adapter_->PostTask([adapter, uid, cid, kind, start] { RequestHistory(adapter, uid, cid, kind, start); });
}

void LoginDB::RequestHistory(WSdk::IWinAdapter* adapter, const std::string& uid, const std::string& cid,
    int32_t kind, int64_t start)
{
    KivoSdk::IKivoSdk* sdk = adapter ? adapter->GetSdk() : nullptr;
    KivoSdk::ISdkGuid* ids = sdk ? sdk->GetSdkGuid() : nullptr;
    if (!ids || !sdk->GetSdkSession())
        return;
    kivo::request_history_up_t request;
    request.type = kind == 1 ? "user" : kind == 2 ? "group" : "all";
    request.session.id = uid;
    request.session.cid = cid;
    request.max = kHistoryPageSize;
    request.updatetime = std::max<int64_t>(start, 1);
    request.direction = 1;
    const std::string id = ids->NewGuid();
    KivoSdk::SendRequest(sdk, &request, id.c_str(), {});
}

void LoginDB::OnRequestHistory(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* result = dynamic_cast<KivoSdk::SvResultSt*>(body);
    if (!result)
        return;
    if (result->count >= kHistoryPageSize) {
        // The next page, from the newest time of this one. A result names no
        // kind: a conversation of the system's own asks "all".
        if (SdkData())
            QueueHistoryRequest(result->session.id, result->session.cid,
                result->session.id.empty() ? kKindAll : kKindPerson, result->value);
        return;
    }
    BusPost(bus_, kTopicHistoryOk, *result);
    if (result->status != kHistoryOk || (!result->session.id.empty() && result->session.id != kSystemUid))
        return;
    KivoSdk::IKivoSdk* sdk = adapter_ ? adapter_->GetSdk() : nullptr;
    if (KivoSdk::ISdkMessage* messages = sdk ? sdk->GetSdkMessage() : nullptr)
        BusPost(bus_, kTopicUnreadToPage, messages->GetUnreadCount(SystemChat()));
}

// ---- kicked out ----

void LoginDB::OnKickedOut(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* notice = dynamic_cast<KivoSdk::SvResultSt*>(body);
    const int32_t reason = notice ? notice->subtype : 0;
    if (adapter_)
        adapter_->Logout();
    BusPost(bus_, kTopicQuitConference, QuitHint::KickedOut);
    Log("be kicked for " + std::to_string(reason));
    BusPost(bus_, kTopicKicked, reason);
}

// ---- messages and group actions ----

void LoginDB::OnReadMessage(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* message = dynamic_cast<KivoSdk::st_chat_info*>(body);
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    if (!message || !meeting)
        return;
    KivoSdk::st_iteminfo self = meeting->GetSelfInfo();
    if (message->id != self.text1 || message->cid != self.text2)
        return;
    if (message->cmd == kCmdGroupMessage)
        BusPost(bus_, kTopicChatMessage, *message);
    else if (message->cmd == kCmdPersonMessage)
        BusPost(bus_, kTopicUpdateNotify, *message);
}

void LoginDB::OnReadGpAction(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* action = dynamic_cast<KivoSdk::DbGroupAction*>(body);
    if (!action)
        return;
    if (action->cmd == kActionInviteAnswered)
        BusPost(bus_, kTopicInvitedAnswer, *action);
    BusPost(bus_, kTopicGroupAction, *action);
    if (action->cmd != kActionCardChanged)
        return;
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    if (!meeting)
        return;
    for (const kivo::group_user_t& user : action->users) {
        KivoSdk::DbGroupUser* member = meeting->FindMember(user.cid, user.uid);
        if (!member)
            break;
        member->uname = user.name.value_or(std::string());
    }
}

void LoginDB::OnReadPowerApply(KivoSdk::StPowerApply* apply)
{
    owner_.Check();
    if (apply)
        BusPost(bus_, kTopicPowerApply, *apply);
}

void LoginDB::OnGroupOwnerResult(KivoSdk::IReBase* body)
{
    owner_.Check();
    if (auto* result = dynamic_cast<KivoSdk::StGroupGetOwner*>(body))
        BusPost(bus_, kTopicGroupOwner, *result);
}

void LoginDB::OnFixGroupToAllMessageNotify(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* notice = dynamic_cast<KivoSdk::CxFixedGroupToAllMessageNotify*>(body);
    if (!notice)
        return;
    BusPost(bus_, kTopicFixedGroup, KivoSdk::CxFixedGroupToAllMessageNotify(*notice));
    Log("OnFixGroupToAllMessageNotify");
}

// ---- document sharing ----

bool LoginDB::IsAddressedElsewhere(const KivoSdk::CxFixedGroupToAllMessageNotify& notice) const
{
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    if (!meeting)
        return false;
    KivoSdk::st_iteminfo self = meeting->GetSelfInfo();
    return notice.toUid != self.text1 || notice.toCid != self.text2;
}

namespace {

template <class Notice>
Notice ConvertNotice(const KivoSdk::CxFixedGroupToAllMessageNotify& from)
{
    Notice to;
    static_cast<KivoSdk::CxFixedGroupToAllMessageNotify&>(to) = from;
    return to;
}

// The "body" object of a notice's JSON text; null when it has none.
netkit::JsonNode* NoticeBody(netkit::JsonDocument& doc, const std::string& text)
{
    if (!doc.Parse(text) || !doc.Root()->IsObject())
        return nullptr;
    netkit::JsonNode* body = doc.Root()->Find("body");
    return body && body->IsObject() ? body : nullptr;
}

// The body's text with a first member "name" holding the display name. The
// member is written by the JSON library, so any name stays one string.
std::string WithNameFirst(const netkit::JsonNode& body, const std::string& name)
{
    netkit::JsonDocument member;
    netkit::JsonNode* object = member.CreateObject();
    object->AddText("name", name);
    std::string named = object->ToString(); // {"name":"..."}
    named.pop_back();
    std::string text = body.ToString();
    if (body.Size() > 0)
        named += ",";
    return named + text.substr(1);
}

} // namespace

void LoginDB::OnDocShareStartNotify(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* notice = dynamic_cast<KivoSdk::CxFixedGroupToAllMessageNotify*>(body);
    if (notice && !IsAddressedElsewhere(*notice))
        BusPost(GlobalBus(), kTopicDocShareStart, ConvertNotice<KivoSdk::CxDocShareStartNotify>(*notice));
}

void LoginDB::OnDocShareEndNotify(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* notice = dynamic_cast<KivoSdk::CxFixedGroupToAllMessageNotify*>(body);
    if (notice && !IsAddressedElsewhere(*notice))
        BusPost(GlobalBus(), kTopicDocShareEnd, ConvertNotice<KivoSdk::CxDocShareEndNotify>(*notice));
}

void LoginDB::OnDocShareAction(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* notice = dynamic_cast<KivoSdk::CxFixedGroupToAllMessageNotify*>(body);
    if (!notice || IsAddressedElsewhere(*notice))
        return;
    netkit::JsonDocument doc;
    netkit::JsonNode* share = NoticeBody(doc, notice->body);
    if (!share) {
        Log("OnDocShareAction: a notice without a body object.");
        return;
    }
    const netkit::JsonNode* uid = share->Find("uid");
    const netkit::JsonNode* cid = share->Find("cid");
    std::string name;
    if (std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB())
        name = meeting->GetParticipantName((cid ? cid->Text() : std::string()) + "/" + (uid ? uid->Text() : std::string()));
    BusPost(GlobalBus(), kTopicDocAction, WithNameFirst(*share, name));
}

void LoginDB::OnDocShareFileStatus(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* notice = dynamic_cast<KivoSdk::CxFixedGroupToAllMessageNotify*>(body);
    if (!notice || IsAddressedElsewhere(*notice))
        return;
    netkit::JsonDocument doc;
    if (netkit::JsonNode* share = NoticeBody(doc, notice->body))
        BusPost(GlobalBus(), kTopicDocUpload, share->ToString());
}

// ---- discussion groups ----

namespace {

// A discussion-group notice moves the local user between rooms, so it counts
// only inside a meeting, addressed to the local user, and sent by the service
// (no sender) or by the meeting's host; a help request ("invite_host") may come
// from any member, and only to the host.
bool IsTrustedGroupNotice(IConferenceDB* meeting, const KivoSdk::StNormalMessage& notice)
{
    if (!meeting)
        return false;
    const KivoSdk::st_iteminfo self = meeting->GetSelfInfo();
    const kivo::ExRecver& to = notice.envelope.to;
    if (to.uid != self.text1 || to.cid != self.text2)
        return false;
    const kivo::ExFromer& from = notice.envelope.from;
    if (from.uid.empty() && from.cid.empty())
        return true;
    KivoSdk::DbGroupUser* sender = meeting->FindMember(from.cid, from.uid);
    if (notice.action.action == "invite_host")
        return sender && meeting->GetRole() == kMeetingRoleHost;
    return sender && sender->type == kMemberRoleHost;
}

} // namespace

void LoginDB::OnMeetingGroupNotify(KivoSdk::IReBase* body)
{
    owner_.Check();
    auto* notice = dynamic_cast<KivoSdk::StNormalMessage*>(body);
    if (!notice || notice->action.event != "meeting_group")
        return;
    if (!IsTrustedGroupNotice(CurrentConferenceDB().get(), *notice)) {
        Log("OnMeetingGroupNotify: a notice not from the service or the host, or not for this user, is dropped.");
        return;
    }
    const KivoSdk::StMtGroupAction& a = notice->action;
    const std::string& action = a.action;
    if (action == "start" || action == "change_team") {
        StMtGroupStartInfo info { a.mgid, a.team_id, a.team_title, a.mode_join, a.mode_apply, a.sub_meeting_id,
            a.kivo_gid, a.kivo_passcode, a.reason };
        BusPost(GlobalBus(), action == "start" ? kTopicGroupStart : kTopicGroupMove, notice->envelope, std::move(info));
    } else if (action == "stop") {
        BusPost(GlobalBus(), kTopicGroupStop, notice->envelope, a.mgid, a.reason);
    } else if (action == "invite_host" || action == "invite_feedback") {
        const bool answer = action == "invite_feedback";
        StMtGroupHelper helper { a.mgid, a.team_id, a.team_title, a.cid, a.uid, a.name, answer ? a.status : 0 };
        BusPost(GlobalBus(), answer ? kTopicGroupHelperAnswer : kTopicGroupHelper, notice->envelope, std::move(helper));
    }
}
