// Reading and writing the records users wait on: the room-entry reply, and a
// participant list of 50 people as the participants reply brings it.

#include "meetsdk/mtsdk/records.h"

#include <benchmark/benchmark.h>

namespace {

const char kJoinReply[] = R"({"roomToken":"eyJhbGciOiJIUzI1NiJ9.cm9vbQ.c2ln","sessionToken":"eyJhbGciOiJIUzI1NiJ9.c2Vz.c2ln",)"
                          R"("cid":"10001","groupid":"g-7781","topic":"Weekly planning"})";

mtsdk::Participants FiftyParticipants()
{
    mtsdk::Participants list;
    for (int i = 0; i < 50; ++i) {
        std::string n = std::to_string(i);
        list._users.push_back({ "Participant " + n, "user-" + n, "participant-0000-" + n });
    }
    return list;
}

void BM_ReadJoinRoomReply(benchmark::State& state)
{
    for (auto _ : state) {
        netkit::JsonDocument doc(kJoinReply);
        mtsdk::JoinRoomRes room;
        benchmark::DoNotOptimize(mtsdk::FromJson(*doc.Root(), room));
    }
}
BENCHMARK(BM_ReadJoinRoomReply);

void BM_WriteJoinRoomReply(benchmark::State& state)
{
    netkit::JsonDocument doc(kJoinReply);
    mtsdk::JoinRoomRes room;
    mtsdk::FromJson(*doc.Root(), room);
    for (auto _ : state)
        benchmark::DoNotOptimize(mtsdk::ToJson(room));
}
BENCHMARK(BM_WriteJoinRoomReply);

// The reply's top level is the array of users.
void BM_ReadFiftyParticipants(benchmark::State& state)
{
    const std::string text = mtsdk::ToJson(FiftyParticipants()._users);
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        std::vector<mtsdk::User> users;
        benchmark::DoNotOptimize(mtsdk::ReadJsonList(*doc.Root(), users));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadFiftyParticipants);

void BM_WriteFiftyParticipants(benchmark::State& state)
{
    const mtsdk::Participants list = FiftyParticipants();
    for (auto _ : state)
        benchmark::DoNotOptimize(mtsdk::ToJson(list));
}
BENCHMARK(BM_WriteFiftyParticipants);

} // namespace
