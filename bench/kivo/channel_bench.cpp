// The channel's reader as the SDK's reader thread runs it: 1 KB 1103 frames
// that the broker (tests/peers/broker_peer.js) writes in one burst, read from
// the TLS stream frame by frame and dispatched into records.
// Baselines in the same run: the same bytes read from the stream without any
// framing (the floor of TLS and the socket), and the dispatch of the same text
// from memory (the floor of the parse).

#include "tests/unit/platform/netkit/peer_support.h"

#include "kivo/client_session.h"
#include "kivo/message.h"
#include "kivo/reader.h"
#include "kivo/writer.h"

#include "platform/netkit/json.h"
#include "platform/netkit/socket_stream.h"
#include "platform/netkit/tls_config.h"
#include "platform/netkit/websocket_frame.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The three benchmarks handle 2,000 copies of one message per iteration. The two that use the
// network share a single Channel, whose first use starts the broker, gives it the message over a
// separate control connection, then connects and logs in. AskForBurst requests the copies, and the
// benchmark must then read exactly that many, because the stream stays open and leftover bytes
// would land in the next iteration. The third benchmark parses the text from memory.
constexpr int kBurst = 2000;

std::string ServerMessage()
{
    // Whole items are added until 780 bytes are reached, so the body ends slightly above that, at
    // 787. It holds no quotes or backslashes and can go into the JSON unescaped.
    std::string body;
    while (body.size() < 780)
        body += "Meeting notes, item " + std::to_string(body.size()) + ": agreed; ";
    return "cmd:1103\r\nid:m-20261217-000123\r\nctype:txt\r\nstype:json\r\nmid:88123\r\nts:1765936800123\r\n\r\n"
           R"({"from":{"cid":"10001","uid":"user-0001","name":"Ann Lee","dev":"pc","ts":1765936800123},)"
           R"("to":{"cid":"10001","uid":"user-0002","name":"Bo Chen"},"type":1,"body":")"
        + body + R"("})";
}

// One broker and one logged-in channel for the whole run.
struct Channel {
    // Declared before stream, so it is destroyed after it: the connection goes before the broker
    // does.
    std::unique_ptr<nettest::NodePeer> peer;
    netkit::SocketStream stream;
    // Stays false when a step of the constructor fails; AskForBurst then skips the benchmark.
    bool ready { false };
    // Size of one message on the stream, frame head included; the raw read baseline works out its
    // byte count from it.
    size_t frameBytes { 0 };

    static Channel& Get()
    {
        // Built once, in the first call. A failed set-up is kept too and isn't tried again.
        static Channel c;
        return c;
    }

private:
    Channel()
    {
        const auto& certs = nettest::TestCerts::Get();
        peer = std::make_unique<nettest::NodePeer>("broker_peer.js",
            std::vector<std::string> { certs.serverCert, certs.serverKey, "600" });
        if (peer->Port() <= 0)
            return;
        std::string text = ServerMessage();
        std::string script = "{\"burst\":{\"op\":1,\"text\":";
        // The message has line breaks and quotes of its own, so it must be escaped to fit in the
        // script.
        netkit::AppendJsonString(script, text);
        script += "}}";
        // This has to come before stream connects, as the script applies to the broker's next
        // connection.
        if (!Control(script))
            return;
        netkit::TlsConfig tls;
        tls.AddCaFile(certs.caCert);
        if (!stream.Connect("localhost", peer->Port(), 5000) || !stream.StartTls(tls, "localhost", 5000))
            return;
        stream.SetTimeouts(20000, 20000);
        // The session object serves only for the login; the benchmarks then use the stream
        // directly.
        kivo::client_session session(stream);
        session.set_sid("bench-sid").set_aid(100);
        ready = session.check_session();
        // The length of a frame head depends on the payload size, so a head for this very size is
        // encoded and measured.
        frameBytes = netkit::WebSocketFrame::EncodeHead(true, netkit::kWsText, false, 0, text.size()).size() + text.size();
    }

    // Queues the script of the next connection on the broker's control path.
    bool Control(const std::string& script)
    {
        netkit::SocketStream s;
        netkit::TlsConfig tls;
        tls.AddCaFile(nettest::TestCerts::Get().caCert);
        if (!s.Connect("localhost", peer->Port(), 5000) || !s.StartTls(tls, "localhost", 5000))
            return false;
        std::string request = "POST /_script HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Length: "
            + std::to_string(script.size()) + "\r\n\r\n" + script;
        if (!s.Write(request.data(), request.size()))
            return false;
        // Reading one byte less than the array holds leaves a final zero, so the reply can be used
        // as a C string.
        char reply[64] = {};
        return s.Read(reply, sizeof reply - 1) > 0 && std::string(reply).rfind("HTTP/1.1 204", 0) == 0;
    }
};

bool AskForBurst(benchmark::State& state, Channel& c)
{
    if (!c.ready) {
        state.SkipWithError("no channel to the broker");
        return false;
    }
    if (!kivo::ws_writer(c.stream).send_frame("burst:" + std::to_string(kBurst))) {
        state.SkipWithError("write failed");
        return false;
    }
    return true;
}

void BM_ChannelReadDispatch1103_1KB(benchmark::State& state)
{
    // The first call connects and logs in, which happens here, ahead of the timed loop.
    Channel& c = Channel::Get();
    for (auto _ : state) {
        if (!AskForBurst(state, c))
            return;
        for (int i = 0; i < kBurst; ++i) {
            kivo::message msg;
            // A message of another type counts as a failure, since the burst should hold nothing
            // but 1103.
            if (!kivo::ws_reader(c.stream).read_message(msg) || msg.get_type() != 1103) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(msg.get_body());
        }
    }
    // Messages are counted over all iterations and divided by the elapsed time: 10 iterations in 2
    // s give 10 × 2000 / 2 = 10,000 per second.
    state.counters["messages_per_s"]
        = benchmark::Counter(double(state.iterations()) * kBurst, benchmark::Counter::kIsRate);
}
// Part of the time goes into waiting for the socket, which this thread's CPU time would not show.
BENCHMARK(BM_ChannelReadDispatch1103_1KB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_StreamReadSameBytes(benchmark::State& state)
{
    Channel& c = Channel::Get();
    std::vector<char> buffer(netkit::WebSocketFrame::kPieceSize);
    for (auto _ : state) {
        if (!AskForBurst(state, c))
            return;
        size_t left = c.frameBytes * kBurst;
        while (left) {
            // Capped at what is left, so a read never runs past this burst. It may return less
            // than asked, hence the loop.
            int n = c.stream.Read(buffer.data(), std::min(buffer.size(), left));
            if (n <= 0) {
                state.SkipWithError("read failed");
                return;
            }
            left -= size_t(n);
        }
    }
    state.counters["messages_per_s"]
        = benchmark::Counter(double(state.iterations()) * kBurst, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_StreamReadSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_Dispatch1103_1KB(benchmark::State& state)
{
    const std::string text = ServerMessage();
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            // Each parse gets its own copy, so the copying is part of the measured time.
            std::string received = text;
            kivo::message msg;
            if (!msg.parse(received)) {
                state.SkipWithError("dispatch failed");
                return;
            }
            benchmark::DoNotOptimize(msg.get_body());
        }
    }
    state.counters["messages_per_s"]
        = benchmark::Counter(double(state.iterations()) * kBurst, benchmark::Counter::kIsRate);
}
// Uses real time like the other two, so that the rates can be compared.
BENCHMARK(BM_Baseline_Dispatch1103_1KB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
