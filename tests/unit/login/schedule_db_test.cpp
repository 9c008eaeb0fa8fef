// The schedule model on its own "UiThread": over the fake collaboration
// adapter and root, a fake meeting core behind the seam whose model checks
// that only "UiThread" calls it, and a sweep gate that stands in for the
// worker's one-second clock, so each sweep runs when the test lets it. Every
// topic is listened to with its listeners' exact types on one watching
// thread.
#include "login/login_factory.h"
#include "login/schedule_db.h"

#include "adapters/win_mt_adapter.h"
#include "app/language.h"
#include "app/msg_box.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/window.h"
#include "tests/unit/app/app_test_support.h"
#include "tests/unit/login/login_fakes.h"
#include "tests/unit/login/login_test_support.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"
#include "uilib/base/ui_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using apptest::GlobalBusThread;
using apptest::RunCapture;
using apptest::TempHome;
using namespace logintest;
using namespace std::chrono_literals;

std::string Utf8(const std::wstring& text) { return UiLib::WideToUtf8(text); }

// The worker's clock: each rest ends when the test lets one more sweep run.
class SweepGate {
public:
    // Runs on the worker. It counts the rest and wakes the waiting test first, then blocks until a
    // permit is there or the model is ending.
    void Rest(const std::function<bool()>& ending)
    {
        std::unique_lock lock(m_mutex);
        ++m_rests;
        m_cond.notify_all();
        while (m_allowed == 0 && !ending())
            m_cond.wait_for(lock, 5ms);
        // When the ending broke the loop there may be no permit to take, so the count must not go
        // below zero.
        if (m_allowed > 0)
            --m_allowed;
    }
    // Waits until the worker has rested n times in all (each rest follows a sweep).
    void WaitForSweeps(int n)
    {
        // The count runs from the gate's construction, not from this call. A failed ASSERT leaves
        // only this function; the test goes on with a failure recorded.
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_cond.wait_for(lock, 10s, [&] { return m_rests >= n; })) << "sweeps " << m_rests << " of " << n;
    }
    // Lets one sweep run and waits until it is over.
    void Step()
    {
        int target = 0;
        {
            // Permit and target are set under one lock, so the worker can't rest in between and
            // shift the count. With the worker in its first rest the target is 2. Called before
            // that first rest, the target 1 would be met by the unprompted sweep, and the permit
            // would let one more run; hence WaitForSweeps(1) comes first in the tests.
            std::lock_guard lock(m_mutex);
            ++m_allowed;
            target = m_rests + 1;
        }
        m_cond.notify_all();
        WaitForSweeps(target);
    }
    int Sweeps()
    {
        std::lock_guard lock(m_mutex);
        return m_rests;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    // Only ever grows, so a waiting test can't miss a rest that is already over.
    int m_rests { 0 };
    int m_allowed { 0 };
};

// The meeting model: a room, the local identity and role, members; callable on its owner thread only.
class FakeMeeting final : public IConferenceDB {
public:
    explicit FakeMeeting(Sequence& log) : m_log(log) {}
    // The comma operator runs the thread check before the value is read. A call from another
    // thread is reported through the violation hook, which the fixture counts.
    std::string GetRoomId() override { return owner.Check(), roomId; }
    // The identity "me" of "co" is also the default inviter and company in Invitee, which makes
    // those entries the local user's own invitations.
    KivoSdk::st_iteminfo GetSelfInfo() override { return owner.Check(), KivoSdk::st_iteminfo { "me", "co", "", 1 }; }
    int32_t GetRole() override { return owner.Check(), role; }
    // Members are keyed "cid/uid". The pointer leads into the map, so a state the model writes
    // through it is what the test reads back later. It is valid until the map is replaced.
    KivoSdk::DbGroupUser* FindMember(const std::string& cid, const std::string& uid) override
    {
        owner.Check();
        auto it = members.find(cid + "/" + uid);
        return it == members.end() ? nullptr : &it->second;
    }
    void MarkNoAnswer(const KivoSdk::DbGroupUser& member) override
    {
        owner.Check();
        m_log.Add("meeting mark " + member.uid);
    }
    std::string GetParticipantName(const std::string&) override { return {}; }
    void EnterRoom(const std::wstring& user, const std::wstring& meetingId, bool option, EnterDone done,
        EnterFailed failed) override
    {
        owner.Check();
        m_log.Add("meeting EnterRoom " + Utf8(user) + "|" + Utf8(meetingId) + "|" + Flag(option));
        // The room is never entered by itself: the test calls onDone or onFailed when it wants the
        // outcome. A second EnterRoom replaces the callables of the first.
        onDone = std::move(done);
        onFailed = std::move(failed);
    }
    void SetCreatedRoom(const bool& created) override
    {
        owner.Check();
        m_log.Add("meeting created " + Flag(created));
    }
    void SetRoomId(const std::string& id) override
    {
        owner.Check();
        m_log.Add("meeting room " + id);
    }
    std::shared_ptr<WMtSdk::IWinMtAdapter> GetMtAdapter() override { return owner.Check(), facade; }

    // Unbound at first because the object is built on the test's thread. SetUp binds it on
    // "UiThread", and from then on calls are checked against that thread.
    sys::OwnerThread owner { sys::OwnerThread::Unbound {} };
    std::string roomId;
    int32_t role { kMeetingRoleHost };
    std::map<std::string, KivoSdk::DbGroupUser> members;
    EnterDone onDone;
    EnterFailed onFailed;
    std::shared_ptr<WMtSdk::IWinMtAdapter> facade;

private:
    Sequence& m_log;
};

// A null meeting stands for "no meeting model", which several sweep rules depend on. Tests switch
// it on "UiThread" through WithMeeting.
class FakeConferenceFactory final : public IConferenceFactory {
public:
    std::shared_ptr<IConferenceDB> GetConferenceDB() override { return meeting; }
    ui::HWND GetConferenceWnd() override { return window; }
    void RefreshAfterReconnect() override { }

    std::shared_ptr<FakeMeeting> meeting;
    ui::HWND window { 0 };
};

class FakeScheduleFactory final : public IScheduleFactory {
public:
    std::shared_ptr<ScheduleDB> GetScheduleDB() override { return model.lock(); }
    ui::HWND GetScheduleWnd() override { return 0; }
    // Held weakly so that resetting the fixture's pointer really destroys the model and ends its
    // worker. GetScheduleDB returns null after that.
    std::weak_ptr<ScheduleDB> model;
};

// The meeting facade: the room requests with their task ids and callables.
struct RoomCall {
    int32_t task { 0 };
    mtsdk::CreateRoomReq request;
    WMtSdk::SuccessFn<mtsdk::CreateRoomRes> done;
    WMtSdk::FailureFn failed;
};
// Completes nothing by itself. Room requests are kept with their callables, so the test can finish
// them later from a thread of its choice.
class RoomFacade final : public WMtSdk::IWinMtAdapter {
public:
    mtsdk::MtSdk* GetMeetSdk() override { return client.get(); }
    bool StopTask(int32_t) override { return false; }
    void GetToken(int32_t, std::function<void()>, WMtSdk::FailureFn, int32_t, bool) override { }
// Expands to one override for each operation in the list. Only the name and the request and result
// types are used here; the other parameters are there because the list passes them.
#define ROOM_OPERATION(Name, Client, Op, Req, Res, Refresh, Reads, Body)                                          \
    void Name(int32_t task, std::shared_ptr<WMtSdk::records::Req> request,                                       \
        WMtSdk::SuccessFn<WMtSdk::records::Res> done, WMtSdk::FailureFn failed) override                          \
    {                                                                                                              \
        Record(task, request, done, failed);                                                                       \
    }
    WMTSDK_OPERATIONS(ROOM_OPERATION)
#undef ROOM_OPERATION
    std::shared_ptr<mtsdk::MtSdk> GetMeetSdkShare() override { return client; }

    std::shared_ptr<mtsdk::MtSdk> client { mtsdk::CreateMtSdk() };
    std::vector<RoomCall> rooms;
    int others { 0 };

private:
    template <class Req, class Res>
    void Record(int32_t task, const std::shared_ptr<Req>& request, const WMtSdk::SuccessFn<Res>& done,
        const WMtSdk::FailureFn& failed)
    {
        // The branch is chosen at compile time. For other operations the callable has a different
        // result type that would not fit RoomCall, so a plain if would not compile.
        if constexpr (std::is_same_v<Req, mtsdk::CreateRoomReq>)
            rooms.push_back(RoomCall { task, *request, done, failed });
        else
            ++others;
    }
};

ui::LRESULT PlainProc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) { return ui::DefWindowProc(h, m, w, l); }

KivoSdk::DbGroupUser Invitee(const std::string& uid, int32_t state, const std::string& inviter = "me")
{
    KivoSdk::DbGroupUser member;
    // The group id of an entry carries its inviter. The sweep compares it with the local identity
    // to tell the user's own invitations from someone else's.
    member.gid = inviter;
    member.cid = "co";
    member.uid = uid;
    member.status = state;
    return member;
}

// The operation name travels in details, the reason among the info pairs. The user's cid "uc9"
// differs from the group's "co", so the member that changes shows which of the two was used for
// the lookup.
KivoSdk::DbGroupAction Answer(const std::string& op, std::vector<std::pair<std::string, std::string>> info)
{
    KivoSdk::DbGroupAction action;
    action.gid = "me";
    action.gcid = "co";
    action.details = op;
    action.info = std::move(info);
    kivo::group_user_t user;
    user.uid = "u9";
    user.cid = "uc9";
    user.SetOptionalText("Nine");
    action.users.push_back(user);
    return action;
}

// Four threads take part: the test's own, "UiThread" for the models and the fake meeting, the
// watching thread that logs topics, and the model's sweep worker. The log gathers topics, meeting
// calls and boxes as text lines, and tests compare those lines after Settle.
class ScheduleDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedLanguage = GetUiLanguage();
        SetUiLanguage(kUiLangEnglish);
        // Violations are counted instead of checked on the spot, since they may occur on any
        // thread. TearDown expects the count to be zero.
        m_savedHook = sys::SetOwnerViolationHook([this](const sys::OwnerViolation&) { ++violations; });
        logintest::StartUiThread(ui);
        // The listeners are in place before a model exists, so nothing that a model publishes goes
        // unheard.
        ListenToTopics();
        conference = std::make_shared<FakeConferenceFactory>();
        meeting = std::make_shared<FakeMeeting>(log);
        // Both ways to reach the conference factory give the same fake, and they are set before
        // the model that uses them is built.
        SetConferenceSeam({ [this](CxBus*) -> std::shared_ptr<IConferenceFactory> { return conference; },
            [this]() -> std::shared_ptr<IConferenceFactory> { return conference; } });
        schedule = std::make_shared<FakeScheduleFactory>();
        SetScheduleSeam({ [this]() -> std::shared_ptr<IScheduleFactory> { return schedule; } });
        // A box is written to the log as "caption|warning" and dismissed at once, so a test never
        // waits for a user. A control that isn't found is left out of the text.
        SetMsgBoxHook([this](MsgBox& box) {
            std::string texts;
            for (const wchar_t* name : { L"caption", L"warning" })
                if (CxAncestor* c = box.Host().FindCtrlByName(name, true))
                    texts += (texts.empty() ? "" : "|") + Utf8(c->GetText());
            log.Add("box " + texts);
            box.Dismiss();
            return true;
        });
        OnUi([&] {
            // Comes first in this job, because the meeting's methods check their caller against
            // the thread bound here.
            meeting->owner.Bind();
            conference->meeting = meeting;
            ui::RegisterWindowClass({ L"ScheduleTestWindow", &PlainProc, 0 });
            LoginFactory::Reset();
            login = LoginFactory::GetOrCreate(GetGlobalBus());
            // Points the login records into the temporary home before the login model is put to
            // use.
            login->GetLoginDB()->SetRecordPath(UiLib::Utf8ToWide((home.Root() / "record_cfg.ini").string()));
            // The adapter's data comes back in the expectations: ann@x as the user who enters
            // rooms and in room titles, u1 in room requests, and 7 as the unread count. The
            // factory has to be set before EnsureSdk asks for the adapter.
            login->GetLoginDB()->SetAdapterFactory({ [this](WSdk::ICallBack*) -> std::shared_ptr<WSdk::IWinAdapter> {
                                                        adapter = std::make_shared<FakeAdapter>(calls);
                                                        adapter->root->loginInfo.logname = "ann@x";
                                                        adapter->root->loginInfo.uid = "u1";
                                                        adapter->root->loginInfo.cid = "c1";
                                                        adapter->root->messages.unread = 7;
                                                        return adapter;
                                                    },
                [](std::shared_ptr<WSdk::IWinAdapter>) {} });
            login->GetLoginDB()->EnsureSdk();
            model = std::make_shared<ScheduleDB>(GetGlobalBus());
            // Set while the model has no worker yet. The worker starts with the first invitation
            // list, so even its first rest goes through the gate.
            model->SetSweepRest([this](const std::function<bool()>& ending) { gate.Rest(ending); });
            schedule->model = model;
        });
        // What the setup itself caused is first allowed to arrive and then thrown away, so that
        // each test starts with an empty log.
        Settle();
        log.Take();
    }

    void TearDown() override
    {
        // The models go first and on "UiThread", while the seams and the thread they use still
        // exist. Destroying the schedule model also waits for its worker.
        OnUi([&] {
            model.reset();
            login.reset();
            LoginFactory::Reset();
        });
        SetMsgBoxHook({});
        SetScheduleSeam({});
        SetConferenceSeam({});
        // The subscriptions were made on the watching thread and are dropped there as well.
        watch.RunHere([this] { subscriptions.reset(); });
        logintest::StopUiThread(ui);
        sys::SetOwnerViolationHook(m_savedHook);
        SetUiLanguage(m_savedLanguage);
        // Checked last, so that calls made while the models were being destroyed are counted too.
        EXPECT_EQ(violations.load(), 0) << "a meeting or model call off its owner thread";
    }

    void OnUi(const std::function<void()>& job) { logintest::RunOnUi(ui, job); }
    // Everything posted so far has run on "UiThread" and reached the watcher.
    void Settle()
    {
        // The order matters: jobs on "UiThread" may publish topics for the watcher, so the
        // watcher's queue is drained second. The other way round those topics could still be on
        // their way.
        OnUi([] {});
        watch.RunHere([] {});
    }
    void Publish(const std::function<void()>& post)
    {
        post();
        Settle();
    }
    void WithMeeting(bool on)
    {
        OnUi([&] { conference->meeting = on ? meeting : nullptr; });
    }
    // Gives an entry as "uid:state:countdown", so "u9:0:59" is a pending invitation of u9 with 59
    // sweeps left.
    std::vector<std::string> Queue()
    {
        std::vector<std::string> out;
        for (const auto& [member, countdown] : model->InviteQueue())
            out.push_back(member.uid + ":" + std::to_string(member.status) + ":" + std::to_string(countdown));
        return out;
    }

    void ListenToTopics()
    {
        // Subscribing on the watching thread makes that thread the one on which the listeners run,
        // apart from the model's own listeners on "UiThread".
        watch.RunHere([this] {
            subscriptions = std::make_unique<StBusSubscriptions>();
            auto* bus = GetGlobalBus();
            // These helpers build listeners that hold the name by value. It points to a string
            // literal, so it stays valid after the helpers are gone.
            auto none = [this](const char* name) { return [this, name] { log.Add(name); }; };
            auto number = [this](const char* name) {
                return [this, name](const int32_t& v) { log.Add(std::string(name) + " " + std::to_string(v)); };
            };
            auto texts = [this](const char* name) {
                return [this, name](const std::string& a, const std::string& b) {
                    log.Add(std::string(name) + " " + a + "|" + b);
                };
            };
            subscriptions->Listen(bus, "event/id/ui/invitejoin_flash_ui_noanswer", [this](const KivoSdk::DbGroupUser& m) {
                log.Add("noanswer " + m.uid + ":" + std::to_string(m.status));
            });
            subscriptions->Listen(bus, "event/id/ui/invite_notify_timeout", none("timeout"));
            subscriptions->Listen(bus, "event/id/ui/invite_notify_close", none("close"));
            subscriptions->Listen(bus, "event/id/schedule/sendmsgnum2js", number("sendmsgnum2js"));
            subscriptions->Listen(bus, "event/id/unread/member/s", number("unread/member"));
            subscriptions->Listen(bus, "event/subsidiary/updatehistory2local",
                [this](const int64_t& t) { log.Add("updatehistory2local " + std::to_string(t)); });
            // The line reads room, message id, message time, status, index, as in "addnotifyitem
            // r1|m1|500|3|0".
            subscriptions->Listen(bus, "event/id/schedule/notify/addnotifyitem",
                [this](const KivoSdk::SubMsgMeetNotify& n, const MeetNoticeProperty& p, const uint32_t& index) {
                    log.Add("addnotifyitem " + n.roomid + "|" + p.msgid + "|" + std::to_string(p.msgtime) + "|"
                        + std::to_string(p.status) + "|" + std::to_string(index));
                });
            subscriptions->Listen(bus, "event/id/schedule/updatemeetlist4js", none("updatemeetlist4js"));
            subscriptions->Listen(bus, "event/id/conference/enterroom", number("enterroom"));
            subscriptions->Listen(bus, "event/id/auto/join/s", number("autojoin"));
            subscriptions->Listen(bus, "event/id/main/center/tips/s",
                [this](const std::wstring& text, const int32_t& a, const int32_t& b) {
                    log.Add("tips " + Utf8(text) + "|" + std::to_string(a) + "|" + std::to_string(b));
                });
            subscriptions->Listen(bus, "event/subsidiary/id/join/room/error", texts("join/room/error"));
            subscriptions->Listen(bus, "event/id/schedule/showerrmsg", texts("showerrmsg"));
            subscriptions->Listen(bus, "event/id/schedule/joinconference/error", texts("joinconference/error"));
            subscriptions->Listen(bus, "event/id/schedule/createimportidwnd", none("createimportidwnd"));
            subscriptions->Listen(bus, "event/id/schedule/createnotificationwnd", none("createnotificationwnd"));
        });
    }

    TempHome home;
    Sequence log;
    Sequence calls;
    // Declared before the model and therefore destroyed after it, because the worker may rest in
    // the gate until the model has ended.
    SweepGate gate;
    std::atomic<int> violations { 0 };
    CxUiThead ui;
    GlobalBusThread watch;
    std::unique_ptr<StBusSubscriptions> subscriptions;
    std::shared_ptr<FakeConferenceFactory> conference;
    std::shared_ptr<FakeMeeting> meeting;
    std::shared_ptr<FakeScheduleFactory> schedule;
    std::shared_ptr<LoginFactory> login;
    std::shared_ptr<FakeAdapter> adapter;
    std::shared_ptr<ScheduleDB> model;

private:
    int32_t m_savedLanguage { 0 };
    sys::OwnerViolationHook m_savedHook;
};

TEST_F(ScheduleDbTest, AFreshModelHasNoWorkerNoQueueNoUnreadAndTimeZero)
{
    // The worker is not started by the constructor but by the first invitation list, even an empty
    // one, as a later test shows.
    OnUi([&] { EXPECT_FALSE(model->HasInviteWorker()); });
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(model->GetUnreadMsgNum(), 0u);
    EXPECT_EQ(model->GetHistoryUpdateTime(), 0);
    EXPECT_EQ(Utf8(model->Texts().Section()), "createroom");
}

// Each row: one queued entry, swept `sweeps` times; nothing is published
// before the last sweep, `published` after it.
struct SweepCase {
    const char* name;
    // The states in the table are 0 pending, 1 agreed, 2 denied, 8 closed, 10 busy and 11 refused
    // for another reason.
    int32_t state;
    // A pending entry expires on the sweep that finds this at zero or below. Otherwise the sweep
    // takes one off.
    int32_t countdown;
    bool meeting;
    int32_t role;
    std::string inviter;
    int sweeps;
    std::vector<std::string> published;
    std::vector<std::string> queueAfter;
};

// Only pending, busy and closed entries can leave the queue, and only while a meeting model
// exists. The role decides what is published then, and for a host with an expired entry the
// inviter decides as well.
TEST_F(ScheduleDbTest, SweepsPublishByStateRoleAndMeeting)
{
    const int32_t member = 1;
    // In the first row the countdown goes 3, 2, 1, 0 over three sweeps, and the fourth finds 0 and
    // expires the entry. Without a meeting model six sweeps take 3 down to -3 and the entry stays.
    // Busy and closed entries don't wait for the countdown, and it does not move for them.
    const std::vector<SweepCase> cases = {
        { "host's own invitation, countdown 3: the fourth sweep", 0, 3, true, kMeetingRoleHost, "me", 4,
            { "meeting mark u9", "noanswer u9:0" }, {} },
        { "no meeting model: it waits, the countdown going on", 0, 3, false, kMeetingRoleHost, "me", 6, {},
            { "u9:0:-3" } },
        { "host, someone else's invitation: removed quietly", 0, 0, true, kMeetingRoleHost, "other", 1, {}, {} },
        { "not the host: the time-out notice", 0, 1, true, member, "me", 2, { "timeout" }, {} },
        { "busy, host: the no-answer notice", 10, 5, true, kMeetingRoleHost, "me", 1, { "noanswer u9:10" }, {} },
        { "busy, not the host: the notice closes", 10, 5, true, member, "me", 1, { "close" }, {} },
        { "busy without a meeting model stays", 10, 5, false, kMeetingRoleHost, "me", 3, {}, { "u9:10:5" } },
        { "closed, host: removed quietly", 8, 5, true, kMeetingRoleHost, "me", 1, {}, {} },
        { "closed, not the host: the notice closes", 8, 5, true, member, "me", 1, { "close" }, {} },
        { "closed without a meeting model stays", 8, 5, false, member, "me", 2, {}, { "u9:8:5" } },
        { "agreed stays", 1, 5, true, kMeetingRoleHost, "me", 3, {}, { "u9:1:5" } },
        { "denied stays", 2, 5, true, kMeetingRoleHost, "me", 3, {}, { "u9:2:5" } },
        { "refused for another reason stays", 11, 5, true, kMeetingRoleHost, "me", 3, {}, { "u9:11:5" } },
    };
    // True until the worker has made its first, unprompted sweep. Calling Step there would hand
    // out a permit that nobody needs yet and let a second sweep run unseen.
    bool fresh = true;
    for (const SweepCase& row : cases) {
        SCOPED_TRACE(row.name);
        WithMeeting(row.meeting);
        // Role and members are set before the entry is published, since the very first sweep may
        // follow at once.
        OnUi([&] {
            meeting->role = row.role;
            meeting->members = { { "co/u9", Invitee("u9", 0) } };
        });
        // Publish returns once "UiThread" has handled the list, so in later rows the entry is
        // queued before Step lets the sweep run.
        Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/inviting_count",
                          InviteCountList { { Invitee("u9", row.state, row.inviter), row.countdown } }); });
        for (int sweep = 1; sweep <= row.sweeps; ++sweep) {
            // A new worker sweeps at once; later sweeps wait for the gate.
            if (fresh)
                gate.WaitForSweeps(1);
            else
                gate.Step();
            fresh = false;
            // What a sweep reports may pass through "UiThread" and the watcher, so both are
            // drained before the log is read.
            Settle();
            std::vector<std::string> seen = log.Take();
            // An early notice would mean an entry expired too soon, so the sweeps before the last
            // have to be silent.
            if (sweep < row.sweeps)
                EXPECT_TRUE(seen.empty()) << "sweep " << sweep << ": " << (seen.empty() ? "" : seen[0]);
            else
                EXPECT_EQ(seen, row.published);
        }
        EXPECT_EQ(Queue(), row.queueAfter);
        // The next row starts from an empty queue: a closed leftover goes
        // with a meeting model where the user is no host.
        WithMeeting(true);
        OnUi([&] { meeting->role = member; });
        if (!row.queueAfter.empty()) {
            Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/inviting_count",
                              InviteCountList { { Invitee("u9", kInviteClosed), 0 } }); });
            gate.Step();
            Settle();
            // The clearing sweep publishes a close notice of its own, which must not count for the
            // next row.
            log.Take();
        }
        // Stops the test here, because an entry left over would merge with the next row's u9
        // instead of letting it start with its own countdown.
        ASSERT_TRUE(Queue().empty());
    }
}

// Starts at 0 and goes below zero over two sweeps without a meeting. The third sweep, with one,
// must still expire it, so the rule can't be a comparison with exactly zero.
TEST_F(ScheduleDbTest, AWaitingEntryWithoutMeetingExpiresOnceOneExists)
{
    WithMeeting(false);
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/inviting_count", InviteCountList { { Invitee("u9", 0), 0 } }); });
    gate.WaitForSweeps(1);
    gate.Step();
    Settle();
    EXPECT_TRUE(log.Take().empty());
    WithMeeting(true);
    OnUi([&] { meeting->members = { { "co/u9", Invitee("u9", 0) } }; });
    gate.Step();
    Settle();
    EXPECT_EQ(log.Take(), (std::vector<std::string> { "meeting mark u9", "noanswer u9:0" }));
}

// Answers merge into a pending entry with countdown 0 and its new state; the
// meeting's member follows (2 for every refusal).
struct AnswerCase {
    const char* name;
    std::string op;
    std::vector<std::pair<std::string, std::string>> info;
    std::string queued;  // the entry afterwards
    int32_t memberState; // the meeting's member afterwards
};

TEST_F(ScheduleDbTest, AnswersOfInviteesMergeWithCountdownZero)
{
    // The reason picks the queued state: kDeny gives 2, kBusy 10, and another reason 11. The
    // reason is found by its key, so in the kBusy row it may stand second. Without a reason, or
    // with another operation, entry and member stay as they were.
    const std::vector<AnswerCase> cases = {
        { "agree", "agree", {}, "u9:1:0", 1 },
        { "refuse, kDeny", "refuse", { { "reason", "kDeny" } }, "u9:2:0", 2 },
        { "refuse, kBusy", "refuse", { { "x", "y" }, { "reason", "kBusy" } }, "u9:10:0", 2 },
        { "refuse, another reason", "refuse", { { "reason", "kLater" } }, "u9:11:0", 2 },
        { "refuse without a reason changes nothing", "refuse", { { "roomid", "r1" } }, "u9:0:30", 0 },
        { "another operation changes nothing", "cancel", { { "reason", "kDeny" } }, "u9:0:30", 0 },
    };
    for (const AnswerCase& row : cases) {
        SCOPED_TRACE(row.name);
        OnUi([&] {
            // A new model for each row, as its worker sweeps only once. The assignment runs on
            // "UiThread", so the fixture's first model is destroyed there too.
            model = std::make_shared<ScheduleDB>(GetGlobalBus());
            // The worker never sweeps again here: its rest ends only with the model.
            model->SetSweepRest([](const std::function<bool()>& ending) {
                while (!ending())
                    std::this_thread::sleep_for(2ms);
            });
            meeting->members = { { "co/u9", Invitee("u9", 0) } };
            // The single sweep turns 31 into 30. That is neither the starting value nor the 0 an
            // answer sets, so the queue shows which of the steps have happened.
            model->OnInvitingCount({ { Invitee("u9", 0), 31 } });
        });
        // Waits up to about a second for that one sweep. If the answer came earlier, the sweep
        // would run over the merged entry and blur the result.
        for (int i = 0; i < 500 && Queue() != std::vector<std::string> { "u9:0:30" }; ++i)
            std::this_thread::sleep_for(2ms);
        Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/invited_answer", Answer(row.op, row.info)); });
        EXPECT_EQ(Queue(), std::vector<std::string> { row.queued });
        OnUi([&] { EXPECT_EQ(meeting->members["co/u9"].status, row.memberState); });
        OnUi([&] { model.reset(); });
    }
}

TEST_F(ScheduleDbTest, AnInvitationCountedAgainExpiresOnTheNextSweep)
{
    OnUi([&] { meeting->members = { { "co/u9", Invitee("u9", 0) } }; });
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/inviting_count", InviteCountList { { Invitee("u9", 0), 60 } }); });
    gate.WaitForSweeps(1);
    EXPECT_EQ(Queue(), std::vector<std::string> { "u9:0:59" });
    // The same invitation arrives again while its entry stands at 59. It is not restarted at 60:
    // the merge sets the countdown to 0, and the next sweep expires it.
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/inviting_count", InviteCountList { { Invitee("u9", 0), 60 } }); });
    EXPECT_EQ(Queue(), std::vector<std::string> { "u9:0:0" });
    gate.Step();
    Settle();
    EXPECT_EQ(log.Take(), (std::vector<std::string> { "meeting mark u9", "noanswer u9:0" }));
}

TEST_F(ScheduleDbTest, JoinedApplicantsOfActionFourThousandOneHundredNineGetStateOne)
{
    // Members are looked up here by the applicant's own cid, hence "uc9/u9" where the answers of
    // invitees use "co/u9".
    OnUi([&] { meeting->members = { { "uc9/u9", Invitee("u9", 0) }, { "uc8/u8", Invitee("u8", 3) } }; });
    auto action = Answer("agree", {});
    action.users[0].cid = "uc9";
    kivo::group_user_t other;
    other.uid = "u8";
    other.cid = "uc8";
    action.users.push_back(other);
    action.cmd = 4105;
    // A copy is posted because the same action is changed and posted again below.
    Publish([&] { BusPost(GetGlobalBus(), "event/id/gp/receivegpaction", KivoSdk::DbGroupAction(action)); });
    OnUi([&] { EXPECT_EQ(meeting->members["uc9/u9"].status, 0); });
    action.cmd = 4109;
    Publish([&] { BusPost(GetGlobalBus(), "event/id/gp/receivegpaction", KivoSdk::DbGroupAction(action)); });
    OnUi([&] {
        EXPECT_EQ(meeting->members["uc9/u9"].status, 1);
        EXPECT_EQ(meeting->members["uc8/u8"].status, 3) << "only a member still in state 0";
    });
}

TEST_F(ScheduleDbTest, DestroyingWaitsForAWaitingWorkerAndAFreshModelEndsAtOnce)
{
    // Without a worker there is nothing to wait for. The limit of 500 ms is below the worker's
    // usual one-second rest, so an end that sat out a rest would fail.
    auto started = std::chrono::steady_clock::now();
    OnUi([&] { model.reset(); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);

    std::shared_ptr<ScheduleDB> other;
    OnUi([&] {
        other = std::make_shared<ScheduleDB>(GetGlobalBus());
        // Even an empty list starts the worker, which then has nothing to sweep and waits for
        // entries.
        other->OnInvitingCount({});
        EXPECT_TRUE(other->HasInviteWorker());
    });
    // The worker waits on the empty queue; the end wakes it and is waited for.
    std::this_thread::sleep_for(20ms);
    started = std::chrono::steady_clock::now();
    OnUi([&] { other.reset(); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
}

TEST_F(ScheduleDbTest, TheLocalAnswerSendsOneAnswerAndAnAcceptanceJoinsTheRoom)
{
    for (bool accept : { true, false }) {
        SCOPED_TRACE(accept ? "accept" : "deny");
        KivoSdk::DbGroupAction action;
        action.gid = "g1";
        action.gcid = "gc1";
        action.ouid = "inviter";
        action.ocid = "ic";
        action.oname = "Ivy";
        action.info = { { "roomid", "r77" } };
        Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/process_invited", KivoSdk::DbGroupAction(action), accept); });
        // The answer is queued as a task of the fake adapter and goes out only when the test runs
        // it. Exactly one task means exactly one answer.
        ASSERT_EQ(adapter->RunTasks(), 1u);
        std::vector<std::string> frames;
        {
            std::lock_guard lock(adapter->root->wire.mutex);
            // Taking the frames also empties the list, so the second round counts only its own.
            // The lock is needed because the list is shared with the code that sends.
            frames = std::exchange(adapter->root->wire.frames, {});
        }
        ASSERT_EQ(frames.size(), 1u);
        // Python reads the frame: header lines, an empty line, the JSON body.
        std::string script = "import json,sys\n"
                             "t=sys.stdin.read().replace('\\r\\n','\\n')\n"
                             "h,b=t.split('\\n\\n',1)\n"
                             "hd=dict(l.split(':',1) for l in h.split('\\n') if l)\n"
                             "d=json.loads(b)\n"
                             "print(hd['cmd'],d['gid'],d['cid'],d['inviter']['uid'],d['inviter']['cid'],"
                             "json.loads(d['info'])['reason'],d['response'])\n";
        TempHome::WriteFile(home.Root() / "frame.txt", frames[0]);
        TempHome::WriteFile(home.Root() / "read.py", script);
        std::string read = RunCapture(apptest::Python() + " " + (home.Root() / "read.py").string() + " < "
            + (home.Root() / "frame.txt").string());
        // The inviter comes from ouid and ocid of the action. The info field is itself JSON in a
        // string, which is why the script parses twice to reach the reason.
        EXPECT_EQ(read, accept ? "1405 g1 gc1 inviter ic kAgree agree\n" : "1405 g1 gc1 inviter ic kDeny refuse\n");
        std::vector<std::string> expected;
        // Only an acceptance enters the room named by "roomid". The trailing 0 is the option flag,
        // passed as false.
        if (accept)
            expected.push_back("meeting EnterRoom ann@x|r77|0");
        EXPECT_EQ(log.Take(), expected);
    }
}

TEST_F(ScheduleDbTest, ALocalAnswerSetsThePendingEntry)
{
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/inviting_count", InviteCountList { { Invitee("inviter", 0), 60 } }); });
    // The first sweep must be over, so that the worker rests in the gate and can't touch the entry
    // after the answer.
    gate.WaitForSweeps(1);
    KivoSdk::DbGroupAction action;
    action.gid = "g1";
    // The entry was queued with company "co" and uid "inviter", so gcid and ouid have to match
    // these two for the answer to find it.
    action.gcid = "co";
    action.ouid = "inviter";
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/process_invited", KivoSdk::DbGroupAction(action), false); });
    EXPECT_EQ(Queue(), std::vector<std::string> { "inviter:2:0" });
}

TEST_F(ScheduleDbTest, AnUnknownMeetingShowsItsBoxInEitherLanguage)
{
    for (int32_t language : { kUiLangEnglish, kUiLangChinese }) {
        SetUiLanguage(language);
        KivoSdk::DbGroupAction action;
        action.info = { { "roomid", "r404" } };
        Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/process_invited", KivoSdk::DbGroupAction(action), true); });
        adapter->RunTasks();
        // The meeting core reports the failure; the model's own listener shows the box.
        OnUi([&] { meeting->onFailed("1301", "no such room"); });
        Settle();
        std::vector<std::string> expected = { "meeting EnterRoom ann@x|r404|0", "join/room/error 1301|no such room",
            language == kUiLangEnglish ? "box Corvana|The meeting ID is not valid." : "box ZelvoCorvi|会议未开始或不存在" };
        std::vector<std::string> seen = log.Take();
        // The watcher and "UiThread" each see the error report in their own time.
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(ScheduleDbTest, AMeetingNoticePublishesTheOldTimeThenItsItems)
{
    // Sets a known old time, so that the notice below has something other than zero to publish.
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/sethistoryupdatetime", int64_t { 100 }); });
    EXPECT_EQ(model->GetHistoryUpdateTime(), 100);
    KivoSdk::st_chat_info message;
    message.msgid = "m1";
    message.msgtime = 500;
    message.status = 3;
    message.parts.AddText("hello");
    KivoSdk::SubMsgMeetNotify started;
    started.act = 1;
    started.roomid = "r1";
    message.parts.AddMeetNotify(started);
    KivoSdk::SubMsgMeetNotify kept;
    kept.act = 3;
    kept.roomid = "r3";
    message.parts.AddMeetNotify(kept);
    // The old time 100 goes out before 500 replaces it. Then each meeting part publishes the
    // unread count and its item, and the part with act 1 also asks for a new meeting list, while
    // act 3 does not. The text part publishes nothing.
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/updatenotify", KivoSdk::st_chat_info(message)); });
    EXPECT_EQ(log.Take(),
        (std::vector<std::string> { "updatehistory2local 100", "sendmsgnum2js 7", "unread/member 7",
            "addnotifyitem r1|m1|500|3|0", "updatemeetlist4js", "sendmsgnum2js 7", "unread/member 7",
            "addnotifyitem r3|m1|500|3|0" }));
    EXPECT_EQ(model->GetHistoryUpdateTime(), 500);
    EXPECT_EQ(model->GetUnreadMsgNum(), 7u) << "the schedule factory's model keeps the count";

    KivoSdk::DbGroupAction call;
    call.msgtime = 900;
    // A call notice moves the time in the same way, publishing 500 and storing 900, but adds no
    // item.
    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/updatecallnotify", KivoSdk::DbGroupAction(call)); });
    EXPECT_EQ(log.Take(), std::vector<std::string> { "updatehistory2local 500" });
    EXPECT_EQ(model->GetHistoryUpdateTime(), 900);

    Publish([&] { BusPost(GetGlobalBus(), "event/id/schedule/setunreadmsgnum", uint32_t { 12 }); });
    EXPECT_EQ(model->GetUnreadMsgNum(), 12u);
}

TEST_F(ScheduleDbTest, JoiningTheRoomOneIsInOnlyRaisesItsWindow)
{
    ui::HWND wnd = 0;
    OnUi([&] {
        meeting->roomId = "r5";
        wnd = ui::CreateWindow({ L"ScheduleTestWindow", L"meeting", 0, 0, 0, 0, 300, 200 });
        conference->window = wnd;
        bool done = false;
        // The room matches the meeting's own r5, so done runs at once, before JoinMeeting returns,
        // and no EnterRoom is logged.
        model->JoinMeeting("r5", true, [&done] { done = true; }, nullptr);
        EXPECT_TRUE(done);
        model->JoinMeeting("r6", true, nullptr, nullptr);
        // Cleared before the window is destroyed, so that the factory never hands out a dead
        // handle.
        conference->window = 0;
        ui::DestroyWindow(wnd);
    });
    EXPECT_EQ(log.Take(), std::vector<std::string> { "meeting EnterRoom ann@x|r6|1" });
    WithMeeting(false);
    // Without a meeting model the request ends quietly, here with null callables as well.
    OnUi([&] { model->JoinMeeting("r6", true, nullptr, nullptr); });
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(ScheduleDbTest, ErrorReportsAndWindowRequestsPublishTheirTopics)
{
    // A pending join is planted so that the check at the end can see the join error clear it.
    RoomEntry().room_to_enter = "r1";
    OnUi([&] {
        model->ShowErrorReport()("1", "a");
        model->JoinErrorReport()("2", "b");
        model->AskJoinByIdWindow();
        model->AskNotificationWindow();
    });
    Settle();
    EXPECT_EQ(log.Take(), (std::vector<std::string> { "showerrmsg 1|a", "joinconference/error 2|b",
                              "createimportidwnd", "createnotificationwnd" }));
    EXPECT_TRUE(RoomEntry().room_to_enter.empty()) << "the join error resets the pending join";
}

// Re-entry after a meeting: the room to enter is joined once, and its
// completion gives the auto-join notice and the centre tip.
struct ReentryCase {
    int32_t language;
    // Compared with the room to enter, which is r2 in each row. Equal means returning to the main
    // meeting, different means a branch meeting.
    std::string main;
    // Makes a difference only on the way to the main meeting. The third row has it set with
    // another main room and still gets the branch text.
    bool ended;
    std::string tip;
};

TEST_F(ScheduleDbTest, ReentryJoinsOnceAndTipsByRoomAndLanguage)
{
    const std::vector<ReentryCase> cases = {
        { kUiLangEnglish, "r2", true, "The group discussion has ended,you are returning to the main meeting" },
        { kUiLangEnglish, "r2", false, "You are entering the main meeting" },
        { kUiLangEnglish, "main", true, "You are entering the branch meeting" },
        { kUiLangChinese, "r2", true, "分组讨论已结束，正在返回主会场" },
        { kUiLangChinese, "r2", false, "正在进入主会场" },
        { kUiLangChinese, "main", false, "正在进入分会场" },
    };
    for (const ReentryCase& row : cases) {
        SCOPED_TRACE(row.tip);
        SetUiLanguage(row.language);
        OnUi([&] {
            RoomEntry().Reset();
            RoomEntry().room_to_enter = "r2";
            RoomEntry().main_room = row.main;
            RoomEntry().discussion_ended = row.ended;
        });
        Publish([&] { BusPost(GetGlobalBus(), "event/id/quit/conference/s", false); });
        // The first notice has used up the room to enter, so the second must not enter again. The
        // tip has to come out right even after it.
        Publish([&] { BusPost(GetGlobalBus(), "event/id/quit/conference/s", false); });
        // The notice and the tip wait for the room to be entered, and the fake meeting reports
        // that only when the test does so here.
        OnUi([&] { meeting->onDone(); });
        Settle();
        EXPECT_EQ(log.Take(), (std::vector<std::string> { "meeting EnterRoom ann@x|r2|0", "autojoin 0",
                                  "tips " + row.tip + "|0|0" }));
    }
    OnUi([&] {
        RoomEntry().Reset();
        RoomEntry().main_room = "left over";
    });
    // There is no room to enter this time, so the event only clears what is left in the record and
    // publishes nothing.
    Publish([&] { BusPost(GetGlobalBus(), "event/id/quit/conference/s", true); });
    EXPECT_TRUE(RoomEntry().main_room.empty()) << "no room to enter: the record is reset";
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(ScheduleDbTest, TheInstantRoomIsCreatedThroughTheFacadeAndEnteredOnUiThread)
{
    auto facade = std::make_shared<RoomFacade>();
    OnUi([&] { meeting->facade = facade; });
    std::vector<std::string> results;
    for (int32_t language : { kUiLangEnglish, kUiLangChinese }) {
        SetUiLanguage(language);
        OnUi([&] {
            // This model is a local variable that goes out of scope with the job, well before the
            // facade completes. The callables must still be reached afterwards.
            auto texts = std::make_shared<ScheduleDB>(GetGlobalBus());
            texts->CreateInstantMeeting(
                [&results, this](mtsdk::CreateRoomRes& reply) {
                    // Proves that the completion was brought over to "UiThread", although the
                    // facade calls from another thread.
                    meeting->owner.Check();
                    results.push_back("done " + reply.roomid);
                },
                [&results](std::string& code, std::string& message) { results.push_back("failed " + code + "|" + message); });
        });
    }
    ASSERT_EQ(facade->rooms.size(), 2u);
    EXPECT_EQ(facade->others, 0);
    EXPECT_EQ(facade->rooms[0].task, 0x1002);
    // The title is built from the login name in the current language, and the uid is that of the
    // logged-in user. The second request has the Chinese form.
    EXPECT_EQ(facade->rooms[0].request, (mtsdk::CreateRoomReq { "ann@x's meeting", "u1", 0 }));
    EXPECT_EQ(facade->rooms[1].request.name, "ann@x的会议");
    // The facade completes on a thread of its own.
    std::thread worker([&] {
        mtsdk::CreateRoomRes reply { "r900", "c", "g" };
        facade->rooms[0].done(reply);
        std::string code = "500", message = "busy";
        facade->rooms[1].failed(code, message);
    });
    // Joined first and settled after, so that whatever the worker thread handed to "UiThread" is
    // already queued when Settle starts.
    worker.join();
    Settle();
    // The meeting's calls run in order on "UiThread"; the watcher sees the topic in its own time.
    std::vector<std::string> seen = log.Take();
    // Only the meeting's lines have a fixed order between them, so they are filtered out and
    // compared alone.
    std::vector<std::string> meetingCalls;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(meetingCalls),
        [](const std::string& line) { return line.starts_with("meeting "); });
    EXPECT_EQ(meetingCalls, (std::vector<std::string> { "meeting created 1", "meeting room r900" }));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "enterroom 1"), 1);
    // Two meeting calls and one topic come from the success. The failed request adds no line here
    // and shows up only in results.
    EXPECT_EQ(seen.size(), 3u);
    // Read on "UiThread" because the callables fill the vector there.
    OnUi([&] { EXPECT_EQ(results, (std::vector<std::string> { "done r900", "failed 500|busy" })); });

    OnUi([&] { meeting->facade = nullptr; });
    // With no facade to ask, the call returns without touching its null callables, and the number
    // of recorded rooms stays at two.
    OnUi([&] { model->CreateInstantMeeting(nullptr, nullptr); });
    EXPECT_EQ(facade->rooms.size(), 2u) << "no facade, no room";
}

} // namespace
