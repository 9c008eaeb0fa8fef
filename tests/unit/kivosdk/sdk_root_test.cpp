// The SDK's root object and exports on real folders: the log ring by day of
// the month under a wall clock the test sets, the stores it opens (read and
// written with the sqlite3 command line), the per-thread error record, the
// id registry and the local folders.

#include "store_fixture.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"
#include "platform/netkit/log.h"
#include "platform/sys/clock.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using storetest::Sqlite3;
using storetest::TempFolder;
using namespace KivoSdk;
namespace fs = std::filesystem;

// A file that cannot be opened also gives an empty string, so a test that expects an empty file
// has to check separately that it exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// struct tm counts years from 1900 and months from 0, hence the two subtractions. timegm reads the
// fields as UTC whatever TZ says. Noon stays twelve hours clear of either midnight, so the day is
// not in doubt.
int64_t UtcNoon(int year, int month, int day)
{
    tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return static_cast<int64_t>(timegm(&t));
}

// The log file, the copy to standard output and the wall clock belong to the whole process and not
// to one SDK object. TearDown puts them back so that no test runs under what an earlier one set.
class SdkRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With TZ set to UTC, local time and UTC name the same day, so the log file names do not
        // depend on the machine's zone. tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        kivo_global_init();
        sdk = kivo_create_sdk();
        ASSERT_TRUE(sdk);
    }
    void TearDown() override
    {
        // The SDK object goes first, while the log it may still write to is open.
        kivo_destry_sdk(std::move(sdk));
        netkit::CloseLogFile();
        netkit::SetLogToStdout(false);
        // An empty function takes the place of the lambda a test installed, which would otherwise
        // keep later tests on a fixed day.
        sys::SetTestWallClock({});
    }

    // The cast is not checked at run time. It holds because kivo_create_sdk makes a CxSdk, and it
    // gives the tests GetUserDbPassword.
    CxSdk& Root() { return static_cast<CxSdk&>(*sdk); }
    // Reads the record of the calling thread. GetSdkError does not clear it, so asking for the
    // code leaves the code as it was.
    int32_t Code() { return sdk->GetSdkError()->GetErrorCode(); }
    std::string Global(const std::string& sql) { return Sqlite3(dir.File("config.db"), sql); }

    TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
};

TEST(SdkExports, CreateAndDestroyIgnoringNull)
{
    auto sdk = kivo_init_and_create_sdk();
    ASSERT_TRUE(sdk);
    kivo_destry_sdk(std::move(sdk));
    // Null is accepted and ignored, so a caller may pass on a pointer that was never filled.
    kivo_destry_sdk(nullptr);
    auto db = kivo_create_dbsdk();
    ASSERT_TRUE(db);
    kivo_destry_dbsdk(std::move(db));
    kivo_destry_dbsdk(nullptr);
}

TEST(SdkExports, EachStartUpRunsOnceUnderItsOwnFlag)
{
    EXPECT_TRUE(kivo_global_init());
    // Other tests in the same process may have run the setup already, so the count is taken as a
    // starting point and only compared with later values.
    int afterFirst = GlobalSetupRuns();
    EXPECT_GE(afterFirst, 1);
    EXPECT_TRUE(kivo_global_init());
    EXPECT_EQ(GlobalSetupRuns(), afterFirst);
    // Nothing else in this program calls SdkInit: its flag is still clear.
    EXPECT_TRUE(SdkInit({ "a.dll", "b.dll", "c.dll" }));
    // SdkInit has a flag of its own, so the setup runs once more although kivo_global_init has
    // already done it. The second SdkInit call then adds nothing.
    EXPECT_EQ(GlobalSetupRuns(), afterFirst + 1);
    EXPECT_TRUE(SdkInit());
    EXPECT_EQ(GlobalSetupRuns(), afterFirst + 1);
}

TEST_F(SdkRootTest, ConstructorSetsTheFourConnectTimeouts)
{
    // The four kinds start at 10, while a kind outside them, such as 5, answers 0 instead of
    // failing.
    for (int kind : { 0, 1, 2, 3 })
        EXPECT_EQ(sdk->GetSdkServer()->GetTimeout(kind), 10) << kind;
    EXPECT_EQ(sdk->GetSdkServer()->GetTimeout(5), 0);
    // The order matters: the general call sets every kind to 0, then the login call changes kind 1
    // alone. The other way round, the 7 would be lost.
    sdk->SetAllTimeouts(0);
    sdk->SetLoginTimeout(7);
    EXPECT_EQ(sdk->GetSdkServer()->GetTimeout(0), 0);
    EXPECT_EQ(sdk->GetSdkServer()->GetTimeout(1), 7);
}

// Today's file takes the lines; tomorrow's is emptied, also across a month end.
TEST_F(SdkRootTest, InitGlobalWritesTheDaysLogAndEmptiesTomorrows)
{
    // The days are chosen where "day plus one" is not enough. After 28 February comes 01 in 2027
    // but 29 in 2028, and after 31 December comes 01 of the next year.
    struct Case {
        int year, month, day;
        const char* today;
        const char* tomorrow;
    } cases[] = {
        { 2026, 12, 31, "31", "01" },
        { 2027, 2, 28, "28", "01" }, // a common year
        { 2028, 2, 28, "28", "29" }, // a leap year
        { 2026, 7, 9, "09", "10" }, // tomorrow's file is made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today + std::string("/") + std::to_string(c.month));
        TempFolder folder;
        fs::path log = fs::path(folder.Folder()) / "log";
        fs::create_directories(log);
        // In the July case tomorrow's file does not exist beforehand, so InitGlobal has to create
        // it. The other cases put old lines in it, so that emptying it can be seen.
        const bool made = c.month == 7;
        if (!made)
            std::ofstream(log / ("ZelvoKivo-" + std::string(c.tomorrow) + ".log")) << "last month's lines\n";
        std::ofstream(log / ("ZelvoKivo-" + std::string(c.today) + ".log")) << "earlier today\n";
        int64_t now = UtcNoon(c.year, c.month, c.day);
        // Set before InitGlobal, which picks the day's file from this clock. The lambda holds its
        // own copy of now and so does not depend on the loop variable.
        sys::SetTestWallClock([now] { return now; });

        // A fresh SDK object for each case, so that no case builds on the global state of the one
        // before.
        auto root = kivo_create_sdk();
        // The capture starts before InitGlobal, so a copy to standard output that is set up there
        // already lands in it.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(root->InitGlobal(folder.Folder(), "pw"));
        NETKIT_LOG_INFO("KivoSdk::Test", "a line of day %s", c.today);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("a line of day"), std::string::npos) << "copied to standard output";

        std::string todays = ReadFile(log / ("ZelvoKivo-" + std::string(c.today) + ".log"));
        // rfind with position 0 only matches at the very start. Finding the old line there shows
        // that today's file was appended to and not cut.
        EXPECT_EQ(todays.rfind("earlier today\n", 0), 0u) << todays;
        // A log line also names its source file, without the folders before it.
        EXPECT_NE(todays.find("- sdk_root_test.cpp("), std::string::npos) << todays;
        EXPECT_NE(todays.find("KivoSdk::Test: a line of day " + std::string(c.today)), std::string::npos);
        fs::path tomorrows = log / ("ZelvoKivo-" + std::string(c.tomorrow) + ".log");
        // Needed next to the check for emptiness, because ReadFile gives an empty string for a
        // missing file too.
        EXPECT_TRUE(fs::exists(tomorrows));
        EXPECT_EQ(ReadFile(tomorrows), "");
        // Only a file that InitGlobal made itself shows the rights it gives, read and write for
        // the owner. The others were made by this test with the process's default rights.
        if (made) {
            EXPECT_EQ(fs::status(tomorrows).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        }
        // The test made this folder with default rights, so owner-only access here means that
        // InitGlobal also tightens a folder it finds.
        EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_all);
        // The log file is closed before the case's temporary folder goes out of scope and the next
        // case opens another one.
        netkit::CloseLogFile();
        netkit::SetLogToStdout(false);
    }
}

TEST_F(SdkRootTest, InitGlobalOpensConfigDbWithTheGlobalTables)
{
    ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
    // Ordered by name, so the comparison does not depend on the order in which the tables were
    // made. A new table in config.db has to be added here.
    EXPECT_EQ(Global("select name from sqlite_master where type='table' order by name;"),
        "key_value\nt_addrs\nt_local_info\nt_loglist\n");
    EXPECT_TRUE(sdk->SetGlobalValue("k", "v"));
    EXPECT_EQ(Global("select value from key_value where key='k';"), "v\n");
    EXPECT_EQ(sdk->GetGlobalValue("k", "fb"), "v");
    // The second argument is the answer for a key that has no row.
    EXPECT_EQ(sdk->GetGlobalValue("none", "fb"), "fb");

    // Addresses for two different login names, to show that the new location clears the whole
    // table and not just one account's rows.
    Global("insert into t_addrs(logname,type,addr) values('a',1,'h:1'),('b',2,'h:2');");
    EXPECT_TRUE(sdk->SetLocationServer("loc.example:443"));
    EXPECT_EQ(sdk->GetLocationServer(), "loc.example:443");
    EXPECT_EQ(Global("select count(*) from t_addrs;"), "0\n") << "a new location forgets every address";
    sdk->UninitGlobal();
    // After UninitGlobal the location is no longer available and reads as empty.
    EXPECT_EQ(sdk->GetLocationServer(), "");
}

TEST_F(SdkRootTest, NonAsciiFolderKeepsItsName)
{
    // The name mixes Chinese characters and accented letters in UTF-8. u8path turns the same bytes
    // into a path, so the file is looked for under the exact name.
    std::string folder = dir.Folder() + "会议-Ünï/";
    ASSERT_TRUE(sdk->InitGlobal(folder, "pw"));
    EXPECT_TRUE(fs::exists(fs::u8path(folder + "config.db")));
    EXPECT_TRUE(fs::is_directory(fs::u8path(folder + "log")));
    ASSERT_TRUE(sdk->InitUser(folder + "用户/", "pw"));
    EXPECT_TRUE(fs::exists(fs::u8path(folder + "用户/roster.db")));
}

TEST_F(SdkRootTest, InitUserFailsWith1002WhenAStoreCannotOpen)
{
    std::string user = dir.Folder() + "u1/";
    // SQLite cannot open a folder as a database file, which makes exactly one of the user's stores
    // fail.
    fs::create_directories(user + "roster.db"); // a folder where the file should be
    // An older error with a text shows that the failure replaces both parts: the code becomes 1002
    // and the text is emptied.
    sdk->GetSdkError()->SetError(5, "old");
    EXPECT_FALSE(sdk->InitUser(user, "secret"));
    EXPECT_EQ(Code(), 1002);
    EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), "");
    // A failed InitUser does not undo its work: msg.db is there, and the password is kept although
    // the call answered false.
    EXPECT_TRUE(fs::exists(user + "msg.db"));
    EXPECT_EQ(Root().GetUserDbPassword(), "secret");

    // Neither u2 nor deeper exists yet, so InitUser has to make the whole chain. Success also
    // clears the 1002 left by the failed call.
    std::string good = dir.Folder() + "u2/deeper/";
    EXPECT_TRUE(sdk->InitUser(good, "pw2"));
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Root().GetUserDbPassword(), "pw2");
}

TEST_F(SdkRootTest, LoginRecordsComeFromTheLoginList)
{
    // With config.db not open there is no list to read. The caller gets a record with default
    // values and learns of the failure from code 1 alone.
    st_loginfo none = sdk->GetLastUserDetails();
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(none.appid, "corvana_conf");
    EXPECT_EQ(none.captcha(), -1);
    EXPECT_EQ(none.charset, "utf-8");
    EXPECT_EQ(sdk->GetUserDetails("x").logname, "");
    EXPECT_EQ(Code(), 1);

    ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
    // An open but empty list is not an error: the name is empty as before, but the code is 0.
    EXPECT_EQ(sdk->GetLastUserDetails().logname, "");
    EXPECT_EQ(Code(), 0);
    Global("insert into t_loglist(uid,cid,logname,passwd,status,islast,authtype,presence,authsid,createtime,"
           "updatetime,appid) values('u1','c1','ann','p1',1,0,2,3,'s1',10,11,'app1'),"
           "('u2','c1','bob','p2',0,1,0,0,'s2',20,21,'app2');");
    // bob is found through islast, not through his place in the table or his status, which is 0.
    st_loginfo last = sdk->GetLastUserDetails();
    EXPECT_EQ(last.logname, "bob");
    EXPECT_EQ(last.uid, "u2");
    EXPECT_EQ(last.authsid, "s2");
    EXPECT_EQ(last.appid, "app2");
    st_loginfo ann = sdk->GetUserDetails("ann");
    EXPECT_EQ(ann.uid, "u1");
    EXPECT_EQ(ann.authtype, 2);
    EXPECT_EQ(ann.createtime, 10);

    // Restoring a stored record needs no network.
    EXPECT_TRUE(sdk->Login("ann", "other-app"));
    EXPECT_EQ(sdk->GetLoginInfo().uid, "u1");
    EXPECT_EQ(sdk->GetLoginInfo().appid, "other-app");
    // A name without a stored row makes Login answer false, yet the current login changes all the
    // same: it holds the new name and application id with an empty uid, so nothing of ann is left
    // in it.
    EXPECT_FALSE(sdk->Login("nobody", "app3"));
    EXPECT_EQ(sdk->GetLoginInfo().logname, "nobody");
    EXPECT_EQ(sdk->GetLoginInfo().uid, "");
    EXPECT_EQ(sdk->GetLoginInfo().appid, "app3");
    sdk->ResetLoginInfo();
    EXPECT_EQ(sdk->GetCurLoginInfo().logname, "");
    // A reset brings back the default application id, not an empty one.
    EXPECT_EQ(sdk->GetCurLoginInfo().appid, "corvana_conf");
}

TEST_F(SdkRootTest, ClearsEmptyTheirTablesAndAllDataRunsBoth)
{
    std::string user = dir.Folder() + "u1/";
    ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
    ASSERT_TRUE(sdk->InitUser(user, "pw"));
    // The account tables get one row for ann and one for bob, so that clearing ann's data can be
    // told apart from emptying the tables.
    Global("insert into key_value(key,value) values('g','1');"
           "insert into t_loglist(uid,cid,logname,islast) values('u1','c1','ann',1),('u2','c1','bob',0);"
           "insert into t_local_info(logname,cmd) values('ann','x'),('bob','y');"
           "insert into t_addrs(logname,type,addr) values('ann',1,'a'),('bob',1,'b');");
    Sqlite3(user + "msg.db", "insert into t_chat_message(msgid) values('m1');"
                             "insert into t_session_list(uid,cid,type) values('p','c',1);");
    Sqlite3(user + "roster.db", "insert into key_value(key,value) values('r','1');"
                                "insert into t_customer(cid) values('c1');"
                                "insert into t_department(did,cid) values('d','c1');"
                                "insert into t_user(uid,cid) values('u','c1');"
                                "insert into t_department_user(did,uid,cid) values('d','u','c1');");
    Sqlite3(user + "user.db", "insert into key_value(key,value) values('u','1');");

    // Without a login name there is nothing of an account to clear.
    EXPECT_TRUE(sdk->ClearUserData());
    EXPECT_EQ(Sqlite3(user + "msg.db", "select count(*) from t_chat_message;"), "1\n");

    ASSERT_TRUE(sdk->Login("ann", "app"));
    EXPECT_TRUE(sdk->ClearUserData());
    // The sum of the counts is 0 only if every table in it is empty, so one query covers them all.
    EXPECT_EQ(Sqlite3(user + "msg.db", "select (select count(*) from t_chat_message)+(select count(*) from "
                                       "t_session_list);"), "0\n");
    EXPECT_EQ(Sqlite3(user + "roster.db",
                  "select (select count(*) from key_value)+(select count(*) from t_customer)+(select count(*) from "
                  "t_department)+(select count(*) from t_user)+(select count(*) from t_department_user);"), "0\n");
    EXPECT_EQ(Sqlite3(user + "user.db", "select count(*) from key_value;"), "0\n");
    // In config.db only ann's rows go. bob keeps one row in each of the three account tables, and
    // the global key g stays.
    EXPECT_EQ(Global("select logname from t_loglist union all select logname from t_local_info union all "
                     "select logname from t_addrs union all select key from key_value;"), "bob\nbob\nbob\ng\n");

    // Unlike ClearUserData, this empties the config.db tables for every account, the global keys
    // included.
    EXPECT_TRUE(sdk->ClearAllData());
    EXPECT_EQ(Global("select (select count(*) from key_value)+(select count(*) from t_loglist)+(select count(*) "
                     "from t_local_info)+(select count(*) from t_addrs);"), "0\n");
    sdk->UninitGlobal();
    EXPECT_FALSE(sdk->ClearAllData()) << "config.db closed";
}

TEST_F(SdkRootTest, AccessorsThatClearTheCallingThreadsError)
{
    // Each row holds an accessor and whether calling it resets the thread's error record. The
    // parts have different types, so they come back as const void*, which lets one loop compare
    // them and collect their addresses. An accessor added to the SDK needs its row here.
    struct Row {
        const char* name;
        std::function<const void*(IKivoSdk&)> get;
        bool clears;
    } rows[] = {
        { "GetSdkGroup", [](IKivoSdk& s) -> const void* { return s.GetSdkGroup(); }, true },
        { "GetSdkSession", [](IKivoSdk& s) -> const void* { return s.GetSdkSession(); }, true },
        { "GetSdkMessage", [](IKivoSdk& s) -> const void* { return s.GetSdkMessage(); }, true },
        { "GetSdkUpload", [](IKivoSdk& s) -> const void* { return s.GetSdkUpload(); }, true },
        { "GetSdkDownload", [](IKivoSdk& s) -> const void* { return s.GetSdkDownload(); }, true },
        { "GetSdkAvatar", [](IKivoSdk& s) -> const void* { return s.GetSdkAvatar(); }, true },
        { "GetSdkPath", [](IKivoSdk& s) -> const void* { return s.GetSdkPath(); }, true },
        { "GetSdkGuid", [](IKivoSdk& s) -> const void* { return s.GetSdkGuid(); }, true },
        { "GetSdkError", [](IKivoSdk& s) -> const void* { return s.GetSdkError(); }, false },
        { "GetSdkMeet", [](IKivoSdk& s) -> const void* { return s.GetSdkMeet(); }, true },
        { "GetSdkSqlite", [](IKivoSdk& s) -> const void* { return s.GetSdkSqlite(); }, false },
        { "GetSdkServer", [](IKivoSdk& s) -> const void* { return s.GetSdkServer(); }, false },
        { "GetSdkAccount", [](IKivoSdk& s) -> const void* { return s.GetSdkAccount(); }, false },
        { "GetSdkQRCode", [](IKivoSdk& s) -> const void* { return s.GetSdkQRCode(); }, false },
        { "GetSdkLive", [](IKivoSdk& s) -> const void* { return s.GetSdkLive(); }, false },
        { "GetSdkChatRoom", [](IKivoSdk& s) -> const void* { return s.GetSdkChatRoom(); }, true },
    };
    std::set<const void*> parts;
    for (const Row& row : rows) {
        // Set again for each row, because an accessor that clears would leave the next row nothing
        // to test.
        sdk->GetSdkError()->SetError(42, "before");
        const void* part = row.get(*sdk);
        EXPECT_NE(part, nullptr) << row.name;
        EXPECT_EQ(row.get(*sdk), part) << row.name << " hands out its one member";
        parts.insert(part);
        EXPECT_EQ(Code(), row.clears ? 0 : 42) << row.name;
    }
    // The set drops equal addresses, so the sizes match only if no two accessors hand out the same
    // part.
    EXPECT_EQ(parts.size(), std::size(rows));

    // Another thread's record is its own.
    sdk->GetSdkError()->SetError(7, "main");
    int32_t seen = -1;
    // The worker sees 0 although the main thread has just set 7. It then sets its own error and
    // calls an accessor that clears, and neither reaches the main thread's record.
    std::thread([&] {
        seen = sdk->GetSdkError()->GetErrorCode();
        sdk->GetSdkError()->SetError(9, "worker");
        sdk->GetSdkPath();
    }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(Code(), 7);
    EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), "main");
}

TEST_F(SdkRootTest, ErrorTextIsCutTo100Bytes)
{
    std::string text(150, 'x');
    // The letters repeat every 26 places, so a cut that began at the wrong place would show, which
    // it would not with 150 equal characters. The last byte kept is number 99, and 99 % 26 = 21
    // makes it a 'v'.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    sdk->GetSdkError()->SetError(3, text);
    EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), text.substr(0, 100));
    sdk->GetSdkError()->ClearError();
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), "");
}

TEST_F(SdkRootTest, IdsAreNewUpperCaseHexAndForgottenAtLogout)
{
    ISdkGuid* ids = sdk->GetSdkGuid();
    std::string a = ids->NewGuid();
    std::string b = ids->NewGuid();
    // 32 digits without dashes or braces: lower case letters fail the check as well.
    auto upperHex = [](const std::string& id) {
        return id.size() == 32 && id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    };
    EXPECT_TRUE(upperHex(a)) << a;
    EXPECT_TRUE(upperHex(b)) << b;
    EXPECT_NE(a, b);
    // Without dashes, index 12 is the first digit of the third group, which holds the version, and
    // index 16 starts the fourth, whose top bits 10 allow only 8, 9, A or B.
    EXPECT_EQ(a[12], '4') << "a version-4 GUID";
    EXPECT_NE(std::string("89AB").find(a[16]), std::string::npos) << "its variant bits";
    EXPECT_TRUE(ids->IsSdkGuid(a));
    // Well formed but never handed out: the registry looks for the id itself and does not judge
    // its shape.
    EXPECT_FALSE(ids->IsSdkGuid("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_FALSE(ids->IsSdkGuid(""));
    EXPECT_TRUE(sdk->Logout()) << "also without a channel or stores";
    // Logging out empties the registry, so ids taken before it count as foreign afterwards.
    EXPECT_FALSE(ids->IsSdkGuid(a));
    EXPECT_FALSE(ids->IsSdkGuid(b));
}

TEST_F(SdkRootTest, PathKindsMakeTheirFolders)
{
    std::string user = dir.Folder() + "acct/";
    // The paths hang below the folder given to InitUser, so before that call there is nothing to
    // build on.
    EXPECT_EQ(sdk->GetSdkPath()->GetPath(2), "") << "no account folder yet";
    ASSERT_TRUE(sdk->InitUser(user, "pw"));
    // Kind 0 is valid and has an empty path. Only the code tells it from an unknown kind, which
    // also gives an empty path but sets 1003.
    struct Row {
        int kind;
        std::string path;
    } rows[] = {
        { 0, "" },
        { 1, user },
        { 2, user + "msgfile/image/" },
        { 3, user + "msgfile/voice/" },
        { 4, user + "msgfile/file/" },
        { 5, user + "head/" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sdk->GetSdkPath()->GetPath(row.kind), row.path) << row.kind;
        EXPECT_EQ(Code(), 0) << row.kind;
        if (!row.path.empty()) {
            // The folder is there once GetPath returns, so a caller can write into it without
            // making it first.
            EXPECT_TRUE(fs::is_directory(row.path)) << row.path;
        }
    }
    // GetSdkPath clears the record on each call, so the 1003 seen for -1 is not left over from 6.
    for (int bad : { 6, -1 }) {
        EXPECT_EQ(sdk->GetSdkPath()->GetPath(bad), "");
        EXPECT_EQ(Code(), 1003) << bad;
    }
}

} // namespace
