// The company roster synchronised from the collaboration peer
// (tests/peers/collab_peer.js) over TLS on the loopback: a full SyncRoster of
// 50,000 users, 50,000 links and 2,000 departments in four levels (download,
// apply, recount, each phase timed by its log line), and an update of 1,000
// changes in 50 pages. Baseline in the same run: the same ranges fetched by
// the wire library's command alone, kept in memory.

#include "tests/unit/platform/netkit/peer_support.h"

#include "kivo/http_commands.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/exports.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/log.h"
#include "platform/netkit/tls_config.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace {

using namespace KivoSdk;
using Clock = std::chrono::steady_clock;

// What the peer is told to generate. The row counts checked in the benchmarks and the version
// asked for in BM_RangeTransferOnly repeat these values, so change them together.
constexpr const char* kRoster
    = R"({"users":50000,"links":50000,"depts":2000,"levels":4,"version":"v1","changes":1000,"newVersion":"v2"})";

// Removes its directory when it goes out of scope. In the benchmarks it stands before the root, so
// the root and its open files are gone first.
struct Folder {
    std::string path;
    Folder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kivorosterbench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        path = tmpl + "/";
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

nettest::NodePeer& Peer()
{
    // One peer serves all benchmarks of the program. The object is made with new and never
    // deleted, so no static destructor touches it at exit.
    static nettest::NodePeer* peer = [] {
        const auto& certs = nettest::TestCerts::Get();
        auto* p = new nettest::NodePeer("collab_peer.js", { certs.serverCert, certs.serverKey, "900" });
        // Comes before the first connection: the TlsConfig objects here and in
        // BM_RangeTransferOnly name no authority of their own and depend on this default.
        netkit::SetDefaultCaFile(certs.caCert);
        netkit::HttpRequestManager control;
        control.SetTls(netkit::TlsConfig {});
        control.Init(p->Addr(), "", 1, 5, 30);
        netkit::HttpReply reply;
        netkit::ConnectPool* pool = control.Peek();
        netkit::HttpLease c = pool->Lease();
        c.Send({ "POST", "/_roster", { { "Content-Type", "application/json" } }, kRoster }, reply);
        return p;
    }();
    return *peer;
}

// Gives a logged-in root with its user folder open and a roster that has not been synchronised
// yet. The peer's address goes into the server entry of type 5.
std::unique_ptr<IKivoSdk> OpenRoot(const Folder& folder)
{
    auto root = kivo_create_sdk();
    root->InitGlobal(folder.path, "pw");
    root->GetSdkServer()->UpdateServers(
        "me", R"({"serverAddress":[{"type":5,"addr":")" + Peer().Addr() + "\"}]}");
    root->Login("me", "SID", "me", "c1", "");
    root->InitUser(folder.path + "u/", "pw");
    // The peer makes its entries on the first header: not part of the figure.
    root->GetRosterTotal();
    return root;
}

int64_t Count(IKivoSdk& root, const char* sql)
{
    return GetDbSession()->ExecScalar(root.GetSdkSqlite()->GetDb(DB_ROSTER), std::string(sql));
}

// The time of the first log line that holds each marker.
class PhaseClock {
public:
    // Installs itself as the log hook for as long as it lives. The hook captures this, so the
    // object must stay where it is, and the previous hook gets no lines meanwhile. Objects of this
    // kind must end in reverse order of their making, since each puts back the hook it found.
    explicit PhaseClock(std::vector<std::string> markers)
        : m_markers(std::move(markers))
    {
        m_previous = netkit::SetLogHook([this](const netkit::LogRecord& r) {
            std::lock_guard lock(m_mutex);
            // A marker already seen is skipped, so later lines with the same text do not move its
            // time. One line may satisfy several markers.
            for (const std::string& m : m_markers)
                if (!m_seen.count(m) && r.text.find(m) != std::string_view::npos)
                    m_seen[m] = Clock::now();
        });
    }
    ~PhaseClock() { netkit::SetLogHook(m_previous); }
    // Answers -1 for a marker that never appeared, so a missing phase shows as a negative counter
    // instead of a plausible time.
    double MsBetween(Clock::time_point from, const std::string& marker)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_seen.find(marker);
        return it == m_seen.end() ? -1 : std::chrono::duration<double, std::milli>(it->second - from).count();
    }
    // An unseen marker gives the clock's epoch, not an error; a difference taken from it has no
    // meaning as a phase.
    Clock::time_point At(const std::string& marker)
    {
        std::lock_guard lock(m_mutex);
        return m_seen.count(marker) ? m_seen[marker] : Clock::time_point {};
    }

private:
    std::vector<std::string> m_markers;
    // Guards the map of times, as log lines may come from other threads than the one that reads
    // the figures.
    std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_seen;
    netkit::LogHook m_previous;
};

void BM_FullSyncRoster(benchmark::State& state)
{
    for (auto _ : state) {
        Folder folder;
        auto root = OpenRoot(folder);
        // Made after OpenRoot, so that log lines from the set-up cannot claim a marker.
        PhaseClock phases({ "download--received", "apply--committed", "apply--recounted" });
        auto start = Clock::now();
        bool ok = root->SyncRoster(true);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        double download = phases.MsBetween(start, "download--received");
        state.counters["download_ms"] = download;
        // The phases follow on from each other: the apply is measured from the end of the
        // download, and the recount from the commit.
        state.counters["apply_ms"] = phases.MsBetween(phases.At("download--received"), "apply--committed");
        state.counters["recount_ms"] = phases.MsBetween(phases.At("apply--committed"), "apply--recounted");
        // The third test checks the recount and not just the rows: the total stored for "d0" has
        // to cover all 50,000 users.
        if (!ok || Count(*root, "select count(*) from t_user;") != 50000
            || Count(*root, "select count(*) from t_department_user;") != 50000
            || Count(*root, "select total from t_department where did='d0';") != 50000)
            state.SkipWithError("the roster did not arrive whole");
    }
}
BENCHMARK(BM_FullSyncRoster)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UpdateRoster1000Changes(benchmark::State& state)
{
    for (auto _ : state) {
        Folder folder;
        auto root = OpenRoot(folder);
        // The full sync only prepares the file and is not timed. It leaves the roster at its first
        // version, from which the second call fetches the changes.
        if (!root->SyncRoster(true)) {
            state.SkipWithError("no roster to update");
            return;
        }
        auto start = Clock::now();
        bool ok = root->SyncRoster(false);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The peer's changes are recognised by the new names, so the count proves that they
        // reached the table and were not merely downloaded.
        if (!ok || Count(*root, "select count(*) from t_user where name like 'Renamed %';") != 1000)
            state.SkipWithError("the changes did not arrive");
    }
}
BENCHMARK(BM_UpdateRoster1000Changes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of the full sync: its header and range over the same TLS peer,
// the reply kept in memory.
void BM_RangeTransferOnly(benchmark::State& state)
{
    for (auto _ : state) {
        Folder folder;
        auto root = OpenRoot(folder);
        // Asked for before the clock starts; only the size of the range is needed from it.
        const int64_t total = root->GetRosterTotal();
        auto start = Clock::now();
        // The manager is new and made inside the timed part, so setting up its connection belongs
        // to the figure.
        netkit::HttpRequestManager manager;
        manager.SetTls(netkit::TlsConfig {});
        manager.Init(Peer().Addr(), "", 100, 10, 30);
        std::string header, range;
        kivo::userdata::userdata_download ask(manager);
        ask.set_sid("SID");
        bool ok = ask.download_orgcontacts_all("c1", true, header);
        kivo::userdata::userdata_download fetch(manager);
        fetch.set_sid("SID");
        // Room for 1,048,576 bytes at the start spares the string its first rounds of growing and
        // copying.
        range.reserve(1 << 20);
        // The range is given by its first and last index, hence total - 1: a total of 100 asks for
        // 0 to 99. If the header failed, the range is not requested at all.
        ok = ok && fetch.download_orgcontacts("c1", "v1", 0, static_cast<int32_t>(total - 1), false, range);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["bytes"] = static_cast<double>(range.size());
        if (!ok)
            state.SkipWithError("the range did not arrive");
    }
}
BENCHMARK(BM_RangeTransferOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
