// Threads: each sees its own last error; several threads share one database
// object through its lock.

#include "store_fixture.h"

#include "kivosdk/db/err_info.h"
#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/sys/event.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using KivoSdk::CxErrInfo;
using KivoSdk::GetThreadErrInfo;

TEST(ErrInfoTest, TextIsCutAtOneHundredBytes)
{
    CxErrInfo info;
    EXPECT_EQ(info.GetCode(), 0);
    EXPECT_EQ(info.GetText(), "");
    // 150 bytes go in and the first 100 come back; the overlong text is shortened, not refused.
    info.SetError(7, std::string(150, 'x'));
    EXPECT_EQ(info.GetText(), std::string(100, 'x'));
    // A shorter text after a longer one must leave none of the earlier x characters behind it.
    info.SetError(8, "short");
    EXPECT_EQ(info.GetCode(), 8);
    EXPECT_EQ(info.GetText(), "short");
    // Cut bytewise, even inside a character.
    std::string wide = std::string(99, 'a') + "\xE4\xB8\xAD";
    // 99 letters and one three-byte UTF-8 character make 102 bytes. The cut keeps the letters and
    // the character's first byte, so the text may end in invalid UTF-8.
    info.SetError(1, wide);
    EXPECT_EQ(info.GetText(), wide.substr(0, 100));
}

TEST(ErrInfoTest, EachThreadSeesItsOwn)
{
    CxErrInfo* mine = GetThreadErrInfo();
    EXPECT_EQ(mine, GetThreadErrInfo());
    mine->SetError(1, "main");

    // The two events force one order: first stores 2013, second looks and stores 1002, first looks
    // again. Without them the threads might not overlap and the test would prove little.
    sys::Event firstSet(true, false);
    sys::Event secondSet(true, false);
    // The threads only store what they saw; the checks follow the joins, so these plain variables
    // need no lock. The start value -1 differs from the 0 of an untouched record.
    int firstSawBefore = -1, firstSawAfter = -1, secondSaw = -1;
    std::string firstText, secondText;
    std::thread first([&] {
        firstSawBefore = GetThreadErrInfo()->GetCode();
        GetThreadErrInfo()->SetError(2013, "first");
        firstSet.Set();
        secondSet.Wait(5000);
        firstSawAfter = GetThreadErrInfo()->GetCode();
        firstText = GetThreadErrInfo()->GetText();
    });
    std::thread second([&] {
        firstSet.Wait(5000);
        secondSaw = GetThreadErrInfo()->GetCode();
        GetThreadErrInfo()->SetError(1002, "second");
        secondText = GetThreadErrInfo()->GetText();
        secondSet.Set();
    });
    first.join();
    second.join();
    EXPECT_EQ(firstSawBefore, 0);
    EXPECT_EQ(secondSaw, 0);
    EXPECT_EQ(firstSawAfter, 2013);
    EXPECT_EQ(firstText, "first");
    EXPECT_EQ(secondText, "second");
    EXPECT_EQ(mine->GetCode(), 1);
    EXPECT_EQ(mine->GetText(), "main");

    // A thread that starts after others ended gets a fresh record.
    int fresh = -1;
    // A record left over from an ended thread would show 2013 or 1002 here.
    std::thread later([&] { fresh = GetThreadErrInfo()->GetCode(); });
    later.join();
    EXPECT_EQ(fresh, 0);
}

TEST(StoreThreadsTest, WritersShareOneDatabaseObject)
{
    kivo_global_init();
    storetest::TempFolder dir;
    auto* store = KivoSdk::GetDbSession();
    auto db = store->OpenDb(dir.File("config.db"), "");
    ASSERT_TRUE(db);
    ASSERT_TRUE(store->InitGlobalTbl(db.get()));
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Keys carry the thread's number, such as "k2-17", so no two threads write the same
            // row and each must read back exactly what it wrote.
            for (int i = 0; i < kEach; ++i) {
                std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
                if (!store->SetKeyValue(db.get(), key, key) || store->GetKeyValue(db.get(), key) != key)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads with 50 keys each leave 200 rows; a lost write would lower the count.
    EXPECT_EQ(store->ExecScalar(db.get(), "select count(*) from key_value"), kThreads * kEach);
}

} // namespace
