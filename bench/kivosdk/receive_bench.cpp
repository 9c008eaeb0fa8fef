// The SDK's reader loop against the broker (tests/peers/broker_peer.js): the
// broker floods 20,000 one-to-one (1103) and then 20,000 group (1303) messages
// from 200 conversations, and ReadMsgFromServer stores each message, its
// session entry and hands up its record. Figure: messages a second and the
// 99th percentile of one call. Baseline in the same run: the two store writes
// of each message (its row and its session entry, each autocommitted) alone.

#include "tests/unit/platform/netkit/peer_support.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/exports.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/log.h"
#include "platform/netkit/tls_config.h"
#include "platform/netkit/websocket_frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace KivoSdk;
using Clock = std::chrono::steady_clock;

// Messages of each kind, so a run handles 2 * kEach = 40,000 of them.
constexpr int kEach = 20000;
// Conversations of each kind. Users and groups make separate session entries, hence the 2 *
// kConversations = 400 expected after a flood.
constexpr int kConversations = 200;

// Owns the directory and deletes it with everything inside. Declare it before the SDK root that
// uses it, so that the root is destroyed first, and pass it by reference, since a copy would
// delete the same directory when it goes.
struct Folder {
    std::string path;
    Folder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kivorecvbench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        path = tmpl + "/";
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// The steps build on each other: global folder, server list, identity, then the user's folder
// below the global one. The broker's address is spliced into the JSON as it stands, in the entry
// of type 2.
std::unique_ptr<IKivoSdk> OpenRoot(const Folder& folder, const std::string& broker)
{
    auto root = kivo_create_sdk();
    root->InitGlobal(folder.path, "pw");
    root->GetSdkServer()->UpdateServers(
        "me", R"({"serverAddress":[{"type":1,"addr":"127.0.0.1:1"},{"type":2,"addr":")" + broker + "\"}]}");
    root->Login("me", "SID", "me", "c1", "");
    root->InitUser(folder.path + "u/", "pw");
    root->SetChannelTimeout(10);
    return root;
}

int64_t Count(IKivoSdk& root, const char* sql)
{
    return GetDbSession()->ExecScalar(root.GetSdkSqlite()->GetDb(DB_MSG), std::string(sql));
}

// The script of the next connection, on the broker's control path.
bool QueueFlood(const std::string& broker)
{
    // The manager is declared before the lease and so outlives it. Only a 204 reply counts as
    // success.
    netkit::HttpRequestManager control;
    netkit::TlsConfig tls;
    tls.AddCaFile(nettest::TestCerts::Get().caCert);
    control.SetTls(tls);
    control.Init(broker, "", 1, 5, 10);
    netkit::HttpReply reply;
    netkit::ConnectPool* pool = control.Peek();
    netkit::HttpLease c = pool->Lease();
    c.Send({ "POST", "/_script", { { "Content-Type", "application/json" } }, R"({"flood":true})" }, reply);
    return reply.status == 204;
}

// Sorts the caller's samples in place, so their order of arrival is lost. The percentile is the
// element at size * 99 / 100: of 40,000 samples that is index 39,600, with 399 larger or equal
// ones after it. With no samples it answers 0 instead of indexing an empty vector.
void Report(benchmark::State& state, std::vector<double>& micros, double seconds)
{
    std::sort(micros.begin(), micros.end());
    state.counters["msgs_per_s"] = static_cast<double>(micros.size()) / seconds;
    state.counters["p99_us"] = micros.empty() ? 0 : micros[micros.size() * 99 / 100];
}

void BM_ReadMsgFromServerFlood(benchmark::State& state)
{
    const auto& certs = nettest::TestCerts::Get();
    nettest::NodePeer peer("broker_peer.js", { certs.serverCert, certs.serverKey, "600" });
    // Set before the root is opened, so that the connections it makes can verify the peer's
    // certificate.
    netkit::SetDefaultCaFile(certs.caCert);
    for (auto _ : state) {
        Folder folder;
        auto root = OpenRoot(folder, peer.Addr());
        // The order of the two operands counts: the script applies to the next connection, so it
        // must be queued before SessionLogin opens one.
        if (!QueueFlood(peer.Addr()) || !root->SessionLogin()) {
            state.SkipWithError("no channel to the broker");
            return;
        }
        auto& session = *static_cast<CxSdkSession*>(root->GetSdkSession());
        // The request goes out as a frame on the session's own stream, the one ReadMsgFromServer
        // then reads from. It reads "flood:20000:200".
        netkit::WebSocketFrame ask(*session.GetStream());
        ask.Reset();
        ask.SendFrame("flood:" + std::to_string(kEach) + ":" + std::to_string(kConversations));
        std::vector<double> micros;
        micros.reserve(2 * kEach);
        auto start = Clock::now();
        // Each call has to deliver exactly one chat record. Anything else ends the run with an
        // error, so a lost message cannot pass as a fast one.
        for (int i = 0; i < 2 * kEach; ++i) {
            auto t0 = Clock::now();
            st_msg_base r;
            root->ReadMsgFromServer(r, 0);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (!r.record || r.record->GetType() != 1) {
                state.SkipWithError("a message did not arrive as a chat record");
                return;
            }
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // With manual time only this figure counts, which leaves opening the root, the login and
        // the row counts below out of it.
        state.SetIterationTime(seconds);
        Report(state, micros, seconds);
        if (Count(*root, "select count(*) from t_chat_message;") != kEach
            || Count(*root, "select count(*) from t_group_message;") != kEach
            || Count(*root, "select count(*) from t_session_list;") != 2 * kConversations)
            state.SkipWithError("rows or session entries missing");
        session.CloseStream();
    }
}
BENCHMARK(BM_ReadMsgFromServerFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: each message's row and session entry as the two writes alone.
void BM_TwoStoreWritesPerMessage(benchmark::State& state)
{
    for (auto _ : state) {
        Folder folder;
        // No session login follows, so the broker address is just a filler for the server list;
        // only the local store is used.
        auto root = OpenRoot(folder, "127.0.0.1:1");
        IDbObj* db = root->GetSdkSqlite()->GetDb(DB_MSG);
        std::vector<double> micros;
        micros.reserve(2 * kEach);
        auto start = Clock::now();
        for (int i = 0; i < 2 * kEach; ++i) {
            auto t0 = Clock::now();
            // The first half are chats and the second half groups: i = 20,000 gives n = 0,
            // conversation "g0" and message "q0". The remainder spreads each kind over its 200
            // conversations, 100 messages apiece.
            const bool group = i >= kEach;
            const int n = group ? i - kEach : i;
            st_chat_info m;
            m.id = (group ? "g" : "u") + std::to_string(n % kConversations);
            m.cid = "c1";
            m.type = group ? SESSION_GROUP : SESSION_CHAT;
            m.msgid = (group ? "q" : "p") + std::to_string(n);
            m.msgtime = 1000 + n;
            m.status = 3;
            m.direction = 1;
            m.parts.AddText("text " + std::to_string(n));
            GetDbSession()->MxAddMessage(db, m, true);
            // The session entry repeats the message's keys and time, so the 100 messages of a
            // conversation write to the same entry one after another.
            st_session_info s;
            s.uid = m.id, s.cid = m.cid, s.type = m.type, s.msgid = m.msgid, s.sestime = m.msgtime;
            s.last_chat = "text";
            GetDbSession()->MxAddSession(db, s);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        Report(state, micros, seconds);
    }
}
BENCHMARK(BM_TwoStoreWritesPerMessage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
