// The login window on the headless back-end with its real model over a fake
// collaboration adapter: the controller's field checks and hand-offs, the
// edits' hint handling, and the account and join-meeting pages.
#include "login/initial_ui.h"
#include "login/login_controller.h"
#include "login/login_db.h"
#include "login/login_factory.h"
#include "login/record_file.h"

#include "app/cmd_line.h"
#include "app/language.h"
#include "platform/sys/protect.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/capture.h"
#include "tests/support/wait.h"
#include "tests/unit/app/app_test_support.h"
#include "tests/unit/login/login_fakes.h"
#include "tests/unit/login/login_test_support.h"
#include "uilib/controls/button.h"
#include "uilib/controls/list_item.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/base/text.h"
#include "uilib/windows/ui_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::GlobalBusThread;
using apptest::TempHome;

// The private messages that reach the login window, in order.
std::vector<std::pair<ui::UINT, ui::WPARAM>> g_seen;

// Reads g_seen without a lock. The list is filled and cleared on the UI thread, so call this from
// inside an OnUi job.
std::vector<ui::WPARAM> Seen(ui::UINT msg)
{
    std::vector<ui::WPARAM> out;
    for (auto [m, w] : g_seen)
        if (m == msg)
            out.push_back(w);
    return out;
}
// The procedure the window had before Start put RecordingProc in its place.
ui::WNDPROC g_windowProc = nullptr;

// A message of the test's own, posted behind the window's to see them through.
constexpr ui::UINT kMsgMarker = ui::WM_APP + 0x3F0;
// Raised on the UI thread and polled on the test thread, hence atomic. It is not reset between
// tests, so Settle compares it with the count it read beforehand.
std::atomic<uint64_t> g_markers { 0 };

// Notes the two private messages on their way in and passes them on, so the window still acts on
// them. The entry is made before the window's own handling runs.
ui::LRESULT RecordingProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // The marker ends here: the window's own procedure does not get to see it.
    if (msg == kMsgMarker) {
        g_markers.fetch_add(1);
        return 0;
    }
    if (msg == kMsgCapsLockHint || msg == kMsgInputWarnings)
        g_seen.emplace_back(msg, wParam);
    return ui::CallWindowProc(g_windowProc, hwnd, msg, wParam, lParam);
}

// The test body runs on the test thread and reaches the window, controller and model through OnUi.
// An ASSERT inside such a job leaves only the lambda, so the rest of the test still runs after it
// fails.
class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language is process-wide and the tests compare English texts such as "Username".
        // TearDown puts the saved one back.
        m_language = GetUiLanguage();
        SetUiLanguage(kUiLangEnglish);
        sys::SetProtectionFolder((home.Root() / "keys").string());
        logintest::StartUiThread(ui);
        // The store's listeners live on a thread of their own, so a read that blocks the UI thread
        // can still be answered. They are in place before Start builds a model that may ask.
        ndb.RunHere([this] { settings.Listen(); });
        jobs.Listen("event/subsidiary/request/account/register ",
            [this](const kivo::account_register_t& request) { registrations.Add(request.user.user); });
    }

    // Starts the factory: the model over the fake adapter, the window shown.
    void Start()
    {
        // One job does the whole set-up, so window, model and controller are created on the thread
        // that later uses them. The record path and the adapter factory must be set before
        // factory->Start, which already fills the page from the record file.
        OnUi([&] {
            LoginFactory::Reset();
            factory = LoginFactory::GetOrCreate(GetGlobalBus());
            model = factory->GetLoginDB();
            model->SetRecordPath(RecordPath());
            // Each adapter writes to the fixture's one log, which outlives it. The release
            // function can be empty because the shared pointer frees the fake.
            model->SetAdapterFactory({ [this](WSdk::ICallBack*) -> std::shared_ptr<WSdk::IWinAdapter> {
                                          return std::make_shared<logintest::FakeAdapter>(log);
                                      },
                [](std::shared_ptr<WSdk::IWinAdapter>) {} });
            factory->Start(ui::SW_SHOW);
            window = factory->GetLoginWindow().get();
            controller = factory->GetController().get();
            // g_seen is a global, so entries of an earlier test have to go. Messages handled
            // during factory->Start are not recorded, as the recording procedure is installed only
            // after it.
            g_seen.clear();
            g_windowProc = ui::SetWindowProc(window->GetHwnd(), &RecordingProc);
        });
    }

    void TearDown() override
    {
        // The borrowed pointers are cleared first, then the owners let go. This runs on the UI
        // thread so that whatever dies with the last reference dies on the thread it belongs to.
        OnUi([&] {
            window = nullptr;
            controller = nullptr;
            model.reset();
            factory.reset();
            LoginFactory::Reset();
        });
        // Has to follow the release above: it works off the deletions that release queued and then
        // joins the thread.
        logintest::StopUiThread(ui);
        // The subscriptions are dropped on the thread that made them, and only once the UI thread,
        // which could still read or save, has ended.
        ndb.RunHere([this] { settings.Stop(); });
        sys::SetProtectionFolder({});
        // The command line and the room entry are process-wide and some tests fill them. A session
        // or room left here would change the next test's login or join.
        GetCmdLine() = StCmdLine {};
        RoomEntry().Reset();
        SetUiLanguage(m_language);
    }

    std::wstring RecordPath() { return UiLib::Utf8ToWide((home.Root() / "global" / "record_cfg.ini").string()); }
    // Blocks until the job has run. Calling it from the UI thread would wait for a job queued
    // behind the caller.
    void OnUi(const std::function<void()>& job) { logintest::RunOnUi(ui, job); }
    // What the window's posted messages and the bus's queued posts did, once they ran.
    // Until the window has handled what was posted to it, and what that
    // posted in turn (three rounds). The UI thread's loop runs queued jobs
    // while it holds a message it took, so a job that pumps can miss that
    // one: a marker posted behind it comes out only after it.
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            // Read before the post. If it were read after, a marker handled at once would already
            // be counted and the wait below would time out.
            const uint64_t before = g_markers.load();
            bool posted = false;
            // With no window, before Start or after TearDown, posted stays false and the assertion
            // below reports it instead of a null pointer being used.
            OnUi([&] { posted = window && ui::PostMessage(window->GetHwnd(), kMsgMarker, 0, 0); });
            ASSERT_TRUE(posted);
            // Waits on the test thread, outside any job, so the UI thread is free to reach the
            // marker.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return g_markers.load() > before; }, std::chrono::seconds(10)))
                << "the UI thread handled its messages";
        }
    }
    // Pumps until the window has seen the message (at most 2 s); what it saw of that kind.
    std::vector<ui::WPARAM> WaitSeen(ui::UINT msg)
    {
        // The sleeps alone add up to 100 x 20 ms = 2 s, and the time spent in Settle comes on top.
        // If the message does not come the result is empty, which the caller's comparison then
        // reports.
        std::vector<ui::WPARAM> seen;
        for (int i = 0; i < 100; ++i) {
            Settle();
            OnUi([&] { seen = Seen(msg); });
            if (!seen.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }
    // Null when the control is missing or is of another type. Needs Start to have run, as window
    // is null until then.
    CxRichEdit* Edit(const wchar_t* name) { return dynamic_cast<CxRichEdit*>(window->FindControl(name)); }
    CxButton* Button(const wchar_t* name) { return dynamic_cast<CxButton*>(window->FindControl(name)); }
    static uint32_t Colour(CxRichEdit* edit)
    {
        richedit::CHARFORMATW format {};
        edit->GetDefaultCharFormat(&format);
        return format.crTextColor;
    }
    // A missing button gives "?", which contains none of the image numbers looked for, so the
    // check fails instead of crashing.
    static std::wstring ImageOf(CxButton* button) { return button ? button->GetStateImageKey(0) : L"?"; }
    // Calls the controller directly, so a test decides exactly which notification arrives. Only
    // the code is filled in.
    int Notify(const wchar_t* name, int code)
    {
        StCtrlNotifyInfo info;
        info.code = code;
        return controller->OnCtrlNotify(window->FindControl(name), info);
    }

    // Declared first and so destroyed last: the folder outlives the threads and the model, which
    // may still have files in it.
    TempHome home;
    CxUiThead ui;
    GlobalBusThread ndb;
    GlobalBusThread jobs;
    logintest::FakeSettings settings;
    apptest::Recorder<std::string> registrations;
    logintest::Sequence log;
    std::shared_ptr<LoginFactory> factory;
    std::shared_ptr<LoginDB> model;
    // This pointer and the next are borrowed from the factory and are valid only between Start and
    // TearDown.
    CxInitialUi* window { nullptr };
    LoginController* controller { nullptr };
    int32_t m_language { kUiLangUnset };
};

TEST_F(LoginWindowTest, TheFactoryShowsTheWindowCentredWithTheAccountPageAndBothHintsInGrey)
{
    Start();
    OnUi([&] {
        ui::HWND hwnd = window->GetHwnd();
        ASSERT_TRUE(ui::IsWindowVisible(hwnd));
        ui::RECT r;
        ui::GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.Width(), kLoginWndWidth);
        EXPECT_EQ(r.Height(), kLoginWndHeight);
        EXPECT_EQ(ui::GetWindowText(hwnd), kLoginWndText);
        EXPECT_EQ(factory->GetLoginWnd(), hwnd);
        EXPECT_EQ(controller->GetWnd(), hwnd);
        EXPECT_EQ(controller->GetModel(), model);
        EXPECT_EQ(model->FindControl(L"Mail"), window->FindControl(L"Mail"));
        EXPECT_TRUE(window->FindControl(L"LoginAC")->IsVisibleInTree());
        EXPECT_FALSE(window->FindControl(L"LoginQR")->IsVisibleInTree());
        EXPECT_FALSE(window->FindControl(L"LoginConference")->IsVisibleInTree());
        // An edit shows its hint when its text equals its key. There is no separate flag to check,
        // which is why the tests set GetKey() as text to stand for an untouched field.
        for (const wchar_t* name : { L"Mail", L"PSW", L"UserName", L"ID" }) {
            CxRichEdit* edit = Edit(name);
            ASSERT_NE(edit, nullptr) << UiLib::WideToUtf8(name);
            EXPECT_EQ(edit->GetText(), edit->GetKey());
            EXPECT_EQ(Colour(edit), 0xBABABAu);
        }
        EXPECT_EQ(Edit(L"Mail")->GetKey(), L"Username");
        // The hint has to stay readable, so the edit is not masked yet although its id already
        // says that typed text will be.
        EXPECT_FALSE(Edit(L"PSW")->IsPassword());
        EXPECT_EQ(Edit(L"PSW")->GetId(), kPswMaskedId);
        // 2032 is the picture of a box that is set and 2031 of one that is not, so both options
        // start out on.
        EXPECT_NE(ImageOf(Button(L"AutoLogin")).find(L"2032"), std::wstring::npos);
        EXPECT_NE(ImageOf(Button(L"CachePSW")).find(L"2032"), std::wstring::npos);
        EXPECT_NE(window->FindControl(L"BtnClose"), nullptr);
    });
}

TEST_F(LoginWindowTest, EditNotificationsMoveTheHintAndDriveTheCapsLockHint)
{
    Start();
    struct Row {
        const wchar_t* edit;
        const wchar_t* before; // null: the hint
        int code;
        bool clearOnFocus;
        const wchar_t* after;  // null: the hint
        uint32_t colour;       // 0: unchanged
    };
    // Focus removes a hint and switches to the typed colour, and losing focus while empty brings
    // the grey hint back. Real text is left alone, except a password with the clear flag set:
    // "remembered" becomes "" but keeps its colour, since only leaving the hint recolours.
    const Row rows[] = {
        { L"Mail", nullptr, kEnSetFocus, false, L"", kTypedTextColour },
        { L"Mail", L"", kEnKillFocus, false, nullptr, 0xBABABA },
        { L"Mail", L"a@x", kEnKillFocus, false, L"a@x", 0 },
        { L"UserName", L"Ann", kEnSetFocus, false, L"Ann", 0 },
        { L"ID", nullptr, kEnUpdate, false, nullptr, 0 },
        { L"ID", L"", kEnUpdate, false, L"", 0 },
        { L"PSW", L"remembered", kEnSetFocus, true, L"", 0 },
        { L"PSW", L"typed", kEnSetFocus, false, L"typed", 0 },
        { L"PSW", nullptr, kEnSetFocus, true, L"", kTypedTextColour },
    };
    OnUi([&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(UiLib::WideToUtf8(row.edit) + " code " + std::to_string(row.code));
            CxRichEdit* edit = Edit(row.edit);
            edit->SetText(row.before ? std::wstring(row.before) : edit->GetKey());
            // A colour that neither the hint nor any row's expected result uses, so "unchanged"
            // can be told from "set again to the same".
            SetRichEditFont(edit, 16, 0x123456, L"");
            controller->SetClearPasswordOnFocus(row.clearOnFocus);
            g_seen.clear();
            EXPECT_EQ(Notify(row.edit, row.code), 0);
            // Only the password edit sends the caps-lock hint (Caps Lock is off here).
            const bool password = std::wstring(row.edit) == L"PSW";
            const std::vector<ui::WPARAM> hints = Seen(kMsgCapsLockHint);
            EXPECT_EQ(hints.empty(), !password);
            // Every hint sent must carry 0, however many there are.
            EXPECT_EQ(std::count(hints.begin(), hints.end(), 0u), static_cast<long>(hints.size()));
            EXPECT_EQ(edit->GetText(), row.after ? std::wstring(row.after) : edit->GetKey());
            EXPECT_EQ(Colour(edit), row.colour ? row.colour : 0x123456u);
            // Focus on the password edit uses up the clear flag. It is checked for that edit
            // alone, as the other edits' rows say nothing about it.
            if (std::wstring(row.edit) == L"PSW") {
                EXPECT_FALSE(controller->IsClearPasswordOnFocus());
            }
        }
        // A notification without a control must be answered with 0 and not looked into.
        EXPECT_EQ(controller->OnCtrlNotify(nullptr, *std::make_unique<StCtrlNotifyInfo>()), 0);
    });
}

TEST_F(LoginWindowTest, TheCapsLockHintIsAskedForOnlyWhileCapsLockIsToggledOnAndNotHeld)
{
    Start();
    OnUi([&] {
        // GetKeyState has the toggle in bit 0 and "held down" in the top bit, so the value is
        // exactly 1 only when the lock is on and the key is released.
        auto capsState = [] { return ui::GetKeyState(ui::VK_CAPITAL); };
        // Bring the lock to off first, whatever an earlier test left.
        if (capsState() & 1) {
            ui::SendKey(ui::VK_CAPITAL, true);
            ui::SendKey(ui::VK_CAPITAL, false);
        }
        Edit(L"PSW")->SetText(L"x");
        // Drops whatever setting the text sent, so that the list compared at the end starts with
        // the first Notify.
        g_seen.clear();
        Notify(L"PSW", kEnSetFocus);
        ui::SendKey(ui::VK_CAPITAL, true); // down: toggled on and held
        Notify(L"PSW", kEnSetFocus);
        ui::SendKey(ui::VK_CAPITAL, false);
        ASSERT_EQ(capsState(), 1);
        Notify(L"PSW", kEnSetFocus);
        Notify(L"PSW", kEnKillFocus);
        Notify(L"PSW", kEnChange);
        // Leaves the lock off for the tests that follow.
        ui::SendKey(ui::VK_CAPITAL, true);
        ui::SendKey(ui::VK_CAPITAL, false);
        // One entry for each Notify: lock off gives 0, on but still held gives 0, on and released
        // gives 1. Losing focus and a change of text then give 0 although the lock is still on.
        EXPECT_EQ(Seen(kMsgCapsLockHint), (std::vector<ui::WPARAM> { 0, 0, 1, 0, 0 }));
    });
}

TEST_F(LoginWindowTest, AChangeOfThePasswordMasksItByItsIdAndTellsTheModelWhetherItWasTyped)
{
    Start();
    struct Row {
        const wchar_t* text; // null: the hint
        int id;
        bool untyped;
        bool masked;
    };
    // Masking needs both real text and the masked id: the hint stays readable with either id, and
    // "pw" with the clear id stays revealed. Whether the text was typed does not affect the mask,
    // as the first and last rows show. It only decides what the model reports as remembered.
    const Row rows[] = {
        { L"pw", kPswMaskedId, false, true },
        { nullptr, kPswMaskedId, true, false },
        { L"pw", kPswClearId, true, false },
        { L"pw", kPswMaskedId, true, true },
    };
    OnUi([&] {
        CxRichEdit* psw = Edit(L"PSW");
        for (const Row& row : rows) {
            psw->SetText(row.text ? std::wstring(row.text) : psw->GetKey());
            psw->SetId(row.id);
            controller->SetPasswordTyped(!row.untyped);
            Notify(L"PSW", kEnChange);
            EXPECT_EQ(psw->IsPassword(), row.masked);
            EXPECT_EQ(model->IsPasswordRemembered(), row.untyped);
        }
    });
}

TEST_F(LoginWindowTest, LoginChecksTheFieldsAndHandsTheModelTheTrimmedAccountAndThePasswordAsTyped)
{
    Start();
    struct Row {
        const wchar_t* mail; // null: the hint
        const wchar_t* psw;
        bool session;
        bool started;
        std::string login;  // the adapter's login: account|captcha|sid|uid|cid
        std::string passwd;
    };
    // Only spaces are trimmed from the account: in the row with the tab, the space after it goes
    // but the tab itself stays. The password keeps its blanks. With a session on the command line
    // the login carries 85 and the three ids, and the typed password is not stored.
    const Row rows[] = {
        { nullptr, nullptr, false, false, "", "" },
        { nullptr, L"pw", false, false, "", "" },
        { L"", L"pw", false, false, "", "" },
        { L"user", nullptr, false, false, "", "" },
        { L"user", L"", false, false, "", "" },
        // Blanks pass the check and reach the model empty: the service refuses that account.
        { L"   ", L"pw", false, true, "|-1|||", "pw" },
        { L"  用户 a\t ", L" p w ", false, true, "用户 a\t|-1|||", " p w " },
        { L"u@x", L"pw", true, true, "u@x|85|S1|U1|C1", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.login);
        GetCmdLine().sid = row.session ? L"S1" : L"";
        GetCmdLine().uid = row.session ? L"U1" : L"";
        GetCmdLine().cid = row.session ? L"C1" : L"";
        bool started = false;
        OnUi([&] {
            g_seen.clear();
            // The model keeps the password of the row before. Without this a refused row, which
            // expects an empty one, would see the old value.
            model->LoginInfo().passwd.clear();
            CxRichEdit* mail = Edit(L"Mail");
            CxRichEdit* psw = Edit(L"PSW");
            mail->SetText(row.mail ? std::wstring(row.mail) : mail->GetKey());
            psw->SetText(row.psw ? std::wstring(row.psw) : psw->GetKey());
            started = controller->Login();
        });
        // A refusal is reported by a posted message, so that case polls until it arrives. A
        // started login should send none, and this can only be checked after everything posted has
        // been handled.
        if (row.started) {
            Settle();
        } else {
            EXPECT_EQ(WaitSeen(kMsgInputWarnings), std::vector<ui::WPARAM> { 0 });
        }
        EXPECT_EQ(started, row.started);
        OnUi([&] {
            if (row.started) {
                EXPECT_TRUE(Seen(kMsgInputWarnings).empty());
            }
            EXPECT_EQ(model->GetLoginInfo().passwd, row.passwd);
        });
        // Takes the entries out, so each row sees only its own login.
        std::vector<std::string> logins = log.TakeAdapterLogins();
        EXPECT_EQ(logins, row.started ? std::vector<std::string> { row.login } : std::vector<std::string> {});
    }
}

TEST_F(LoginWindowTest, WithoutTheFieldsLoginAndJoinSayWhichIsMissingAndStartNothing)
{
    Start();
    testsupport::OutputCapture output;
    OnUi([&] {
        // With an empty view every control lookup fails, so each of the three calls must print its
        // message and return. The view is put back before TearDown.
        model->SetView({}); // the model finds no control any more
        EXPECT_FALSE(controller->Login());
        EXPECT_FALSE(controller->Join());
        CxListItem row;
        controller->DeleteRecord(&row);
        model->SetView(factory->GetLoginWindow());
    });
    // One line per call, in call order: Login, Join, DeleteRecord.
    EXPECT_EQ(output.Stdout(), "mail edit or psw edit container is null.\nuser edit or id edit is null.\n"
                               "control or mail edit or psw edit container is null.\n");
}

TEST_F(LoginWindowTest, JoinTakesTheRoomToEnterOverTheTypedIdAndMarksOnlyTheFirstBlankField)
{
    Start();
    struct Row {
        const wchar_t* name; // null: the hint
        const wchar_t* id;
        std::string roomToEnter;
        bool started;
        const wchar_t* marked; // the frame with 2024
    };
    // The name is checked before the id, so with both blank only the name's frame is marked. A
    // room to enter makes the id unnecessary: "777" starts the join while the id edit still shows
    // its hint.
    const Row rows[] = {
        { nullptr, nullptr, "", false, L"UserNameTip" },
        { L"Ann", nullptr, "", false, L"IDTip" },
        { L"Ann", L"", "", false, L"IDTip" },
        { L"Ann", nullptr, "777", true, nullptr },
        { L"Ann", L"123", "", true, nullptr },
    };
    // False selects the join page, and the marks checked below belong to its fields.
    OnUi([&] { controller->SwitchPage(false); });
    for (const Row& row : rows) {
        SCOPED_TRACE(UiLib::WideToUtf8(row.id ? row.id : L"(hint)") + " " + row.roomToEnter);
        RoomEntry().room_to_enter = row.roomToEnter;
        bool started = false;
        OnUi([&] {
            g_seen.clear();
            // Marks stay until cleared, so the frame marked by the row before would otherwise
            // count against this one.
            window->ClearInputWarnings();
            CxRichEdit* name = Edit(L"UserName");
            CxRichEdit* id = Edit(L"ID");
            name->SetText(row.name ? std::wstring(row.name) : name->GetKey());
            id->SetText(row.id ? std::wstring(row.id) : id->GetKey());
            started = controller->Join();
        });
        if (row.started) {
            Settle();
        } else {
            EXPECT_EQ(WaitSeen(kMsgInputWarnings), std::vector<ui::WPARAM> { 0 });
        }
        EXPECT_EQ(started, row.started);
        OnUi([&] {
            for (const wchar_t* frame : { L"UserNameTip", L"IDTip" }) {
                const bool marked = row.marked && std::wstring(frame) == row.marked;
                // 2024 is the picture of a marked frame and 2016 of a plain one.
                EXPECT_NE(ImageOf(Button(frame)).find(marked ? L"2024" : L"2016"), std::wstring::npos)
                    << UiLib::WideToUtf8(frame) << " " << UiLib::WideToUtf8(ImageOf(Button(frame))) << " row "
                    << UiLib::WideToUtf8(row.id ? row.id : L"(hint)") << " " << row.roomToEnter;
            }
        });
    }
    // The typed join is remembered; the room change is not stored as the last meeting.
    EXPECT_EQ(registrations.WaitFor(2).size(), 2u);
    // The store's thread writes the map under this lock. A key that was not saved reads as an
    // empty string and fails the comparison.
    std::lock_guard lock(settings.mutex);
    EXPECT_EQ(settings.values["user/login/conferid"], "123");
    EXPECT_EQ(settings.values["user/login/confername"], "Ann");
}

TEST_F(LoginWindowTest, OnTheAccountPageOnlyTheFirstBlankFieldIsMarkedWithItsText)
{
    Start();
    OnUi([&] { EXPECT_FALSE(controller->Login()); });
    // The mark is drawn when the posted warning is handled, not inside Login, so the pictures can
    // be checked only after this.
    Settle();
    OnUi([&] {
        EXPECT_NE(ImageOf(Button(L"MailTip")).find(L"2024"), std::wstring::npos);
        EXPECT_NE(ImageOf(Button(L"PSWTip")).find(L"2016"), std::wstring::npos);
        EXPECT_EQ(window->FindControl(L"ErrMsg")->GetText(), L"Username");
        // With the account filled in, the next attempt must move the mark and the text to the
        // password and not add a second mark.
        Edit(L"Mail")->SetText(L"a@x");
        EXPECT_FALSE(controller->Login());
    });
    Settle();
    OnUi([&] {
        EXPECT_NE(ImageOf(Button(L"MailTip")).find(L"2016"), std::wstring::npos);
        EXPECT_NE(ImageOf(Button(L"PSWTip")).find(L"2024"), std::wstring::npos);
        EXPECT_EQ(window->FindControl(L"ErrMsg")->GetText(), L"Password");
        // Changing the page clears both the mark and the error text.
        window->SwitchPage(false);
        EXPECT_NE(ImageOf(Button(L"PSWTip")).find(L"2016"), std::wstring::npos);
        EXPECT_EQ(window->FindControl(L"ErrMsg")->GetText(), L"");
    });
}

TEST_F(LoginWindowTest, DeletingTheRecordInTheAccountFieldResetsBothFieldsAndAnotherLeavesThem)
{
    // Must be written before Start, which fills the fields from the first record. The last two
    // values of a record are auto-login and keep-password.
    WriteAccountList(RecordPath(), { LoginRecordInfo { L"A", L"a@x", L"pa", true, true },
                                       LoginRecordInfo { L"B", L"b@x", L"pb", false, true } });
    Start();
    OnUi([&] {
        EXPECT_EQ(Edit(L"Mail")->GetText(), L"a@x");
        EXPECT_TRUE(Edit(L"PSW")->IsPassword());
        // The item's name carries the account, and that is what DeleteRecord goes by. Here it
        // differs from the account in the field, so only the record goes.
        CxListItem other;
        other.SetName(L"b@x");
        controller->DeleteRecord(&other);
        EXPECT_EQ(Edit(L"Mail")->GetText(), L"a@x");
        EXPECT_EQ(Edit(L"PSW")->GetText(), L"pa");
        CxListItem same;
        same.SetName(L"a@x");
        controller->DeleteRecord(&same);
        // This time the account matches the field, so both edits return to their grey hints and no
        // password of a deleted record stays behind.
        EXPECT_EQ(Edit(L"Mail")->GetText(), Edit(L"Mail")->GetKey());
        EXPECT_EQ(Edit(L"PSW")->GetText(), Edit(L"PSW")->GetKey());
        EXPECT_EQ(Colour(Edit(L"PSW")), 0xBABABAu);
    });
    EXPECT_TRUE(ReadAccountList(RecordPath()).empty());
}

TEST_F(LoginWindowTest, RecordListsOfNoneOneAndFourRecordsAreOneOneAndThreeRowsHigh)
{
    Start();
    // A row is 62 high. An empty list still takes one row, and four records are capped at three: 3
    // x 62 = 186.
    const std::pair<size_t, int> cases[] = { { 0, 62 }, { 1, 62 }, { 4, 186 } };
    for (auto [count, height] : cases) {
        // The explicit captures are needed because, before C++20, a lambda cannot capture
        // structured bindings directly.
        OnUi([&, count = count, height = height] {
            std::deque<LoginRecordInfo> records;
            for (size_t i = 0; i < count; ++i)
                records.push_back(LoginRecordInfo { L"N", L"m" + std::to_wstring(i) + L"@x", L"p", false, true });
            window->OnRecordList(records);
            CxUiMenu* menu = window->GetRecordsMenu();
            ASSERT_NE(menu, nullptr);
            ui::RECT r;
            ui::GetWindowRect(menu->GetHwnd(), &r);
            EXPECT_EQ(r.Height(), height) << count;
            ui::RECT frame;
            ui::GetWindowRect(window->GetHwnd(), &frame);
            // Control rectangles count from the window's corner, so adding the frame's left and
            // top gives screen positions. The list must sit directly under the account frame and
            // be as wide.
            const CxRect tip = window->FindControl(L"MailTip")->GetRect();
            EXPECT_EQ(r.left, frame.left + tip.left);
            EXPECT_EQ(r.top, frame.top + tip.bottom);
            EXPECT_EQ(r.Width(), tip.Width());
        });
    }
    OnUi([&] {
        // Works on the list left open by the last case, which holds m0@x to m3@x, so the case with
        // four records has to stay last.
        window->OnRecordDeleted(L"m2@x");
        CxAncestor* list = window->GetRecordsMenu()->FindCtrlByName(L"Record", false);
        EXPECT_EQ(list->FindByName(L"m2@x"), nullptr);
        EXPECT_NE(list->FindByName(L"m3@x"), nullptr);
        window->CloseRecordList();
        EXPECT_EQ(window->GetRecordsMenu(), nullptr);
    });
}

TEST_F(LoginWindowTest, AChosenRecordFillsAndMasksEndsInMailAndEnteringThePasswordEmptiesIt)
{
    Start();
    OnUi([&] {
        // Opens the list, so that its closing by the choice can be checked.
        window->OnRecordList({ LoginRecordInfo { L"N", L"r@x", L"secret", false, true } });
        Edit(L"PSW")->SetText(L"typed");
        window->TogglePasswordVisible(Button(L"PswVisable")); // revealed before the choice
        window->OnRecordChosen(LoginRecordInfo { L"N", L"r@x", L"secret", false, true });
        EXPECT_EQ(window->GetRecordsMenu(), nullptr);
        EXPECT_EQ(Edit(L"Mail")->GetText(), L"r@x");
        EXPECT_EQ(Edit(L"PSW")->GetText(), L"secret");
        EXPECT_TRUE(Edit(L"PSW")->IsPassword());
        EXPECT_EQ(Button(L"PswVisable")->GetId(), kEyeShowId);
        // The focus must not end in the password edit, where the next focus notification would
        // empty what was just filled in.
        EXPECT_TRUE(Edit(L"Mail")->HasFocus());
        EXPECT_FALSE(Edit(L"PSW")->HasFocus());
        EXPECT_NE(ImageOf(Button(L"AutoLogin")).find(L"2031"), std::wstring::npos);
        EXPECT_FALSE(model->IsAutoLogin());
    });
    Settle(); // the queued clear-on-focus request
    OnUi([&] {
        EXPECT_TRUE(controller->IsClearPasswordOnFocus());
        // The first focus uses up the clear flag and empties the chosen record's password. The
        // second finds it spent, so "new" survives leaving and coming back.
        Notify(L"PSW", kEnSetFocus);
        EXPECT_EQ(Edit(L"PSW")->GetText(), L"");
        Edit(L"PSW")->SetText(L"new");
        Notify(L"PSW", kEnKillFocus);
        Notify(L"PSW", kEnSetFocus);
        EXPECT_EQ(Edit(L"PSW")->GetText(), L"new");
    });
}

TEST_F(LoginWindowTest, AutoLoginWithoutKeepingThePasswordChangesNeitherBoxNorTheModel)
{
    Start();
    OnUi([&] {
        model->SetLoginChecks(false, true);
        window->SetLoginOption(kViewOptionAutoLogin, false);
        window->SetLoginOption(kViewOptionKeepPassword, true);
        // Auto-login without a kept password is refused as a whole: keep-password is not switched
        // off either, so the model and both pictures stay as set above.
        window->ApplyRecordOptions(true, false);
        EXPECT_FALSE(model->IsAutoLogin());
        EXPECT_TRUE(model->IsKeepPassword());
        EXPECT_NE(ImageOf(Button(L"AutoLogin")).find(L"2031"), std::wstring::npos);
        EXPECT_NE(ImageOf(Button(L"CachePSW")).find(L"2032"), std::wstring::npos);
        window->ApplyRecordOptions(true, true);
        EXPECT_NE(ImageOf(Button(L"AutoLogin")).find(L"2032"), std::wstring::npos);
    });
}

TEST_F(LoginWindowTest, TheEyeEmptiesARememberedPasswordAndRevealsATypedOne)
{
    Start();
    OnUi([&] {
        CxRichEdit* psw = Edit(L"PSW");
        CxButton* eye = Button(L"PswVisable");
        // A remembered password is not revealed by the eye. The edit is emptied and focused so
        // that a new one can be typed.
        psw->SetText(L"kept");
        psw->SetPassword(true);
        model->SetPasswordRemembered(true);
        window->TogglePasswordVisible(eye);
        EXPECT_EQ(psw->GetText(), L"");
        EXPECT_TRUE(psw->HasFocus());
        // Back to the masked state, so that the second half starts with the same id and picture as
        // the first.
        window->ResetPasswordVisibility();

        psw->SetText(L"typed");
        model->SetPasswordRemembered(false);
        window->TogglePasswordVisible(eye);
        EXPECT_EQ(psw->GetText(), L"typed");
        EXPECT_FALSE(psw->IsPassword());
        EXPECT_EQ(psw->GetId(), kPswClearId);
        EXPECT_EQ(eye->GetId(), kEyeHideId);
        // 2019 goes with a revealed password and 2020 with a masked one.
        EXPECT_NE(ImageOf(eye).find(L"2019"), std::wstring::npos);
        window->TogglePasswordVisible(eye);
        EXPECT_TRUE(psw->IsPassword());
        EXPECT_NE(ImageOf(eye).find(L"2020"), std::wstring::npos);
    });
}

TEST_F(LoginWindowTest, TabSwapsTheFieldsOfTheCurrentPageAndIsAlwaysConsumed)
{
    Start();
    OnUi([&] {
        ui::MSG tab {};
        tab.message = ui::WM_KEYDOWN;
        tab.wParam = ui::VK_TAB;
        EXPECT_TRUE(window->PreTranslateMessage(&tab));
        // With neither field focused, Tab is still consumed but does not put the focus into
        // either.
        EXPECT_FALSE(Edit(L"Mail")->HasFocus() || Edit(L"PSW")->HasFocus());
        Edit(L"Mail")->SetFocus();
        EXPECT_TRUE(window->PreTranslateMessage(&tab));
        EXPECT_TRUE(Edit(L"PSW")->HasFocus());
        EXPECT_TRUE(window->PreTranslateMessage(&tab));
        EXPECT_TRUE(Edit(L"Mail")->HasFocus());
        controller->SwitchPage(false);
        // The page switch takes the focus off the field it hides, so a later Tab works on the new
        // page's pair.
        EXPECT_FALSE(Edit(L"Mail")->HasFocus());
        Edit(L"ID")->SetFocus();
        EXPECT_TRUE(window->PreTranslateMessage(&tab));
        EXPECT_TRUE(Edit(L"UserName")->HasFocus());
    });
}

TEST_F(LoginWindowTest, TheJoinPageTakesTenDigitsAndSixtyFourCharactersOfName)
{
    // Set before Start, which reads it when filling the join page. No name is stored, so that edit
    // shows its hint.
    settings.values["user/login/conferid"] = "4455";
    Start();
    OnUi([&] {
        CxRichEdit* id = Edit(L"ID");
        CxRichEdit* name = Edit(L"UserName");
        EXPECT_EQ(id->GetText(), L"4455");
        EXPECT_EQ(Colour(id), kTypedTextColour);
        EXPECT_EQ(name->GetText(), L"Your name");
        EXPECT_TRUE(id->IsCharAllowed(L'7'));
        EXPECT_FALSE(id->IsCharAllowed(L'a'));
        id->SetText(L"");
        // Text that is too long is cut, not refused: of 15 digits the first 10 stay.
        id->InsertTextLimited(L"123456789012345", false, true, false);
        EXPECT_EQ(id->GetText(), L"1234567890");
        name->SetText(L"");
        // The limit counts characters, not UTF-8 bytes: 80 of these, at three bytes each, are cut
        // to 64.
        name->InsertTextLimited(std::wstring(80, L'名'), false, true, false);
        EXPECT_EQ(name->GetText(), std::wstring(64, L'名'));
    });
}

} // namespace
