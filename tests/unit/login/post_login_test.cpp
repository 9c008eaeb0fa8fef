// The login model after the login, on its own "UiThread": over a fake
// collaboration adapter and root, a fake meeting core behind the seam, a
// held test clock for the global timers and a network that the test turns
// on and off. Every topic is listened to with the type its listeners use, on
// one watching thread that is also the settings store, so the order of
// arrival is the order of publishing; what the model calls on "UiThread"
// (adapter, view, meeting) is kept apart in that thread's own order.
#include "login/login_db.h"
#include "login/login_factory.h"
#include "login/record_file.h"

#include "app/folders.h"
#include "app/ndb_keys.h"
#include "app/system_info.h"
#include "kivosdk/sdkdefine/protocol_holder.h"
#include "platform/sys/clock.h"
#include "platform/sys/event.h"
#include "platform/sys/net_adapters.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/capture.h"
#include "tests/unit/adapters/fake_sdk.h"
#include "tests/unit/app/app_test_support.h"
#include "tests/unit/login/login_fakes.h"
#include "tests/unit/login/login_test_support.h"
#include "uilib/base/bus_call.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/text.h"
#include "uilib/base/ui_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// The SDK's reply record of a QR status query, by the values the model reads.
QrAuthReply AuthReply(std::string code, std::string status, std::string logname, std::string sid, std::string uid,
                      std::string cid)
{
    // All six parameters are strings, so two swapped arguments would still compile. The order is
    // code, status, logname, sid, uid, cid, and each value is moved into the field of its own
    // name.
    QrAuthReply reply;
    reply.QRCode = std::move(code);
    reply.status = std::move(status);
    reply.logname = std::move(logname);
    reply.sid = std::move(sid);
    reply.uid = std::move(uid);
    reply.cid = std::move(cid);
    return reply;
}

namespace fs = std::filesystem;
using apptest::GlobalBusThread;
using apptest::Python;
using apptest::RunCapture;
using apptest::TempHome;
using namespace logintest;

// Writes the calls that the tests compare into the shared sequence, with their arguments as text.
// FindControl, SwitchPage, ShowLoading and OnLoginResult record nothing, so a test that compares
// the whole list of calls does not have to name them. Adding a log line to one of them would
// change the expected lists.
class FakeView final : public ILoginView {
public:
    explicit FakeView(Sequence& log) : m_log(log) {}
    CxAncestor* FindControl(const std::wstring&) override { return nullptr; }
    void SwitchPage(bool) override { }
    void ShowLoading(bool) override { }
    void SetLoginOption(int32_t option, bool checked) override
    {
        m_log.Add("view option " + std::to_string(option) + " " + Flag(checked));
    }
    void SetQrAutoLogin(bool checked) override { m_log.Add("view qr auto " + Flag(checked)); }
    void OnLoginResult(bool, int32_t) override { }
    void SetQrCode(const unsigned char* bitmap, int32_t length) override
    {
        // The bytes are copied because the picture belongs to the caller. A test later compares
        // this copy with the model's own image and has it decoded.
        image.assign(bitmap, bitmap + length);
        m_log.Add("view qr code");
    }
    void ShowQrRefresh(bool show) override { m_log.Add("view qr refresh " + Flag(show)); }
    void ShowQrVerify(bool show) override { m_log.Add("view qr verify " + Flag(show)); }
    void ShowQrHint(int32_t code) override { m_log.Add("view qr hint " + std::to_string(code)); }

    std::vector<uint8_t> image;

private:
    Sequence& m_log;
};

// The meeting core behind the seam: a model with a room, an identity, members and names.
class FakeMeeting final : public IConferenceDB {
public:
    explicit FakeMeeting(Sequence& log) : m_log(log) {}
    std::string GetRoomId() override { return roomId; }
    // The local user is "me" in company "co". Every test that addresses a notice to the local
    // user, or to somebody else, relies on these two values.
    KivoSdk::st_iteminfo GetSelfInfo() override { return KivoSdk::st_iteminfo { "me", "co", "", 1 }; }
    int32_t GetRole() override { return role; }
    KivoSdk::DbGroupUser* FindMember(const std::string& cid, const std::string& uid) override
    {
        // Members are keyed as cid/uid, so the same uid in another company is a different key. The
        // pointer leads into the map itself: a change the model makes through it shows in
        // `members`, and it stays valid until that entry is erased.
        auto it = members.find(cid + "/" + uid);
        return it == members.end() ? nullptr : &it->second;
    }
    void MarkNoAnswer(const KivoSdk::DbGroupUser&) override { }
    // The count comes first because operator[] on an unknown key would add an empty name to the
    // map.
    std::string GetParticipantName(const std::string& key) override { return names.count(key) ? names[key] : ""; }
    void EnterRoom(const std::wstring& user, const std::wstring& meetingId, bool option, EnterDone done,
        EnterFailed failed) override
    {
        // No room is entered here. The call is recorded and both callbacks are kept, so that the
        // test decides when the join ends and how, by calling onDone or onFailed itself.
        m_log.Add("meeting EnterRoom " + UiLib::WideToUtf8(user) + "|" + UiLib::WideToUtf8(meetingId) + "|"
            + Flag(option));
        onDone = std::move(done);
        onFailed = std::move(failed);
    }
    void SetCreatedRoom(const bool&) override { }
    void SetRoomId(const std::string&) override { }
    std::shared_ptr<WMtSdk::IWinMtAdapter> GetMtAdapter() override { return nullptr; }

    std::string roomId;
    int32_t role { kMeetingRoleHost };
    std::map<std::string, KivoSdk::DbGroupUser> members;
    std::map<std::string, std::string> names;
    EnterDone onDone;
    EnterFailed onFailed;

private:
    Sequence& m_log;
};

// Stands for the conference module as a whole. `meeting` is null until a test sets it, so "a
// factory without a meeting model" can be tested apart from "no factory at all", which the
// fixture's withMeeting switch gives.
class FakeConferenceFactory final : public IConferenceFactory {
public:
    explicit FakeConferenceFactory(Sequence& log) : m_log(log) {}
    std::shared_ptr<IConferenceDB> GetConferenceDB() override { return meeting; }
    ui::HWND GetConferenceWnd() override { return window; }
    void RefreshAfterReconnect() override { m_log.Add("meeting refresh"); }

    std::shared_ptr<FakeMeeting> meeting;
    ui::HWND window { 0 };

private:
    Sequence& m_log;
};

// Every topic of the model with the types its listeners take.
void ListenToEverything(GlobalBusThread& watch, Sequence& log)
{
    // The three builders return a listener that holds the topic as a bare pointer. That works
    // because string literals are passed, which live as long as the program. The sequence is held
    // by reference and so must outlive the subscriptions.
    auto text = [&log](const char* topic) {
        return [&log, topic](const std::string& value) { log.Add(std::string(topic) + " " + value); };
    };
    auto number = [&log](const char* topic) {
        return [&log, topic](const int32_t& value) { log.Add(std::string(topic) + " " + std::to_string(value)); };
    };
    auto none = [&log](const char* topic) { return [&log, topic]() { log.Add(topic); }; };
    watch.Listen("event/id/ui/login/securityverify", text("securityverify"));
    watch.Listen("event/id/ui/login/sv/showerror", number("showerror"));
    watch.Listen("event/id/ui/login/loginresult", [&log](const bool& ok, const int32_t& code) {
        log.Add("loginresult " + Flag(ok) + " " + std::to_string(code));
    });
    watch.Listen("event/subsidiary/request/userinfo/s", [&log](const KivoSdk::st_iteminfo& item) {
        log.Add("userinfo " + item.text1 + "|" + item.text2 + "|" + item.text3 + "|" + std::to_string(item.type));
    });
    watch.Listen("event/subsidiary/requestCCdata2local", none("requestCCdata2local"));
    watch.Listen("event/subsidiary/requestKIVOdata2local", none("requestKIVOdata2local"));
    watch.Listen("event/id/schedule/reloadwebwindow", none("reloadwebwindow"));
    watch.Listen("event/id/auto/join/s", number("autojoin"));
    watch.Listen("event/id/ui/net/tips/s", number("tips"));
    watch.Listen("event/subsidiary/updategpdatafromserver", [&log](const KivoSdk::st_iteminfo& item) {
        log.Add("updategpdata " + item.text1 + "|" + item.text2);
    });
    watch.Listen("event/id/quitschedule", none("quitschedule"));
    watch.Listen("event/id/settings/cancel", none("settings/cancel"));
    watch.Listen("event/id/ui/login/quit2loginwnd", [&log](const bool& back) { log.Add("quit2loginwnd " + Flag(back)); });
    watch.Listen("event/id/chat/read/message", [&log](const KivoSdk::st_chat_info& m) { log.Add("chat " + m.msgid); });
    watch.Listen("event/id/schedule/updatenotify", [&log](const KivoSdk::st_chat_info& m) { log.Add("notify " + m.msgid); });
    watch.Listen("event/id/schedule/invited_answer",
        [&log](const KivoSdk::DbGroupAction& a) { log.Add("invited_answer " + a.msgid); });
    watch.Listen("event/id/gp/receivegpaction", [&log](const KivoSdk::DbGroupAction& a) { log.Add("gpaction " + a.msgid); });
    // The tab at the end is part of the topic string. The listener has to use the same string as
    // the sender, so it must not be trimmed away here alone.
    watch.Listen("event/id/gp/readpowerapply\t", [&log](const KivoSdk::StPowerApply&) { log.Add("powerapply"); });
    watch.Listen("event/id/gp/receivegpownerresult",
        [&log](const KivoSdk::StGroupGetOwner& o) { log.Add("gpowner " + o.gid); });
    // The hint is an enumeration and is written as its number, which is how "quitconference 1033"
    // comes about in the test of being kicked out.
    watch.Listen("event/id/ui/conference/quitconference", [&log](const QuitHint& hint) {
        log.Add("quitconference " + std::to_string(static_cast<int32_t>(hint)));
    });
    watch.Listen("event/id/bekicked", number("bekicked"));
    watch.Listen("event/id/request/history/ok", [&log](const KivoSdk::SvResultSt& r) {
        log.Add("history/ok " + std::to_string(r.count));
    });
    watch.Listen("event/id/schedule/sendmsgnum2js", number("sendmsgnum2js"));
    watch.Listen("event/id/fg/to/all/msg/notify",
        [&log](const KivoSdk::CxFixedGroupToAllMessageNotify& n) { log.Add("fg/to/all " + n.id); });
    watch.Listen("event/id/fg/doc/share/start/msg/notify",
        [&log](const KivoSdk::CxDocShareStartNotify& n) { log.Add("docshare/start " + n.id); });
    watch.Listen("event/id/fg/doc/share/end/msg/notify",
        [&log](const KivoSdk::CxDocShareEndNotify& n) { log.Add("docshare/end " + n.id); });
    watch.Listen("event/id/ui/conference/open/doc/action/s", text("doc/action"));
    watch.Listen("event/id/ui/conference/open/doc/upload/s", text("doc/upload"));
    // Used for both start and move, which carry the same two arguments. The flags mode_join and
    // mode_apply are written side by side without a separator: join on and apply off reads "10".
    auto group = [&log](const char* topic) {
        return [&log, topic](const KivoSdk::StMtGroupNotify& n, const StMtGroupStartInfo& i) {
            log.Add(std::string(topic) + " " + std::to_string(n.type) + "|" + i.mgid + "|" + i.team_id + "|"
                + i.team_title + "|" + Flag(i.mode_join) + Flag(i.mode_apply) + "|" + i.sub_meeting_id + "|"
                + i.kivo_gid + "|" + i.kivo_passcode + "|" + std::to_string(i.reason));
        };
    };
    // The notice itself is a parameter only because the listener's types must match what is
    // published. All the text comes from the helper record.
    auto helper = [&log](const char* topic) {
        return [&log, topic](const KivoSdk::StMtGroupNotify&, const StMtGroupHelper& h) {
            log.Add(std::string(topic) + " " + h.mgid + "|" + h.team_id + "|" + h.team_title + "|" + h.cid + "|"
                + h.uid + "|" + h.name + "|" + std::to_string(h.status));
        };
    };
    watch.Listen("event/id/mtgroup/start/s", group("mtgroup/start"));
    watch.Listen("event/id/mtgroup/move/member/s", group("mtgroup/move"));
    watch.Listen("event/id/mtgroup/stop/s",
        [&log](const KivoSdk::StMtGroupNotify&, const std::string& mgid, const int32_t& reason) {
            log.Add("mtgroup/stop " + mgid + "|" + std::to_string(reason));
        });
    watch.Listen("event/id/mtgroup/helper/s", helper("mtgroup/helper"));
    watch.Listen("event/id/mtgroup/helper/answer/s", helper("mtgroup/helper/answer"));
    // The line reads authorised flag, code, device type, device id. For example "qr query
    // 0|3f2a-uuid|windows|" followed by the MAC address is the poll of a code that nobody has
    // authorised yet.
    watch.Listen("event/subsidiary/query/qrcode/status", [&log](const QrStatusQuery& q) {
        log.Add("qr query " + Flag(q.bAuthed) + "|" + q.sQRCode + "|" + q.sDevType + "|" + q.sDevId);
    });
}

// The settings store: reads answer from a table, the user switch joins the sequence.
class FakeSettings {
public:
    explicit FakeSettings(Sequence& log) : m_log(log) {}
    std::string OnRead(const std::string& key)
    {
        // Reads are answered on the watching thread while Set is called from the test's thread, so
        // both take the lock. The value is returned as a copy, and a key that was not set answers
        // with an empty string.
        std::lock_guard lock(mutex);
        return values[key];
    }
    // This goes into the same sequence as the topics. That lets a test check that the switch to
    // the user's store comes before the login result.
    void OnInitUser(const std::string& user) { m_log.Add("ndb init/user " + user); }
    void Set(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(mutex);
        values[key] = value;
    }

    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::unique_ptr<StBusSubscriptions> subscriptions;

private:
    Sequence& m_log;
};

// The windows have no behaviour of their own. They exist so that the model can ask whether they
// are shown.
ui::LRESULT PlainProc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) { return ui::DefWindowProc(h, m, w, l); }

// Each test drives the model through OnUi and then compares two lists: Seen() for the topics that
// were published and Called() for the calls on the adapter, the view and the meeting. Time moves
// only through Advance, and the network is whatever `network` says, so no test waits for a real
// timer.
class PostLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clock and network are replaced before "UiThread" starts and before the model exists, so
        // no timer is ever started from the real time. Both functions read members of this
        // fixture, which is why TearDown has to take them out again.
        sys::SetTestClock([this] { return now.load(); });
        sys::SetTestNetworkAlive([this] { return network.load(); });
        logintest::StartUiThread(ui);
        // The store subscribes on the watching thread, and does so before the model is made, so a
        // read during the model's setup already has someone to answer it.
        watch.RunHere([this] {
            settings.subscriptions = std::make_unique<StBusSubscriptions>();
            settings.subscriptions->Listen(GetGlobalBus(), "event/ndb/read", &FakeSettings::OnRead, &settings);
            settings.subscriptions->Listen(GetGlobalBus(), "event/ndb/init/user", &FakeSettings::OnInitUser, &settings);
        });
        ListenToEverything(watch, log);

        meetingFactory = std::make_shared<FakeConferenceFactory>(calls);
        // withMeeting is looked at on each call and not once here, so a test can let the meeting
        // module appear in the middle of its run.
        SetConferenceSeam({ {}, [this]() -> std::shared_ptr<IConferenceFactory> {
                               return withMeeting ? meetingFactory : nullptr;
                           } });
        OnUi([&] {
            ui::RegisterWindowClass({ L"PostLoginTestWindow", &PlainProc, 0 });
            // Drops a factory that an earlier test may have left in the shared slot, so that
            // GetOrCreate builds a new one with a new model.
            LoginFactory::Reset();
            factory = LoginFactory::GetOrCreate(GetGlobalBus());
            model = factory->GetLoginDB();
            // The record file lies in the temporary home, so the tests neither read nor change the
            // accounts of the person who runs them.
            model->SetRecordPath(UiLib::Utf8ToWide((home.Root() / "global" / "record_cfg.ini").string()));
            // Each call makes a new adapter, and `adapter` then points to the latest one. With
            // withAdapter off the model gets null. The login info set here is the source of the
            // "ann@x", "u1" and "c1" that the expected lines carry.
            model->SetAdapterFactory({ [this](WSdk::ICallBack*) -> std::shared_ptr<WSdk::IWinAdapter> {
                                          if (!withAdapter)
                                              return nullptr;
                                          adapter = std::make_shared<FakeAdapter>(calls);
                                          adapter->root->loginInfo.logname = "ann@x";
                                          adapter->root->loginInfo.passwd = "pw 1";
                                          adapter->root->loginInfo.uid = "u1";
                                          adapter->root->loginInfo.cid = "c1";
                                          return adapter;
                                      },
                [](std::shared_ptr<WSdk::IWinAdapter>) {} });
            view = std::make_shared<FakeView>(calls);
            model->SetView(view);
            // The login window is shown because the model takes another way after a login when it
            // is hidden. The meeting window below is created but not shown, and the test that
            // needs it visible shows it itself.
            loginWnd = ui::CreateWindow({ L"PostLoginTestWindow", L"login", 0, 0, 0, 0, 388, 514 });
            ui::ShowWindow(loginWnd, ui::SW_SHOW);
            factory->SetLoginWnd(loginWnd);
            meetingWnd = ui::CreateWindow({ L"PostLoginTestWindow", L"meeting", 0, 0, 0, 0, 800, 600 });
            // Comes after the adapter factory and the view are set, because this is where the
            // adapter gets made. From here on the tests use `adapter` and its root without a
            // check.
            model->EnsureSdk();
        });
        // What the setup itself published and called is thrown away, so each test starts with two
        // empty lists.
        log.Take();
        calls.Take();
    }

    void TearDown() override
    {
        // The timers are stopped and the model is let go on "UiThread", where they were used, and
        // before that thread ends. The windows go before their class, the order that Win32 asks
        // for.
        OnUi([&] {
            for (int id : { kReconnectTimer, kQrPollTimer, kQrExpiryTimer })
                UiLib::KillGlobalTimer(id, 0);
            UiLib::GlobalTimerTick(); // the stopped tasks go, and the table leaves this thread
            model.reset();
            factory.reset();
            LoginFactory::Reset();
            ui::DestroyWindow(loginWnd);
            ui::DestroyWindow(meetingWnd);
            ui::UnregisterWindowClass(L"PostLoginTestWindow");
        });
        logintest::StopUiThread(ui);
        // The subscriptions are dropped on the thread that made them, and only after "UiThread"
        // has stopped, so the model can no longer ask the store for anything.
        watch.RunHere([this] { settings.subscriptions.reset(); });
        // The three replacements capture this fixture. Left in place, they would point at a
        // destroyed object when the next test calls them.
        SetConferenceSeam({});
        sys::SetTestNetworkAlive({});
        sys::SetTestClock({});
    }

    void OnUi(const std::function<void()>& job) { logintest::RunOnUi(ui, job); }

    // The topics published since the last look, once every delivery so far has arrived.
    std::vector<std::string> Seen()
    {
        // The two empty jobs are barriers and their order matters. The first lets "UiThread"
        // finish what is queued, which may publish more topics; the second lets the watching
        // thread take those in. The other way round, a topic published by a job still waiting on
        // "UiThread" could be missed.
        OnUi([] {});
        watch.RunHere([] {});
        return log.Take();
    }
    // What the model called on "UiThread" since the last look.
    std::vector<std::string> Called()
    {
        // The calls are recorded on "UiThread" itself, so one barrier is enough here. This also
        // delivers a reply that the test has just posted on the bus.
        OnUi([] {});
        return calls.Take();
    }

    // Moves the held clock on and runs the global timers once, on "UiThread".
    void Advance(uint64_t ms)
    {
        // The clock and the tick move in one job, so nothing else on "UiThread" sees the new time
        // before the timers do. There is one tick however far the clock jumps: a step of five
        // minutes does not run a one-second timer three hundred times.
        OnUi([&] {
            now += ms;
            UiLib::GlobalTimerTick();
        });
    }

    void Login(bool ok, int32_t code)
    {
        // The status lives on the stack of this job. OnLogin gets a pointer to it and must be done
        // with it when it returns.
        OnUi([&] {
            WSdk::LoginSt status { ok ? 1 : 0, code, {} };
            model->OnLogin(&status);
        });
    }
    void Connect(int32_t code)
    {
        OnUi([&] {
            // Only code 0 counts as connected. Any other code is passed on with the ok field at 0,
            // as a break.
            WSdk::LoginSt status { code == 0 ? 1 : 0, code, {} };
            model->OnConnectStatus(&status);
        });
    }
    bool TimerRuns(int id)
    {
        // The timer table belongs to "UiThread", so the question is asked there. Writing to a
        // local variable works because OnUi returns only when the job is done.
        bool runs = false;
        OnUi([&] { runs = !UiLib::IsGlobalTimerIdle(id, 0); });
        return runs;
    }

    std::atomic<uint64_t> now { 1'000'000 };
    std::atomic<bool> network { true };
    TempHome home;
    // The two sequences are declared before the threads, the settings and the fakes that hold
    // references to them. Members are destroyed in reverse order, so the sequences go last.
    Sequence log;
    Sequence calls;
    CxUiThead ui;
    GlobalBusThread watch;
    FakeSettings settings { log };
    std::shared_ptr<LoginFactory> factory;
    std::shared_ptr<LoginDB> model;
    std::shared_ptr<FakeView> view;
    std::shared_ptr<FakeAdapter> adapter;
    std::shared_ptr<FakeConferenceFactory> meetingFactory;
    // Both switches are read at the moment a factory function is called. Changing withAdapter does
    // not touch an adapter that already exists; a test has to release that one as well.
    bool withAdapter { true };
    bool withMeeting { false };
    ui::HWND loginWnd { 0 };
    ui::HWND meetingWnd { 0 };
};

using Lines = std::vector<std::string>;

// ---- the login result ----

TEST_F(PostLoginTest, LoginResultsOnTheAccountPageAsATableOfCodes)
{
    const std::string openUser = "adapter OpenUser " + UiLib::WideToUtf8(GetAppDataDir()) + "/c1/u1/";
    // One row is one login result, with the captcha id the SDK will give, the topics in order and
    // the calls in order. The rows run on the same model one after another, and the successful one
    // is last because the checks after the loop look at what it leaves behind.
    struct Row {
        const char* what;
        bool ok;
        int32_t code;
        std::string captcha;
        Lines topics;
        Lines called;
        std::string debug; // a line the model logs
    } rows[] = {
        { "3031 asks for a verification", false, 3031, "cap-1",
            { "securityverify cap-1", "ndb init/user ann@x", "loginresult 0 3031" }, { "adapter continue 1" } },
        { "3032 also shows the error", false, 3032, "cap-2",
            { "securityverify cap-2", "showerror 3032", "ndb init/user ann@x", "loginresult 0 3032" },
            { "adapter continue 1" } },
        { "no captcha id is logged, nothing published", false, 3031, "",
            { "ndb init/user ann@x", "loginresult 0 3031" }, { "adapter continue 1" },
            "获取验证码id失败 : no captcha\n" },
        { "2001 asks nothing and shows the error", false, 2001, "",
            { "securityverify -1", "showerror 2001", "ndb init/user ann@x", "loginresult 0 2001" },
            { "adapter continue 1" } },
        { "ok: the user's store first, then the result, the user info and the data", true, 0, "",
            { "securityverify -1", "securityverify -1", "ndb init/user ann@x", "loginresult 1 0",
                "userinfo u1|c1|ann@x|1", "requestCCdata2local" },
            { openUser, "view qr hint 0", "adapter continue 1" } },
    };
    for (const Row& row : rows) {
        // A new capture for each row, so that a debug line from an earlier row cannot satisfy this
        // one.
        testsupport::OutputCapture output;
        OnUi([&] {
            // The typed name differs from the "ann@x" the SDK reports, which shows where each one
            // is used: the captcha id is asked for with the typed name, while the user's store is
            // switched to the SDK's name.
            adapter->root->captchaId = row.captcha;
            model->LoginInfo().logname = "typed@x";
        });
        Login(row.ok, row.code);
        EXPECT_EQ(Seen(), row.topics) << row.what;
        EXPECT_EQ(Called(), row.called) << row.what;
        if (!row.debug.empty()) {
            EXPECT_NE(output.Debug().find(row.debug), std::string::npos) << row.what;
        }
        if (row.code == 3031 || row.code == 3032) {
            auto asked = adapter->root->calls.Named("GetCaptchaId");
            // back() is undefined on an empty list, so the test has to stop here when no request
            // was made. Several rows ask for a captcha id, and the last request is the one this
            // row made.
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back().detail, "typed@x|20") << row.what;
        }
    }
    OnUi([&] {
        // The current record holds the name and password that the SDK reports, not the "typed@x"
        // that was put into the login info before each row.
        EXPECT_EQ(model->GetCurrentRecord().mail, L"ann@x");
        EXPECT_EQ(model->GetCurrentRecord().psw, L"pw 1");
    });
}

// The ids come from the service and become folder names, so each has to stay exactly one folder.
// Separators are escaped: "c/1" becomes "c%2F1" and "u\1" becomes "u%5C1". The ids ".." and "."
// contain no separator, so escaping would leave them as they are, and they are refused as a whole.
TEST_F(PostLoginTest, TheServiceIdsMakeOneEscapedFolderEachUnderTheApplicationData)
{
    const std::string root = "adapter OpenUser " + UiLib::WideToUtf8(GetAppDataDir()) + "/";
    struct Row {
        const char* what;
        std::string cid;
        std::string uid;
        std::string opened; // empty: no store is opened
    } rows[] = {
        { "plain ids stay as they are", "c-1.A_b", "u1", root + "c-1.A_b/u1/" },
        { "a slash or a backslash is escaped", "c/1", "u\\1", root + "c%2F1/u%5C1/" },
        { "a parent folder is escaped within an id", "../../etc", "u1", root + "..%2F..%2Fetc/u1/" },
        { "an id that is a parent folder is refused", "..", "u1", "" },
        { "an id that is this folder is refused", "c1", ".", "" },
        { "an empty user id is refused", "c1", "", "" },
        { "no company id opens nothing, as before", "", "u1", "" },
    };
    for (const Row& row : rows) {
        testsupport::OutputCapture output;
        OnUi([&] {
            adapter->root->loginInfo.cid = row.cid;
            adapter->root->loginInfo.uid = row.uid;
        });
        Login(true, 0);
        // The topics are not compared in this test. The call only takes them out of the list.
        Seen();
        Lines opened;
        // A successful login records other calls too, so only the lines that begin with this
        // prefix are kept. rfind with position 0 looks at the start of the line and nowhere else.
        for (const std::string& line : Called())
            if (line.rfind("adapter OpenUser ", 0) == 0)
                opened.push_back(line);
        EXPECT_EQ(opened, row.opened.empty() ? Lines {} : Lines { row.opened }) << row.what;
        // The row with an empty company id opens nothing either, but it is not required to log a
        // refusal, so it is left out of this check.
        if (row.opened.empty() && !row.cid.empty()) {
            EXPECT_NE(output.Debug().find("user store refused"), std::string::npos) << row.what;
        }
    }
}

TEST_F(PostLoginTest, ASuccessfulLoginStopsTheQrPollingAndForgetsTheCode)
{
    OnUi([&] { model->OnQrUuid("uuid-1"); });
    // Makes sure that polling was on before the login. Without it the check below would also pass
    // if the timer had never started.
    ASSERT_TRUE(TimerRuns(kQrPollTimer));
    Login(true, 0);
    EXPECT_FALSE(TimerRuns(kQrPollTimer));
    OnUi([&] { EXPECT_EQ(model->QrUuid(), ""); });
}

TEST_F(PostLoginTest, WithTheLoginWindowHiddenOnlyTheHomePageReloads)
{
    // Hiding the window is the only difference from the successful row of the table above. The
    // user's folder is still opened, but the store switch, the login result, the user info and the
    // QR hint all stay away.
    OnUi([&] { ui::ShowWindow(loginWnd, ui::SW_HIDE); });
    Login(true, 0);
    const std::string openUser = "adapter OpenUser " + UiLib::WideToUtf8(GetAppDataDir()) + "/c1/u1/";
    EXPECT_EQ(Seen(), (Lines { "securityverify -1", "reloadwebwindow" }));
    EXPECT_EQ(Called(), (Lines { openUser, "adapter continue 1" }));
}

TEST_F(PostLoginTest, WithoutAnSdkALoginResultDoesNothing)
{
    // The adapter is still there but has no root. Even the "adapter continue 1" that follows the
    // other logins is missing, so the model leaves before it calls anything.
    OnUi([&] { adapter->root.reset(); });
    Login(true, 0);
    Login(false, 3031);
    EXPECT_EQ(Seen(), Lines {});
    EXPECT_EQ(Called(), Lines {});
}

TEST_F(PostLoginTest, AGuestJoinsTheMeetingItTypedAndReportsHowTheJoinEnded)
{
    // The guest's name and meeting number reach the model through the settings store.
    // SwitchPage(false) then selects the guest page, where a failed login reports only its code:
    // there is no "showerror" and no switch of the user's store.
    settings.Set("user/login/confername", "访客 Ann");
    settings.Set("user/login/conferid", "123456789");
    OnUi([&] { model->SwitchPage(false); });
    Login(false, 2002);
    EXPECT_EQ(Seen(), (Lines { "securityverify -1", "loginresult 0 2002" }));

    // No meeting model yet: nothing to join.
    Login(true, 0);
    // The login itself worked, but the seam still returns null, so neither a join nor a login
    // result follows.
    EXPECT_EQ(Seen(), (Lines { "securityverify -1", "securityverify -1" }));

    withMeeting = true;
    meetingFactory->meeting = std::make_shared<FakeMeeting>(calls);
    // A room id that is already set means the user is in a meeting. The join is then refused with
    // result 0 and code 0, and the id is cleared further down so that the rows can join.
    meetingFactory->meeting->roomId = "already";
    Login(true, 0);
    EXPECT_EQ(Seen(), (Lines { "securityverify -1", "securityverify -1", "loginresult 0 0" }));

    meetingFactory->meeting->roomId.clear();
    // The failure code arrives as text and is published as a number. "1234" gives 1234, while
    // "abc" and "12ab" both give -1, so the whole text has to be a number and a leading part does
    // not count. A room set in room_to_enter is used in place of the typed number and adds
    // "autojoin 0" after a successful join.
    struct Row {
        const char* failCode; // null: the join succeeds
        std::string roomToEnter;
        std::string joined;
        Lines result;
    } rows[] = {
        { "1234", "", "123456789", { "loginresult 0 1234" } },
        { "abc", "", "123456789", { "loginresult 0 -1" } },
        { "12ab", "", "123456789", { "loginresult 0 -1" } },
        { nullptr, "", "123456789", { "loginresult 1 0" } },
        { nullptr, "555", "555", { "loginresult 1 0", "autojoin 0" } },
    };
    for (const Row& row : rows) {
        RoomEntry().room_to_enter = row.roomToEnter;
        Login(true, 0);
        // Takes the topics of the login out first, so that the comparison below sees only what the
        // end of the join publishes.
        Seen();
        Lines called = Called();
        // The list also holds the other calls of a login, so the line is searched for and not
        // compared with the whole list. The "1" at its end is the option passed to EnterRoom.
        EXPECT_NE(std::find(called.begin(), called.end(), "meeting EnterRoom 访客 Ann|" + row.joined + "|1"),
            called.end())
            << row.joined;
        OnUi([&] {
            if (row.failCode)
                meetingFactory->meeting->onFailed(row.failCode, "message");
            else
                meetingFactory->meeting->onDone();
        });
        EXPECT_EQ(Seen(), row.result) << (row.failCode ? row.failCode : "done");
    }
    // RoomEntry() is shared by the whole process. Without this the "555" of the last row would
    // still be there in the next test.
    RoomEntry().Reset();
}

// ---- reconnect ----

TEST_F(PostLoginTest, TwoBreakCodesStartOneReconnectCycle)
{
    testsupport::OutputCapture output;
    Connect(2001);
    Connect(2002);
    // Both tips and the login come from the first break alone: "tips 1" at the break and "tips 2"
    // with the new login, which is tried at once and not after 5 s. The second break finds the
    // cycle running and adds only its debug line.
    EXPECT_EQ(Seen(), (Lines { "tips 1", "tips 2" }));
    EXPECT_EQ(Called(), Lines { "adapter Login ann@x|85|||" });
    EXPECT_TRUE(TimerRuns(kReconnectTimer));
    EXPECT_NE(output.Debug().find("net_break->start ReConnect! code=2001\n"), std::string::npos);
    EXPECT_NE(output.Debug().find("net_break->start ReConnect! code=2002\n"), std::string::npos);

    // Every 5 s: no network keeps trying, a running reader waits, then a login again.
    network = false;
    // One millisecond past the period of 5000, so the timer is due. The clock is held, and no tick
    // happens between the steps.
    Advance(5001);
    EXPECT_EQ(Seen(), Lines { "tips 1" });
    EXPECT_NE(output.Debug().find("local network is unused.\n"), std::string::npos);
    EXPECT_TRUE(TimerRuns(kReconnectTimer));
    network = true;
    // While the adapter's reader still runs, a due tick does nothing, but the timer stays on. The
    // next 4000 ms are too few; with 1001 more it is 5001 ms since that tick, and the login is
    // tried again.
    adapter->readerRunning = true;
    Advance(5001);
    EXPECT_EQ(Seen(), Lines {});
    adapter->readerRunning = false;
    Advance(4000);
    EXPECT_EQ(Seen(), Lines {}) << "not 5 s yet";
    Advance(1001);
    EXPECT_EQ(Seen(), Lines { "tips 2" });
    EXPECT_EQ(Called(), Lines { "adapter Login ann@x|85|||" });
}

TEST_F(PostLoginTest, AQrLoginReconnectsWithItsSavedSession)
{
    OnUi([&] {
        // The same break as in account mode now logs in with the saved QR record. The line carries
        // its sid, uid and cid, where an account login leaves these three empty, and -1 stands
        // where the account login has 85.
        model->SetQrRecord(QrRecordInfo { L"扫码 name", L"sid-9", L"uid-9", L"cid-9", true });
        model->SetLoginMode(kLoginModeQr);
    });
    Connect(2003);
    EXPECT_EQ(Seen(), (Lines { "tips 1", "tips 2" }));
    EXPECT_EQ(Called(), Lines { "adapter Login 扫码 name|-1|sid-9|uid-9|cid-9" });
}

TEST_F(PostLoginTest, WithoutAnAdapterTheReconnectTimerStopsItself)
{
    testsupport::OutputCapture output;
    // withAdapter is still on, so a new adapter could be made, but the reconnect does not ask for
    // one. The first attempt runs within Connect, finds no adapter and stops the timer, which is
    // why no Advance is needed.
    OnUi([&] { model->ReleaseAdapter(); });
    Connect(2001);
    EXPECT_EQ(Seen(), Lines { "tips 1" });
    EXPECT_FALSE(TimerRuns(kReconnectTimer));
    EXPECT_NE(output.Debug().find("kivo adapter is null.\n"), std::string::npos);
}

TEST_F(PostLoginTest, ConnectedStopsTheCycleAndAsksForTheSystemHistory)
{
    adapter->root->messages.historyTime = 1700000000123;
    Connect(2001);
    // Removes the tips of the break, so that the next look shows only what the new connection
    // publishes.
    Seen();
    Connect(0);
    EXPECT_EQ(Seen(), Lines { "tips 0" });
    EXPECT_FALSE(TimerRuns(kReconnectTimer));
    // The request waits as a task of the adapter until the test runs it. Exactly one is expected,
    // and the frame it writes is read below.
    ASSERT_EQ(adapter->RunTasks(), 1u) << "the history request goes to the writer";

    std::vector<std::string> frames = adapter->root->wire.frames;
    ASSERT_EQ(frames.size(), 1u);
    const fs::path file = home.Root() / "frame.txt";
    // Written in binary so that the line ends of the frame's header stay as they were sent. The
    // stream is a temporary and closes at the end of this statement, so Python finds the complete
    // file.
    std::ofstream(file, std::ios::binary) << frames[0];
    // The frame's header lines and its JSON body, read by Python.
    EXPECT_EQ(RunCapture(Python() + " -c \"import json,sys\n"
                                    "t=open(sys.argv[1],encoding='utf-8',newline='').read().replace('\\r\\n','\\n')\n"
                                    "h,b=t.split('\\n\\n',1)\n"
                                    "d=dict(l.split(':',1) for l in h.split('\\n') if l)\n"
                                    "j=json.loads(b)\n"
                                    "print(d['cmd'],d['id'],j['type'],j['session']['id'],j['session']['cid'],"
                                    "j['max'],j['updatetime'],j['direction'])\" '"
                  + file.string() + "'"),
        "2401 GUID1 user UID_SYSTEM CID_SYSTEM 2000 1700000000123 1\n");

    // A stored time below 1 asks from 1.
    adapter->root->messages.historyTime = 0;
    // The frames of both requests stay in the list, so this one is at index 1. The stored time of
    // 0 is raised to 1 in the request.
    Connect(0);
    adapter->RunTasks();
    ASSERT_EQ(adapter->root->wire.frames.size(), 2u);
    EXPECT_NE(adapter->root->wire.frames[1].find("\"updatetime\":1,"), std::string::npos)
        << adapter->root->wire.frames[1];
}

TEST_F(PostLoginTest, ReconnectedWithTheMeetingWindowOnShowRefreshesTheMeeting)
{
    withMeeting = true;
    meetingFactory->window = meetingWnd;
    Connect(0);
    EXPECT_EQ(Seen(), Lines { "tips 0" }) << "the meeting window is hidden";
    // Two things change before the second connect: there is a meeting model now, and its window is
    // shown. The calls are looked at once, after both connects, so the single "meeting refresh"
    // also proves that the first one refreshed nothing.
    meetingFactory->meeting = std::make_shared<FakeMeeting>(calls);
    OnUi([&] { ui::ShowWindow(meetingWnd, ui::SW_SHOW); });
    Connect(0);
    EXPECT_EQ(Seen(), (Lines { "tips 0", "updategpdata me|co" }));
    EXPECT_EQ(Called(), Lines { "meeting refresh" });
}

TEST_F(PostLoginTest, AnEndedSessionTurnsAutoLoginOffAndGoesBackToTheLoginWindow)
{
    // The same file that SetUp gave to the model. Reading it back shows that the switched-off auto
    // login was saved, not just changed in memory.
    const std::wstring path = UiLib::Utf8ToWide((home.Root() / "global" / "record_cfg.ini").string());
    const Lines back { "quitschedule", "settings/cancel", "quit2loginwnd 1" };
    struct Row {
        int32_t mode;
        Lines view;
    } rows[] = {
        { kLoginModeAccount, { "view option 256 0" } },
        { kLoginModeQr, { "view qr auto 0" } },
    };
    for (const Row& row : rows) {
        // Both records get auto login turned on again for each row. Otherwise nothing would be
        // left to turn off, and the view would get no call, which is the case checked after the
        // loop.
        OnUi([&] {
            model->SetCurrentAccount(L"ann@x", L"pw");
            model->SetLoginChecks(true, true);
            model->SetQrRecord(QrRecordInfo { L"n", L"s", L"u", L"c", true });
            model->SetLoginMode(row.mode);
        });
        Connect(3082);
        EXPECT_EQ(Seen(), back);
        EXPECT_EQ(Called(), row.view);
        // Each login mode has its own record, and the one read here is the one that belongs to the
        // mode of the row.
        const bool autoAfter = row.mode == kLoginModeAccount ? ReadAccountRecord(path, 0).auto_login
                                                              : ReadQrRecord(path).auto_login;
        EXPECT_FALSE(autoAfter) << row.mode;
    }
    // Auto login already off: only the way back.
    Connect(3082);
    EXPECT_EQ(Seen(), back);
    EXPECT_EQ(Called(), Lines {});
}

// ---- history ----

TEST_F(PostLoginTest, AFullHistoryPageAsksForTheNextOneAndAShortOneIsPublished)
{
    adapter->root->messages.unread = 7;
    // Builds a history reply. `value` is the time up to which the page reaches, and an empty
    // session id goes with an empty company id.
    auto result = [](int32_t count, int32_t status, const std::string& session) {
        KivoSdk::SvResultSt r(12);
        r.count = count;
        r.status = status;
        r.value = 1700000000999;
        r.session.id = session;
        r.session.cid = session.empty() ? "" : "CID_SYSTEM";
        return r;
    };
    OnUi([&] {
        // A page counts as full at 2000 entries, the same number that the request asks for as its
        // "max". The model then publishes nothing and asks again from the page's own time,
        // 1700000000999. With 1999 entries the page is short, so it is the last one.
        KivoSdk::SvResultSt full = result(2000, 200, "UID_SYSTEM");
        model->OnRequestHistory(&full);
    });
    EXPECT_EQ(Seen(), Lines {});
    ASSERT_EQ(adapter->RunTasks(), 1u);
    ASSERT_EQ(adapter->root->wire.frames.size(), 1u);
    const std::string& next = adapter->root->wire.frames[0];
    EXPECT_NE(next.find("\"updatetime\":1700000000999"), std::string::npos) << next;
    EXPECT_NE(next.find("\"id\":\"UID_SYSTEM\""), std::string::npos) << next;

    // None of these pages is full, so each is published with its count. The unread number follows
    // only when the status is 200 and the session is UID_SYSTEM or empty: status 500 and the
    // session "someone" both leave it out.
    struct Row {
        KivoSdk::SvResultSt r;
        Lines expected;
    } rows[] = {
        { result(1999, 200, "UID_SYSTEM"), { "history/ok 1999", "sendmsgnum2js 7" } },
        { result(0, 200, ""), { "history/ok 0", "sendmsgnum2js 7" } },
        { result(5, 500, "UID_SYSTEM"), { "history/ok 5" } },
        { result(5, 200, "someone"), { "history/ok 5" } },
    };
    for (Row& row : rows) {
        OnUi([&] { model->OnRequestHistory(&row.r); });
        EXPECT_EQ(Seen(), row.expected);
    }
    // A short page ends the chain, so no row may have queued another request.
    EXPECT_EQ(adapter->RunTasks(), 0u);
}

// ---- notices ----

TEST_F(PostLoginTest, KickedOutStopsTheAdapterAndLeavesTheMeeting)
{
    testsupport::OutputCapture output;
    OnUi([&] {
        KivoSdk::SvResultSt kicked(9);
        kicked.subtype = 3;
        // No meeting factory is there, and "quitconference" is published all the same, before
        // "bekicked". The subtype 3 is the number that appears in the topic and in the debug line.
        model->OnKickedOut(&kicked);
    });
    EXPECT_EQ(Called(), Lines { "adapter Logout" });
    EXPECT_EQ(Seen(), (Lines { "quitconference 1033", "bekicked 3" }));
    EXPECT_NE(output.Debug().find("be kicked for 3\n"), std::string::npos);
}

TEST_F(PostLoginTest, MessagesAndGroupActionsReachTheMeetingAndTheHomePage)
{
    auto chat = [](int32_t cmd, const std::string& id, const std::string& msgid) {
        KivoSdk::st_chat_info m;
        m.id = id;
        m.cid = "co";
        m.cmd = cmd;
        m.msgid = msgid;
        return m;
    };
    // No meeting model: messages are dropped.
    OnUi([&] {
        auto m = chat(1303, "me", "m0");
        model->OnReadMessage(&m);
    });
    EXPECT_EQ(Seen(), Lines {});
    withMeeting = true;
    meetingFactory->meeting = std::make_shared<FakeMeeting>(calls);
    OnUi([&] {
        // The elements of a braced list are const, so each message is copied before its address
        // goes to the handler. m1 and m2 go to different topics by their cmd, m3 is dropped
        // because its id is not the local user, and m4 because of its cmd.
        for (auto m : { chat(1303, "me", "m1"), chat(1103, "me", "m2"), chat(1303, "other", "m3"), chat(1102, "me", "m4") })
            model->OnReadMessage(&m);
    });
    EXPECT_EQ(Seen(), (Lines { "chat m1", "notify m2" }));

    // A changed member card reaches the meeting's members up to the first stranger.
    FakeMeeting& meeting = *meetingFactory->meeting;
    // Naming a key creates the member. There is none for "co/b", and that gap is what the walk
    // over the card's users runs into.
    meeting.members["co/a"].uname = "old a";
    meeting.members["co/c"].uname = "old c";
    OnUi([&] {
        KivoSdk::DbGroupAction answered;
        // This action is published twice, first as the answer to an invitation and then as a
        // general group action. The card with cmd 4123 goes out once and also changes the names of
        // the members.
        answered.cmd = 4105;
        answered.msgid = "g1";
        KivoSdk::DbGroupAction card;
        card.cmd = 4123;
        card.msgid = "g2";
        for (const char* uid : { "a", "b", "c" }) {
            kivo::group_user_t user;
            user.uid = uid;
            user.cid = "co";
            user.name = std::string("card ") + uid;
            card.users.push_back(user);
        }
        model->OnReadGpAction(&answered);
        model->OnReadGpAction(&card);
        KivoSdk::StPowerApply apply;
        model->OnReadPowerApply(&apply);
        KivoSdk::StGroupGetOwner owner;
        owner.gid = "G";
        model->OnGroupOwnerResult(&owner);
    });
    EXPECT_EQ(Seen(), (Lines { "invited_answer g1", "gpaction g1", "gpaction g2", "powerapply", "gpowner G" }));
    // The model changes the members on "UiThread", so they are read there too.
    OnUi([&] {
        EXPECT_EQ(meeting.members["co/a"].uname, "card a");
        EXPECT_EQ(meeting.members["co/c"].uname, "old c") << "the walk ends at b, who is no member";
    });
}

TEST_F(PostLoginTest, DocumentShareNoticesForSomebodyElseAreDropped)
{
    const std::string body = R"({"from":{},"body":{"cmd":3075,"uid":42,"cid":"co","page":3}})";
    // Sends one and the same notice through all five handlers, so a single list shows which of
    // them let it pass for a given receiver.
    auto all = [&](const std::string& toUid) {
        OnUi([&] {
            KivoSdk::CxFixedGroupToAllMessageNotify n;
            n.id = "n1";
            n.toUid = toUid;
            n.toCid = "co";
            n.body = body;
            KivoSdk::CxDocShareStartNotify start;
            // The start notice is derived from the common one. Assigning through the base
            // reference fills the shared part and leaves the fields of its own at their defaults.
            static_cast<KivoSdk::CxFixedGroupToAllMessageNotify&>(start) = n;
            model->OnDocShareStartNotify(&start);
            model->OnDocShareEndNotify(&n);
            model->OnDocShareAction(&n);
            model->OnDocShareFileStatus(&n);
            model->OnFixGroupToAllMessageNotify(&n);
        });
    };
    // The action gets a "name" in front of the body's fields, empty here because no name is known
    // for this user. The upload passes the body on as it is. The "page" field shows that fields
    // beyond cmd, uid and cid are kept.
    const Lines everything { "docshare/start n1", "docshare/end n1",
        R"(doc/action {"name":"","cmd":3075,"uid":42,"cid":"co","page":3})",
        R"(doc/upload {"cmd":3075,"uid":42,"cid":"co","page":3})", "fg/to/all n1" };
    // Without a meeting model every notice passes.
    all("anyone");
    EXPECT_EQ(Seen(), everything);

    withMeeting = true;
    meetingFactory->meeting = std::make_shared<FakeMeeting>(calls);
    all("other");
    EXPECT_EQ(Seen(), Lines { "fg/to/all n1" }) << "only the fixed-group notice is for everyone";
    all("me");
    EXPECT_EQ(Seen(), everything);
}

TEST_F(PostLoginTest, ADisplayNameWithAQuoteAndABackslashStaysOneJsonString)
{
    withMeeting = true;
    meetingFactory->meeting = std::make_shared<FakeMeeting>(calls);
    // The end of this name, put into the text without escaping, would close the string and add a
    // key "x" of its own. The UTF-8 character in the middle must come through unchanged as well.
    const std::string name = "Ann \"the\" \\ \xE5\xBC\xA0 \",\"x\":\"1";
    // The key is cid/uid, although the uid is a number in the JSON body: 42 has to become the text
    // "42" for the name to be found.
    meetingFactory->meeting->names["co/42"] = name;
    OnUi([&] {
        KivoSdk::CxFixedGroupToAllMessageNotify n;
        n.toUid = "me";
        n.toCid = "co";
        // The first text has a user with a known name, the second an empty body that still gives
        // an empty name, and the third no body at all. That makes two topics from three notices.
        for (const char* text : { R"({"body":{"uid":42,"cid":"co"}})", R"({"body":{}})", R"({"nobody":1})" }) {
            n.body = text;
            model->OnDocShareAction(&n);
        }
    });
    Lines seen = Seen();
    ASSERT_EQ(seen.size(), 2u) << "a notice without a body gives nothing";
    const fs::path file = home.Root() / "action.json";
    const fs::path expected = home.Root() / "name.txt";
    // substr cuts off the "doc/action " that the listener put in front, so the file holds the JSON
    // alone. The expected name goes into a second file, which spares it the quoting on a command
    // line.
    std::ofstream(file, std::ios::binary) << seen[0].substr(std::string("doc/action ").size());
    std::ofstream(expected, std::ios::binary) << name;
    EXPECT_EQ(RunCapture(Python() + " -c \"import json,sys\n"
                                    "j=json.loads(open(sys.argv[1],encoding='utf-8').read())\n"
                                    "n=open(sys.argv[2],encoding='utf-8').read()\n"
                                    "print(list(j.keys()), j['name']==n, j['uid'], 'x' in j)\" '"
                  + file.string() + "' '" + expected.string() + "'"),
        "['name', 'uid', 'cid'] True 42 False\n");
    EXPECT_EQ(seen[1], R"(doc/action {"name":""})");
}

TEST_F(PostLoginTest, MeetingGroupNoticesGoOutByTheirAction)
{
    // The fields have values that differ from each other, so a mix-up of two of them would show in
    // the expected line. The status is 2 on purpose: a request for help is published with 0 and
    // only the answer passes the 2 on.
    auto notice = [](const std::string& event, const std::string& action) {
        KivoSdk::StNormalMessage n;
        n.envelope.type = 2;
        n.action.event = event;
        n.action.action = action;
        n.action.mgid = "mg";
        n.action.reason = 4;
        n.action.team_id = "t1";
        n.action.team_title = "Team";
        n.action.mode_join = true;
        n.action.sub_meeting_id = "sub";
        n.action.kivo_gid = "kg";
        n.action.kivo_passcode = "kp";
        n.action.cid = "c";
        n.action.uid = "u";
        n.action.name = "Nan";
        n.action.status = 2;
        n.envelope.to.uid = "me"; // from the service (no sender) to the local user
        n.envelope.to.cid = "co";
        return n;
    };
    withMeeting = true;
    meetingFactory->meeting = std::make_shared<FakeMeeting>(calls);
    struct Row {
        const char* event;
        const char* action;
        Lines expected;
    } rows[] = {
        { "meeting_group", "start", { "mtgroup/start 2|mg|t1|Team|10|sub|kg|kp|4" } },
        { "meeting_group", "change_team", { "mtgroup/move 2|mg|t1|Team|10|sub|kg|kp|4" } },
        { "meeting_group", "stop", { "mtgroup/stop mg|4" } },
        { "meeting_group", "invite_host", { "mtgroup/helper mg|t1|Team|c|u|Nan|0" } },
        { "meeting_group", "invite_feedback", { "mtgroup/helper/answer mg|t1|Team|c|u|Nan|2" } },
        { "meeting_group", "dance", {} },
        { "other_group", "start", {} },
    };
    // "change_team" comes out under the move topic, and "stop" carries just the group id and the
    // reason. An unknown action and an unknown event give nothing.
    for (const Row& row : rows) {
        OnUi([&] {
            auto n = notice(row.event, row.action);
            model->OnMeetingGroupNotify(&n);
        });
        EXPECT_EQ(Seen(), row.expected) << row.event << " " << row.action;
    }
}

TEST_F(PostLoginTest, MeetingGroupNoticesComeOnlyFromTheServiceOrTheHostAndOnlyForTheLocalUser)
{
    withMeeting = true;
    meetingFactory->meeting = std::make_shared<FakeMeeting>(calls);
    FakeMeeting& meeting = *meetingFactory->meeting;
    KivoSdk::DbGroupUser host;
    host.cid = "co";
    host.uid = "boss";
    host.type = kMemberRoleHost;
    meeting.members["co/boss"] = host;
    // A copy of the host, so the two differ only in uid and type. A notice that passes from "boss"
    // and not from "ann" can then differ for no other reason.
    KivoSdk::DbGroupUser member = host;
    member.uid = "ann";
    member.type = 0;
    meeting.members["co/ann"] = member;
    struct Row {
        const char* what;
        const char* action;
        std::string fromCid, fromUid, toCid, toUid;
        // The local user's role matters for a request for help, which is accepted only when the
        // local user is the host; 770 stands for a role that is not the host's. The other actions
        // depend on the sender instead, who must be the service or the meeting's host.
        int32_t localRole;
        bool published;
    } rows[] = {
        { "from the service", "stop", "", "", "co", "me", kMeetingRoleHost, true },
        { "from the host", "stop", "co", "boss", "co", "me", 770, true },
        { "from a member", "stop", "co", "ann", "co", "me", 770, false },
        { "from a member, moving the user", "change_team", "co", "ann", "co", "me", 770, false },
        { "from someone outside the meeting", "start", "co", "mallory", "co", "me", 770, false },
        { "a host's uid in another company", "stop", "other", "boss", "co", "me", 770, false },
        { "to another user", "stop", "", "", "co", "you", 770, false },
        { "to the same uid in another company", "stop", "", "", "other", "me", 770, false },
        { "to nobody", "stop", "", "", "", "", 770, false },
        { "a help request from a member to the host", "invite_host", "co", "ann", "co", "me", kMeetingRoleHost, true },
        { "a help request to a user who is not the host", "invite_host", "co", "ann", "co", "me", 770, false },
        { "a help request from outside the meeting", "invite_host", "co", "mallory", "co", "me", kMeetingRoleHost,
            false },
        { "the host's answer to a help request", "invite_feedback", "co", "boss", "co", "me", 770, true },
        { "a member's answer to a help request", "invite_feedback", "co", "ann", "co", "me", 770, false },
    };
    for (const Row& row : rows) {
        meeting.role = row.localRole;
        OnUi([&] {
            KivoSdk::StNormalMessage n;
            n.envelope.type = 2;
            n.envelope.from.cid = row.fromCid;
            n.envelope.from.uid = row.fromUid;
            n.envelope.to.cid = row.toCid;
            n.envelope.to.uid = row.toUid;
            n.action.event = "meeting_group";
            n.action.action = row.action;
            n.action.mgid = "mg";
            model->OnMeetingGroupNotify(&n);
        });
        // Only the number of topics is compared. Which topic belongs to which action is the
        // subject of the test above.
        EXPECT_EQ(Seen().size(), row.published ? 1u : 0u) << row.what;
    }
    // Without a meeting nothing moves the user.
    meetingFactory->meeting.reset();
    // This notice has no sender and is addressed to the local user, so it would pass every rule of
    // the table. The meeting model is gone, and that alone holds it back. The reference `meeting`
    // may no longer be used from here on.
    OnUi([&] {
        KivoSdk::StNormalMessage n;
        n.envelope.to.cid = "co";
        n.envelope.to.uid = "me";
        n.action.event = "meeting_group";
        n.action.action = "start";
        model->OnMeetingGroupNotify(&n);
    });
    EXPECT_EQ(Seen(), Lines {});
}

// ---- the QR code ----

// The picture the view got, with a white border, read by zbarimg.
std::string ReadQrPicture(const std::vector<uint8_t>& bmp, const fs::path& folder)
{
    // The script takes width and height from offset 18 and turns the height's sign round, because
    // a top-down BMP stores it negative. Pixels start at offset 54, and each row is padded to four
    // bytes: a width of 33 gives 99 bytes, stored as 100. The added border of 32 white pixels is
    // the quiet zone that a reader needs round the code.
    const fs::path in = folder / "qr.bmp";
    const fs::path out = folder / "qr.ppm";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    // Black and white, so the BMP's blue-green-red order reads as red-green-blue.
    RunCapture(Python() + " -c \"import struct,sys\n"
                          "d=open(sys.argv[1],'rb').read()\n"
                          "w,h=struct.unpack('<ii',d[18:26]);h=-h;b=32;s=(w*3+3)//4*4;W=w+2*b\n"
                          "o=open(sys.argv[2],'wb');o.write(b'P6 %d %d 255\\n'%(W,h+2*b))\n"
                          "o.write(b'\\xff'*3*W*b)\n"
                          "[o.write(b'\\xff'*3*b+d[54+y*s:54+y*s+w*3]+b'\\xff'*3*b) for y in range(h)]\n"
                          "o.write(b'\\xff'*3*W*b)\" '"
        + in.string() + "' '" + out.string() + "'");
    // The messages of zbarimg are dropped, so a picture it cannot read gives an empty text, and
    // the caller's comparison fails.
    return RunCapture("zbarimg --raw -q '" + out.string() + "' 2>/dev/null");
}

TEST_F(PostLoginTest, ANewUuidShowsItsCodeAndStartsPollingAndTheExpiry)
{
    OnUi([&] { model->OnQrUuid("3f2a-uuid"); });
    EXPECT_EQ(Called(), (Lines { "view qr hint 0", "view qr code" }));
    EXPECT_TRUE(TimerRuns(kQrPollTimer));
    EXPECT_TRUE(TimerRuns(kQrExpiryTimer));
    OnUi([&] {
        // An ASSERT that fails inside a job leaves only this lambda, which here keeps the next
        // line from reading through a null pointer.
        ASSERT_NE(model->QrImage(), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(model->QrImage(), model->QrImage() + model->QrImageLength()), view->image);
    });
    const std::string text = ReadQrPicture(view->image, home.Root());
    // Compared with Python's own JSON output and with the literal text below, so the spaces after
    // the colons and commas are part of what the code must contain.
    EXPECT_EQ(text, RunCapture(Python() + " -c \"import json;print(json.dumps({'D':'WIN','K':'ZelvoV','U':'3f2a-uuid'}))\""));
    EXPECT_EQ(text, "{\"D\": \"WIN\", \"K\": \"ZelvoV\", \"U\": \"3f2a-uuid\"}\n");

    testsupport::OutputCapture output;
    const Lines query { "qr query 0|3f2a-uuid|windows|" + GetMacAddress() };
    Advance(1001);
    EXPECT_EQ(Seen(), query);
    EXPECT_NE(output.Debug().find("查询二维码状态\n"), std::string::npos);
    Advance(500);
    EXPECT_EQ(Seen(), Lines {});

    // The picture expires after five minutes; polling goes on.
    Advance(300000 - 1501);
    // The steps so far add up to 1001 + 500 + 298499 = 300000 ms. A timer is due only when more
    // than its period has passed, so the picture is still valid here, and the next step takes it
    // over the limit. Polls that came in between are not of interest and are removed.
    Seen();
    EXPECT_EQ(Called(), Lines {});
    Advance(1000);
    EXPECT_EQ(Called(), Lines { "view qr refresh 1" });
    EXPECT_FALSE(TimerRuns(kQrExpiryTimer));
    EXPECT_TRUE(TimerRuns(kQrPollTimer));
    Seen();
    Advance(1001);
    EXPECT_EQ(Seen(), query);

    // A second uuid replaces the picture and restarts the expiry.
    OnUi([&] { model->OnQrUuid("second"); });
    EXPECT_EQ(Called(), (Lines { "view qr hint 0", "view qr code" }));
    EXPECT_TRUE(TimerRuns(kQrExpiryTimer));
    EXPECT_EQ(ReadQrPicture(view->image, home.Root()), "{\"D\": \"WIN\", \"K\": \"ZelvoV\", \"U\": \"second\"}\n");
}

TEST_F(PostLoginTest, ScannedThenAuthorisedLogsInOnceWithTheSession)
{
    // The replies are posted on the bus as the query's sender would do it. Called() waits until
    // "UiThread" has handled them.
    testsupport::OutputCapture output;
    OnUi([&] { model->OnQrUuid("u-1"); });
    Called();
    auto reply = [](const char* uuid, const char* state) {
        BusPost(GetGlobalBus(), "event/id/query/qrcode/result", AuthReply(uuid, state, "张三", "sid", "uid", "cid"));
    };
    // The uuid does not match the current code, so even an "auth" does nothing except write a
    // debug line.
    reply("old", "auth");
    EXPECT_EQ(Called(), Lines {});
    EXPECT_NE(output.Debug().find("返回结构非有效二维码！\n"), std::string::npos);

    reply("u-1", "merge");
    EXPECT_EQ(Called(), Lines { "view qr verify 1" });
    EXPECT_FALSE(TimerRuns(kQrExpiryTimer)) << "a scanned code no longer expires";
    Advance(300001);
    EXPECT_EQ(Called(), Lines {});

    reply("u-1", "other");
    EXPECT_EQ(Called(), Lines {});
    // The same authorisation arrives twice, as it can when two polls are under way. The first one
    // logs in, stops the polling and clears the uuid, so the second no longer belongs to any code.
    reply("u-1", "auth");
    reply("u-1", "auth");
    EXPECT_EQ(Called(), Lines { "adapter Login 张三|85|sid|uid|cid" });
    EXPECT_FALSE(TimerRuns(kQrPollTimer));
    OnUi([&] {
        EXPECT_EQ(model->QrUuid(), "");
        EXPECT_EQ(model->GetLoginMode(), kLoginModeQr);
        EXPECT_EQ(model->GetQrRecord(), (QrRecordInfo { L"张三", L"sid", L"uid", L"cid", true }));
    });
}

TEST_F(PostLoginTest, AnErrorStopsPollingAndAResultAfterItIsIgnored)
{
    OnUi([&] { model->OnQrUuid("u-2"); });
    Called();
    BusPost(GetGlobalBus(), "event/id/query/qrcode/error", int32_t { 480 });
    // The error offers a refresh, takes the verification away and shows its own code as the hint.
    // Both timers stop, unlike at the expiry, after which polling goes on.
    EXPECT_EQ(Called(), (Lines { "view qr refresh 1", "view qr verify 0", "view qr hint 480" }));
    EXPECT_FALSE(TimerRuns(kQrPollTimer));
    EXPECT_FALSE(TimerRuns(kQrExpiryTimer));

    testsupport::OutputCapture output;
    // The uuid is the right one and the state is "auth", so before the error this would have
    // logged in. The capture begins after the error, and its empty text shows that this case logs
    // nothing, while a reply for a foreign code does.
    BusPost(GetGlobalBus(), "event/id/query/qrcode/result", AuthReply("u-2", "auth", "n", "s", "u", "c"));
    EXPECT_EQ(Called(), Lines {});
    EXPECT_EQ(output.Debug(), "") << "dropped silently";
}

TEST_F(PostLoginTest, TokenLoginAndCaptchaWithoutAnAdapterDoNothing)
{
    // The switch goes off before the release. Otherwise LoginByToken could get a new adapter from
    // the factory function and log in with it.
    withAdapter = false;
    OnUi([&] {
        model->ReleaseAdapter();
        model->LoginByToken("n", "s", "u", "c");
        // The login mode stays at -1, so a token login that could not start leaves no trace from
        // which a later reconnect would take the wrong mode.
        EXPECT_EQ(model->GetLoginMode(), -1);
        EXPECT_EQ(model->GetCaptchaId(), "");
    });
    EXPECT_EQ(Called(), Lines {});
}

TEST_F(PostLoginTest, ATimerThatOutlivesTheModelStopsItself)
{
    // The model has several owners, so the fixture's pointer, the factory and the shared slot all
    // have to let go. The poll timer is still in the table at that point. Its next due tick finds
    // no model, sends no query and removes itself. TearDown resets the same pointers again, which
    // does nothing on empty ones.
    OnUi([&] {
        model->OnQrUuid("u-3");
        model.reset();
        factory.reset();
        LoginFactory::Reset();
    });
    Seen();
    Advance(1001);
    EXPECT_EQ(Seen(), Lines {});
    EXPECT_FALSE(TimerRuns(kQrPollTimer));
}

TEST_F(PostLoginTest, TheCurrentLoginInfoComesThroughTheFactory)
{
    // Called from the test's own thread and not from "UiThread". It gives the adapter's login
    // info, and an empty one both when the adapter has been released and when there is no factory
    // any more.
    KivoSdk::st_loginfo info = GetCurrentLoginInfo();
    EXPECT_EQ(info.logname, "ann@x");
    EXPECT_EQ(info.uid, "u1");
    OnUi([&] { model->ReleaseAdapter(); });
    EXPECT_EQ(GetCurrentLoginInfo().logname, "");
    LoginFactory::Reset();
    EXPECT_EQ(GetCurrentLoginInfo().logname, "");
}

} // namespace
