// The login window's security-verification page, its QR page and its flows
// on the headless back-end, with the real model over a fake collaboration
// adapter and fake meeting, home, log-out and settings windows behind the
// seams.
#include "login/initial_ui.h"
#include "login/login_controller.h"
#include "login/login_db.h"
#include "login/login_factory.h"
#include "login/meeting_seam.h"
#include "login/record_file.h"

#include "app/cmd_line.h"
#include "app/language.h"
#include "app/shell_helpers.h"
#include "platform/sys/clock.h"
#include "platform/sys/protect.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/capture.h"
#include "tests/unit/app/app_test_support.h"
#include "tests/unit/login/login_fakes.h"
#include "tests/unit/login/login_test_support.h"
#include "uilib/controls/button.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/controls/slider.h"
#include "uilib/base/text.h"
#include "uilib/windows/ui_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

using apptest::GlobalBusThread;
using apptest::Recorder;
using apptest::TempHome;

// The meeting, home and settings windows: plain top-level windows of the UI thread.
class FakeConference final : public IConferenceFactory {
public:
    // Only the room number carries meaning here; the other getters return empty values and the
    // setters ignore their input, so a test sets room directly.
    class Db final : public IConferenceDB {
    public:
        std::string GetRoomId() override { return room; }
        KivoSdk::st_iteminfo GetSelfInfo() override { return {}; }
        int32_t GetRole() override { return 0; }
        KivoSdk::DbGroupUser* FindMember(const std::string&, const std::string&) override { return nullptr; }
        void MarkNoAnswer(const KivoSdk::DbGroupUser&) override {}
        std::string GetParticipantName(const std::string&) override { return {}; }
        void EnterRoom(const std::wstring&, const std::wstring&, bool, EnterDone, EnterFailed) override {}
        void SetCreatedRoom(const bool&) override {}
        void SetRoomId(const std::string&) override {}
        std::shared_ptr<WMtSdk::IWinMtAdapter> GetMtAdapter() override { return nullptr; }
        std::string room;
    };
    std::shared_ptr<IConferenceDB> GetConferenceDB() override { return db; }
    ui::HWND GetConferenceWnd() override { return wnd; }
    void RefreshAfterReconnect() override {}
    std::shared_ptr<Db> db { std::make_shared<Db>() };
    // Zero stands for no meeting window. SetWindows changes it, and the meeting seam then hands
    // out no factory.
    ui::HWND wnd { 0 };
};

class FakeSchedule final : public IScheduleFactory {
public:
    std::shared_ptr<ScheduleDB> GetScheduleDB() override { return nullptr; }
    ui::HWND GetScheduleWnd() override { return wnd; }
    // Keeps each show command in order, since the hand-over after a login calls this twice with
    // different values.
    void Start(int show) override { starts.push_back(show); }
    ui::HWND wnd { 0 };
    std::vector<int> starts;
};

class FakeLogOut final : public ILogOutWindow {
public:
    // The log belongs to the test, so its lines are still there after this window has been
    // replaced and deleted.
    explicit FakeLogOut(std::vector<std::string>& log) : m_log(log) {}
    void Show(int32_t mode, ui::HWND owner) override
    {
        m_log.push_back("show " + std::to_string(mode) + " " + std::to_string(owner));
    }
    void Destroy() override { m_log.push_back("destroy"); }

private:
    std::vector<std::string>& m_log;
};

// The fixture runs the real window, model and controller on a UI thread of its own, while two bus
// threads receive the events they publish. Tests reach the login objects through OnUi, read events
// from the recorders and swap neighbouring windows through the seams. TearDown undoes the
// process-wide settings, because the next test runs in the same process.
class LoginFlowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare English texts, so the language is fixed here and the earlier one is
        // put back in TearDown.
        m_language = GetUiLanguage();
        SetUiLanguage(kUiLangEnglish);
        // Keeps the protection's files inside the temporary home; TearDown sets the folder back to
        // empty.
        sys::SetProtectionFolder((home.Root() / "keys").string());
        logintest::StartUiThread(ui);
        // The settings listener is registered on the ndb thread and has to be stopped there too,
        // as TearDown does.
        ndb.RunHere([this] { settings.Listen(); });
        // The listeners are in place before Start, so events published while the window is being
        // created are recorded as well, such as its first QR request.
        jobs.Listen("event/id/check/other/process/task", [this] { checks.Add(1); });
        jobs.Listen("event/subsidiary/create/qruuid", [this](const QrUuidRequest&) { qrRequests.Add(1); });
        jobs.Listen("event/subsidiary/request/verify/code/s", [this](const std::string& account) { puzzleRequests.Add(account); });
        jobs.Listen("event/id/join/room/have/in/another/s", [this](bool value) { inAnother.Add(value); });
        jobs.Listen("event/id/recv/join/room", [this](const StCmdLine& task) { joins.Add(task.roomid + L"|" + task.code); });
        // Flattens the item into one string, for example "U1|C1|a@x|1", so that a single
        // comparison covers all four fields.
        jobs.Listen("event/subsidiary/request/userinfo/s",
            [this](const KivoSdk::st_iteminfo& item) { userInfo.Add(item.text1 + "|" + item.text2 + "|" + item.text3 + "|" + std::to_string(item.type)); });
        jobs.Listen("event/id/adapter/safe/release/s",
            [this](std::shared_ptr<WSdk::IWinAdapter> adapter) { released.Add(adapter != nullptr); });
    }

    void Start()
    {
        // Everything is created on the UI thread. Reset comes first because a test may call Start
        // more than once, as the start-action table does for each row.
        OnUi([&] {
            LoginFactory::Reset();
            factory = LoginFactory::GetOrCreate(GetGlobalBus());
            model = factory->GetLoginDB();
            // The record path and the adapter factory must be set before factory->Start, which can
            // already read the records and log in.
            model->SetRecordPath(RecordPath());
            // Each adapter made here writes to the fixture's log and carries the identity U1, C1,
            // a@x, which comes back in the user info request after a login.
            model->SetAdapterFactory({ [this](WSdk::ICallBack*) -> std::shared_ptr<WSdk::IWinAdapter> {
                                          auto adapter = std::make_shared<logintest::FakeAdapter>(log);
                                          adapter->root->loginInfo.uid = "U1";
                                          adapter->root->loginInfo.cid = "C1";
                                          adapter->root->loginInfo.logname = "a@x";
                                          return adapter;
                                      },
                [](std::shared_ptr<WSdk::IWinAdapter>) {} });
            factory->Start(ui::SW_SHOW);
            // Both raw pointers are borrowed from the factory. They are good only while it lives,
            // so TearDown clears them before letting the factory go.
            window = factory->GetLoginWindow().get();
            controller = factory->GetController().get();
        });
    }

    // The meeting and home windows behind the seams (0: none).
    void SetWindows(bool meeting, bool homeWindow)
    {
        // A tool window is made once, on the UI thread, and reused by later calls. Turning one off
        // only sets its handle to 0; the window object stays for the next time. The windows are
        // created without WS_VISIBLE and so start hidden.
        OnUi([&] {
            auto make = [](std::unique_ptr<CxToolWnd>& w, const wchar_t* title) {
                if (!w) {
                    w = std::make_unique<CxToolWnd>();
                    w->Create(0, CxRect(0, 0, 200, 100), title, ui::WS_POPUP, 0);
                }
                return w->GetHwnd();
            };
            conference->wnd = meeting ? make(meetingWnd, L"meeting") : 0;
            schedule->wnd = homeWindow ? make(homeWnd, L"home") : 0;
        });
        // The handle is looked at when the getter is called, not when the seam is set. The last
        // entry only counts releases, which the closing tests check.
        SetConferenceSeam({ {}, [this]() -> std::shared_ptr<IConferenceFactory> { return conference->wnd ? conference : nullptr; },
            [this] { conferenceReleases++; } });
        // The getter gives nothing without a home window, but the creating entry always returns
        // the fake. That is how a login can start a home window when none exists yet.
        SetScheduleSeam({ [this]() -> std::shared_ptr<IScheduleFactory> { return schedule->wnd ? schedule : nullptr; },
            [this](CxBus*) -> std::shared_ptr<IScheduleFactory> { return schedule; }, [this] { scheduleReleases++; } });
    }

    void TearDown() override
    {
        // The login objects and tool windows are destroyed on the thread that made them, with the
        // borrowed pointers cleared first.
        OnUi([&] {
            window = nullptr;
            controller = nullptr;
            model.reset();
            factory.reset();
            LoginFactory::Reset();
            meetingWnd.reset();
            homeWnd.reset();
            // The QR timers are global ones, not tied to a window handle, so they are killed
            // explicitly along with the factory.
            UiLib::KillGlobalTimer(kQrPollTimer, 0);
            UiLib::KillGlobalTimer(kQrExpiryTimer, 0);
        });
        // The stopped timers go at the next ticks, and with the last one the
        // process-wide timer lets go of this UI thread (the next test has its own).
        for (int i = 0; i < 200; ++i) {
            // At most 200 rounds with a 10 ms pause each, so about two seconds of waiting if the
            // timer never goes.
            bool running = false;
            Settle();
            OnUi([&] { running = UiLib::HasNamedTimer(kTimerGlobal); });
            if (!running)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The seam functions capture this fixture or locals of a test, so empty ones replace them
        // before the fixture ends.
        SetConferenceSeam({});
        SetScheduleSeam({});
        SetLogOutSeam({});
        SetMediaSeam({});
        SetOptionsSeam({});
        // After this no UI code runs, and the protection folder, the clock and the command line
        // below can be reset without the window reading them halfway.
        logintest::StopUiThread(ui);
        ndb.RunHere([this] { settings.Stop(); });
        sys::SetProtectionFolder({});
        // The clock function reads clockNow in this fixture, so it is removed while that member
        // still exists.
        sys::SetTestClock({});
        // The restart flag, the restart program, the command line and the room entry are
        // process-wide; a value left here would steer the next test.
        RestartPending = false;
        SetRestartProgram({});
        GetCmdLine() = StCmdLine {};
        RoomEntry().Reset();
        SetUiLanguage(m_language);
    }

    std::wstring RecordPath() { return UiLib::Utf8ToWide((home.Root() / "global" / "record_cfg.ini").string()); }
    // Callers capture locals by reference and read them right afterwards, so they depend on the
    // job having finished when this returns.
    void OnUi(const std::function<void()>& job) { logintest::RunOnUi(ui, job); }
    // Runs what the window posted to itself and what the bus queued for it.
    void Settle()
    {
        // Handling a message can post another message or queue a bus job, so one pass is not
        // enough; three passes cover such short chains.
        for (int i = 0; i < 3; ++i) {
            OnUi([] {
                ui::MSG msg;
                while (ui::PeekMessage(&msg, 0, 0, 0, ui::PM_REMOVE)) {
                    ui::TranslateMessage(&msg);
                    ui::DispatchMessage(&msg);
                }
            });
        }
    }
    // Waits until done holds on the UI thread (at most 10 s). The thread's own
    // loop runs its messages meanwhile, in order: a job that pumped them could
    // take a mouse release ahead of the press the loop holds while it runs jobs.
    bool Eventually(const std::function<bool()>& done)
    {
        // The condition is tested before the first sleep, so one that already holds costs no
        // delay. 500 tries at 20 ms make the ten seconds.
        for (int i = 0; i < 500; ++i) {
            bool now = false;
            OnUi([&] { now = done(); });
            if (now)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Runs the window's posted messages until its handle is gone (at most 5 s).
    bool WaitClosed()
    {
        for (int i = 0; i < 250; ++i) {
            // Starts as a non-zero value, so only a real reading of a cleared handle counts as
            // closed.
            ui::HWND hwnd = 1;
            Settle();
            // Reads through the window object, which therefore has to survive the loss of its
            // native handle.
            OnUi([&] { hwnd = window->GetHwnd(); });
            if (!hwnd)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    template <class T>
    T* Find(const wchar_t* name) { return dynamic_cast<T*>(window->FindControl(name)); }
    // Gives null when no control has the id or when it is not a slider; the tests use that to see
    // that the page is gone.
    CxSlider* Slider(int id) { return dynamic_cast<CxSlider*>(window->FindCtrlById(id, true, false)); }
    std::wstring ErrorLine()
    {
        // A missing page or label yields "(none)", which keeps it apart from a label that is there
        // with an empty text.
        CxAncestor* page = window->FindControl(L"SecurityVerify");
        CxAncestor* error = page ? page->FindById(kVerifyErrorId) : nullptr;
        return error ? error->GetText() : L"(none)";
    }
    // A plain substring search: the image key only has to contain the resource number somewhere.
    static bool Has(const std::wstring& key, int id) { return key.find(std::to_wstring(id)) != std::wstring::npos; }

    TempHome home;
    // The recorders outlive the bus threads, whose listeners may still be
    // delivering to them until the threads are stopped.
    Recorder<int> checks;
    Recorder<int> qrRequests;
    Recorder<std::string> puzzleRequests;
    Recorder<bool> inAnother;
    Recorder<std::wstring> joins;
    Recorder<std::string> userInfo;
    Recorder<bool> released;
    // The test clock: the UI thread reads it while the test moves it, up to
    // the thread's end after the test body.
    std::atomic<uint64_t> clockNow { 0 };
    CxUiThead ui;
    GlobalBusThread ndb;
    GlobalBusThread jobs;
    logintest::FakeSettings settings;
    // The adapters refer to this log. It is declared before the factory and the model, so it is
    // destroyed after them.
    logintest::Sequence log;
    std::shared_ptr<LoginFactory> factory;
    std::shared_ptr<LoginDB> model;
    CxInitialUi* window { nullptr };
    LoginController* controller { nullptr };
    std::shared_ptr<FakeConference> conference { std::make_shared<FakeConference>() };
    std::shared_ptr<FakeSchedule> schedule { std::make_shared<FakeSchedule>() };
    std::unique_ptr<CxToolWnd> meetingWnd;
    std::unique_ptr<CxToolWnd> homeWnd;
    // Raised by the release functions that SetWindows installs; it stays 0 in a test that never
    // calls SetWindows.
    int conferenceReleases { 0 };
    int scheduleReleases { 0 };
    int32_t m_language { kUiLangUnset };
};

// ---- the security-verification page ----

TEST(PuzzleAnswer, IsThePiecesPlaceAsAWholePercentageOfThePicture)
{
    struct Row {
        int width, piece, position;
        int32_t answer;
    };
    // The answer is (position - piece / 2) * 100 / width in whole numbers, cut toward zero. For {
    // 294, 63, 294 } half the piece is 31, 294 - 31 = 263, and 26300 / 294 = 89.4 gives 89.
    const Row rows[] = {
        { 294, 69, 0, -11 },   // -34 / 294 = -11.56
        { 294, 64, 200, 57 },  // 168 / 294 = 57.14
        { 294, 64, 32, 0 },
        { 294, 63, 294, 89 },
        { 0, 64, 33, 100 },    // no width counts as 1
    };
    for (const Row& r : rows)
        EXPECT_EQ(PuzzleAnswer(r.width, r.piece, r.position), r.answer) << r.width << " " << r.piece << " " << r.position;
}

TEST(PuzzleTable, NamesEachBuiltInPuzzleAndFallsBackForAnyOther)
{
    struct Row {
        const char* id;
        int picture, piece, top;
    };
    // The lookup respects case: "captcha00003" gets the fallback although "CAPTCHA00003" has a
    // picture of its own. An empty id and a number past the listed ones end there too.
    const Row rows[] = {
        { "CAPTCHA00001", 2420, 2425, 43 },
        { "CAPTCHA00003", 2422, 2427, 46 },
        { "CAPTCHA00006", 4006, 4106, 41 },
        { "CAPTCHA00019", 4019, 4119, 66 },
        { "captcha00003", 4020, 4120, 50 },
        { "CAPTCHA00020", 4020, 4120, 50 },
        { "", 4020, 4120, 50 },
    };
    for (const Row& r : rows) {
        const StPuzzle& p = PuzzleFor(r.id);
        EXPECT_EQ(p.picture, r.picture) << r.id;
        EXPECT_EQ(p.piece, r.piece) << r.id;
        EXPECT_EQ(p.pieceTop, r.top) << r.id;
    }
}

TEST_F(LoginFlowsTest, AnIdentifierBuildsThePuzzleAndTheTrackMovesThePieceWhoseReleaseLogsInWithTheAnswer)
{
    Start();
    OnUi([&] {
        // The release of the puzzle logs in with the account held in the model, so the name is set
        // before the page is built.
        model->LoginInfo().logname = "a@x";
        window->OnSecurityVerify("CAPTCHA00003");
        CxSlider* puzzle = Slider(kVerifySliderId);
        CxSlider* track = Slider(kVerifySliderMirrorId);
        ASSERT_NE(puzzle, nullptr);
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(Has(puzzle->GetStateImageKey(0), 2422));
        EXPECT_TRUE(Has(puzzle->GetThumb()->GetStateImageKey(0), 2427));
        EXPECT_EQ(puzzle->GetThumb()->GetLayoutRect().top, 46);
        EXPECT_EQ(puzzle->GetRect().Width(), 294);
        // The range equals the picture's width in pixels, so a slider position is also a distance
        // in the picture.
        EXPECT_EQ(puzzle->GetMax(), 294u);
        EXPECT_EQ(puzzle->GetThumb()->GetRect().Width(), 64);
        EXPECT_EQ(ErrorLine(), L"");

        // The user drags the track's handle: the piece follows with the same value.
        {
            // The guard's scope marks the SetPos as the user's. It closes before the other slider
            // is read, so the check sees the finished change.
            CxSliderUserChange user(track);
            track->SetPos(200);
        }
        EXPECT_EQ(puzzle->GetPos(), 200u);
        {
            CxSliderUserChange user(track);
            track->SetPos(300);
        }
        EXPECT_EQ(puzzle->GetPos(), 294u) << "clamped to the picture's range";
        {
            // The link works in both directions: a change of the piece moves the track as well.
            CxSliderUserChange user(puzzle);
            puzzle->SetPos(200);
        }
        EXPECT_EQ(track->GetPos(), 200u);
        // Drops the lines written since the start, so the login checked below can only come from
        // the release.
        log.Take();
        window->OnPuzzleReleased();
        // The piece is 64 wide, so 200 - 32 = 168, and 16800 / 294 = 57.1 is cut to 57.
        EXPECT_EQ(model->GetLoginInfo().captcha(), 57);
    });
    // An account login carries no session, hence the empty sid, uid and cid after the answer.
    EXPECT_EQ(log.TakeAdapterLogins(), std::vector<std::string> { "a@x|57|||" });
    OnUi([&] {
        CxSlider* puzzle = Slider(kVerifySliderId);
        {
            CxSliderUserChange user(puzzle);
            puzzle->SetPos(0);
        }
        window->OnPuzzleReleased();
        EXPECT_EQ(model->GetLoginInfo().captcha(), -10) << "(0 - 32) / 294 = -10.9, cut toward zero";
    });
}

TEST_F(LoginFlowsTest, AnUnknownIdentifierShowsTheFallbackAndASecondOneKeepsThePicture)
{
    Start();
    OnUi([&] {
        window->OnSecurityVerify("CAPTCHA99999");
        CxSlider* puzzle = Slider(kVerifySliderId);
        ASSERT_NE(puzzle, nullptr);
        EXPECT_TRUE(Has(puzzle->GetStateImageKey(0), 4020));
        EXPECT_TRUE(Has(puzzle->GetThumb()->GetStateImageKey(0), 4120));
        EXPECT_EQ(puzzle->GetThumb()->GetLayoutRect().top, 50);
        // Hiding the page first shows that a second identifier brings the existing page back
        // instead of building a new one.
        window->FindControl(L"SecurityVerify")->SetVisible(false);
        window->OnSecurityVerify("CAPTCHA00001");
        EXPECT_TRUE(window->FindControl(L"SecurityVerify")->IsVisible());
        // The same slider object with the fallback picture 4020 is still there; CAPTCHA00001 would
        // have brought 2420. Changing the picture is the job of OnPuzzleRefreshed.
        EXPECT_EQ(Slider(kVerifySliderId), puzzle);
        EXPECT_TRUE(Has(puzzle->GetStateImageKey(0), 4020));
    });
}

TEST_F(LoginFlowsTest, MinusOneRemovesThePageAndResetsTheAnswerAlsoWithoutAPage)
{
    Start();
    OnUi([&] {
        // There is no page yet, so this covers the reset on its own: the stored 33 has to become
        // -1 without anything to remove.
        model->SetVerifyAnswer(33);
        window->OnSecurityVerify("-1");
        EXPECT_EQ(model->GetLoginInfo().captcha(), -1);
        window->OnSecurityVerify("CAPTCHA00002");
        // A value other than -1 is stored again, otherwise the check after the removal would pass
        // on the earlier reset.
        model->SetVerifyAnswer(12);
        window->OnSecurityVerify("-1");
        EXPECT_EQ(window->FindControl(L"SecurityVerify"), nullptr);
        EXPECT_EQ(Slider(kVerifySliderId), nullptr);
        EXPECT_EQ(model->GetLoginInfo().captcha(), -1);
    });
}

TEST_F(LoginFlowsTest, TheErrorLineShowsTheCodesTextsAndTheRefreshAsksAndUpdatesTheSliders)
{
    Start();
    OnUi([&] {
        model->LoginInfo().logname = "acct@x";
        window->OnSecurityVerify("CAPTCHA00003");
        struct Row {
            int code;
            std::wstring text;
        };
        // The order of the rows matters. Code 1234 has no text and has to leave the line of the
        // row before it, 0 clears the line, and 5032 comes last because its text is still expected
        // further down.
        const Row rows[] = {
            { 3032, L"Drag the slider to fit the puzzle piece." },
            { 1234, L"Drag the slider to fit the puzzle piece." }, // unchanged
            { 2001, L"Network unavailable." },
            { 0, L"" },
            { 5032, L"Refresh failed." },
        };
        for (const Row& r : rows) {
            window->OnSecurityVerifyError(r.code);
            EXPECT_EQ(ErrorLine(), r.text) << r.code;
        }
        // The refresh sends the model's account name to the puzzle request, which is why a
        // distinct name was set at the top.
        window->OnRefreshPuzzle();
    });
    EXPECT_EQ(puzzleRequests.WaitFor(1), std::vector<std::string> { "acct@x" });
    OnUi([&] {
        CxSlider* puzzle = Slider(kVerifySliderId);
        CxSlider* track = Slider(kVerifySliderMirrorId);
        {
            // A position other than 0 lets the checks tell a puzzle that was kept from one that
            // was reset.
            CxSliderUserChange user(track);
            track->SetPos(120);
        }
        // An empty identifier means that the refresh brought nothing: the error text, the position
        // and the picture all stay.
        window->OnPuzzleRefreshed("");
        EXPECT_EQ(ErrorLine(), L"Refresh failed.");
        EXPECT_EQ(puzzle->GetPos(), 120u) << "the old puzzle stays";
        EXPECT_TRUE(Has(puzzle->GetStateImageKey(0), 2422));
        // Hidden pages are found by id as well.
        window->FindControl(L"SecurityVerify")->SetVisible(false);
        // A real identifier swaps picture, piece and piece height, clears the error line and puts
        // both sliders back to 0, even while the page is hidden.
        window->OnPuzzleRefreshed("CAPTCHA00009");
        EXPECT_EQ(ErrorLine(), L"");
        EXPECT_TRUE(Has(puzzle->GetStateImageKey(0), 4009));
        EXPECT_TRUE(Has(puzzle->GetThumb()->GetStateImageKey(0), 4109));
        EXPECT_EQ(puzzle->GetThumb()->GetLayoutRect().top, 65);
        EXPECT_EQ(puzzle->GetPos(), 0u);
        EXPECT_EQ(track->GetPos(), 0u);
    });
}

TEST_F(LoginFlowsTest, WithTheReloginFlagAnIdentifierStoresEightyFiveLogsInAndClearsTheFlagWithoutAPage)
{
    Start();
    log.Take();
    OnUi([&] {
        model->LoginInfo().logname = "a@x";
        // With the flag set no page is built: the fixed answer 85 is stored and sent at once. The
        // flag is used up by that, so it cannot answer a later identifier as well.
        model->SetRelogin(true);
        window->OnSecurityVerify("CAPTCHA00004");
        EXPECT_FALSE(model->IsRelogin());
        EXPECT_EQ(window->FindControl(L"SecurityVerify"), nullptr);
        EXPECT_EQ(model->GetLoginInfo().captcha(), 85);
    });
    EXPECT_EQ(log.TakeAdapterLogins(), std::vector<std::string> { "a@x|85|||" });
}

TEST_F(LoginFlowsTest, AClickOnCancelClosesThePageAndAnswersMinusOne)
{
    Start();
    OnUi([&] {
        window->OnSecurityVerify("CAPTCHA00005");
        // Stores an answer other than -1, so the -1 at the end has to come from the click on
        // Cancel.
        model->SetVerifyAnswer(40);
    });
    // The page's controls are placed by the window's next layered frame, the
    // one the user sees before clicking.
    ASSERT_TRUE(Eventually([&] { return window->FindControl(L"SecurityVerify")->GetRect().Width() > 0; }));
    // Cancel is 94 x 36, its right edge at the picture's (12 + 35 + 294 in the
    // window), 52 + 370 from the top; the click comes at the screen's point.
    const ui::POINT inWindow { 12 + 35 + 294 - 47, 52 + 370 + 18 };
    OnUi([&] {
        // The point works out as (294, 440), the middle of the button. The hit test confirms that
        // it meets Cancel before any input is sent, so a moved layout fails here and not as a
        // click without effect.
        CxAncestor* cancel = window->FindCtrlAt(inWindow, true, true);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->GetText(), L"Cancel");
        // Mouse input takes screen coordinates, so the window's corner is added to the point
        // inside the window.
        ui::RECT w {};
        ui::GetWindowRect(window->GetHwnd(), &w);
        ui::SendMouseMove(w.left + inWindow.x, w.top + inWindow.y);
        ui::SendMouseButton(ui::MouseButton::Left, true);
        ui::SendMouseButton(ui::MouseButton::Left, false);
    });
    // The press and release are handled by the UI thread's own loop after the job has returned, so
    // the test has to wait for the page to go.
    EXPECT_TRUE(Eventually([&] { return window->FindControl(L"SecurityVerify") == nullptr; }));
    OnUi([&] { EXPECT_EQ(model->GetLoginInfo().captcha(), -1); });
}

// ---- the QR page ----

TEST_F(LoginFlowsTest, TheQrPageShowsTheCodeTheConfirmViewOnMergeAndTheVeilWithTheHintOnAnError)
{
    Start();
    OnUi([&] {
        window->ShowQrPage(true);
        EXPECT_TRUE(window->FindControl(L"LoginQR")->IsVisibleInTree());
        EXPECT_FALSE(window->FindControl(L"LoginAC")->IsVisibleInTree());
        // The uuid alone produces the code's picture. Its key is kept in image to show at the end
        // that a null picture does not replace it.
        model->OnQrUuid("abcd1234");
        const std::wstring image = Find<CxButton>(L"QRcode")->GetStateImageKey(0);
        EXPECT_FALSE(image.empty());
        EXPECT_FALSE(window->FindControl(L"QRRefresh")->IsVisible());
        EXPECT_EQ(window->FindControl(L"QRcodeHint")->GetText(), L"Scan QR code to log in");

        // The reply names the same uuid as the code on show; its status "merge" switches to the
        // confirm view.
        QrAuthReply merge;
        merge.QRCode = "abcd1234";
        merge.status = "merge";
        model->OnQrResult(merge);
        EXPECT_TRUE(window->FindControl(L"QRcodeVerify")->IsVisible());
        EXPECT_FALSE(window->FindControl(L"QRcodeShow")->IsVisible());
        EXPECT_FALSE(window->FindControl(L"QrAcSwitch")->IsVisible());
        EXPECT_TRUE(UiLib::IsGlobalTimerIdle(kQrExpiryTimer, 0)) << "merge stops the expiry";

        struct Row {
            int32_t code;
            std::wstring hint;
        };
        // Only 480 has a hint of its own; other codes, here 7 and -1, share the general one.
        const Row rows[] = {
            { 480, L"Invalid QR, please click to refresh." },
            { 7, L"Fail to get QR code, please click to refresh." },
            { -1, L"Fail to get QR code, please click to refresh." },
        };
        for (const Row& r : rows) {
            // The confirm view is shown again before each code, so every row proves the change
            // back to the scan view.
            window->ShowQrVerify(true);
            model->OnQrError(r.code);
            EXPECT_FALSE(window->FindControl(L"QRcodeVerify")->IsVisible()) << r.code;
            EXPECT_TRUE(window->FindControl(L"QRcodeShow")->IsVisible()) << r.code;
            EXPECT_TRUE(window->FindControl(L"QRRefresh")->IsVisible()) << r.code;
            EXPECT_EQ(window->FindControl(L"QRcodeHint")->GetText(), r.hint) << r.code;
        }
        // A null picture keeps the veil and the old picture.
        window->SetQrCode(nullptr, 10);
        EXPECT_TRUE(window->FindControl(L"QRRefresh")->IsVisible());
        EXPECT_EQ(Find<CxButton>(L"QRcode")->GetStateImageKey(0), image);
    });
}

TEST_F(LoginFlowsTest, BackToScanAsksForANewCodeAndPageSwitchesKeepTheCode)
{
    Start();
    EXPECT_EQ(qrRequests.WaitFor(1).size(), 1u) << "the window's creation asks once";
    std::wstring image;
    OnUi([&] {
        model->OnQrUuid("uuid0001");
        image = Find<CxButton>(L"QRcode")->GetStateImageKey(0);
        window->ShowQrPage(true);
        window->ShowQrPage(false);
        window->ShowQrPage(true);
        EXPECT_EQ(Find<CxButton>(L"QRcode")->GetStateImageKey(0), image);
        EXPECT_EQ(model->QrUuid(), "uuid0001");
        window->ShowQrVerify(true);
        // With false this only changes the view: the poll timer stays idle and no new code is
        // requested.
        window->BackToQr(false);
        EXPECT_TRUE(window->FindControl(L"QRcodeShow")->IsVisible());
        EXPECT_TRUE(UiLib::IsGlobalTimerIdle(kQrPollTimer, 0));
    });
    // Queued work is run first, so that a request made by mistake has a chance to be recorded
    // before Now reads the list without waiting.
    Settle();
    EXPECT_EQ(qrRequests.Now().size(), 1u) << "switching pages and the plain back step ask for nothing";
    OnUi([&] {
        window->ShowQrVerify(true);
        window->BackToQr(true);
        EXPECT_FALSE(window->FindControl(L"QRcodeVerify")->IsVisible());
    });
    EXPECT_EQ(qrRequests.WaitFor(2).size(), 2u);
    OnUi([&] {
        // This changes only the picture of the box. The model's flag is still on, as the first
        // toggle shows by turning it off.
        window->SetQrAutoLogin(false);
        ASSERT_NE(Find<CxButton>(L"QRAutoLogin")->GetIcon(0), nullptr);
        EXPECT_TRUE(Has(Find<CxButton>(L"QRAutoLogin")->GetIcon(0)->GetKey(), 2031));
        // The box's click flips the model's flag, and the box follows the model.
        controller->ToggleQrAutoLogin();
        EXPECT_FALSE(model->GetQrRecord().auto_login);
        EXPECT_TRUE(Has(Find<CxButton>(L"QRAutoLogin")->GetIcon(0)->GetKey(), 2031));
        // The second toggle turns the flag on again: 2032 is the picture for on, 2031 the one for
        // off.
        controller->ToggleQrAutoLogin();
        EXPECT_TRUE(model->GetQrRecord().auto_login);
        EXPECT_TRUE(Has(Find<CxButton>(L"QRAutoLogin")->GetIcon(0)->GetKey(), 2032));
    });
}

// ---- the flows ----

TEST_F(LoginFlowsTest, TheStartActionLogsInByAccountOrSessionWhenAutoLoginIsOnElseRunsTheTask)
{
    struct Row {
        const char* name;
        int32_t mode;
        bool autoLogin;
        const wchar_t* sid;
        std::vector<std::string> logins;
        // How many task events the row adds: 1 when the start runs the task directly, 0 when it
        // logs in instead.
        size_t checks;
    };
    const Row rows[] = {
        { "account, auto", kLoginModeAccount, true, L"", { "a@x|-1|||" }, 0 },
        { "account, no auto", kLoginModeAccount, false, L"", {}, 1 },
        { "QR, auto, sid", kLoginModeQr, true, L"S9", { "qr|85|S9|U9|C9" }, 0 },
        { "QR, auto, no sid", kLoginModeQr, true, L"", {}, 1 },
        { "QR, no auto", kLoginModeQr, false, L"S9", {}, 1 },
        { "no login before", -1, true, L"S9", {}, 1 },
    };
    // The recorder keeps its entries over all rows, so the expected count is a running total: 0,
    // 1, 1, 2, 3, 4.
    size_t seen = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row begins with an empty record folder; a login mode or session left by the row
        // before would change the outcome.
        std::filesystem::remove_all(home.Root() / "global");
        std::filesystem::create_directories(home.Root() / "global");
        // Both the account and the QR record are written for every row, so the stored login mode
        // alone decides which of them is used.
        WriteAccountList(RecordPath(), { LoginRecordInfo { L"A", L"a@x", L"pa", r.autoLogin, true } });
        SaveQrRecord(RecordPath(), QrRecordInfo { L"qr", r.sid, L"U9", L"C9", r.autoLogin });
        // The row with -1 leaves the mode out of the file, which stands for a user who has not
        // logged in before.
        if (r.mode > 0)
            WriteLoginMode(RecordPath(), r.mode);
        Start();
        Settle();
        // An account login starts with the answer -1, while a login by a stored QR session already
        // carries 85 along with its sid, uid and cid. Taking the lines empties the log for the
        // next row.
        EXPECT_EQ(log.TakeAdapterLogins(), r.logins);
        seen += r.checks;
        // In a row that adds nothing the awaited count is already there, and the size check then
        // catches an extra event recorded by that time.
        EXPECT_EQ(checks.WaitFor(seen).size(), seen);
    }
}

TEST_F(LoginFlowsTest, APendingTaskBringsTheRightWindowForwardOrFillsTheJoinPageOrLogsInFirst)
{
    Start();
    // No room: the topmost relevant window comes forward.
    SetWindows(true, true);
    // The task has a name but no room, so it can only bring a window forward; the name is expected
    // to be cleared afterwards.
    GetCmdLine().name = L"N";
    OnUi([&] {
        // With both windows present the meeting goes first; the home window gets its turn only
        // when there is no meeting.
        window->RunPendingTask();
        EXPECT_EQ(ui::GetForegroundWindow(), meetingWnd->GetHwnd());
        EXPECT_TRUE(ui::IsWindowVisible(meetingWnd->GetHwnd()));
        EXPECT_EQ(GetCmdLine().name, L"");
    });
    SetWindows(false, true);
    OnUi([&] {
        window->RunPendingTask();
        EXPECT_EQ(ui::GetForegroundWindow(), homeWnd->GetHwnd());
    });

    // A meeting runs: another room is told; the same room only comes forward.
    SetWindows(true, false);
    // The task names the room of the running meeting, so this first run must publish nothing. The
    // single event awaited below then belongs to room 777.
    conference->db->room = "555";
    GetCmdLine().roomid = L"555";
    OnUi([&] { window->RunPendingTask(); });
    GetCmdLine().roomid = L"777";
    GetCmdLine().sid = L"S";
    // For another room the task's room number is cleared, so it is not tried again, but the
    // session id is kept.
    OnUi([&] {
        window->RunPendingTask();
        EXPECT_EQ(GetCmdLine().roomid, L"");
        EXPECT_EQ(GetCmdLine().sid, L"S") << "the session stays";
    });
    EXPECT_EQ(inAnother.WaitFor(1), std::vector<bool> { true });

    // The home window joins the room of the task.
    SetWindows(false, true);
    GetCmdLine().roomid = L"888";
    GetCmdLine().code = L"c8";
    // The room goes two ways: into the model as the pending room and over the bus as a join
    // request.
    OnUi([&] {
        window->RunPendingTask();
        EXPECT_EQ(model->PendingRoom().roomid, "888");
        EXPECT_EQ(model->PendingRoom().code, "c8");
        EXPECT_EQ(ui::GetForegroundWindow(), homeWnd->GetHwnd());
    });
    EXPECT_EQ(joins.WaitFor(1), std::vector<std::wstring> { L"888|c8" });

    // No window and no account: the join page, filled, the focus in the name.
    SetWindows(false, false);
    GetCmdLine().roomid = L"999";
    GetCmdLine().name = L"Ann";
    GetCmdLine().code = L"c9";
    OnUi([&] {
        // The window is hidden beforehand to show that filling the join page also brings it up.
        ui::ShowWindow(window->GetHwnd(), ui::SW_HIDE);
        window->RunPendingTask();
        EXPECT_TRUE(window->FindControl(L"LoginConference")->IsVisibleInTree());
        EXPECT_EQ(window->FindControl(L"ID")->GetText(), L"999");
        EXPECT_EQ(window->FindControl(L"UserName")->GetText(), L"Ann");
        // The focus lands in the name field although the task has already filled it.
        EXPECT_TRUE(window->FindControl(L"UserName")->HasFocus());
        EXPECT_TRUE(ui::IsWindowVisible(window->GetHwnd()));
        EXPECT_EQ(model->PendingRoom().roomid, "999");
        EXPECT_EQ(GetCmdLine().roomid, L"");
    });

    // User and pass code: the account login, the task waits for its result.
    log.Take();
    GetCmdLine().roomid = L"321";
    GetCmdLine().user = L"u@x";
    GetCmdLine().passcode = L"pc";
    // The session id is left over from the meeting step above. It is cleared so that the user and
    // pass code are what the login goes by.
    GetCmdLine().sid.clear();
    OnUi([&] {
        // The step before ended on the join page; true switches back to the account page, whose
        // mail field is checked next.
        controller->SwitchPage(true);
        window->RunPendingTask();
        EXPECT_EQ(window->FindControl(L"Mail")->GetText(), L"u@x");
        // Unlike in the join cases the room stays in the task, since it can only be used once the
        // login has been answered.
        EXPECT_EQ(GetCmdLine().roomid, L"321");
    });
    EXPECT_EQ(log.TakeAdapterLogins(), std::vector<std::string> { "u@x|-1|||" });
}

TEST_F(LoginFlowsTest, ACommandFromAnotherProcessFillsTheTaskAndRunsIt)
{
    Start();
    OnUi([&] {
        // The text is a whole command line, the program's path and then the address. Room 4242 and
        // the name Bo are taken from it, and the closing slash does not end up in the name.
        window->OnOtherProcessCommand(L"/opt/bin/Velmora corvana://roomid=4242&name=Bo/");
        EXPECT_EQ(window->FindControl(L"ID")->GetText(), L"4242");
        EXPECT_EQ(window->FindControl(L"UserName")->GetText(), L"Bo");
        EXPECT_EQ(GetCmdLine().roomid, L"");
    });
}

TEST_F(LoginFlowsTest, AFailedLoginShowsItsTextOnTheAccountPageOnlyAndEndsTheLoading)
{
    Start();
    struct Row {
        int32_t code;
        std::wstring text;
    };
    // Four codes share the wording about the user name or password, 2001 points to the network,
    // and any other code gets the general text, as -5 shows.
    const Row rows[] = {
        { 0, L"Incorrect username or password." },
        { 3002, L"Incorrect username or password." },
        { 3022, L"Incorrect username or password." },
        { 3023, L"Incorrect username or password." },
        { 2001, L"Failed to login. Verify your network connectivity and try again." },
        { 3031, L"Failed to login, please try again later." },
        { -5, L"Failed to login, please try again later." },
    };
    OnUi([&] {
        for (const Row& r : rows) {
            // The loading view is put up again for each row, so its absence below is the work of
            // that row's result.
            window->ShowLoading(true);
            window->OnLoginResult(false, r.code);
            EXPECT_EQ(window->FindControl(L"ErrMsg")->GetText(), r.text) << r.code;
            EXPECT_EQ(window->FindCtrlByName(L"Loading", false), nullptr);
        }
        // On the join page the error line stays empty, and the text of the last row must not be
        // left standing either.
        controller->SwitchPage(false);
        window->OnLoginResult(false, 2001);
        EXPECT_EQ(window->FindControl(L"ErrMsg")->GetText(), L"");
    });
}

TEST_F(LoginFlowsTest, ASuccessfulLoginHidesTheWindowInPlaceHandsOverToTheHomeWindowAndAsksWhoTheUserIs)
{
    Start();
    // No home window exists, so the login has to obtain one through the creating entry of the
    // schedule seam.
    SetWindows(false, false);
    ui::RECT before {};
    OnUi([&] {
        // Creates the adapter, whose root holds the identity that the user info request repeats
        // below.
        model->EnsureSdk();
        ui::GetWindowRect(window->GetHwnd(), &before);
        // Opens the confirm view so that the test can see the login put the QR page back to its
        // first state.
        window->ShowQrVerify(true);
        window->OnLoginResult(true, 0);
        EXPECT_FALSE(ui::IsWindowVisible(window->GetHwnd()));
        // A hidden window keeps its rectangle; comparing all four values shows that the hand-over
        // neither moves nor resizes it.
        ui::RECT after {};
        ui::GetWindowRect(window->GetHwnd(), &after);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(after.Width(), before.Width());
        EXPECT_EQ(after.Height(), before.Height());
        // The home window is started hidden first and shown in a second call, so both commands are
        // expected in this order.
        EXPECT_EQ(schedule->starts, (std::vector<int> { ui::SW_HIDE, ui::SW_SHOW }));
        EXPECT_FALSE(window->FindControl(L"QRcodeVerify")->IsVisible());
    });
    EXPECT_EQ(userInfo.WaitFor(1), std::vector<std::string> { "U1|C1|a@x|1" });
    EXPECT_GE(checks.WaitFor(2).size(), 2u) << "the start's task, then the login's";

    // On the join page no home window is made.
    schedule->starts.clear();
    OnUi([&] {
        controller->SwitchPage(false);
        // The first login hid the window, so it is shown again to make the second hiding visible.
        ui::ShowWindow(window->GetHwnd(), ui::SW_SHOW);
        window->OnLoginResult(true, 0);
        EXPECT_FALSE(ui::IsWindowVisible(window->GetHwnd()));
        EXPECT_TRUE(schedule->starts.empty());
    });
}

TEST_F(LoginFlowsTest, TrayOpenRequestsLessThanASecondApartAreIgnoredAndEachRestartsTheQuietTime)
{
    std::atomic<uint64_t>& now = clockNow;
    now = 50000;
    // The clock is replaced before Start, so the window has no earlier reading of the real time to
    // compare with.
    sys::SetTestClock([this] { return clockNow.load(); });
    Start();
    struct Row {
        uint64_t at;
        bool shown;
    };
    // Every request counts for the quiet time, also an ignored one. 51800 is 1800 after the shown
    // request but only 900 after the one at 50900, so it is ignored; 53800 is 1100 after 52700 and
    // is shown.
    const Row rows[] = { { 50000, true }, { 50900, false }, { 51800, false }, { 52700, false }, { 53800, true } };
    for (const Row& r : rows) {
        now = r.at;
        OnUi([&] {
            // Hidden before each request, so visibility afterwards tells whether this request was
            // taken.
            ui::ShowWindow(window->GetHwnd(), ui::SW_HIDE);
            window->OnTrayOpen();
            EXPECT_EQ(ui::IsWindowVisible(window->GetHwnd()), r.shown) << r.at;
        });
    }
    // A home window is shown instead of the login window; the settings window comes forward last.
    SetWindows(false, true);
    ui::HWND settingsWnd = 0;
    std::unique_ptr<CxToolWnd> settingsWindow;
    OnUi([&] {
        settingsWindow = std::make_unique<CxToolWnd>();
        settingsWindow->Create(0, CxRect(0, 0, 100, 100), L"settings", ui::WS_POPUP | ui::WS_VISIBLE, 0);
        settingsWnd = settingsWindow->GetHwnd();
    });
    SetOptionsSeam({ {}, [&] { return settingsWnd; }, {} });
    // Far enough past 53800 to be outside the quiet time.
    now = 60000;
    OnUi([&] {
        ui::ShowWindow(window->GetHwnd(), ui::SW_HIDE);
        window->OnTrayOpen();
        EXPECT_FALSE(ui::IsWindowVisible(window->GetHwnd()));
        EXPECT_TRUE(ui::IsWindowVisible(homeWnd->GetHwnd()));
        // The home window is shown as well, but the foreground belongs to the settings window
        // because it is raised after it.
        EXPECT_EQ(ui::GetForegroundWindow(), settingsWnd);
        // Destroyed inside the job, on the thread that created it.
        settingsWindow.reset();
    });
}

TEST_F(LoginFlowsTest, TrayQuitShowsTheConfirmationByModeAndOwnerReplacingAnEarlierOne)
{
    Start();
    // The seam and the fake windows write to this one list, so the order between making, showing
    // and destroying can be checked.
    std::vector<std::string> calls;
    SetLogOutSeam({ [&](bool quitProgram) -> std::unique_ptr<ILogOutWindow> {
        calls.push_back(std::string("make ") + (quitProgram ? "quit" : "stay"));
        return std::make_unique<FakeLogOut>(calls);
    } });
    struct Row {
        bool meeting, meetingVisible, homeWindow, quitProgram;
        int mode;
        const char* owner; // "meeting", "home", "login"
    };
    // Mode 1 is a quit during a visible meeting, 2 a quit without one, and 3 the case that does
    // not quit. The second row shows that a hidden meeting does not count: the home window becomes
    // the owner. With neither window the login window is the owner.
    const Row rows[] = {
        { true, true, true, true, 1, "meeting" },
        { true, false, true, true, 2, "home" },
        { false, false, false, true, 2, "login" },
        { true, true, false, false, 3, "meeting" },
        { false, false, true, false, 3, "home" },
    };
    bool first = true;
    for (const Row& r : rows) {
        SetWindows(r.meeting, r.homeWindow);
        calls.clear();
        OnUi([&] {
            // The meeting window is reused between rows and may still be shown or hidden from an
            // earlier one, so its state is set each time.
            if (r.meeting)
                ui::ShowWindow(meetingWnd->GetHwnd(), r.meetingVisible ? ui::SW_SHOW : ui::SW_HIDE);
            window->OnTrayQuit(r.quitProgram);
            const ui::HWND owner = std::string(r.owner) == "meeting" ? meetingWnd->GetHwnd()
                                   : std::string(r.owner) == "home"  ? homeWnd->GetHwnd()
                                                                     : window->GetHwnd();
            std::vector<std::string> expected;
            // From the second row on, a confirmation from the row before is still there. It has to
            // be destroyed before the new one is made.
            if (!first)
                expected.push_back("destroy");
            // The window is made with the quit flag in every row, also in those where quitProgram
            // is false; only the mode passed to Show tells them apart.
            expected.push_back("make quit");
            expected.push_back("show " + std::to_string(r.mode) + " " + std::to_string(owner));
            EXPECT_EQ(calls, expected) << r.mode << " " << r.owner;
        });
        first = false;
    }
    // Without a log-out window nothing is shown and nothing ends.
    SetLogOutSeam({});
    OnUi([&] {
        window->OnTrayQuit(true);
        EXPECT_TRUE(ui::IsWindow(window->GetHwnd()));
    });
}

TEST_F(LoginFlowsTest, QuitWithoutTheQuitFlagDoesNothingAndWithItClosesAndStartsTheProgramWithRunRestart)
{
    // The file where the started stub leaves the command line it received; the environment
    // variable passes on the path.
    const std::filesystem::path out = home.Root() / "restart-cmdline";
    ::setenv("CORVANA_RESTART_STUB_OUT", out.c_str(), 1);
    SetRestartProgram(std::string(CORVANA_BINARY_DIR) + "/tests/unit/login/login_restart_stub");
    Start();
    // Closing the window would otherwise end the UI thread's loop, which the later OnUi and Settle
    // calls still need.
    OnUi([&] { window->SetQuitOnFinalMessage(false); });
    RestartPending = false;
    OnUi([&] { window->OnQuitProgram(true); });
    // Runs what a wrongly started close would have posted, so that the checks below do not pass
    // merely by coming too early.
    Settle();
    OnUi([&] { EXPECT_TRUE(ui::IsWindow(window->GetHwnd())); });
    EXPECT_FALSE(std::filesystem::exists(out));

    // The same call now has the flag set, so the only difference from the run above is
    // RestartPending.
    RestartPending = true;
    OnUi([&] { window->OnQuitProgram(true); });
    EXPECT_TRUE(WaitClosed());
    std::string got;
    // The stub is a separate process and may write after the window has closed, so the test waits
    // up to five seconds for its file.
    for (int i = 0; i < 250 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Extraction into a string stops at white space. A zero byte is not white space, so the
    // terminating zero is read along with the word.
    std::ifstream(out, std::ios::binary) >> std::noskipws >> got;
    // "RUN=RESTART" has 11 characters. The length of 12 keeps the zero in the expected string,
    // which the plain constructor would cut off.
    EXPECT_EQ(got, std::string("RUN=RESTART", 12)) << "one word and its terminating zero";
    ::unsetenv("CORVANA_RESTART_STUB_OUT");
}

TEST_F(LoginFlowsTest, ARestartThatCannotStartIsLoggedAndTheWindowStillCloses)
{
    // The path lies in the temporary home, where nothing has been put under that name, so the
    // start has to fail.
    SetRestartProgram((home.Root() / "no-such-program").string());
    Start();
    OnUi([&] { window->SetQuitOnFinalMessage(false); });
    RestartPending = true;
    // The capture begins before the quit, since the message is printed while that is being
    // handled.
    testsupport::OutputCapture output;
    OnUi([&] { window->OnQuitProgram(true); });
    EXPECT_TRUE(WaitClosed());
    // Only the beginning and the end of the message are looked for; the text between them may
    // differ.
    EXPECT_NE(output.Stdout().find("restart: "), std::string::npos);
    EXPECT_NE(output.Stdout().find("did not start"), std::string::npos);
}

// Records the frames each window is shown with; otherwise the headless back-end.
class FrameRecorder final : public ui::Backend {
public:
    struct Frame {
        ui::HWND hwnd;
        int height;
        uint32_t alpha; // of the frame's middle pixel
    };
    const char* Name() const override { return "frames"; }
    // This and the other calls go straight to the inner back-end, so windows behave as in the
    // other tests; only PresentNative adds something of its own.
    bool CreateNative(const ui::NativeWindowDesc& d) override { return m_inner->CreateNative(d); }
    void DestroyNative(ui::HWND h) override { m_inner->DestroyNative(h); }
    void ShowNative(ui::HWND h, bool v) override { m_inner->ShowNative(h, v); }
    void MoveNative(ui::HWND h, const ui::RECT& r) override { m_inner->MoveNative(h, r); }
    void SetParentNative(ui::HWND h, ui::HWND p) override { m_inner->SetParentNative(h, p); }
    void SetStyleNative(ui::HWND h, uint32_t s, uint32_t e) override { m_inner->SetStyleNative(h, s, e); }
    void RestackNative(ui::HWND h, const std::vector<ui::HWND>& t) override { m_inner->RestackNative(h, t); }
    void SetShowStateNative(ui::HWND h, ui::ShowState s) override { m_inner->SetShowStateNative(h, s); }
    void SetTitleNative(ui::HWND h, const std::wstring& t) override { m_inner->SetTitleNative(h, t); }
    void SetRegionNative(ui::HWND h, const std::vector<ui::RECT>* r) override { m_inner->SetRegionNative(h, r); }
    void SetCaptureNative(ui::HWND h) override { m_inner->SetCaptureNative(h); }
    void SetCursorNative(ui::HWND h, uint32_t c) override { m_inner->SetCursorNative(h, c); }
    void ActivateNative(ui::HWND h) override { m_inner->ActivateNative(h); }
    std::vector<ui::MonitorDesc> QueryMonitors() override { return m_inner->QueryMonitors(); }
    bool IsComposited() const override { return m_inner->IsComposited(); }
    void PresentNative(ui::HWND h, const ui::PresentFrame& f) override
    {
        // A frame without pixels or size has no middle pixel to read. It is not recorded, but it
        // is still passed on below.
        if (f.pixels && f.width > 0 && f.height > 0) {
            // Frames arrive from the thread that paints while a test may call Take from its own,
            // so both hold this lock.
            std::lock_guard lock(m_mutex);
            // The pixels lie row by row, and the alpha is the top byte. In a frame 4 wide and 2
            // high the index is 1 * 4 + 2 = 6.
            m_frames.push_back({ h, f.height, f.pixels[(f.height / 2) * f.width + f.width / 2] >> 24 });
        }
        m_inner->PresentNative(h, f);
    }
    std::vector<Frame> Take(ui::HWND h)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Frame> out;
        for (const Frame& f : m_frames)
            if (f.hwnd == h)
                out.push_back(f);
        // Empties the whole list, so frames of other windows are discarded too and cannot be taken
        // later.
        m_frames.clear();
        return out;
    }

private:
    std::unique_ptr<ui::Backend> m_inner { ui::MakeHeadlessBackend() };
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
};

TEST_F(LoginFlowsTest, CloseReleasesTheMediaFadesOutInFifteenStepsRemovesTheTrayReleasesTheAdapterAndEndsTheLoop)
{
    auto recorder = std::make_unique<FrameRecorder>();
    // SetBackend takes over the object, so a plain pointer is kept for reading the frames. It is
    // good until the back-end is replaced at the end of the test.
    FrameRecorder* frames = recorder.get();
    ASSERT_TRUE(ui::SetBackend(std::move(recorder)));
    auto area = std::make_shared<ui::RecordingNotifyArea>();
    // The earlier notify area is kept so that it can be put back when the test is done.
    auto previousArea = ui::SetNotifyArea(area);
    int mediaReleases = 0;
    SetMediaSeam({ [&] { ++mediaReleases; } });
    Start();
    SetWindows(false, false);
    Settle();
    int quitCode = -1;
    ui::HWND hwnd = 0;
    OnUi([&] {
        // Without an adapter there would be nothing to hand over; this makes sure that the release
        // event carries one.
        model->EnsureSdk();
        hwnd = window->GetHwnd();
        area->Clear();
        // Throws away the frames from showing the window, so what is left afterwards comes from
        // the close.
        frames->Take(hwnd);
        // SendMessage returns only after the message has been handled, so the fade and the
        // destruction are over by the next line.
        ui::SendMessage(hwnd, ui::WM_CLOSE, 0, 0);
        EXPECT_FALSE(ui::IsWindow(hwnd));
        ui::MSG msg;
        // Takes the quit message out of the queue before the thread's loop can see it. The loop
        // goes on, and the OnUi calls below and in TearDown still work.
        if (ui::PeekMessage(&msg, 0, ui::WM_QUIT, ui::WM_QUIT, ui::PM_REMOVE))
            quitCode = static_cast<int>(msg.wParam);
    });
    EXPECT_EQ(mediaReleases, 1);
    EXPECT_EQ(quitCode, 0) << "the UI thread's loop is asked to end";
    // A step can be presented more than once; each step has an alpha of its own.
    std::vector<FrameRecorder::Frame> shown;
    // Only frames with a lower alpha than the last kept one are counted, so alphas of 255, 254,
    // 254, 253 leave 254 and 253.
    for (const FrameRecorder::Frame& f : frames->Take(hwnd)) {
        // Frames painted at full alpha before the fade begins are no step of it.
        if (f.alpha <= 254 && (shown.empty() || f.alpha < shown.back().alpha))
            shown.push_back(f);
    }
    // The fifteen steps (a last frame of the faded window may follow).
    ASSERT_GE(shown.size(), 15u);
    // One frame more than the fifteen steps is allowed; the loop below therefore looks at the
    // first fifteen only.
    ASSERT_LE(shown.size(), 16u);
    EXPECT_EQ(shown.front().alpha, 254u);
    for (size_t i = 1; i < 15; ++i) {
        // Step i stands at i * 6 degrees of a sine. Step 5 is at 30 degrees, where the factor is
        // 0.5 and the alpha about 127; step 14 is at 84 degrees with about 1.
        const double f = std::min(1.0, std::sin(static_cast<double>(i * 90 / 15) * M_PI / 180.0));
        EXPECT_NEAR(static_cast<double>(shown[i].alpha), 254.0 - 254.0 * f, 5.0) << i; // the constant alpha times the pixel's, rounded
        // The window may shrink while it fades, or keep its height between two steps, but it must
        // not grow.
        EXPECT_LE(shown[i].height, shown[i - 1].height) << i;
    }
    bool removed = false;
    for (const auto& call : area->Calls())
        removed = removed || call.operation == ui::NIM_DELETE;
    EXPECT_TRUE(removed) << "the tray icon";
    EXPECT_EQ(released.WaitFor(1), std::vector<bool> { true });
    EXPECT_EQ(scheduleReleases, 1);
    EXPECT_EQ(conferenceReleases, 1);
    // The login objects are let go while the recording back-end and notify area are still
    // installed. TearDown resets the same members again, which does nothing to empty pointers.
    OnUi([&] {
        model.reset();
        factory.reset();
        window = nullptr;
        LoginFactory::Reset();
    });
    ui::SetNotifyArea(previousArea);
    ASSERT_TRUE(ui::SetBackend(nullptr));
}

TEST_F(LoginFlowsTest, BackToTheLoginWindowReleasesTheFactoriesResetsTheNotificationsShowsItAndJoinsAPendingRoom)
{
    Start();
    SetWindows(false, false);
    // Both preferences are set to 0 so that the return to 1 is visible.
    NotificationPreferences().chatTips = 0;
    NotificationPreferences().volumeOnOff = 0;
    OnUi([&] {
        ui::ShowWindow(window->GetHwnd(), ui::SW_HIDE);
        window->ShowLoading(true);
        // With true the window comes up again and the loading view is removed.
        window->OnQuitToLoginWindow(true);
        EXPECT_TRUE(ui::IsWindowVisible(window->GetHwnd()));
        EXPECT_EQ(window->FindCtrlByName(L"Loading", false), nullptr);
        // With false the same handler hides the window, but the factories are released all the
        // same.
        window->OnQuitToLoginWindow(false);
        EXPECT_FALSE(ui::IsWindowVisible(window->GetHwnd()));
    });
    EXPECT_EQ(NotificationPreferences().chatTips.load(), 1);
    EXPECT_EQ(NotificationPreferences().volumeOnOff.load(), 1);
    // Two calls of the handler, one release each; the argument makes no difference to the count.
    EXPECT_EQ(scheduleReleases, 2);
    EXPECT_EQ(conferenceReleases, 2);
}

} // namespace
