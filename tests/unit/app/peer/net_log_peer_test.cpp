// The log report client posting to a log-collection service of its own: a
// Node https peer with a test CA, its requests read by Python's json module.
#include "tests/unit/platform/netkit/peer_support.h"

#include "app/net_log.h"
#include "kivosdk/exports.h"
#include "platform/netkit/json.h"
#include "platform/netkit/tls_config.h"
#include "uilib/base/time_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kShortPeriodMs = 300;
constexpr int64_t kReportedAt = 1797465600000; // 2026-12-17 08:00:00 in UTC+8

// Every POST the peer kept, one line each: its status, whether every record
// has exactly the ten text members, then the records' eventIds. With `fields`,
// one line per record of its members instead.
const char* kSummary = R"(
import json, sys
names = ["type", "eventId", "event", "roomId", "userId", "userName", "appName", "platform", "time", "info"]
for kept in json.load(open(sys.argv[1], encoding="utf-8")):
    body = json.loads(kept["body"])
    msgs = body["msg"]
    ten = list(body) == ["msg"] and all(sorted(m) == sorted(names) and all(isinstance(v, str) for v in m.values()) for m in msgs)
    if sys.argv[2] == "fields":
        for m in msgs:
            print("|".join(m[n] for n in names))
    else:
        print(kept["status"], "ten" if ten else "BAD", " ".join(m["eventId"] for m in msgs))
)";

class NetLogPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        netkit::SetDefaultCaFile(certs.caCert);
    }
    static void TearDownTestSuite() { netkit::SetDefaultCaFile(""); }

    void SetUp() override
    {
        const auto& certs = nettest::TestCerts::Get();
        m_peer = std::make_unique<nettest::NodePeer>("log_peer.js", std::vector<std::string> { certs.serverCert, certs.serverKey });
        ASSERT_GT(m_peer->Port(), 0);
        m_log.SetServerUrl(Server());
        m_log.SetPeriodMs(kShortPeriodMs);
    }
    void TearDown() override
    {
        m_log.Stop();
        UiLib::SetTestCalendarClock({});
    }

    std::string Server() const { return "https://localhost:" + std::to_string(m_peer->Port()); }
    void SetPeerStatus(int status)
    {
        std::string reply;
        ASSERT_EQ(HttpRequest(Server(), "/control/status/" + std::to_string(status), "", reply), 200);
    }
    std::string KeptText()
    {
        std::string reply;
        EXPECT_EQ(HttpRequest(Server(), "/control/log", "", reply), 200);
        return reply;
    }
    // Waits until the peer kept `count` requests (at most 20 s); how many it kept then.
    size_t WaitKept(size_t count)
    {
        auto end = std::chrono::steady_clock::now() + 20s;
        size_t kept = 0;
        for (;;) {
            netkit::JsonDocument doc(KeptText());
            kept = doc.Root() ? doc.Root()->Size() : 0;
            if (kept >= count || std::chrono::steady_clock::now() > end)
                return kept;
            std::this_thread::sleep_for(50ms);
        }
    }
    std::string PythonReads(const char* mode)
    {
        fs::path file = fs::temp_directory_path() / ("netlog_kept_" + std::to_string(::getpid()) + ".json");
        fs::path script = file;
        script.replace_extension(".py");
        std::ofstream(file, std::ios::binary) << KeptText();
        std::ofstream(script) << kSummary;
        std::string out;
        std::string command = "/usr/bin/python3 " + script.string() + " " + file.string() + " " + mode;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                out.append(buffer, n);
            EXPECT_EQ(::pclose(pipe), 0) << out;
        }
        fs::remove(file);
        fs::remove(script);
        return out;
    }

    std::unique_ptr<nettest::NodePeer> m_peer;
    CxNetLog m_log;
};

TEST_F(NetLogPeer, ReportsOfOnePeriodGoOutAsOneBatchWithTheFieldsOfItsSending)
{
    UiLib::SetTestCalendarClock([] { return kReportedAt; });
    m_log.Report("JoinRoom", "Begin!", "");
    m_log.ReportError("FileCopy", "filesystem_error = 2", "");
    m_log.Report("NetReport", "Signal \"弱\" \\ 2", "");
    // Set after the reports, before the batch is built: the batch carries them; the times stay.
    UiLib::SetTestCalendarClock([] { return kReportedAt + 3600000; });
    m_log.SetRoomId("905817");
    m_log.SetUserId("u-7");
    m_log.SetUserName("Alice");
    m_log.SetAppName("W.Corvana");
    m_log.SetPlatform("Debian GNU/Linux 12");
    m_log.Start();
    ASSERT_EQ(WaitKept(1), 1u);
    // Periods without reports send nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kShortPeriodMs));
    EXPECT_EQ(WaitKept(1), 1u);
    EXPECT_EQ(PythonReads("summary"), "200 ten JoinRoom FileCopy NetReport\n");
    EXPECT_EQ(PythonReads("fields"),
        "report|JoinRoom|Begin!|905817|u-7|Alice|W.Corvana|Debian GNU/Linux 12|2026-12-17 08:00:00|\n"
        "error|FileCopy|filesystem_error = 2|905817|u-7|Alice|W.Corvana|Debian GNU/Linux 12|2026-12-17 08:00:00|\n"
        "report|NetReport|Signal \"弱\" \\ 2|905817|u-7|Alice|W.Corvana|Debian GNU/Linux 12|2026-12-17 08:00:00|\n");
}

TEST_F(NetLogPeer, BatchesThatFailedFollowTheNextDeliveredOneOldestFirst)
{
    SetPeerStatus(500);
    m_log.Start();
    const char* failing[] = { "A", "B", "C" };
    for (size_t i = 0; i < 3; ++i) {
        m_log.Report(failing[i], "", "");
        ASSERT_EQ(WaitKept(i + 1), i + 1);
    }
    // Waiting batches are not retried in periods without reports.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kShortPeriodMs));
    EXPECT_EQ(WaitKept(3), 3u);
    SetPeerStatus(200);
    m_log.Report("D", "", "");
    ASSERT_EQ(WaitKept(7), 7u);
    EXPECT_EQ(PythonReads("summary"), "500 ten A\n500 ten B\n500 ten C\n200 ten D\n200 ten A\n200 ten B\n200 ten C\n");
}

TEST_F(NetLogPeer, AtMostAHundredFailedBatchesWaitAndTheOldestGiveWay)
{
    m_log.SetPeriodMs(10);
    SetPeerStatus(503);
    m_log.Start();
    const size_t failing = kNetLogMaxRetryBatches + 5;
    for (size_t i = 0; i < failing; ++i) {
        m_log.Report("e" + std::to_string(i), "", "");
        ASSERT_EQ(WaitKept(i + 1), i + 1);
    }
    SetPeerStatus(200);
    m_log.Report("last", "", "");
    ASSERT_EQ(WaitKept(failing + 1 + kNetLogMaxRetryBatches), failing + 1 + kNetLogMaxRetryBatches);
    std::string expected;
    for (size_t i = 0; i < failing; ++i)
        expected += "503 ten e" + std::to_string(i) + "\n";
    expected += "200 ten last\n";
    for (size_t i = failing - kNetLogMaxRetryBatches; i < failing; ++i)
        expected += "200 ten e" + std::to_string(i) + "\n";
    EXPECT_EQ(PythonReads("summary"), expected);
}

// The ids of this process's threads. Counting them would not do: a thread an
// earlier test joined may still be listed for a moment while it exits.
std::set<std::string> ThreadsOfThisProcess()
{
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

TEST_F(NetLogPeer, StartTwiceMakesOneSenderAndStopEndsItsWaitAtOnce)
{
    m_log.SetPeriodMs(kNetLogPeriodMs);
    // The thread sanitizer starts a thread of its own beside a process's
    // first one: when this test runs first, the sender must not be that one.
    std::thread([] {}).join();
    const std::set<std::string> before = ThreadsOfThisProcess();
    m_log.Report("JoinRoom", "Begin!", "");
    m_log.Start();
    m_log.Start();
    std::vector<std::string> started;
    for (const std::string& id : ThreadsOfThisProcess()) {
        if (!before.count(id))
            started.push_back(id);
    }
    ASSERT_EQ(started.size(), 1u);
    auto stopping = std::chrono::steady_clock::now();
    m_log.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    // Joined: it leaves the list as soon as the kernel has reaped it.
    const fs::path sender = fs::path("/proc/self/task") / started[0];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fs::exists(sender) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(fs::exists(sender));
    m_log.Stop();
    // Stopped before its first period: nothing went out.
    EXPECT_EQ(WaitKept(0), 0u);
}

} // namespace
