#pragma once
// ScheduleDB: the model behind the home schedule, built with the login model.
// It keeps the queue of meeting invitations still waiting for an answer and
// sweeps it once a second on a worker of its own, turns the answers of
// invitees and of the local user, meeting notices and unread counts into
// topics for the schedule windows, creates an instant meeting room and
// re-enters a room after a meeting or a discussion group ended. Built only
// through std::make_shared, on "UiThread".
//
// Its ten listeners, its joins and its room creation belong to "UiThread".
// The worker shares only the queue (and the stop flag) under the queue
// mutex; whatever a sweep must do with the meeting model (role, identity,
// member look-up and mark) it hands to "UiThread" as one posted job, which
// claims the entries it finds still due. The page flags and the unread count
// have a mutex each, for the schedule windows.

#include "login/meeting_seam.h"

#include "app/ini_section.h"
#include "kivosdk/sdkdefine/group_records.h"
#include "kivosdk/sdkdefine/message_records.h"
#include "meetsdk/mtsdk/records.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_subscriptions.h"

#include "platform/sys/owner_thread.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The properties of the message that holds a meeting notice: its id, its time
// (milliseconds since 1970) and its status (3 unread). The SDK's record of it
// has not landed yet; this one carries the same fields until it does.
struct MeetNoticeProperty {
    std::string msgid;
    int64_t msgtime { 0 };
    int32_t status { 0 };
};

// Invitation states of a queued member.
enum InviteState : int32_t {
    kInviteWaiting = 0,
    kInviteAgreed = 1,
    kInviteDenied = 2,
    kInviteClosed = 8,
    kInviteBusy = 10,
    kInviteRefused = 11,
};

// The meeting facade's task id of an instant room.
inline constexpr int32_t kCreateRoomTask = 0x1002; // 4098

// One element of "event/id/schedule/inviting_count": the member and its countdown in seconds.
using InviteCount = std::tuple<KivoSdk::DbGroupUser, int32_t>;
using InviteCountList = std::list<InviteCount>;

class ScheduleDB final : public std::enable_shared_from_this<ScheduleDB> {
public:
    using JoinDone = IConferenceDB::EnterDone;
    using JoinFailed = IConferenceDB::EnterFailed;
    using CreateRoomDone = std::function<void(mtsdk::CreateRoomRes& reply)>;
    using CreateRoomFailed = std::function<void(std::string& code, std::string& message)>;
    // The worker's rest between two sweeps. The program's waits one second on
    // the queue's condition, which the end wakes; a test gives one that
    // returns when it lets the next sweep run, or once `ending` says so.
    using SweepRest = std::function<void(const std::function<bool()>& ending)>;

    explicit ScheduleDB(CxBus* bus);
    // Stops the worker and waits for it when there is one.
    ~ScheduleDB();
    ScheduleDB(const ScheduleDB&) = delete;
    ScheduleDB& operator=(const ScheduleDB&) = delete;

    // Before the first invitation.
    void SetSweepRest(SweepRest rest);
    bool HasInviteWorker() const;
    // A copy of the queue, in order.
    InviteCountList InviteQueue() const;

    // Listeners.
    void OnInvitingCount(const InviteCountList& counts);
    void OnProcessInvited(const KivoSdk::DbGroupAction& action, const bool& accept);
    void OnInvitedAnswer(const KivoSdk::DbGroupAction& action);
    void OnUpdateNotify(const KivoSdk::st_chat_info& message);
    void OnUpdateCallNotify(const KivoSdk::DbGroupAction& action);
    void OnSetUnreadMsgNum(const uint32_t& count);
    void OnSetHistoryUpdateTime(const int64_t& time);
    void OnReceiveGpAction(const KivoSdk::DbGroupAction& action);
    void OnJoinRoomError(const std::string& code, const std::string& message);
    void OnQuitConference(const bool& quitProgram);

    // Joins the meeting, or raises its window when the user is in it already.
    void JoinMeeting(const std::string& meetingId, bool option, JoinDone done, JoinFailed failed);
    // The user's own meeting room; both callables run on "UiThread".
    void CreateInstantMeeting(CreateRoomDone done, CreateRoomFailed failed);
    // The failure reports that the schedule's callers hand to JoinMeeting.
    JoinFailed ShowErrorReport() const;
    JoinFailed JoinErrorReport() const;
    // The schedule page asks for the join-by-id window or the notification window.
    void AskJoinByIdWindow();
    void AskNotificationWindow();
    // The system conversation's unread count: kept by the schedule's model and published.
    void RefreshUnreadCount();

    bool GetPageReload() const;
    void SetPageReload(bool reload);
    bool GetResetPswReload() const;
    void SetResetPswReload(bool reload);
    uint32_t GetUnreadMsgNum() const;
    void SetUnreadMsgNum(uint32_t count);
    int64_t GetHistoryUpdateTime() const { return history_update_time_; }
    const CxIniSection& Texts() const { return texts_; }

private:
    struct QueuedInvite {
        uint64_t id { 0 };
        KivoSdk::DbGroupUser member;
        int32_t countdown { 0 };
    };
    // What a sweep found due; the meeting steps decide on "UiThread".
    struct DueInvite {
        uint64_t id { 0 };
        KivoSdk::DbGroupUser member;
        int32_t state { 0 };
        int32_t countdown { 0 };
    };

    void ListenTopics();
    // Under invite_mutex_: countdowns of matching entries become 0 and take
    // the incoming state; others are appended. Wakes and starts the worker.
    void MergeEntries(const InviteCountList& counts);
    void StartInviteQueue();
    void InviteQueueLoop();
    std::vector<DueInvite> Sweep();
    // On "UiThread": the due entries' meeting steps.
    void SettleDueInvites(const std::vector<DueInvite>& due);
    void RestBetweenSweeps();
    // Runs the job on the model's thread while the model lives.
    void PostToOwner(std::function<void(ScheduleDB&)> job);
    // Runs the job on that bus thread.
    static void PostToThread(CxBus* bus, uint32_t threadId, std::function<void()> job);

    CxBus* bus_;
    StBusSubscriptions subscriptions_;
    CxIniSection texts_;
    std::shared_ptr<std::thread> invite_thread_;
    bool stop_ { false };
    mutable std::mutex invite_mutex_; // guards invited_queue_, stop_, next_invite_id_
    std::condition_variable invite_cond_;
    std::list<QueuedInvite> invited_queue_;
    uint64_t next_invite_id_ { 1 };
    bool page_reload_ { false };
    mutable std::mutex page_reload_mutex_;
    bool reset_psw_reload_ { false };
    mutable std::mutex reset_psw_reload_mutex_;
    mutable std::mutex unread_mutex_;
    uint32_t unread_msg_num_ { 0 };
    int64_t history_update_time_ { 0 };

    SweepRest rest_;
    sys::OwnerThread owner_;
};

// The first value of the key among an action's fields, or null.
const std::string* FindActionField(const KivoSdk::DbGroupAction& action, const std::string& key);
// Queue entries match by user id, then company id, as whole texts.
bool SameInvitee(const KivoSdk::DbGroupUser& a, const KivoSdk::DbGroupUser& b);
