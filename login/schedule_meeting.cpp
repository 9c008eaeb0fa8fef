// ScheduleDB and the meeting: answers to invitations, meeting notices, the
// unread count, joins, re-entry after a meeting and the instant room.
#include "login/schedule_db.h"

#include "login/login_factory.h"
#include "login/login_records.h"

#include "app/language.h"
#include "adapters/win_mt_adapter.h"
#include "app/msg_box.h"
#include "kivo/group_records.h"
#include "kivosdk/sdkdefine/protocol_holder.h"
#include "platform/sys/output.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include <cstdio>

namespace {

constexpr const char* kTopicHistoryToLocal = "event/subsidiary/updatehistory2local";
constexpr const char* kTopicAddNotifyItem = "event/id/schedule/notify/addnotifyitem";
constexpr const char* kTopicUpdateMeetList = "event/id/schedule/updatemeetlist4js";
constexpr const char* kTopicUnreadToPage = "event/id/schedule/sendmsgnum2js";
constexpr const char* kTopicUnreadMember = "event/id/unread/member/s";
constexpr const char* kTopicJoinRoomError = "event/subsidiary/id/join/room/error";
constexpr const char* kTopicShowError = "event/id/schedule/showerrmsg";
constexpr const char* kTopicJoinError = "event/id/schedule/joinconference/error";
constexpr const char* kTopicImportIdWnd = "event/id/schedule/createimportidwnd";
constexpr const char* kTopicNotificationWnd = "event/id/schedule/createnotificationwnd";
constexpr const char* kTopicEnterRoom = "event/id/conference/enterroom";
constexpr const char* kTopicAutoJoin = "event/id/auto/join/s";
constexpr const char* kTopicCenterTips = "event/id/main/center/tips/s";

constexpr const char* kOpRefuse = "refuse";
constexpr const char* kOpAgree = "agree";
constexpr const char* kReasonAgree = "kAgree";
constexpr const char* kReasonDeny = "kDeny";
constexpr const char* kReasonBusy = "kBusy";
// A join application was handled.
constexpr int32_t kActionApplyHandled = 4109;
// A meeting notice of this kind leaves the meeting list as it is.
constexpr int32_t kNoticeKeepsList = 3;
constexpr int32_t kSessionPerson = 1;
constexpr int32_t kAnswered = 1;
// The created-room flag and the room kind that the meeting core enters.
constexpr int32_t kEnterCreatedRoom = 1;

std::string Utf8(const std::wstring& text) { return UiLib::WideToUtf8(text); }
std::wstring Wide(const std::string& text) { return UiLib::Utf8ToWide(text); }

std::shared_ptr<WSdk::IWinAdapter> LoginAdapter()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    std::shared_ptr<LoginDB> model = factory ? factory->GetLoginDB() : nullptr;
    return model ? model->GetWinAdapter() : nullptr;
}

// The adapter while the SDK's data object is there; null otherwise.
std::shared_ptr<WSdk::IWinAdapter> AdapterWithData()
{
    std::shared_ptr<WSdk::IWinAdapter> adapter = LoginAdapter();
    return adapter && adapter->GetCache() ? adapter : nullptr;
}

// The answer as the service takes it, under a new id of the SDK. Runs on the
// adapter's writer, which lives no longer than the adapter.
void SendInviteAnswer(WSdk::IWinAdapter* adapter, const KivoSdk::StAnswer& answer)
{
    KivoSdk::IKivoSdk* sdk = adapter->GetSdk();
    // ids is null whenever sdk is, so the session test may use sdk. Without ids or a session the
    // answer is dropped without a report.
    KivoSdk::ISdkGuid* ids = sdk ? sdk->GetSdkGuid() : nullptr;
    if (!ids || !sdk->GetSdkSession())
        return;
    kivo::group_invited_deal_t record;
    record.gid = answer.obj_owner.id;
    record.cid = answer.obj_owner.cid;
    record.inviter.uid = answer.obj_user.id;
    record.inviter.cid = answer.obj_user.cid;
    record.info = answer.info;
    record.response = answer.bAgree ? kOpAgree : kOpRefuse;
    const std::string id = ids->NewGuid();
    KivoSdk::SendRequest(sdk, &record, id.c_str(), {});
}

// A member that answered an invitation of the action's group.
KivoSdk::DbGroupUser AnsweredMember(const KivoSdk::DbGroupAction& action, const std::string& uid,
    const std::string& ucid, const std::string& name, int32_t state)
{
    KivoSdk::DbGroupUser member;
    member.gid = action.gid;
    // cid takes the group's gcid, and the user's own id goes to ucid. SameInvitee compares uid and
    // cid, so a queue entry matches only if it was built with the group's cid too.
    member.cid = action.gcid;
    member.uid = uid;
    member.ucid = ucid;
    member.uname = name;
    member.type = kAnswered;
    member.status = state;
    return member;
}

// Loads the section on each call, so the text follows the language set at that moment.
std::wstring LanguageText(const char* section, const wchar_t* key)
{
    CxIniSection texts;
    texts.Load(std::string(LanguageResourceFor(GetUiLanguage())), std::string(section));
    return texts.Get(key);
}

// After a re-entered room was joined: the auto-join notice and the centre tip.
void ReportReentry(CxBus* bus)
{
    BusPost(bus, kTopicAutoJoin, int32_t { 0 });
    const RoomEntryState& entry = RoomEntry();
    // The order of the tests matters: a room other than the main one gives the first text,
    // whatever discussion_ended says; for the main room the flag chooses between coming back after
    // the end and a plain join.
    const wchar_t* key = entry.room_to_enter != entry.main_room ? L"DISCUSSION_JOINAVATAR"
        : entry.discussion_ended                                ? L"DISCUSSION_ENDBACKTOMAIN_TIPS"
                                                                : L"DISCUSSION_JOINMAIN";
    BusPost(bus, kTopicCenterTips, LanguageText("conference", key), int32_t { 0 }, int32_t { 0 });
}

} // namespace

// ---- answers ----

void ScheduleDB::OnProcessInvited(const KivoSdk::DbGroupAction& action, const bool& accept)
{
    // Marks the queue entry, sends the answer, then joins the room if the user accepted. Without
    // the SDK's data object it returns before the queue changes.
    owner_.Check();
    std::shared_ptr<WSdk::IWinAdapter> adapter = AdapterWithData();
    if (!adapter)
        return;
    // The queue entry of an invitation received here is looked up by the inviter, ouid, not by the
    // local user.
    const KivoSdk::DbGroupUser member
        = AnsweredMember(action, action.ouid, action.ocid, action.oname, accept ? kInviteAgreed : kInviteDenied);
    {
        std::lock_guard lock(invite_mutex_);
        auto match = std::find_if(invited_queue_.begin(), invited_queue_.end(),
            [&member](const QueuedInvite& entry) { return SameInvitee(entry.member, member); });
        if (match != invited_queue_.end()) {
            // The changed status makes SettleDueInvites pass over a timeout job that was posted
            // before the answer, so no timeout notice follows it.
            match->countdown = 0;
            match->member.status = member.status;
            invite_cond_.notify_all();
        }
    }

    KivoSdk::StAnswer answer;
    answer.SetKeyValues({ { "reason", accept ? kReasonAgree : kReasonDeny } });
    answer.obj_owner.id = action.gid;
    answer.obj_owner.cid = action.gcid;
    answer.obj_user.id = action.ouid;
    answer.obj_user.cid = action.ocid;
    answer.bAgree = accept;
    WSdk::IWinAdapter* writer = adapter.get();
    // The task gets its own copy of the answer, since this function may have returned by the time
    // it runs.
    adapter->PostTask([writer, answer] { SendInviteAnswer(writer, answer); });

    if (!accept)
        return;
    // An action without a roomid is answered but not joined. The failure callable captures the bus
    // instead of this, and its topic comes back to OnJoinRoomError, which shows the message box.
    if (const std::string* room = FindActionField(action, "roomid")) {
        CxBus* bus = bus_;
        JoinMeeting(*room, false, nullptr, [bus](const std::string& code, const std::string& message) {
            BusPost(bus, kTopicJoinRoomError, code, message);
        });
    }
}

void ScheduleDB::OnInvitedAnswer(const KivoSdk::DbGroupAction& action)
{
    // Translates an invitee's answer into a queue state. An unknown detail, or a refusal without a
    // reason, is ignored before anything changes.
    owner_.Check();
    int32_t state = 0;
    if (action.details == kOpRefuse) {
        const std::string* reason = FindActionField(action, "reason");
        if (!reason)
            return;
        state = *reason == kReasonDeny ? kInviteDenied : *reason == kReasonBusy ? kInviteBusy : kInviteRefused;
    } else if (action.details == kOpAgree) {
        state = kInviteAgreed;
    } else {
        return;
    }
    // The meeting's list is told just agreed or denied here: a busy answer puts 10 in the queue
    // and 2 in the meeting.
    const int32_t meetingState = state == kInviteAgreed ? kInviteAgreed : kInviteDenied;
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    InviteCountList collected;
    for (const kivo::group_user_t& user : action.users) {
        KivoSdk::DbGroupUser member = AnsweredMember(action, user.uid, user.cid, user.GetOptionalText(), state);
        if (meeting)
            if (KivoSdk::DbGroupUser* found = meeting->FindMember(member.cid, member.uid))
                found->status = meetingState;
        // A member that is not queued yet is added with its state, and a busy one is then due in
        // the next sweep.
        collected.emplace_back(std::move(member), 0);
    }
    // An empty list would still wake, or even start, the worker.
    if (!collected.empty())
        MergeEntries(collected);
}

void ScheduleDB::OnReceiveGpAction(const KivoSdk::DbGroupAction& action)
{
    owner_.Check();
    char line[80];
    std::snprintf(line, sizeof line, "receive group action, action type (%d).\n", action.cmd);
    sys::WriteStdout(line);
    if (action.cmd != kActionApplyHandled)
        return;
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    if (!meeting)
        return;
    for (const kivo::group_user_t& user : action.users) {
        KivoSdk::DbGroupUser* member = meeting->FindMember(user.cid, user.uid);
        // A member still waiting becomes agreed; one that has denied or been marked otherwise
        // keeps its state.
        if (member && member->status == kInviteWaiting)
            member->status = kInviteAgreed;
    }
}

// ---- notices and the unread count ----

void ScheduleDB::OnUpdateNotify(const KivoSdk::st_chat_info& message)
{
    owner_.Check();
    // The old time goes out before the new one replaces it: with 100 stored and a message at 250,
    // listeners get 100 and 250 is kept for the next notice.
    BusPost(bus_, kTopicHistoryToLocal, int64_t { history_update_time_ });
    history_update_time_ = message.msgtime;
    const MeetNoticeProperty property { message.msgid, message.msgtime, message.status };
    for (const auto& part : message.parts) {
        if (part->GetType() != KivoSdk::NODE_MEET_NOTIFY)
            continue;
        const auto& notice = static_cast<const KivoSdk::SubMsgMeetNotify&>(*part);
        RefreshUnreadCount();
        BusPost(bus_, kTopicAddNotifyItem, KivoSdk::SubMsgMeetNotify(notice), MeetNoticeProperty(property),
            uint32_t { 0 });
        if (notice.act != kNoticeKeepsList)
            BusPost(bus_, kTopicUpdateMeetList);
    }
}

void ScheduleDB::OnUpdateCallNotify(const KivoSdk::DbGroupAction& action)
{
    owner_.Check();
    BusPost(bus_, kTopicHistoryToLocal, int64_t { history_update_time_ });
    history_update_time_ = action.msgtime;
}

void ScheduleDB::RefreshUnreadCount()
{
    owner_.Check();
    std::shared_ptr<WSdk::IWinAdapter> adapter = AdapterWithData();
    KivoSdk::IKivoSdk* sdk = adapter ? adapter->GetSdk() : nullptr;
    KivoSdk::ISdkMessage* messages = sdk ? sdk->GetSdkMessage() : nullptr;
    if (!messages)
        return;
    const int32_t count = messages->GetUnreadCount(KivoSdk::StChatTarget { kSystemUid, kSystemCid, kSessionPerson });
    // The count goes to the model that the schedule factory holds, if there is one; the topics go
    // out in either case.
    std::shared_ptr<IScheduleFactory> factory = ScheduleFactoryInstance();
    if (std::shared_ptr<ScheduleDB> model = factory ? factory->GetScheduleDB() : nullptr)
        model->SetUnreadMsgNum(static_cast<uint32_t>(count));
    BusPost(bus_, kTopicUnreadToPage, count);
    BusPost(bus_, kTopicUnreadMember, count);
}

// ---- joining ----

void ScheduleDB::JoinMeeting(const std::string& meetingId, bool option, JoinDone done, JoinFailed failed)
{
    // There are three outcomes. Without a meeting model the call ends and runs neither callable;
    // if the room is the current one, its window comes up and done runs at once; otherwise
    // EnterRoom takes over both callables.
    owner_.Check();
    std::shared_ptr<IConferenceFactory> factory = ConferenceFactoryInstance();
    std::shared_ptr<IConferenceDB> meeting = factory ? factory->GetConferenceDB() : nullptr;
    if (!meeting)
        return;
    if (meeting->GetRoomId() == meetingId) {
        if (ui::HWND wnd = factory->GetConferenceWnd()) {
            // A minimised window is restored first, as bringing it to the foreground does not do
            // that by itself.
            if (ui::IsIconic(wnd))
                ui::ShowWindow(wnd, ui::SW_RESTORE);
            ui::SetForegroundWindow(wnd);
        }
        if (done)
            done();
        return;
    }
    const KivoSdk::st_loginfo login = GetCurrentLoginInfo();
    meeting->EnterRoom(Wide(login.logname), Wide(meetingId), option, std::move(done), std::move(failed));
}

ScheduleDB::JoinFailed ScheduleDB::ShowErrorReport() const
{
    // Capturing the bus pointer alone lets the report outlive this model, though not the bus.
    CxBus* bus = bus_;
    return [bus](const std::string& code, const std::string& message) { BusPost(bus, kTopicShowError, code, message); };
}

ScheduleDB::JoinFailed ScheduleDB::JoinErrorReport() const
{
    CxBus* bus = bus_;
    return [bus](const std::string& code, const std::string& message) {
        BusPost(bus, kTopicJoinError, code, message);
        // A failed join also resets the shared entry state, so the next quit does not act on what
        // this attempt left there.
        RoomEntry().Reset();
    };
}

void ScheduleDB::AskJoinByIdWindow() { BusPost(bus_, kTopicImportIdWnd); }

void ScheduleDB::AskNotificationWindow() { BusPost(bus_, kTopicNotificationWnd); }

// Re-enters the room named in RoomEntry after a meeting ended. With no room named it resets the
// state; with one, the used flag lets the first quit notice act and later ones pass.
void ScheduleDB::OnQuitConference(const bool&)
{
    owner_.Check();
    RoomEntryState& entry = RoomEntry();
    if (entry.room_to_enter.empty()) {
        entry.Reset();
        return;
    }
    if (entry.used)
        return;
    // Set before the join, since done can run inside JoinMeeting when the room is the current one,
    // and a quit notice during the join must not start another.
    entry.used = true;
    CxBus* bus = bus_;
    // ReportReentry reads the shared state when the join is done, not now. No failure callable is
    // given.
    JoinMeeting(entry.room_to_enter, false, [bus] { ReportReentry(bus); }, nullptr);
}

// The code and message are not looked at: each failure shows the same text, in the language
// current at that moment.
void ScheduleDB::OnJoinRoomError(const std::string&, const std::string&)
{
    owner_.Check();
    CxIniSection texts;
    texts.Load(std::string(LanguageResourceFor(GetUiLanguage())), std::string("schedule"));
    std::shared_ptr<IScheduleFactory> factory = ScheduleFactoryInstance();
    ShowMsgBox(kMsgBoxNotice, factory ? factory->GetScheduleWnd() : 0, texts.Get(L"SCBEDULE_TITLE"),
        texts.Get(L"CONFER_ERR_NOTEXIST"), {}, {});
}

// ---- the instant room ----

void ScheduleDB::CreateInstantMeeting(CreateRoomDone done, CreateRoomFailed failed)
{
    // Runs on the owner thread up to CreateRoom; the replies come back through PostToThread, so
    // done and failed run there too. Without a facade or its meeting SDK it returns and runs
    // neither.
    owner_.Check();
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    std::shared_ptr<WMtSdk::IWinMtAdapter> facade = meeting ? meeting->GetMtAdapter() : nullptr;
    if (!facade || !facade->GetMeetSdk())
        return;
    // The roster's display name comes with the SDK's roster queries; until
    // then the login user names the room.
    const KivoSdk::st_loginfo login = GetCurrentLoginInfo();
    auto request = std::make_shared<mtsdk::CreateRoomReq>();
    request->name = login.logname + Utf8(texts_.Get(L"ROOM"));
    request->compere = login.uid;
    request->templt = 0;

    // The facade completes on its worker; the meeting model is "UiThread"'s.
    CxBus* bus = bus_;
    // The id is copied because the callables below must not touch this: the model may be gone when
    // the reply arrives.
    const uint32_t owner = owner_.Owner();
    facade->CreateRoom(
        kCreateRoomTask, request,
        [bus, owner, meeting, done](mtsdk::CreateRoomRes& reply) {
            // reply is copied, as the job may run after the facade's call has ended, and the
            // lambda is mutable because done takes a non-const reference. Holding meeting keeps
            // that model alive until the job has run.
            PostToThread(bus, owner, [bus, meeting, done, reply]() mutable {
                // The created flag is set before the enter topic goes out, so a listener already
                // finds it.
                meeting->SetCreatedRoom(true);
                BusPost(bus, kTopicEnterRoom, int32_t { kEnterCreatedRoom });
                meeting->SetRoomId(reply.roomid);
                if (done)
                    done(reply);
            });
        },
        [bus, owner, failed](std::string& code, std::string& message) {
            if (failed)
                PostToThread(bus, owner, [failed, code, message]() mutable { failed(code, message); });
        });
}
