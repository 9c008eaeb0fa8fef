// The SDK's shared routines: the reply checks and their codes, keys, the
// server address rule, text replacement, the call logger, and the roster
// items with the result that owns them.

#include "kivosdk/cx_sdk.h"
#include "kivosdk/sdkdefine/logger.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using namespace KivoSdk;

// Collects log lines as "function: text" for as long as it lives, then puts the earlier hook back.
// The hook holds a pointer to this object, so the object must not be copied or moved while it is
// installed.
class LogLines {
public:
    LogLines()
    {
        m_previous = netkit::SetLogHook([this](const netkit::LogRecord& r) {
            // Log calls may come from any thread, so the list is only touched under the lock, here
            // and in Take.
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::string(r.function) + ": " + std::string(r.text));
        });
    }
    ~LogLines() { netkit::SetLogHook(m_previous); }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(m_mutex);
        // Hands over the lines and leaves the list empty, so the next Take returns only what was
        // logged since.
        return std::exchange(m_lines, {});
    }

private:
    netkit::LogHook m_previous;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST(SdkReplyChecks, CodesOfEveryCheck)
{
    // The same status means a different code for each check. 401, for example, gives 3002, 3022,
    // 3053 and 3082. A status a check has no code for falls back to that check's general one, such
    // as 2001 for the server or 3085 for the channel, and only 200 counts as success.
    struct Row {
        const char* status; // the reply's "status" member, or none
        int32_t server, login, userdata, channel, service;
    } rows[] = {
        { "200", 0, 0, 0, 0, 0 },
        { "0", 2001, 2002, 2004, 3085, 2004 },
        { "199", 2001, 2002, 2004, 3085, 2004 },
        { "400", 3001, 3021, 3051, 3081, 3081 },
        { "401", 3002, 3022, 3053, 3082, 3082 },
        { "402", 3003, 3023, 3055, 3085, 2004 },
        { "403", 3005, 3024, 2004, 3083, 3083 },
        { "404", 2001, 3025, 2004, 3085, 2004 },
        { "405", 2001, 3026, 2004, 3085, 2004 },
        { "406", 2001, 3027, 2004, 3085, 2004 },
        { "407", 2001, 3028, 2004, 3085, 2004 },
        { "408", 2001, 3029, 2004, 3085, 2004 },
        { "409", 2001, 3031, 2004, 3085, 2004 },
        { "410", 2001, 3032, 2004, 3085, 2004 },
        { "500", 3004, 3030, 3052, 3084, 3052 },
        { "501", 2001, 2002, 2004, 3085, 2004 },
        { nullptr, 2001, 2002, 2004, 3085, 2004 },
    };
    CxSdk root;
    ISdkError* error = root.GetSdkError();
    for (const Row& row : rows) {
        // Without a status member Find has nothing to give and JsonInt64 answers 0, so the last
        // row has the same codes as status 0.
        std::string text = row.status ? std::string(R"({"info":"why","status":)") + row.status + "}" : R"({"info":"why"})";
        SCOPED_TRACE(text);
        netkit::JsonDocument doc(text);
        const netkit::JsonNode* reply = doc.Root();
        int64_t status = JsonInt64(reply->Find("status"));
        // The four checks share one signature, so they can run from a table. The text column shows
        // a second difference: the first two pass on the reply's info, the other two leave the
        // text empty.
        struct Check {
            bool (*run)(IKivoSdk*, const netkit::JsonNode*);
            int32_t code;
            const char* text;
        } checks[] = {
            { CheckServerReply, row.server, "why" },
            { CheckLoginReply, row.login, "why" },
            { CheckUserdataReply, row.userdata, "" },
            { CheckServiceReply, row.service, "" },
        };
        for (const Check& check : checks) {
            // Filled beforehand to show that a passing check does not touch the record: the 1 must
            // still be there, so success does not clear an older error.
            error->SetError(1, "stale");
            EXPECT_EQ(check.run(&root, reply), check.code == 0);
            EXPECT_EQ(error->GetErrorCode(), check.code == 0 ? 1 : check.code);
            if (check.code != 0) {
                EXPECT_EQ(error->GetErrorText(), check.text);
            }
        }
        error->SetError(1, "stale");
        // This check takes the bare number instead of a reply. ChannelLoginCode gives the same
        // code without touching the error record.
        EXPECT_EQ(CheckChannelLoginStatus(&root, status, "channel"), row.channel == 0);
        EXPECT_EQ(error->GetErrorCode(), row.channel == 0 ? 1 : row.channel);
        EXPECT_EQ(ChannelLoginCode(status), row.channel);
    }
}

TEST(SdkUtils, RosterKeys)
{
    EXPECT_EQ(MakeRosterKey("1001", "7", 1), "1001::7::1");
    // The old content shows that the key replaces the string and is not added to it.
    std::string out = "old";
    MakeRosterKey(out, "d", "c", 7);
    EXPECT_EQ(out, "d::c::7");
    // An empty part keeps its separators, so the four colons in a row still mark where it belongs.
    EXPECT_EQ(MakeItemKey("a", "", 2), "a::::2");
}

TEST(SdkUtils, NormalizeServerAddress)
{
    struct Row {
        const char* in;
        const char* out;
        bool secure;
    } rows[] = {
        { "h", "h:443", true },
        { "https://h", "h:443", true },
        { "HTTPS://h:8443", "h:8443", true },
        { "h:8443", "h:8443", true },
        { "http://h", "h:80", false },
        { "HTTP://h:8080", "h:8080", false },
        { "h:9?r=http://x", "h:9?r=http://x", true }, // a scheme only counts at the start
        { "hhttp://h", "hhttp://h", true },
    };
    for (const Row& row : rows) {
        std::string address = row.in;
        // Starts as the opposite of what is expected, so the test fails if the function leaves the
        // flag unset.
        bool secure = !row.secure;
        NormalizeServerAddress(address, secure);
        EXPECT_EQ(address, row.out) << row.in;
        EXPECT_EQ(secure, row.secure) << row.in;
    }
}

TEST(SdkUtils, ReplaceAllNeverSearchesItsReplacement)
{
    std::string text = "aaa";
    // Each of the three letters is replaced once, which gives six. Searching the inserted text
    // again would find a new "a" every time and never end.
    EXPECT_EQ(ReplaceAll(text, "a", "aa"), -1);
    EXPECT_EQ(text, "aaaaaa");
    std::wstring wide = L"x–y–z";
    ReplaceAll(wide, L"–", L"--");
    EXPECT_EQ(wide, L"x--y--z");
    std::string same = "abc";
    // An empty search text would match at every position, so it leaves the string as it is.
    ReplaceAll(same, "", "x");
    EXPECT_EQ(same, "abc");
}

TEST(SdkUtils, SmallConversions)
{
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // even with a minus before it.
    EXPECT_EQ(Int64Text(-9223372036854775807LL - 1), "-9223372036854775808");
    netkit::JsonDocument doc(R"({"n":12,"s":"12","t":"text"})");
    EXPECT_EQ(JsonInt64(doc.Root()->Find("n")), 12);
    // A number inside quotes is not converted: it counts as 0, just like a missing member.
    EXPECT_EQ(JsonInt64(doc.Root()->Find("s")), 0);
    EXPECT_EQ(JsonInt64(nullptr), 0);
    EXPECT_EQ(JsonText(doc.Root()->Find("t")), "text");
    EXPECT_EQ(JsonText(nullptr), "");
    // JsonText gives an empty string for a missing node, while this one gives null, so a caller
    // can tell missing from empty.
    EXPECT_EQ(JsonTextOrNull(nullptr), nullptr);
    EXPECT_EQ(*JsonTextOrNull(doc.Root()->Find("t")), "text");
}

void Inner()
{
    // The tag already has brackets and the logger adds its own pair, so the expected lines show
    // [[KIVOSDK]].
    CxLogger log("[KIVOSDK]", "KivoSdk::CxSdkSession::GetPersonMessage");
    NETKIT_LOG_INFO("KivoSdk::Test", "work");
}

void Outer(bool fail)
{
    CxLogger log("KIVOSDK", "KivoSdk::CxSdk::GetUserInfoFromServer");
    Inner();
    // Thrown after Inner has returned, so a failing run logs the same five lines as a good one.
    // The last of them is written while the exception unwinds the stack.
    if (fail)
        throw std::runtime_error("failed");
}

TEST(SdkLogger, StartAndEndLinesNestAndSurviveExceptions)
{
    LogLines lines;
    Outer(false);
    const std::vector<std::string> expected {
        "KivoSdk::CxLogger::CxLogger: [KIVOSDK]: KivoSdk::CxSdk::GetUserInfoFromServer ----start~~------->",
        "KivoSdk::CxLogger::CxLogger: [[KIVOSDK]]: KivoSdk::CxSdkSession::GetPersonMessage ----start~~------->",
        "KivoSdk::Test: work",
        "KivoSdk::CxLogger::~CxLogger: [[KIVOSDK]]: KivoSdk::CxSdkSession::GetPersonMessage ----end~~------->",
        "KivoSdk::CxLogger::~CxLogger: [KIVOSDK]: KivoSdk::CxSdk::GetUserInfoFromServer ----end~~------->",
    };
    EXPECT_EQ(lines.Take(), expected);
    EXPECT_THROW(Outer(true), std::runtime_error);
    EXPECT_EQ(lines.Take(), expected) << "the end lines also when an exception leaves";
}

// Counts the items alive, so a double delete or a leak shows.
int g_alive = 0;
// The SDK's result holds these through a base class pointer, so the counter only drops if deleting
// through that pointer reaches this destructor.
struct CountedUser : StRtUser {
    CountedUser() { ++g_alive; }
    ~CountedUser() override { --g_alive; }
};

TEST(SdkRosterItems, AMovedResultLeavesItsSourceEmpty)
{
    {
        CxRosterResult source;
        source.GetListResult().push_back(std::make_unique<CountedUser>());
        source.GetMapResult()["u::c::1"] = std::make_unique<CountedUser>();
        // The count goes to 2 here, but it does not travel with the items: the moved result starts
        // again at 0.
        source.AddCount();
        source.AddCount();
        CxRosterResult moved(std::move(source));
        // The standard only promises a valid state for a moved-from object. The SDK promises more
        // for its results, an empty list and map, and that is what is checked.
        EXPECT_TRUE(source.GetListResult().empty());
        EXPECT_TRUE(source.GetMapResult().empty());
        EXPECT_EQ(moved.GetListResult().size(), 1u);
        EXPECT_EQ(moved.GetMapResult().size(), 1u);
        EXPECT_EQ(moved.GetCount(), 0);
        CxRosterResult assigned;
        assigned.GetListResult().push_back(std::make_unique<CountedUser>());
        // Three items are alive before this line, two from the moved result and one in the target.
        // Two remain after it.
        assigned = std::move(moved);
        EXPECT_EQ(g_alive, 2) << "what the target held is deleted";
        EXPECT_TRUE(moved.GetMapResult().empty());
        // The same map is reached through the interface, with the item still under its old key.
        IRoster& roster = assigned;
        EXPECT_EQ(roster.GetMapResult().count("u::c::1"), 1u);
    }
    // Both results have left their scope, so anything above 0 is a leak and anything below it a
    // double delete.
    EXPECT_EQ(g_alive, 0);
}

TEST(SdkRosterItems, DepartmentEntries)
{
    StRtUser user;
    IRosterItem& item = user;
    item.CallAddDept({ "d1", "c1", "", 3, "/1/d1/", {} });
    item.CallAddDept({ "d1", "c2", "", 0, "", {} });
    // Repeats the ids of the first entry: adding does not look for duplicates, so the user ends up
    // with three.
    item.CallAddDept({ "d1", "c1", "", 0, "", {} });
    // The department id fits but the customer id does not, so no entry takes this name. Both have
    // to match.
    item.CallSetDeptValue("d1", "c9", "nobody");
    item.CallSetDeptValue("d1", "c1", "Sales");
    EXPECT_EQ(user.depts[0].name, "Sales");
    EXPECT_EQ(user.depts[1].name, "");
    EXPECT_EQ(user.depts[2].name, "") << "only the first match";
    EXPECT_EQ(item.CallGetType(), 5);
    EXPECT_EQ(item.CallGetId(), user.uid);
    StRtDept dept;
    dept.did = "d";
    EXPECT_EQ(dept.CallGetType(), 6);
    EXPECT_EQ(dept.CallGetId(), "d");
    // -1 marks a total that has not been set, the same value a new row in the department table
    // has.
    EXPECT_EQ(dept.total, -1);

    StRtUserDept entry;
    // The leading, doubled and trailing slashes would each give an empty piece, and SplitPath
    // leaves those out. The ids are added behind the "0" already in the list, and the path itself
    // does not change.
    entry.path = "/1/12//15/";
    std::vector<std::string> ids { "0" };
    SplitPath(entry, ids);
    EXPECT_EQ(ids, (std::vector<std::string> { "0", "1", "12", "15" }));
    EXPECT_EQ(entry.path, "/1/12//15/");
    AddPathName(entry, "Top");
    // AddPathName adds one item with the name and does not depend on SplitPath, which filled only
    // ids.
    ASSERT_EQ(entry.pathitems.size(), 1u);
    EXPECT_EQ(entry.pathitems[0].name, "Top");
}

TEST(SdkRosterItems, ValuesOfAbsentMembersAndUsersFromTheService)
{
    const std::string empty;
    const std::string fallback = "fb";
    EXPECT_EQ(ToGetValue<std::string>(nullptr, fallback), "fb");
    // The fallback is for a missing value only: a pointer to an empty string gives the empty
    // string.
    EXPECT_EQ(ToGetValue(&empty, fallback), "");
    int32_t seven = 7;
    EXPECT_EQ(ToGetValue(&seven, 0), 7);
    EXPECT_EQ(ToGetValue(std::optional<int64_t> {}, int64_t { 4 }), 4);

    RosterUserRecord from;
    from.uid = "u";
    from.cid = "c";
    from.mail = "m@x";
    StRtUser to;
    to.name = "old";
    to.number = 9;
    // Every field is written, also those the record does not have. The old name and the 9 are
    // replaced by an empty string and 0, so nothing of an earlier user stays behind in a reused
    // object.
    FillUserFromServer(from, to);
    EXPECT_EQ(to.uid + to.cid + to.mail, "ucm@x");
    EXPECT_EQ(to.name, "");
    EXPECT_EQ(to.number, 0);
    EXPECT_EQ(to.createtime, 0);
    from.siteid = 12;
    from.name = "Ann";
    FillUserFromServer(from, to);
    // The user's number is filled from the record's siteid, so the 12 set there arrives here under
    // another name.
    EXPECT_EQ(to.number, 12);
    EXPECT_EQ(to.name, "Ann");
}

} // namespace
