// Round trips of an event with acknowledgement over loopback, against the npm
// socket.io server (tests/peers/socketio_peer.js; run scripts/setup first).

#include "platform/sio/client.h"
#include "tests/unit/platform/sio/peer_process.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

using sio::message;

namespace {

// Starts a peer process, connects a client to its port and then sends one event at a time, waiting
// for its acknowledgement before the next. The handlers set a flag under the mutex and notify, and
// the benchmark's thread waits on that flag. Both benchmarks only build the argument list and
// leave the rest to this function.
void RoundTrip(benchmark::State& state, const message::list& args)
{
    testpeer::SocketIoPeer peer;
    sio::client c;
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Set before Connect, so an early opening cannot be missed.
    c.SetOpenListener([&] {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    });
    c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    {
        std::unique_lock lock(m);
        // The predicate also covers a connection that opened before the wait began, whose
        // notification is already past.
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return open; })) {
            state.SkipWithError("no connection to the peer");
            return;
        }
    }
    for (auto _ : state) {
        bool acked = false;
        c.Socket()->Emit("bench", args, [&](const message::list&) {
            std::lock_guard lock(m);
            acked = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return acked; })) {
            state.SkipWithError("acknowledgement lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    c.SyncClose();
}

void BM_EventWithAck(benchmark::State& state)
{
    auto body = message::MakeObject();
    body->Set("id", "stream-1").Set("operation", "pause").Set("data", "audio");
    RoundTrip(state, message::list(body));
}
// Real time is measured because this thread spends the round trip mostly asleep, which CPU time
// would leave out.
BENCHMARK(BM_EventWithAck)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BinaryEventWithAck(benchmark::State& state)
{
    RoundTrip(state, message::list(message::MakeBinary(std::string(static_cast<size_t>(state.range(0)), 'x'))));
}
// The arguments are payload sizes in bytes.
BENCHMARK(BM_BinaryEventWithAck)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
