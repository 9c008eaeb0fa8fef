// The room status as the meeting session reads it: every call on a fresh TLS
// connection to a local scripted service, beside the same request made with the
// kit alone on a fresh connection (the handshake that both pay).

#include "tests/unit/meetsdk/meeting_peer.h"

#include "meetsdk/mtsdk/mtsdk.h"
#include "platform/netkit/http_client.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kCalls = 100;
const char* kStatus = R"({"audio":"on","compere":{"uid":"u1","cid":"c1","name":"Ann"},"roomName":"Weekly",)"
                      R"("hostshortlink":"h","shortlink":"s","mixInfos":[{"name":"common","mixInterval":5,)"
                      R"("manual":false,"layoutid":"L1"}]})";

meettest::MeetingPeer& Peer()
{
    static meettest::MeetingPeer* peer = [] {
        auto* p = new meettest::MeetingPeer();
        p->Reply("GET", "/1.0/rooms/r1/status", 200, kStatus);
        return p;
    }();
    return *peer;
}

void BM_GetRoomStatusFreshConnections(benchmark::State& state)
{
    std::string url = Peer().BaseUrl();
    std::unique_ptr<mtsdk::MtSdk> root = mtsdk::CreateMtSdk();
    root->SetMeetServer(url);
    root->GetSession()->SetSessionToken("S1");
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            mtsdk::GetRoomStatusRes status;
            if (root->GetSession()->GetRoomStatus({ "r1" }, status, 10) != 200 || status.roomName != "Weekly")
                state.SkipWithError("GetRoomStatus failed");
        }
        Peer().Take();
    }
    // Seconds per call: the time of all iterations over every call made.
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(kCalls),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetRoomStatusFreshConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_KitRequestFreshConnections(benchmark::State& state)
{
    std::string addr = "localhost:" + std::to_string(Peer().Port());
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            netkit::HttpRequestManager manager;
            manager.SetTls(netkit::TlsConfig {});
            manager.Init(addr, "", 1, 10, 30);
            netkit::ConnectPool* pool = manager.Peek();
            netkit::HttpLease conn = pool->Lease();
            netkit::HttpRequest request;
            request.target = "/1.0/rooms/r1/status";
            request.headers.push_back({ "sessionToken", "S1" });
            netkit::HttpReply reply;
            if (conn.Send(request, reply) != netkit::HttpFailure::None || reply.status != 200)
                state.SkipWithError("request failed");
        }
        Peer().Take();
    }
    // Seconds per call: the time of all iterations over every call made.
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(kCalls),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KitRequestFreshConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
