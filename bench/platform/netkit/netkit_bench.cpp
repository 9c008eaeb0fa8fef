// JSON parse and render of a meeting-service-sized reply, and HTTPS requests per
// second over one kept-alive connection to the local peer.

#include "tests/unit/platform/netkit/peer_support.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"

#include <benchmark/benchmark.h>

namespace {

// A participant-list reply of about 89 KB.
std::string ReplyDocument()
{
    std::string text = "{\"status\":200,\"info\":\"ok\",\"data\":{\"roomId\":\"88012345\",\"participants\":[";
    // The size is tested before an entry is added, so the text passes 89 x 1024 = 91,136 bytes by
    // less than one entry, plus the closing brackets.
    for (int i = 0; text.size() < 89 * 1024; ++i) {
        // The comma goes before each entry but the first, which leaves none trailing before the
        // closing bracket.
        if (i)
            text += ',';
        text += "{\"id\":\"p" + std::to_string(i) + "\",\"user\":{\"uid\":\"u" + std::to_string(100000 + i)
            + "\",\"cid\":\"c1\",\"name\":\"参会者 " + std::to_string(i) + "\"},\"role\":\"presenter\","
              "\"audio\":true,\"video\":false,\"volume\":0.7500,\"joinTime\":1700000000"
            + std::to_string(i % 10) + ",\"streams\":[{\"id\":\"s" + std::to_string(i) + "\",\"w\":1280,\"h\":720}]}";
    }
    text += "]}}";
    return text;
}

void BM_JsonParseRender(benchmark::State& state)
{
    const std::string text = ReplyDocument();
    for (auto _ : state) {
        // A new document each time, so building and destroying the tree is part of the measured
        // cost.
        netkit::JsonDocument doc;
        doc.Parse(text);
        std::string out = doc.ToString();
        benchmark::DoNotOptimize(out);
    }
    // Counts the input text once per iteration; the rendered output is not added.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["doc_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JsonParseRender)->Unit(benchmark::kMicrosecond);

void BM_HttpsKeptAlive(benchmark::State& state)
{
    const auto& certs = nettest::TestCerts::Get();
    nettest::NodePeer peer("https_peer.js", { certs.serverCert, certs.serverKey, "600" });
    if (peer.Port() <= 0) {
        state.SkipWithError("peer did not start");
        return;
    }
    netkit::HttpRequestManager manager;
    netkit::TlsConfig tls;
    // The peer's certificate is checked against the test CA, so the CA is set up before Init and
    // the first request.
    tls.AddCaFile(certs.caCert);
    manager.SetTls(tls);
    manager.Init(peer.Addr(), "", 1, 5, 30);
    netkit::ConnectPool* pool = manager.Peek();
    // Content-Length must match the two bytes of the body, {}, so change them together.
    netkit::HttpRequest request { "POST", "/status/200", { { "Host", peer.Addr() }, { "Content-Type", "application/json" },
        { "Connection", "keep-alive" }, { "Content-Length", "2" } }, "{}" };
    for (auto _ : state) {
        // The lease lives only for the loop body, so it is gone before the next iteration asks the
        // pool for one.
        netkit::HttpLease c = pool->Lease();
        netkit::HttpReply reply;
        // A transport failure or another status ends the run, so that failed requests do not count
        // towards the rate.
        bool ok = c.Send(request, reply) == netkit::HttpFailure::None && reply.status == 200;
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
    }
    // kIsRate divides the count by the elapsed time, which is wall time because of UseRealTime
    // below.
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HttpsKeptAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
