// The company roster synchronised from the collaboration peer's user-data
// route (rosters it generates, or scripted replies) into roster.db, read back
// with the sqlite3 command line.

#include "collab_fixture.h"

#include "../store_fixture.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"
#include "platform/netkit/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;

// A distinctive text, so the full-download test can search the captured log and show that the
// session id never reached it.
constexpr const char* kSid = "SID-SECRET-77";
// The output tells two states apart: a missing row prints nothing, while a row whose value was
// emptied prints a lone newline. The expected values "" and "\n" below depend on that.
constexpr const char* kVersion = "select value from key_value where key='kv_roster_update';";

// Gives each test a logged-in SDK root on its own temporary folder. The peer answers either from
// the roster it was last told to generate or from scripted replies, which are used up in the order
// they were queued.
class RosterSync : public sdktest::CollabPeer {
protected:
    void SetUp() override
    {
        CollabPeer::SetUp();
        sdk = kivo_create_sdk();
        ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
        sdk->GetSdkServer()->UpdateServers("alice", R"({"serverAddress":[{"type":5,"addr":")" + SecureAddr() + "\"}]}");
        sdk->Login("alice", kSid, "u1", "c1", "");
        ASSERT_TRUE(sdk->InitUser(dir.Folder() + "u/", "pw"));
        // An empty description makes the peer offer a total of 0 at version v1, which the
        // zero-total test relies on. The requests recorded so far are then dropped, so Asked()
        // starts from nothing.
        Generate("{}");
        Requests();
    }
    void TearDown() override
    {
        // The SDK must be gone before the base class tears down and before the temporary folder
        // under its open databases is removed.
        sdk.reset();
        CollabPeer::TearDown();
    }

    static void Generate(const std::string& roster) { Control("POST", "/_roster", roster); }
    // The sqlite3 command line opens its own connection from another process, so it sees committed
    // data and nothing the SDK merely holds in memory.
    std::string Roster(const std::string& sql) { return Sqlite3(dir.File("u/roster.db"), sql); }
    int32_t Code() { return sdk->GetSdkError()->GetErrorCode(); }
    // "cmd obj header from to version" of each request since the last call.
    static std::vector<std::string> Asked()
    {
        std::vector<std::string> out;
        for (const sdktest::Recorded& r : Requests()) {
            netkit::JsonDocument body(r.body);
            // An absent member reads as "-", so "v=-" (no version sent) differs from "v=" (an
            // empty version sent). The full-download and the Counts tests each expect one of the
            // two.
            auto text = [&](const char* name) {
                const netkit::JsonNode* v = body.Empty() ? nullptr : body.Root()->Find(name);
                return v ? v->Text() : std::string("-");
            };
            // A download is paged by first and last index, an update by offset and count. The
            // header request of a download carries -1 for both ends, hence the odd looking
            // "-1--1".
            std::string line = text("cmd") + " " + text("obj") + " " + text("header");
            if (text("cmd") == "download")
                line += " " + text("rangefrom") + "-" + text("rangeto");
            else if (text("cmd") == "update")
                line += " " + text("offset") + "+" + text("count");
            out.push_back(line + " v=" + text("version") + " sid=" + text("sid") + " cid=" + text("cid"));
        }
        return out;
    }
    // The header's reply, then one range's: a header line and the entries.
    static void ScriptDownload(const std::string& header, const std::string& entries)
    {
        // Just one range reply is queued, so the header's total has to be small enough to be
        // fetched in a single range.
        Script(200, header);
        Script(200, "{\"status\":200}\r\n" + entries);
    }

    storetest::TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
};

// With no version stored, even SyncRoster(false) becomes a full download. Ranges include both
// ends, so 0-16 asks for a total of 17 entries, and the version from the header reply is repeated
// in the range request.
TEST_F(RosterSync, AFullDownloadStoresTheRosterItsVersionAndTheDepartmentTotals)
{
    Generate(R"({"users":6,"links":6,"depts":4,"levels":3,"version":"v7","left":[5]})");
    std::mutex mutex;
    std::string log;
    // The hook writes to locals through references and may be called from other threads, hence the
    // lock. The earlier hook has to be put back before those locals go out of scope.
    auto previous = netkit::SetLogHook([&](const netkit::LogRecord& r) {
        std::lock_guard lock(mutex);
        log.append(r.text).append("\n");
    });
    ASSERT_TRUE(sdk->SyncRoster(false)) << Code();
    netkit::SetLogHook(previous);

    const std::string tail = " sid=SID-SECRET-77 cid=c1";
    EXPECT_EQ(Asked(), (std::vector<std::string> { "download orgcontacts true -1--1 v=-" + tail,
                           "download orgcontacts false 0-16 v=v7" + tail }));
    EXPECT_NE(log.find("download--serverip="), std::string::npos) << log;
    EXPECT_NE(log.find("download--cid=c1 header=1"), std::string::npos) << log;
    EXPECT_EQ(log.find(kSid), std::string::npos) << log;

    EXPECT_EQ(Roster(kVersion), "v7\n");
    EXPECT_EQ(Roster("select cid,name from t_customer;"), "c1|Company One\n");
    // u5 left: gone with its link, which came after it.
    EXPECT_EQ(Roster("select group_concat(uid) from (select uid from t_user order by uid);"), "u0,u1,u2,u3,u4\n");
    EXPECT_EQ(Roster("select count(*) from t_department_user where uid='u5';"), "0\n");
    // A department's total takes in the departments below it: d1 has one user of its own and the
    // one of d3, which makes 2, and d0 at the top counts all five remaining users.
    EXPECT_EQ(Roster("select did,path,total from t_department order by did;"),
        "d0|d0|5\nd1|d0/d1|2\nd2|d0/d2|1\nd3|d0/d1/d3|1\n");

    struct stat st {};
    ASSERT_EQ(::stat(dir.File("u/tmp.roster").c_str(), &st), 0);
    // The work file stays on disk after the sync, so its mode matters: the owner can read and
    // write it and nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RosterSync, ATotalOfZeroEmptiesTheRosterAndStoresTheVersion)
{
    // A row written from outside, so the count of 0 below can come only from the download clearing
    // the table.
    Roster("insert into t_user(uid,cid,name) values('old','c1','Old');");
    ASSERT_TRUE(sdk->ToDownloadRoster()) << Code();
    // The header request alone: a total of 0 leaves no range to fetch, and the work file ends up
    // empty.
    EXPECT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Roster("select count(*) from t_user;"), "0\n");
    EXPECT_EQ(Roster(kVersion), "v1\n");
    EXPECT_EQ(std::filesystem::file_size(dir.File("u/tmp.roster")), 0u);
}

// One range holds at most 1048577 entries, and 2097154 is exactly twice that, so the ranges are
// 0-1048576 and 1048577-2097153. The peer has just two users to send, which shows that fewer
// entries than the announced total do not fail the sync.
TEST_F(RosterSync, ABigTotalIsAskedInTwoRanges)
{
    Generate(R"({"users":2,"total":2097154})");
    ASSERT_TRUE(sdk->ToDownloadRoster()) << Code();
    auto asked = Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1], "download orgcontacts false 0-1048576 v=v1 sid=SID-SECRET-77 cid=c1");
    EXPECT_EQ(asked[2], "download orgcontacts false 1048577-2097153 v=v1 sid=SID-SECRET-77 cid=c1");
    EXPECT_EQ(Roster("select count(*) from t_user;"), "2\n");
}

TEST_F(RosterSync, EntriesOfTheWorkFile)
{
    const std::string dept = R"({"obj":"department","opt":"upsert","data":{"did":"12","cid":"c1","path":"/10/11/12"}})";
    const std::string link = R"({"obj":"department_user","data":{"did":"12","uid":"a","cid":"c1"}})";
    const std::string user = R"({"obj":"user","opt":"add","data":{"uid":"a","cid":"c1","name":"A"}})";
    struct Case {
        const char* name;
        std::string entries;
        bool result;
        const char* version;
        const char* depts; // did|total
    };
    // The cases share one database and run in order. The third expects no version row although the
    // second stored v9: a failed apply leaves the version removed, so it cannot pass for a
    // complete roster. Its last entry is of an unknown kind and does not turn the false back into
    // true.
    const Case cases[] = {
        { "each department of a path is recounted",
            R"({"obj":"department","data":{"did":"10","cid":"c1","path":"/10"}})" "\n"
            R"({"obj":"department","data":{"did":"11","cid":"c1","path":"/10/11"}})" "\n" + dept + "\n" + user + "\n" + link,
            true, "v9\n", "10|1\n11|1\n12|1\n" },
        { "an unknown last kind keeps the outcome before it", user + "\n" + R"({"obj":"group","data":5})", true,
            "v9\n", "" },
        { "an entry without data makes the outcome false", user + "\n" + R"({"obj":"user","opt":"del"})" "\n"
            R"({"obj":"nothing"})", false, "", "" },
        { "a delete of a link and a modified user", user + "\n" + link + "\n"
            R"({"obj":"department_user","opt":"del","data":{"did":"12","uid":"a","cid":"c1"}})" "\n"
            R"({"obj":"user","opt":"mod","data":{"uid":"a","cid":"c1","mobile":"555"}})" "\n" + dept,
            true, "v9\n", "12|0\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptDownload(R"({"status":200,"total":3,"version":"v9"})", c.entries);
        EXPECT_EQ(sdk->ToDownloadRoster(), c.result);
        EXPECT_EQ(Roster(kVersion), c.version);
        EXPECT_EQ(Roster("select did,total from t_department order by did;"), c.depts);
    }
    // State left by the last case: the "mod" entry carried no name, so the name "A" from the
    // earlier "add" had to survive while the mobile was set.
    EXPECT_EQ(Roster("select uid,name,mobile from t_user;"), "a|A|555\n");
    EXPECT_EQ(Roster("select count(*) from t_department_user;"), "0\n");
}

TEST_F(RosterSync, RefusedHeaders)
{
    struct Case {
        const char* name;
        bool full;
        int status;
        int32_t code;
        const char* version; // afterwards, "v0" before
    };
    // 402 is the one status here that empties the stored version, for a download and an update
    // alike; the others leave v0 in place. 418 ends in 2004, the code the Counts test sees for a
    // reply that is not JSON. The last row must be a 402, because the check after the loop needs
    // an emptied version.
    const Case cases[] = {
        { "download header 402", true, 402, 3055, "\n" },
        { "download header 401", true, 401, 3053, "v0\n" },
        { "download header 500", true, 500, 3052, "v0\n" },
        { "download header 418", true, 418, 2004, "v0\n" },
        { "update header 400", false, 400, 3051, "v0\n" },
        { "update header 402", false, 402, 3055, "\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded again for each case, since a 402 empties the version; "or replace" lets the same
        // rows be written repeatedly.
        Roster("insert or replace into key_value(key,value) values('kv_roster_update','v0');"
               "insert or replace into t_user(uid,cid,name) values('keep','c1','K');");
        // The refusal is in the body's status; the HTTP status itself is 200.
        Script(200, "{\"status\":" + std::to_string(c.status) + "}");
        EXPECT_FALSE(sdk->SyncRoster(c.full));
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(Roster(kVersion), c.version);
        EXPECT_EQ(Roster("select uid from t_user;"), "keep\n");
        EXPECT_EQ(Asked().size(), 1u);
    }
    // With the version cleared the next update is a full download.
    ASSERT_TRUE(sdk->SyncRoster(false)) << Code();
    EXPECT_EQ(Asked().at(0).substr(0, 25), "download orgcontacts true");
}

TEST_F(RosterSync, AFailedRangeOrAnApplyThatCannotOpenKeepsTheOldRoster)
{
    Generate(R"({"users":3,"depts":1,"links":3,"version":"v1"})");
    ASSERT_TRUE(sdk->ToDownloadRoster());
    // The header promises v2, then the range reply is cut off. Neither the new version nor a
    // cleared table may be left behind by that.
    Script(200, R"({"status":200,"total":9,"version":"v2"})");
    Control("POST", "/_script", R"({"status":200,"body":"{}\r\n","cut":true})");
    EXPECT_FALSE(sdk->ToDownloadRoster());
    EXPECT_EQ(Roster(kVersion), "v1\n");
    EXPECT_EQ(Roster("select count(*) from t_user; select count(*) from t_department_user;"), "3\n3\n");

    // A folder where the apply's connection wants the file: the root's
    // connection still holds the old roster.
    std::filesystem::remove(dir.File("u/roster.db"));
    // Removing the file takes away only its name; a connection that has it open keeps reading the
    // old data. The folder in its place stops a new connection from creating a fresh database
    // there. From here on the checks go through the SDK, as sqlite3 could not open that path
    // either.
    std::filesystem::create_directory(dir.File("u/roster.db"));
    Generate(R"({"users":1,"version":"v2"})");
    EXPECT_FALSE(sdk->ToDownloadRoster());
    EXPECT_EQ(sdk->GetUserById({ "u2", "c1" }).name, "User 2");
    EXPECT_EQ(sdk->GetDeptById({ "d0", "c1" }).total, 3);
}

TEST_F(RosterSync, AnUpdateFetchesPagesFromTheStoredVersion)
{
    Generate(R"({"users":30,"version":"v1"})");
    ASSERT_TRUE(sdk->SyncRoster(false));
    Asked();
    Generate(R"({"users":30,"version":"v1","changes":45,"newVersion":"v2"})");
    ASSERT_TRUE(sdk->SyncRoster(false)) << Code();
    const std::string tail = " v=v1 sid=SID-SECRET-77 cid=c1";
    // 45 changes in pages of 20 give the offsets 0, 20 and 40. The last page still asks for 20
    // although 5 are left, and every page names the old version v1.
    EXPECT_EQ(Asked(), (std::vector<std::string> { "update orgcontacts true 0+0" + tail,
                           "update orgcontacts false 0+20" + tail, "update orgcontacts false 20+20" + tail,
                           "update orgcontacts false 40+20" + tail }));
    EXPECT_EQ(Roster(kVersion), "v2\n");
    // 45 changes over 30 users reach u0 to u14 twice: u0 by changes 0 and 30, u14 by 14 and 44.
    // The later name wins only if the pages are applied in order; u15 and u29 are changed once.
    EXPECT_EQ(Roster("select uid,name from t_user where uid in ('u0','u14','u15','u29') order by name;"),
        "u15|Renamed 15\nu29|Renamed 29\nu0|Renamed 30\nu14|Renamed 44\n");
    EXPECT_EQ(Roster("select count(*) from t_user;"), "30\n");
}

TEST_F(RosterSync, Counts)
{
    Generate(R"({"users":4})");
    // The total counts roster entries, not users: four users give 5.
    EXPECT_EQ(sdk->GetRosterCount(), 5); // no version stored: the download's total
    EXPECT_EQ(sdk->GetRosterTotal(), 5);
    Asked();

    Roster("insert into key_value(key,value) values('kv_roster_update','v5');");
    // 4294967297 is 2^32 + 1, so the 32-bit result is 1. GetRosterCount takes the total even
    // though the body says status 500.
    Script(200, R"({"status":500,"total":4294967297})");
    EXPECT_EQ(sdk->GetRosterCount(), 1);
    EXPECT_EQ(Asked().at(0), "update orgcontacts true 0+0 v= sid=SID-SECRET-77 cid=c1");
    Script(200, "not json");
    EXPECT_EQ(sdk->GetRosterCount(), -1);
    EXPECT_EQ(Code(), 2004);

    // Cleared so that the 2004 below must come from the next call and not from the one before.
    sdk->GetSdkError()->ClearError();
    Script(200, R"({"status":401,"total":3})");
    // Unlike GetRosterCount above, GetRosterTotal does look at the status: the total of 3 is
    // ignored.
    EXPECT_EQ(sdk->GetRosterTotal(), -1);
    EXPECT_EQ(Code(), 2004);
}

TEST_F(RosterSync, OneUserFromTheServer)
{
    Script(200, R"({"status":200,"user":[{"uid":"x1","cid":"c9","name":"First"},{"uid":"x2","cid":"c9","name":"Second","mobile":"7"}]})");
    // The reply holds two users. Both are stored, and the last one is returned, even though x1 was
    // asked for.
    StRtUser user = sdk->GetUserInfoFromServer({ "x1", "c9", "", 1 });
    EXPECT_EQ(user.uid, "x2");
    EXPECT_EQ(user.name, "Second");
    EXPECT_EQ(user.mobile, "7");
    EXPECT_EQ(Roster("select uid,name from t_user order by uid;"), "x1|First\nx2|Second\n");
    netkit::JsonDocument body(Requests().at(0).body);
    EXPECT_EQ(body.Root()->Find("uid")->Text(), "x1");
    EXPECT_EQ(body.Root()->Find("cid")->Text(), "c9");

    // No script is queued here, so the peer answers by itself. An unknown user comes back as an
    // empty record without an error being set.
    EXPECT_TRUE(sdk->GetUserInfoFromServer({ "nobody", "c1", "", 1 }).uid.empty());
    EXPECT_EQ(Code(), 0);
}

TEST_F(RosterSync, AReaderDuringAFullDownloadNeverSeesAnEmptyRoster)
{
    // u7 exists in the old roster and in the new one, so a read that misses it can only have hit a
    // gap between clearing and refilling.
    Generate(R"({"users":50,"depts":5,"links":50})");
    ASSERT_TRUE(sdk->ToDownloadRoster());
    Generate(R"({"users":4000,"depts":40,"links":4000,"version":"v2"})");
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, empty { 0 };
    std::thread reader([&] {
        while (!done) {
            if (sdk->GetUserById({ "u7", "c1" }).uid != "u7" || sdk->GetCustomers().GetListResult().empty())
                ++empty;
            ++reads;
        }
    });
    // The result is kept and checked after the join: an ASSERT returning early here would destroy
    // a joinable thread and terminate the process.
    bool synced = sdk->ToDownloadRoster();
    done = true;
    reader.join();
    EXPECT_TRUE(synced);
    // Without at least one read the zero below would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(empty.load(), 0);
    EXPECT_EQ(Roster("select count(*) from t_user;"), "4000\n");
}

} // namespace
