// The settings store on its thread, through the "event/ndb/" topics, with
// config.db read by the sqlite3 command line.
#include "ndb_store_fixture.h"

#include "platform/sys/event.h"
#include "platform/sys/thread.h"

#include <filesystem>
#include <functional>
#include <thread>

namespace {

using apptest::NdbStoreTest;
namespace fs = std::filesystem;

TEST_F(NdbStoreTest, AStoreThatIsNotOpenAnswersEmptyAndKeepsNoRow)
{
    struct Row {
        const char* state;
        std::function<void()> reach;
    } rows[] = {
        { "after the uninit", [this] {
             StartStore();
             Save("kept", "1");
             BusSend(GlobalBus(), kNdbTopicUninit);
         } },
        { "after a failed open", [this] {
             // config.db cannot be a file where a folder of that name is.
             fs::create_directories(DbFile());
             StartStore();
         } },
        { "without an SDK instance", [this] { StartStore(false); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        row.reach();
        EXPECT_EQ(Read("kept"), "");
        Save("lost", "value");
        UserSave("lost", "value");
        EXPECT_EQ(Read("lost"), "");
        EXPECT_EQ(UserRead("lost"), "");
        StopStore();
        if (fs::is_regular_file(DbFile()))
            EXPECT_EQ(Sqlite("select key from key_value order by key;"), "kept\n");
        fs::remove_all(m_folder);
    }
}

TEST_F(NdbStoreTest, ValuesComeBackByteForByteUnderTheirExactKey)
{
    StartStore();
    const std::string longPath = "/home/alice/Pictures/" + std::string(80, 'p') + "/bk.png";
    struct Row {
        std::string key;
        std::string value;
    } rows[] = {
        { "quotes", "it's \"quoted\"; '); drop table key_value; --" },
        { "backslashes", "C:\\Users\\x\\bk.png" },
        { "non-ascii", "会议室 é ✓" },
        { "long", longPath },
        { "Case", "upper" },
        { "case", "lower" },
        { "twice", "first" },
        { "twice", "last" },
    };
    for (const Row& row : rows)
        Save(row.key, row.value);
    for (const Row& row : rows) {
        if (row.value == "first")
            continue;
        EXPECT_EQ(Read(row.key), row.value) << row.key;
        // The bytes in the file, as another reader sees them.
        std::string hex;
        for (unsigned char c : row.value) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", c);
            hex += digits;
        }
        EXPECT_EQ(Sqlite("select hex(value) from key_value where key = '" + row.key + "';"), hex + "\n") << row.key;
    }
    EXPECT_EQ(Read("CASE"), "");
    EXPECT_EQ(Sqlite("select count(*) from key_value where key = 'twice';"), "1\n");
    EXPECT_EQ(Sqlite("select quote(remark) from key_value where key = 'twice';"), "''\n");
}

TEST_F(NdbStoreTest, PerUserTopicsWorkUnderTheLastUsersPrefix)
{
    StartStore();
    // Before any user, the per-user topics act on the bare key.
    UserSave("user_mic_stat", "0");
    EXPECT_EQ(Read("user_mic_stat"), "0");
    EXPECT_EQ(UserRead("user_mic_stat"), "0");

    InitUser("alice");
    EXPECT_EQ(UserRead("user_mic_stat"), "");
    UserSave("user_mic_stat", "1");
    UserSave("only_alice", "a");
    InitUser("bob");
    EXPECT_EQ(UserRead("user_mic_stat"), "");
    EXPECT_EQ(UserRead("only_alice"), "");
    UserSave("user_mic_stat", "b");
    EXPECT_EQ(UserRead("user_mic_stat"), "b");
    EXPECT_EQ(Read("user_mic_stat"), "0");

    EXPECT_EQ(Sqlite("select key || '=' || value from key_value where key like '%user_mic_stat' order by key;"),
        "[alice]user_mic_stat=1\n[bob]user_mic_stat=b\nuser_mic_stat=0\n");
}

TEST_F(NdbStoreTest, ASecondInitClosesTheFirstAndOpensTheFolderAgain)
{
    StartStore();
    Save("camera", "Dummy");
    const std::string other = (m_home.Root() / "other").string() + "/";
    BusSend(GlobalBus(), kNdbTopicInit, other);
    EXPECT_EQ(Read("camera"), "");
    Save("elsewhere", "x");
    BusSend(GlobalBus(), kNdbTopicInit, m_folder);
    EXPECT_EQ(Read("camera"), "Dummy");
    EXPECT_EQ(Read("elsewhere"), "");
    EXPECT_EQ(apptest::RunCapture("sqlite3 -batch '" + other + "config.db' 'select key from key_value;'"), "elsewhere\n");
}

TEST_F(NdbStoreTest, TheShutDownsUninitRunsOnTheThreadAfterTheJobsBeforeIt)
{
    StartStore();
    // A job that keeps the thread busy, then saves queued behind it.
    auto release = sys::MakeEvent(true, false);
    uint32_t ranOn = 0;
    m_store->PostJob([release] { release->Wait(5000); });
    for (int i = 0; i < 50; ++i)
        BusPost(GlobalBus(), kNdbTopicSave, std::string("key") + std::to_string(i), std::string("v"));
    m_store->PostJob([&ranOn] { ranOn = sys::CurrentThreadId(); });
    std::thread closer([this] { m_store->CloseOnThread(); });
    release->Set();
    closer.join();
    EXPECT_EQ(ranOn, m_store->GetThreadId());
    EXPECT_EQ(Sqlite("select count(*) from key_value where key like 'key%';"), "50\n");
    // Closed: nothing is read or written any more.
    EXPECT_EQ(Read("key1"), "");
    Save("late", "x");
    EXPECT_EQ(Sqlite("select count(*) from key_value where key = 'late';"), "0\n");
}

} // namespace
