// The client root: start-up and release, its settings, the running recorder, the
// session's configuration check, and the path segments that ids become.

#include "log_capture.h"

#include "meetsdk/mtsdk/mtsdk.h"
#include "meetsdk/mtsdk/networker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace mtsdk;
using meettest::LogCapture;

// The start-up flag is read and cleared here without any root. A second MtSdkInit while it is set
// changes nothing but logs one warning, and a destroy makes the next start-up silent again.
TEST(MtSdkRoot, InitialisesOnceUntilDestroyed)
{
    DestroyMtSdk(nullptr); // a clear start, whatever ran before
    LogCapture log;
    MtSdkInit();
    EXPECT_TRUE(MtSdkInitialised());
    EXPECT_TRUE(log.Texts("mtsdk::MtSdkInit").empty());
    MtSdkInit();
    EXPECT_TRUE(MtSdkInitialised());
    // ASSERT rather than EXPECT, because the next lines index Lines()[0] and must not run on an
    // empty capture.
    ASSERT_EQ(log.Texts("mtsdk::MtSdkInit"), std::vector<std::string> { "MeetSdk has already initialized, only init once...." });
    EXPECT_EQ(log.Lines()[0].level, netkit::LogLevel::Warning);
    EXPECT_NE(log.Lines()[0].whole.find("mtsdk.cpp("), std::string::npos);

    // A null root still clears the flag, so the next start-up runs again.
    DestroyMtSdk(nullptr);
    EXPECT_FALSE(MtSdkInitialised());
    log.Clear();
    MtSdkInit();
    EXPECT_TRUE(log.Texts().empty());

    std::unique_ptr<MtSdk> root = CreateMeetSdk();
    ASSERT_TRUE(root);
    // The root is moved in, so the caller gives up ownership, and the release clears the flag as
    // DestroyMtSdk does.
    ReleaseMeetSdk(std::move(root));
    EXPECT_FALSE(MtSdkInitialised());
}

// The test opens the log file itself, so a root that comes and goes must leave it open: a line
// written after DestroyMtSdk still has to reach the file.
TEST(MtSdkRoot, DestroyLeavesTheSharedLogOpen)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's file.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
        ("mtsdk_log_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(netkit::OpenLogFile(file.string()));
    MtSdkInit();
    DestroyMtSdk(CreateMtSdk());
    NETKIT_LOG_INFO("kivo::writer", "still here");
    // Closed before reading, so that the line is in the file when the stream opens it.
    netkit::CloseLogFile();
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    std::filesystem::remove(file);
    EXPECT_NE(text.str().find("kivo::writer: still here"), std::string::npos) << text.str();
}

TEST(MtSdkRoot, SettingsAreCopiedInAndOut)
{
    std::unique_ptr<MtSdk> root = CreateMtSdk();
    EXPECT_EQ(root->GetAccount(), MtAccount {});
    EXPECT_EQ(root->GetMeetServer(), "");
    MtAccount account { "u1", "c1", "s1", "" };
    root->SetAccount(account);
    // Changing the local record after the call shows that the root holds a copy: the next line
    // still reads back "u1".
    account.uid = "changed later";
    EXPECT_EQ(root->GetAccount(), (MtAccount { "u1", "c1", "s1", "" }));
    root->SetMeetServer("https://meet.test");
    root->SetInterCutServer("https://cut.test");
    root->SetDocServer("https://doc.test:8443/ds");
    root->SetApiServer("https://api.test");
    EXPECT_EQ(root->GetMeetServer(), "https://meet.test");
    EXPECT_EQ(root->GetInterCutServer(), "https://cut.test");
    EXPECT_EQ(root->GetDocServer(), "https://doc.test:8443/ds");
    EXPECT_EQ(root->GetApiServer(), "https://api.test");
    EXPECT_EQ(root->GetSession(), root->GetMtSession());
}

// A recorder runs when its second field is above zero and its third is exactly zero, so -1 in the
// third counts as stopped. With { "a", 5, 9 } and { "b", 7, 0 } the answer is "b"; with none
// running it is empty. The value 1 << 40 would be lost in 32 bits.
TEST(MtSdkRoot, RunningRecorderIsTheFirstStartedAndNotStopped)
{
    struct Row {
        std::vector<StRecorder> recorders;
        std::string id;
    } rows[] = {
        { {}, "" },
        { { { "a", 0, 0 } }, "" },
        { { { "a", 5, 9 }, { "b", 7, 0 } }, "b" },
        { { { "a", 3, 0 }, { "b", 4, 0 } }, "a" },
        { { { "neg", -1, 0 }, { "stopped", 2, -1 } }, "" },
        { { { "big", int64_t { 1 } << 40, 0 } }, "big" },
    };
    for (const Row& r : rows)
        EXPECT_EQ(GetRunningRecorderId(r.recorders), r.id) << r.id;
}

TEST(MtSdkRoot, SessionWithoutServerSendsNothingAndKeepsItsLastResult)
{
    std::unique_ptr<MtSdk> root = CreateMtSdk();
    IMtSession& session = *root->GetSession();
    LogCapture log;
    JoinRoomReq join { "r1", {} };
    JoinRoomRes joined;
    // 11 is returned instead of an HTTP status, and the last result keeps its starting "0" and
    // empty text.
    EXPECT_EQ(session.JoinRoom(join, joined, 10), 11);
    EXPECT_EQ(session.GetErrorCode(), "0");
    EXPECT_EQ(session.GetErrorDesc(), "");
    EXPECT_EQ(session.GetToken(10, true), 11);
    std::vector<User> users;
    EXPECT_EQ(session.GetParticipant({ "r1" }, users, 10), 11);
    auto warnings = log.Texts("mtsdk::MtSession::Check");
    // One warning for each of the three calls above; the direct Check() further down comes after
    // this reading.
    EXPECT_EQ(warnings, std::vector<std::string>(3, "MeetSdk not configuration of server..."));
    std::string addr = "x";
    auto& concrete = static_cast<MtSession&>(session);
    // False also comes back for a plain http server below, so only the address tells whether a
    // server is set. The "x" must be overwritten.
    EXPECT_FALSE(concrete.GetServerAddr(addr));
    EXPECT_EQ(addr, "");
    EXPECT_EQ(concrete.Check(), 11);
    root->SetMeetServer("http://meet.test:8080/prefix");
    EXPECT_EQ(concrete.Check(), 0);
    EXPECT_FALSE(concrete.GetServerAddr(addr));
    EXPECT_EQ(addr, "meet.test:8080");
    EXPECT_EQ(session.NoOp(1, 2), 0);
}

// Reserved characters, spaces, control characters and non-ASCII bytes become %XX. Dots are escaped
// only when the whole id is "." or "..", so "..." and the dots in "a/../b" stay as they are.
TEST(PathSegment, AnIdStaysOneSegment)
{
    struct Row {
        const char* id;
        const char* segment;
    } rows[] = {
        { "8801234", "8801234" },
        { "a/../b?x#y z", "a%2F..%2Fb%3Fx%23y%20z" },
        { "..", "%2E%2E" },
        { ".", "%2E" },
        { "...", "..." },
        { "a&b=c", "a%26b%3Dc" },
        { "100%", "100%25" },
        { "r\r\nX: 1", "r%0D%0AX%3A%201" },
        { "会议", "%E4%BC%9A%E8%AE%AE" },
        { "", "" },
    };
    for (const Row& r : rows)
        EXPECT_EQ(PathSegment(r.id), r.segment) << r.id;

    EXPECT_EQ(FormatPath("/1.0/rooms/%s/role/cid/%s/uid/%s", { "r/1", "c 1", "u?1" }),
        "/1.0/rooms/r%2F1/role/cid/c%201/uid/u%3F1");
    // A placeholder without an argument becomes empty text, which leaves the trailing slash.
    EXPECT_EQ(FormatPath("/1.0/rooms/%s/participants/%s", { "r1" }), "/1.0/rooms/r1/participants/");
    EXPECT_EQ(FormatPath("/1.0/userpermission", {}), "/1.0/userpermission");
}
