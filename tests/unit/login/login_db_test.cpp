// The login model on its own "UiThread", with the collaboration adapter over
// a scripted SDK root, a settings store and a job thread that answer on the
// global bus, and a fake login window.
#include "login/login_db.h"
#include "login/login_factory.h"
#include "login/record_file.h"

#include "app/environment.h"
#include "app/folders.h"
#include "app/instance.h"
#include "app/ndb_keys.h"
#include "app/system_info.h"
#include "kivo/identity_records.h"
#include "platform/sys/clock.h"
#include "platform/sys/event.h"
#include "platform/sys/protect.h"
#include "tests/support/capture.h"
#include "tests/support/owner_checks.h"
#include "tests/unit/adapters/fake_sdk.h"
#include "tests/unit/app/app_test_support.h"
#include "tests/unit/login/login_test_support.h"
#include "uilib/base/bus_call.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/text.h"
#include "uilib/base/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::GlobalBusThread;
using apptest::Recorder;
using apptest::TempHome;

// The root as the model's adapter holds it: it also keeps the client
// identity whole and answers a log-out.
class LoginSdk final : public fakesdk::FakeSdk {
public:
    // Kept outside the root, because the tests still read the counts after a root has been
    // destroyed. They are atomic since roots and tests may run on different threads.
    struct Counts {
        std::atomic<int> live { 0 };
        std::atomic<int> logouts { 0 };
    };
    // The count goes up here and down in the destructor, so "live" tells how many roots exist at
    // the moment. The counts are borrowed and must outlive the root.
    explicit LoginSdk(Counts* counts)
        : m_counts(counts)
    {
        ++m_counts->live;
    }
    ~LoginSdk() override { --m_counts->live; }
    // Keeps a copy of the whole identity, so a test can check its fields one by one instead of a
    // joined text.
    bool SetLocalInfo(const KivoSdk::st_local_info& info) override
    {
        std::lock_guard lock(m_mutex);
        identities.push_back(info);
        return true;
    }
    bool Logout() override
    {
        ++m_counts->logouts;
        return true;
    }
    // Returns a copy made under the lock; the caller can go through it while the adapter adds
    // further identities.
    std::vector<KivoSdk::st_local_info> Identities()
    {
        std::lock_guard lock(m_mutex);
        return identities;
    }

private:
    Counts* m_counts;
    std::mutex m_mutex;
    std::vector<KivoSdk::st_local_info> identities;
};

// Turns the calls that matter into short texts such as "page 0" or "option 257 1", so a test can
// compare both content and order in one step. The methods with empty bodies leave no trace and
// cannot be checked through this list.
class FakeView final : public ILoginView {
public:
    CxAncestor* FindControl(const std::wstring&) override { return nullptr; }
    void SwitchPage(bool account) override { calls.push_back(std::string("page ") + (account ? "1" : "0")); }
    void ShowLoading(bool show) override { calls.push_back(std::string("loading ") + (show ? "1" : "0")); }
    void SetLoginOption(int32_t option, bool checked) override
    {
        calls.push_back("option " + std::to_string(option) + " " + (checked ? "1" : "0"));
    }
    void SetQrAutoLogin(bool checked) override { calls.push_back(std::string("qr auto ") + (checked ? "1" : "0")); }
    void OnLoginResult(bool, int32_t) override { }
    void SetQrCode(const unsigned char*, int32_t) override { }
    void ShowQrRefresh(bool) override { }
    void ShowQrVerify(bool) override { }
    void ShowQrHint(int32_t) override { }

    std::vector<std::string> calls;
};

// The settings store's two topics, answered as the store answers them (a
// member-function listener signals the waiting caller).
class FakeSettings {
public:
    // Runs as a bus listener. An unknown key gives an empty text, as operator[] adds the missing
    // entry.
    std::string OnRead(const std::string& key)
    {
        std::lock_guard lock(mutex);
        return values[key];
    }
    void OnSave(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(mutex);
        values[key] = value;
    }
    // The tests' own way to a stored value, past the bus; it needs the lock because the listeners
    // change the same map.
    std::string Get(const std::string& key)
    {
        std::lock_guard lock(mutex);
        return values[key];
    }

    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::unique_ptr<StBusSubscriptions> subscriptions;
};

// Runs the model on a real UI thread with two helper bus threads, one answering settings and one
// doing the jobs. Tests act on the model through OnUi and watch the results in the view's call
// list, the recorders and the scripted roots.
class LoginDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Puts the protection keys into the temporary home before the model exists, so the sealed
        // guest password is tied to this test's folder.
        sys::SetProtectionFolder((home.Root() / "keys").string());
        logintest::StartUiThread(ui);

        // The settings store.
        ndb.RunHere([this] {
            // Created inside the ndb thread's job, and reset in one as well in TearDown, so the
            // subscriptions begin and end on the same thread.
            settings.subscriptions = std::make_unique<StBusSubscriptions>();
            settings.subscriptions->Listen(GetGlobalBus(), "event/ndb/read", &FakeSettings::OnRead, &settings);
            settings.subscriptions->Listen(GetGlobalBus(), "event/ndb/save", &FakeSettings::OnSave, &settings);
        });
        // The job thread: keeps what it is asked and hands adapters back.
        jobs.Listen("event/subsidiary/request/account/register ",
            [this](const kivo::account_register_t& request) { registrations.Add(request); });
        jobs.Listen("event/subsidiary/create/qruuid", [this](const QrUuidRequest& request) { qrRequests.Add(request); });
        // The middle step of giving up an adapter: the model posts it here, and this thread posts
        // it back for the UI thread to release. The pointer is moved on, so no reference stays
        // here. The recorder keeps the bare address for comparison only and does not keep the
        // adapter alive.
        jobs.Listen("event/id/adapter/safe/release/s", [this](std::shared_ptr<WSdk::IWinAdapter> adapter) {
            handedOver.Add(adapter.get());
            BusPost(GetGlobalBus(), "event/id/adapter/ui/safe/release/s", std::move(adapter));
        });

        OnUi([&] {
            model = std::make_shared<LoginDB>(GetGlobalBus());
            // Set before any Init, which loads the saved mode and records from this path.
            model->SetRecordPath(RecordPath());
            StAdapterFactory factory;
            // Called each time the model needs an adapter, so after a log-out it runs again and
            // sdks gains another entry.
            factory.create = [this](WSdk::ICallBack* observer) -> std::shared_ptr<WSdk::IWinAdapter> {
                if (!withAdapter)
                    return nullptr;
                WSdk::SdkFactory rootFactory;
                rootFactory.create = [this]() -> std::unique_ptr<KivoSdk::IKivoSdk> {
                    auto sdk = std::make_unique<LoginSdk>(&roots);
                    // The bare pointer is noted before ownership passes to the adapter. It is
                    // valid only as long as that adapter lives, which is why the tests look at the
                    // latest one.
                    sdks.push_back(sdk.get());
                    return sdk;
                };
                return WSdk::CreateWinAdapter(observer, rootFactory);
            };
            factory.release = [this](std::shared_ptr<WSdk::IWinAdapter> adapter) {
                // Notes the thread before releasing, so the log-out test can check where the
                // release took place. An empty name means that no release happened.
                releasedOn = sys::ThreadName(sys::CurrentThreadId());
                WSdk::ReleaseWinAdapter(std::move(adapter));
            };
            model->SetAdapterFactory(factory);
            view = std::make_shared<FakeView>();
            model->SetView(view);
        });
    }

    void TearDown() override
    {
        // The order counts: the adapter is released while the model still exists, and both go on
        // the UI thread, which must therefore still be running. The settings stay subscribed until
        // that thread has stopped, so a late read or save still finds a listener.
        OnUi([&] {
            if (auto adapter = model->GetWinAdapter())
                WSdk::ReleaseWinAdapter(adapter);
            model.reset();
            view.reset();
        });
        logintest::StopUiThread(ui);
        ndb.RunHere([this] { settings.subscriptions.reset(); });
        sys::SetProtectionFolder({});
    }

    std::wstring RecordPath() { return UiLib::Utf8ToWide((home.Root() / "global" / "record_cfg.ini").string()); }

    // Waits until the job is done. The tests rely on this: their lambdas capture locals by
    // reference, and the results are read right after the call.
    void OnUi(const std::function<void()>& job) { logintest::RunOnUi(ui, job); }

    LoginSdk* LastSdk() { return sdks.empty() ? nullptr : sdks.back(); }

    // Declared first and so destroyed last, after the threads and the model that may still use
    // files in it.
    TempHome home;
    CxUiThead ui;
    GlobalBusThread ndb;
    GlobalBusThread jobs;
    FakeSettings settings;
    Recorder<kivo::account_register_t> registrations;
    Recorder<QrUuidRequest> qrRequests;
    Recorder<WSdk::IWinAdapter*> handedOver;
    std::shared_ptr<LoginDB> model;
    std::shared_ptr<FakeView> view;
    bool withAdapter { true };
    std::vector<LoginSdk*> sdks; // on "UiThread"
    LoginSdk::Counts roots;
    std::string releasedOn;
};

TEST_F(LoginDBTest, AFreshModelShowsTheAccountPageWithBothChecksAndNothingElse)
{
    OnUi([&] {
        EXPECT_TRUE(model->IsAccountPage());
        EXPECT_TRUE(model->IsAutoLogin());
        EXPECT_TRUE(model->IsKeepPassword());
        EXPECT_TRUE(model->IsPasswordRemembered());
        EXPECT_FALSE(model->IsRelogin());
        EXPECT_TRUE(model->GetWindowFlag());
        // -1 stands for no login mode chosen yet; it changes with an account login or with a saved
        // mode, as the tests below show.
        EXPECT_EQ(model->GetLoginMode(), -1);
        EXPECT_EQ(model->QrUuid(), "");
        EXPECT_EQ(model->QrImage(), nullptr);
        EXPECT_EQ(model->GetWinAdapter(), nullptr);
        EXPECT_EQ(model->GetLoginInfo().captcha(), -1);
        EXPECT_EQ(model->GetLoginInfo().charset, "utf-8");
        EXPECT_EQ(model->GetLoginInfo().appid, "corvana_conf");
        EXPECT_EQ(model->GetCurrentRecord(), LoginRecordInfo {});
        EXPECT_TRUE(model->GetQrRecord().auto_login);
        EXPECT_TRUE(model->PendingRoom().account_page);
    });
    // This state is shared by the whole process and not part of the model, so a test that changes
    // it has to reset it.
    const RoomEntryState& room = RoomEntry();
    EXPECT_TRUE(room.room_to_enter.empty() && room.main_room.empty());
    EXPECT_FALSE(room.used || room.discussion_ended || room.settings_changed);
    EXPECT_TRUE(room.option1 && room.option2);
}

TEST_F(LoginDBTest, InitOpensTheRootSetsTheLocationAndLoadsTheSavedState)
{
    // All files are written before Init, which is the call that reads them.
    WriteLoginMode(RecordPath(), kLoginModeQr);
    SaveQrRecord(RecordPath(), QrRecordInfo { L"qr name", L"sid", L"uid", L"cid", false });
    WriteAccountList(RecordPath(), { LoginRecordInfo { L"N", L"first@x", L"pw0", false, false },
                                       LoginRecordInfo { L"M", L"second@x", L"pw1", true, true } });
    OnUi([&] { model->Init(); });
    ASSERT_NE(LastSdk(), nullptr);
    auto opened = LastSdk()->calls.Named("InitGlobal");
    ASSERT_EQ(opened.size(), 1u);
    // The call's detail joins its arguments with "|", and the part before the first one is the
    // data folder. It must end with a separator, which GetAppDataDir itself does not add.
    EXPECT_EQ(opened[0].detail.substr(0, opened[0].detail.find('|')), UiLib::WideToUtf8(GetAppDataDir()) + "/");
    auto located = LastSdk()->calls.Named("SetLocationServer");
    ASSERT_FALSE(located.empty());
    EXPECT_EQ(located.back().detail, UiLib::WideToUtf8(DefaultLocationServer()));
    OnUi([&] {
        EXPECT_EQ(model->GetLoginMode(), kLoginModeQr);
        EXPECT_EQ(model->GetQrRecord(), (QrRecordInfo { L"qr name", L"sid", L"uid", L"cid", false }));
        // The first entry of the list becomes the current record, even though the second has both
        // checks set. Its false and false also replace the two checks, which are true in a fresh
        // model.
        EXPECT_EQ(model->GetCurrentRecord(), (LoginRecordInfo { L"N", L"first@x", L"pw0", false, false }));
        EXPECT_FALSE(model->IsAutoLogin());
        EXPECT_FALSE(model->IsKeepPassword());
    });
}

TEST_F(LoginDBTest, WithoutAnAdapterInitSaysSoAndLoginsDoNothing)
{
    withAdapter = false;
    // Created before the job, so that it also catches what Init prints.
    testsupport::OutputCapture output;
    OnUi([&] {
        model->Init();
        model->LoginByAccount(L"a", L"b");
        EXPECT_FALSE(model->StartLogin());
    });
    // Three calls were made and the message appears twice. The view got nothing, so no loading
    // sign is left standing for a login that never started.
    EXPECT_EQ(output.Stdout(), "KivoAdapter is null.\nKivoAdapter is null.\n");
    EXPECT_TRUE(view->calls.empty());
}

TEST_F(LoginDBTest, AnAccountLoginHandsTheSdkTheNineTextsAndTheAccount)
{
    // The account and the password mix scripts, so a wrong conversion from wide text to UTF-8
    // would show up in the comparisons below.
    OnUi([&] {
        model->Init();
        model->LoginByAccount(L"用户@example.com", L"密码 pw");
    });
    std::vector<KivoSdk::st_local_info> identities = LastSdk()->Identities();
    ASSERT_EQ(identities.size(), 1u);
    const KivoSdk::st_local_info& id = identities[0];
    OsVersionInfo os = GetOsVersionInfo();
    // Gathered into one list so that a single comparison covers the nine texts and a failure
    // prints them side by side.
    std::vector<std::string> texts { id.tag, id.logname, id.cmd, id.version, id.dev, id.devt, id.os, id.appname,
        id.app_id };
    EXPECT_EQ(texts,
        (std::vector<std::string> { "1000", "用户@example.com", "lookup", os.ToText(), GetMacAddress(), "windows",
            UiLib::WideToUtf8(os.name), "", "corvana_conf" }));
    // The reader logs in with the UTF-8 account and password.
    for (int i = 0; i < 500 && LastSdk()->calls.Named("LoginAccount").empty(); ++i)
        sys::SleepMs(10);
    // The login comes from another thread, hence the wait above of at most 500 times 10 ms, about
    // 5 seconds. The ASSERT then guards the index if it never came.
    auto logins = LastSdk()->calls.Named("LoginAccount");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].detail, "用户@example.com|密码 pw");
    // The mode is already the account mode although no login result has been delivered in this
    // test.
    OnUi([&] { EXPECT_EQ(model->GetLoginMode(), kLoginModeAccount); });
    EXPECT_EQ(view->calls, (std::vector<std::string> { "loading 1" }));
}

TEST_F(LoginDBTest, AGuestRegistersAnAccountMadeOfTheMacAndTheName)
{
    testsupport::OutputCapture output;
    OnUi([&] {
        model->Init();
        model->SwitchPage(false);
        model->JoinAsGuest(L"访客 Ann", L"123456789");
    });
    // The guest account is computed from the machine's address and the UTF-8 name, so the same
    // guest on the same machine gets the same account each time.
    const std::string guest = Md5HexUnpadded(GetMacAddress() + "访客 Ann");
    // Python's digest, each byte without its leading zero.
    std::string python = apptest::RunCapture(apptest::Python()
        + " -c \"import hashlib,sys; print(''.join('%x' % b for b in hashlib.md5(sys.argv[1].encode()).digest()))\" '"
        + GetMacAddress() + "访客 Ann'");
    EXPECT_EQ(guest + "\n", python);

    // The request travels over the bus to the jobs thread, so it may not be there yet when OnUi
    // returns.
    std::vector<kivo::account_register_t> seen = registrations.WaitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cmd, "register");
    EXPECT_EQ(seen[0].user.user, guest);
    EXPECT_EQ(seen[0].user.name, "访客 Ann");
    const std::string secret = seen[0].user.passwd;
    // The password is made up at run time, so only its form can be checked: six characters, each a
    // digit.
    EXPECT_EQ(secret.size(), 6u);
    EXPECT_EQ(secret.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_FALSE(seen[0].info.email.empty());
    // The SDK is told the computed account, not the name the guest typed.
    EXPECT_EQ(LastSdk()->Identities().back().logname, guest);
    OnUi([&] {
        EXPECT_EQ(model->GetLoginInfo().logname, guest);
        EXPECT_EQ(model->GetLoginInfo().passwd, secret);
        EXPECT_EQ(model->GetLoginMode(), -1) << "a registration leaves the mode";
    });
    EXPECT_EQ(settings.Get(kNdbLoginConferName.key), "访客 Ann");
    EXPECT_EQ(settings.Get(kNdbLoginConferId.key), "123456789");
    // The password is a setting, kept protected.
    std::string opened;
    // The key's name is also passed when opening, and has to be the one used for sealing. Opening
    // gives back the six digits that were sent with the registration.
    EXPECT_TRUE(sys::OpenSealedText(settings.Get(kGuestPasswordKey), kGuestPasswordKey, opened));
    EXPECT_EQ(opened, secret);
    // Neither the printed output nor the debug output may contain the password.
    EXPECT_EQ(output.Stdout().find(secret), std::string::npos);
    EXPECT_EQ(output.Debug().find(secret), std::string::npos);
    EXPECT_EQ(view->calls, (std::vector<std::string> { "page 0", "loading 1" }));

    // The next guest login reuses the setting; a pending room keeps the saved meeting.
    RoomEntry().room_to_enter = "987";
    OnUi([&] { model->JoinAsGuest(L"Bob", L"555"); });
    // The room state is global, so it is put back at once and the tests that follow start clean.
    RoomEntry().Reset();
    seen = registrations.WaitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    // Bob's account differs from Ann's, but the password is the one read back from the settings,
    // not a new one.
    EXPECT_EQ(seen[1].user.passwd, secret);
    EXPECT_EQ(settings.Get(kNdbLoginConferName.key), "访客 Ann");
    EXPECT_EQ(settings.Get(kNdbLoginConferId.key), "123456789");
}

TEST_F(LoginDBTest, ShortDigestBytesGiveAShorterGuestAccount)
{
    // Names whose digest has a byte below 0x10: found by trying, checked by Python.
    int shorter = 0;
    // Stops after three hits to limit the number of Python runs. A digest has 16 bytes and each
    // has a 1 in 16 chance of a leading zero, so about two texts in three qualify and 40 tries are
    // plenty.
    for (int i = 0; i < 40 && shorter < 3; ++i) {
        std::string text = "MAC00112233" + std::to_string(i);
        std::string ours = Md5HexUnpadded(text);
        // 32 digits mean that no byte lost a zero. A byte 0x0a is written as "a", so a digest with
        // one such byte has 31 digits.
        if (ours.size() == 32)
            continue;
        ++shorter;
        std::string python = apptest::RunCapture(apptest::Python()
            + " -c \"import hashlib,sys; print(''.join('%x' % b for b in hashlib.md5(sys.argv[1].encode()).digest()))\" '"
            + text + "'");
        EXPECT_EQ(ours + "\n", python) << text;
    }
    // Without this check the test would pass even if the loop never compared anything.
    EXPECT_GT(shorter, 0);
}

TEST_F(LoginDBTest, ChecksFollowTheirRulesInTheView)
{
    // The rule behind the rows is that auto login requires a kept password. In the view, option
    // 256 is auto login and 257 is keeping the password. Switching keep off with auto on therefore
    // gives "option 257 0" and then "option 256 0", while switching auto off touches only 256.
    struct Row {
        const char* what;
        bool autoLogin, keep;
        std::function<void(LoginDB&)> act;
        bool autoAfter, keepAfter;
        std::vector<std::string> view;
    } rows[] = {
        { "keep off with auto on turns both off", true, true, [](LoginDB& m) { m.ToggleKeepPassword(); }, false, false,
            { "option 257 0", "option 256 0" } },
        { "keep on leaves auto", false, false, [](LoginDB& m) { m.ToggleKeepPassword(); }, false, true,
            { "option 257 1" } },
        { "auto on turns keep on", false, false, [](LoginDB& m) { m.ToggleAutoLogin(); }, true, true,
            { "option 256 1", "option 257 1" } },
        { "auto off leaves keep", true, true, [](LoginDB& m) { m.ToggleAutoLogin(); }, false, true,
            { "option 256 0" } },
        { "auto without keep is refused", false, true, [](LoginDB& m) { EXPECT_FALSE(m.SetLoginChecks(true, false)); },
            false, true, {} },
    };
    for (const Row& row : rows) {
        OnUi([&] {
            // Brings the model to the row's start state, which must itself obey the rule. The
            // calls are cleared afterwards, so only those of the action are compared.
            ASSERT_TRUE(model->SetLoginChecks(row.autoLogin, row.keep));
            view->calls.clear();
            row.act(*model);
            EXPECT_EQ(model->IsAutoLogin(), row.autoAfter) << row.what;
            EXPECT_EQ(model->IsKeepPassword(), row.keepAfter) << row.what;
            // The order is compared too: the option the user changed comes first, then the one
            // that follows from it.
            EXPECT_EQ(view->calls, row.view) << row.what;
        });
    }
    // Without a view nothing is called, the state still changes.
    OnUi([&] {
        view.reset();
        model->ToggleQrAutoLogin();
        EXPECT_FALSE(model->GetQrRecord().auto_login);
    });
}

TEST_F(LoginDBTest, TheHistoryListAndADeletionArePublished)
{
    WriteAccountList(RecordPath(), { LoginRecordInfo { L"A", L"a@x", L"1", true, true },
                                       LoginRecordInfo { L"B", L"b@x", L"2", false, true } });
    Recorder<std::deque<LoginRecordInfo>> lists;
    Recorder<std::wstring> deleted;
    jobs.Listen("event/id/ui/login/constructhistoryrecordlist",
        [&](const std::deque<LoginRecordInfo>& list) { lists.Add(list); });
    jobs.Listen("event/id/ui/login/deletehistoryrecordlitem", [&](const std::wstring& mail) { deleted.Add(mail); });
    OnUi([&] {
        // The list is published before and after the deletion, so the second one shows that the
        // entry is really gone from what the model reads.
        model->ConstructHistoryRecordList();
        model->DeleteHistoryRecord(L"a@x");
        model->ConstructHistoryRecordList();
    });
    // Both lists were posted from one job but arrive on the jobs thread, so the test waits for the
    // second before looking at either.
    auto seen = lists.WaitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].size(), 2u);
    ASSERT_EQ(seen[1].size(), 1u);
    EXPECT_EQ(seen[1][0], (LoginRecordInfo { L"B", L"b@x", L"2", false, true }));
    // The deletion is also announced on its own, with the mail address as the key, so a listener
    // need not compare lists.
    EXPECT_EQ(deleted.WaitFor(1), (std::vector<std::wstring> { L"a@x" }));
}

TEST_F(LoginDBTest, LogoutHandsTheAdapterOverAndStartsAFreshOne)
{
    // Counts uses of thread-bound objects from the wrong thread; it is created before Init so that
    // the whole exchange is watched.
    testsupport::OwnerViolationRecorder violations;
    testsupport::OutputCapture output;
    OnUi([&] {
        model->Init();
        // The timer does nothing itself; it is there so that Logout has a running reconnect timer
        // to stop.
        UiLib::SetGlobalTimer(kReconnectTimer, [](W_L_PARAM&) { }, 60000, nullptr, 0);
    });
    std::shared_ptr<WSdk::IWinAdapter> first;
    OnUi([&] { first = model->GetWinAdapter(); });
    // Only the address is kept, for comparing. The shared pointer is dropped on the next line,
    // because a reference held here would keep the old adapter and its root alive and the wait for
    // one live root would fail.
    WSdk::IWinAdapter* firstRaw = first.get();
    first.reset();
    OnUi([&] {
        // Confirms that the timer is running, without which the idle check after Logout would
        // prove nothing.
        EXPECT_FALSE(UiLib::IsGlobalTimerIdle(kReconnectTimer, 0));
        model->Logout();
        EXPECT_TRUE(UiLib::IsGlobalTimerIdle(kReconnectTimer, 0));
    });

    EXPECT_EQ(roots.logouts.load(), 1);
    EXPECT_NE(output.Stdout().find("apply logout : 1"), std::string::npos);
    EXPECT_EQ(handedOver.WaitFor(1), (std::vector<WSdk::IWinAdapter*> { firstRaw }));
    // Logging out also asks for a new QR code, with a request that is not yet authorised and names
    // no login.
    auto qr = qrRequests.WaitFor(1);
    ASSERT_EQ(qr.size(), 1u);
    EXPECT_FALSE(qr[0].bAuthed);
    EXPECT_EQ(qr[0].sDevType, "windows");
    EXPECT_EQ(qr[0].sDevId, GetMacAddress());
    EXPECT_EQ(qr[0].sVersion, "2.9.9.1030");
    EXPECT_EQ(qr[0].sLogName + qr[0].sInfo, "");

    // The adapter comes back on "UiThread" and goes there with its root.
    for (int i = 0; i < 500 && roots.live.load() != 1; ++i)
        sys::SleepMs(10);
    // Before the log-out one root was alive. The replacement adds a second, and the release of the
    // old adapter takes the count back to one.
    EXPECT_EQ(roots.live.load(), 1) << "the old root freed, the new one alive";
    OnUi([&] {
        // The adapter passed through the jobs thread, but its release had to happen on the UI
        // thread.
        EXPECT_EQ(releasedOn, "UiThread");
        ASSERT_NE(model->GetWinAdapter(), nullptr);
        EXPECT_NE(model->GetWinAdapter().get(), firstRaw);
    });
    EXPECT_EQ(violations.Count(), 0u);
}

TEST_F(LoginDBTest, JobThreadsReadTheAdapterWhileUiThreadReplacesIt)
{
    OnUi([&] { model->Init(); });
    std::atomic<bool> stop { false };
    std::atomic<int> seen { 0 };
    // The reader gets its own reference, so it never touches the fixture's model pointer from
    // another thread.
    std::shared_ptr<LoginDB> reading = model;
    std::thread job([&] {
        while (!stop) {
            // The returned shared pointer keeps the adapter alive for this pass, even if the UI
            // thread replaces it meanwhile. Empty answers are allowed and just not counted.
            if (std::shared_ptr<WSdk::IWinAdapter> adapter = reading->GetWinAdapter())
                ++seen;
            std::this_thread::yield();
        }
    });
    // The reader runs before, during and after each replacement.
    auto readsGoOn = [&] {
        // Counts from the present value, so each call asks for ten further successful reads, and
        // gives up after 3000 rounds of 1 ms each.
        const int before = seen;
        for (int i = 0; i < 3000 && seen < before + 10; ++i)
            sys::SleepMs(1);
        return seen >= before + 10;
    };
    EXPECT_TRUE(readsGoOn());
    for (int i = 0; i < 3; ++i) {
        OnUi([&] { model->Logout(); });
        // The recorder keeps earlier entries, so the awaited number grows: 1, then 2, then 3. Each
        // replacement has thus reached the jobs thread before the next begins.
        handedOver.WaitFor(static_cast<size_t>(i) + 1);
        EXPECT_TRUE(readsGoOn());
    }
    // The reader leaves its loop only through this flag, so it has to be set before the join.
    stop = true;
    job.join();
    OnUi([&] { EXPECT_NE(model->GetWinAdapter(), nullptr); });
}

TEST_F(LoginDBTest, AnEmptyAdapterComingBackIsIgnored)
{
    BusPost(GetGlobalBus(), "event/id/adapter/ui/safe/release/s", std::shared_ptr<WSdk::IWinAdapter>());
    // The fixture's release function fills releasedOn, so an empty text means that it was not
    // called for the empty pointer.
    OnUi([&] { EXPECT_TRUE(releasedOn.empty()); });
}

TEST_F(LoginDBTest, TheFactoryHoldsOneModelAndGetServerAddressReachesItsSdk)
{
    // The factory is one per process; an instance left by an earlier test would make the next
    // check fail.
    LoginFactory::Reset();
    EXPECT_EQ(LoginFactory::Instance(), nullptr);
    std::shared_ptr<LoginFactory> factory;
    // Start also builds and shows the login window: a slower job on a loaded machine.
    logintest::RunOnUi(ui, [&] {
        factory = LoginFactory::GetOrCreate(GetGlobalBus());
        // A second call gives back the existing object, so a window and its callers share one
        // model.
        EXPECT_EQ(LoginFactory::GetOrCreate(GetGlobalBus()), factory);
        factory->GetLoginDB()->SetRecordPath(RecordPath());
        // The path and the adapter factory are set before Start, which creates the adapter. The
        // second member is left empty because this test releases the adapter itself at the end.
        factory->GetLoginDB()->SetAdapterFactory({ [this](WSdk::ICallBack* observer) {
                                                      WSdk::SdkFactory rootFactory;
                                                      rootFactory.create = [this]() -> std::unique_ptr<KivoSdk::IKivoSdk> {
                                                          auto sdk = std::make_unique<LoginSdk>(&roots);
                                                          sdks.push_back(sdk.get());
                                                          return sdk;
                                                      };
                                                      return WSdk::CreateWinAdapter(observer, rootFactory);
                                                  },
            {} });
        // In place before Start, since the address handling that follows is counted below by the
        // two SetLocationServer calls.
        InstallServerAddressSource();
        factory->Start(1);
    }, 30000);
    EXPECT_EQ(LoginFactory::Instance(), factory);
    ASSERT_NE(factory->GetLoginDB()->GetWinAdapter(), nullptr);
    EXPECT_EQ(LastSdk()->calls.Named("SetLocationServer").size(), 2u) << "kind 0 stored back, then handed over";
    OnUi([&] {
        // TearDown only looks after the fixture's own model, so the factory's adapter is released
        // here, on the UI thread.
        if (auto adapter = factory->GetLoginDB()->GetWinAdapter())
            WSdk::ReleaseWinAdapter(adapter);
    });
    // The source is global as well. It is removed before the factory goes away, so later address
    // lookups do not go through it.
    SetServerAddressBookSource({});
    // Both the local reference and the factory's own are dropped in one UI job, so the model it
    // holds ends on the thread it was used on.
    OnUi([&] { factory.reset(); LoginFactory::Reset(); });
}

} // namespace
