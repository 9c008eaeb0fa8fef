// ScheduleDB: construction, the listeners and the invitation queue.
#include "login/schedule_db.h"

#include "app/language.h"
#include "platform/sys/output.h"
#include "platform/sys/thread.h"
#include "uilib/base/bus_call.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

constexpr const char* kTopicInvitingCount = "event/id/schedule/inviting_count";
constexpr const char* kTopicProcessInvited = "event/id/schedule/process_invited";
constexpr const char* kTopicInvitedAnswer = "event/id/schedule/invited_answer";
constexpr const char* kTopicUpdateNotify = "event/id/schedule/updatenotify";
constexpr const char* kTopicUpdateCallNotify = "event/id/schedule/updatecallnotify";
constexpr const char* kTopicSetUnread = "event/id/schedule/setunreadmsgnum";
constexpr const char* kTopicSetHistoryTime = "event/id/schedule/sethistoryupdatetime";
constexpr const char* kTopicGroupAction = "event/id/gp/receivegpaction";
constexpr const char* kTopicJoinRoomError = "event/subsidiary/id/join/room/error";
constexpr const char* kTopicQuitConference = "event/id/quit/conference/s";

constexpr const char* kTopicNoAnswer = "event/id/ui/invitejoin_flash_ui_noanswer";
constexpr const char* kTopicNotifyTimeout = "event/id/ui/invite_notify_timeout";
constexpr const char* kTopicNotifyClose = "event/id/ui/invite_notify_close";

// One sweep takes one off a countdown, so this rest is what makes countdowns count in seconds.
constexpr std::chrono::milliseconds kSweepInterval { 1000 };

void Log(const std::string& text) { sys::OutputDebugText(text + "\n"); }

} // namespace

// Compares keys exactly. The returned pointer leads into the action, so it is valid no longer than
// that action.
const std::string* FindActionField(const KivoSdk::DbGroupAction& action, const std::string& key)
{
    for (const auto& [name, value] : action.info)
        if (name == key)
            return &value;
    return nullptr;
}

bool SameInvitee(const KivoSdk::DbGroupUser& a, const KivoSdk::DbGroupUser& b)
{
    return a.uid == b.uid && a.cid == b.cid;
}

// Runs before a shared pointer owns the object, so weak_from_this is not usable here; the worker
// that depends on it starts later, with the first MergeEntries.
ScheduleDB::ScheduleDB(CxBus* bus)
    : bus_(bus)
{
    // The meeting factory, with its model, window and controller, exists from now on.
    GetOrCreateConferenceFactory(bus_);
    texts_.Load(std::string(LanguageResourceFor(GetUiLanguage())), std::string("createroom"));
    ListenTopics();
}

// The worker uses this object directly, so it must have ended before the members go. A rest given
// by SetSweepRest sees stop_ through its ending callable, the built-in one through the condition.
ScheduleDB::~ScheduleDB()
{
    {
        // Setting the flag under the mutex keeps the worker from missing it between its test of
        // stop_ and its wait.
        std::lock_guard lock(invite_mutex_);
        stop_ = true;
    }
    invite_cond_.notify_all();
    if (invite_thread_ && invite_thread_->joinable())
        invite_thread_->join();
    subscriptions_.UnlistenAll();
}

void ScheduleDB::ListenTopics()
{
    subscriptions_.Listen(bus_, kTopicInvitingCount, &ScheduleDB::OnInvitingCount, this);
    subscriptions_.Listen(bus_, kTopicProcessInvited, &ScheduleDB::OnProcessInvited, this);
    subscriptions_.Listen(bus_, kTopicInvitedAnswer, &ScheduleDB::OnInvitedAnswer, this);
    subscriptions_.Listen(bus_, kTopicUpdateNotify, &ScheduleDB::OnUpdateNotify, this);
    subscriptions_.Listen(bus_, kTopicUpdateCallNotify, &ScheduleDB::OnUpdateCallNotify, this);
    subscriptions_.Listen(bus_, kTopicSetUnread, &ScheduleDB::OnSetUnreadMsgNum, this);
    subscriptions_.Listen(bus_, kTopicSetHistoryTime, &ScheduleDB::OnSetHistoryUpdateTime, this);
    subscriptions_.Listen(bus_, kTopicGroupAction, &ScheduleDB::OnReceiveGpAction, this);
    subscriptions_.Listen(bus_, kTopicJoinRoomError, &ScheduleDB::OnJoinRoomError, this);
    subscriptions_.Listen(bus_, kTopicQuitConference, &ScheduleDB::OnQuitConference, this);
}

void ScheduleDB::SetSweepRest(SweepRest rest)
{
    std::lock_guard lock(invite_mutex_);
    rest_ = std::move(rest);
}

bool ScheduleDB::HasInviteWorker() const
{
    owner_.Check();
    return invite_thread_ != nullptr;
}

InviteCountList ScheduleDB::InviteQueue() const
{
    std::lock_guard lock(invite_mutex_);
    InviteCountList copy;
    for (const QueuedInvite& entry : invited_queue_)
        copy.emplace_back(entry.member, entry.countdown);
    return copy;
}

// ---- the queue ----

void ScheduleDB::OnInvitingCount(const InviteCountList& counts)
{
    owner_.Check();
    MergeEntries(counts);
}

// An entry already queued keeps its id and place but loses its remaining time: one waiting with 20
// left that arrives again as waiting drops to 0, and the next sweep makes it -1 and due. An
// unknown member joins the end with the given countdown.
void ScheduleDB::MergeEntries(const InviteCountList& counts)
{
    {
        std::lock_guard lock(invite_mutex_);
        for (const auto& [member, countdown] : counts) {
            auto match = std::find_if(invited_queue_.begin(), invited_queue_.end(),
                [&member](const QueuedInvite& entry) { return SameInvitee(entry.member, member); });
            if (match != invited_queue_.end()) {
                match->countdown = 0;
                match->member.status = member.status;
            } else {
                // Ids are not reused, so a posted job can find exactly the entry that its sweep
                // saw, even if the same member was queued again.
                invited_queue_.push_back(QueuedInvite { next_invite_id_++, member, countdown });
            }
        }
    }
    invite_cond_.notify_all();
    StartInviteQueue();
}

void ScheduleDB::StartInviteQueue()
{
    // The pointer is set once and kept until the destructor, so there is one worker. MergeEntries
    // is called on the owner thread, which is why this test needs no mutex.
    if (!invite_thread_)
        invite_thread_ = std::make_shared<std::thread>([this] { InviteQueueLoop(); });
}

// Sleeps while the queue is empty, otherwise sweeps, hands due entries to the owner thread and
// rests. The inner block ends before Sweep, which takes the same non-recursive mutex.
void ScheduleDB::InviteQueueLoop()
{
    sys::SetThreadName(sys::CurrentThreadId(), "InviteQueue");
    for (;;) {
        {
            std::unique_lock lock(invite_mutex_);
            while (invited_queue_.empty() && !stop_) {
                Log("invited_queue_ empty, waiting....");
                invite_cond_.wait(lock);
            }
            if (stop_)
                return;
        }
        std::vector<DueInvite> due = Sweep();
        if (!due.empty())
            PostToOwner([due = std::move(due)](ScheduleDB& self) { self.SettleDueInvites(due); });
        RestBetweenSweeps();
    }
}

// Counts down and reports but removes nothing. A countdown of 2 goes to 1, 0 and then -1, so the
// entry is due on the third sweep, and it is reported again on later sweeps until SettleDueInvites
// removes it. Busy and closed entries are due at once, whatever their countdown.
std::vector<ScheduleDB::DueInvite> ScheduleDB::Sweep()
{
    std::vector<DueInvite> due;
    std::lock_guard lock(invite_mutex_);
    for (QueuedInvite& entry : invited_queue_) {
        const int32_t state = entry.member.status;
        if (state == kInviteWaiting) {
            --entry.countdown;
            if (entry.countdown >= 0)
                Log("counter down :." + std::to_string(entry.countdown));
            else
                due.push_back(DueInvite { entry.id, entry.member, state, entry.countdown });
        } else if (state == kInviteBusy || state == kInviteClosed) {
            due.push_back(DueInvite { entry.id, entry.member, state, entry.countdown });
        }
    }
    return due;
}

void ScheduleDB::RestBetweenSweeps()
{
    std::unique_lock lock(invite_mutex_);
    // The callable is copied under the lock, then the lock is dropped, because the callable may
    // ask ending, which locks the same mutex.
    if (SweepRest rest = rest_) {
        lock.unlock();
        rest([this] {
            std::lock_guard guard(invite_mutex_);
            return stop_;
        });
        return;
    }
    // The predicate looks at stop_ alone, so a new invitation does not cut the rest short and
    // speed up the countdowns.
    invite_cond_.wait_for(lock, kSweepInterval, [this] { return stop_; });
}

// Works in two steps: it claims entries under the queue mutex, then acts on the meeting with the
// mutex released, so that calls into the meeting and the bus do not hold up the worker.
void ScheduleDB::SettleDueInvites(const std::vector<DueInvite>& due)
{
    owner_.Check();
    // Without a meeting model every due entry waits for the next sweep.
    std::shared_ptr<IConferenceDB> meeting = CurrentConferenceDB();
    if (!meeting)
        return;
    // An entry that an answer changed since the sweep is no longer due.
    std::vector<DueInvite> claimed;
    {
        std::lock_guard lock(invite_mutex_);
        for (const DueInvite& item : due) {
            auto it = std::find_if(invited_queue_.begin(), invited_queue_.end(),
                [&item](const QueuedInvite& entry) { return entry.id == item.id; });
            // An entry claimed by an earlier job is gone from the queue; one whose state changed
            // or whose countdown went back to 0 is left for a later sweep.
            if (it == invited_queue_.end() || it->member.status != item.state
                || (item.state == kInviteWaiting && it->countdown >= 0))
                continue;
            claimed.push_back(item);
            // Removal under the lock makes a second job for the same id find nothing, so an entry
            // is settled once.
            invited_queue_.erase(it);
        }
    }
    if (claimed.empty())
        return;
    const bool host = meeting->GetRole() == kMeetingRoleHost;
    const KivoSdk::st_iteminfo self = meeting->GetSelfInfo();
    for (const DueInvite& item : claimed) {
        if (item.state == kInviteWaiting) {
            // On a guest's side an expired invitation posts the timeout notice. The host acts when
            // the entry's gid and cid match its own info and the meeting's list still shows the
            // member as waiting.
            if (!host) {
                BusPost(bus_, kTopicNotifyTimeout);
            } else if (item.member.gid == self.text1 && item.member.cid == self.text2) {
                KivoSdk::DbGroupUser* member = meeting->FindMember(item.member.cid, item.member.uid);
                if (member && member->status == kInviteWaiting) {
                    meeting->MarkNoAnswer(*member);
                    BusPost(bus_, kTopicNoAnswer, KivoSdk::DbGroupUser(*member));
                }
            }
            Log("counter down :." + std::to_string(item.countdown));
        } else if (item.state == kInviteBusy) {
            if (host)
                BusPost(bus_, kTopicNoAnswer, KivoSdk::DbGroupUser(item.member));
            else
                BusPost(bus_, kTopicNotifyClose);
        } else if (!host) {
            BusPost(bus_, kTopicNotifyClose);
        }
    }
}

// The weak pointer lets the job lapse when the model is gone, and lock() keeps the model alive
// while the job runs.
void ScheduleDB::PostToOwner(std::function<void(ScheduleDB&)> job)
{
    std::weak_ptr<ScheduleDB> weak = weak_from_this();
    PostToThread(bus_, owner_.Owner(), [weak, job = std::move(job)] {
        if (std::shared_ptr<ScheduleDB> self = weak.lock())
            job(*self);
    });
}

void ScheduleDB::PostToThread(CxBus* bus, uint32_t threadId, std::function<void()> job)
{
    // A bus of another type than CxSBus leaves the job to the global bus.
    auto* threads = dynamic_cast<CxSBus*>(bus);
    (threads ? threads : GetGlobalBus())->PostToThread(threadId, std::move(job));
}

// ---- small state ----

void ScheduleDB::OnSetUnreadMsgNum(const uint32_t& count) { SetUnreadMsgNum(count); }

void ScheduleDB::OnSetHistoryUpdateTime(const int64_t& time)
{
    // No mutex guards this value, so it stays with the owner thread.
    owner_.Check();
    history_update_time_ = time;
}

bool ScheduleDB::GetPageReload() const
{
    std::lock_guard lock(page_reload_mutex_);
    return page_reload_;
}

void ScheduleDB::SetPageReload(bool reload)
{
    std::lock_guard lock(page_reload_mutex_);
    page_reload_ = reload;
}

bool ScheduleDB::GetResetPswReload() const
{
    std::lock_guard lock(reset_psw_reload_mutex_);
    return reset_psw_reload_;
}

void ScheduleDB::SetResetPswReload(bool reload)
{
    std::lock_guard lock(reset_psw_reload_mutex_);
    reset_psw_reload_ = reload;
}

uint32_t ScheduleDB::GetUnreadMsgNum() const
{
    std::lock_guard lock(unread_mutex_);
    return unread_msg_num_;
}

void ScheduleDB::SetUnreadMsgNum(uint32_t count)
{
    std::lock_guard lock(unread_mutex_);
    unread_msg_num_ = count;
}
