// Reading and writing the records users wait on: the room-entry reply, a
// participant list of 50 people as the participants reply brings it, a room
// status of 50 mixed views with 25 cells each, and a streams reply of 1,000
// streams. Each reply's read stands beside parsing the same text alone.

#include "meetsdk/mtsdk/records.h"

#include <benchmark/benchmark.h>

namespace {

// The adjacent raw strings are joined into one JSON object, so the comma at the end of the first
// piece is needed.
const char kJoinReply[] = R"({"roomToken":"eyJhbGciOiJIUzI1NiJ9.cm9vbQ.c2ln","sessionToken":"eyJhbGciOiJIUzI1NiJ9.c2Vz.c2ln",)"
                          R"("cid":"10001","groupid":"g-7781","topic":"Weekly planning"})";

// The index goes into all three strings of a user, so the entries differ and the text has no
// repeated users.
mtsdk::Participants FiftyParticipants()
{
    mtsdk::Participants list;
    for (int i = 0; i < 50; ++i) {
        std::string n = std::to_string(i);
        list._users.push_back({ "Participant " + n, "user-" + n, "participant-0000-" + n });
    }
    return list;
}

// Parsing is inside the loop, so the figure is for text to finished record.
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
    // Parsed and read once before the loop, so only the writing is timed.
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
    // The vector is serialised on its own, not the Participants around it, which gives the bare
    // array that ReadJsonList is handed below.
    const std::string text = mtsdk::ToJson(FiftyParticipants()._users);
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        // A new vector each time, so growing it from empty is part of each iteration.
        std::vector<mtsdk::User> users;
        benchmark::DoNotOptimize(mtsdk::ReadJsonList(*doc.Root(), users));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadFiftyParticipants);

void BM_WriteFiftyParticipants(benchmark::State& state)
{
    // Built outside the loop, so that only turning it into text is measured.
    const mtsdk::Participants list = FiftyParticipants();
    for (auto _ : state)
        benchmark::DoNotOptimize(mtsdk::ToJson(list));
}
BENCHMARK(BM_WriteFiftyParticipants);

// About 400 KB: 50 views, 25 cells each, every cell with its user and area.
std::string RoomStatusReply()
{
    mtsdk::GetRoomStatusRes status;
    status.audio = "on";
    status.compere = { "user-0001", "10001", "Compere" };
    status.roomName = "All hands";
    status.shortlink = "https://s.example/abcdef";
    for (int v = 0; v < 50; ++v) {
        mtsdk::MixInfoForGet view;
        view.name = "view-" + std::to_string(v);
        view.mixInterval = 10;
        view.manual = v % 2 == 0;
        view.layoutid = "25";
        for (int c = 0; c < 25; ++c) {
            // Cells are numbered across the views: cell 24 of view 49 is 49 * 25 + 24 = 1249, the
            // last of 1,250.
            std::string n = std::to_string(v * 25 + c);
            mtsdk::LayoutForGet cell;
            cell.ptid = "pt-" + n;
            cell.stream = "stream-forward-" + n;
            cell.user = { "user-" + n, "10001", "Participant " + n };
            cell.fixed = c == 0;
            cell.region.id = std::to_string(c + 1);
            cell.region.shape = "rectangle";
            // Each pair is a fraction, top number first. The cells fill a grid of five by five,
            // row by row: cell 7 gives 7 % 5 = 2 and 7 / 5 = 1, so its area starts at 2/5 and 1/5
            // and its last two pairs are 1/5 each.
            cell.region.area = { { c % 5, 5 }, { c / 5, 5 }, { 1, 5 }, { 1, 5 } };
            view.curLayout.push_back(cell);
            // Only the first five cells, regions "1" to "5", are also listed as settled. They
            // reuse the cell's own region id and stream, so the two lists agree.
            if (c < 5)
                view.settledStreams.push_back({ cell.region.id, cell.stream });
        }
        view.hidenStreams = { "stream-hidden-1", "stream-hidden-2" };
        status.mixInfos.push_back(view);
    }
    return mtsdk::ToJson(status);
}

// The streams reply: an array of 1,000 streams, one mixed with a layout of 25
// cells, the others forwarded.
std::string StreamsReply()
{
    std::vector<mtsdk::Stream> streams;
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(i);
        mtsdk::Stream stream;
        stream.id = "stream-0000000000-" + n;
        // Stream 0 is the mixed one, and the only one that is given a layout below.
        stream.type = i == 0 ? "mixed" : "forward";
        stream.info.label = i == 0 ? "common" : "camera";
        stream.info.owner = "participant-0000-" + n;
        stream.info.type = "webrtc";
        stream.info.inViews = { "common" };
        if (i == 0) {
            // The layout names streams 1 to 25, all of them forwarded, so the mixed stream never
            // contains itself. Cell 7 shows stream 8 in region "8" at "2/5", "1/5". Here the
            // fractions are strings, where the room status has pairs of numbers.
            for (int c = 0; c < 25; ++c)
                stream.info.layout.push_back(
                    { "stream-0000000000-" + std::to_string(c + 1),
                      { std::to_string(c + 1), "rectangle", { std::to_string(c % 5) + "/5", std::to_string(c / 5) + "/5",
                                                               "1/5", "1/5" } } });
        }
        streams.push_back(stream);
    }
    return mtsdk::ToJson(streams);
}

// The baseline for the read below: it builds the same text and parses it, but fills no record.
void BM_ParseRoomStatusReply(benchmark::State& state)
{
    const std::string text = RoomStatusReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        benchmark::DoNotOptimize(doc.Root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // The size of the text, shown beside the times so that a change in the reply's length can be
    // told from a change in speed.
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseRoomStatusReply)->Unit(benchmark::kMillisecond);

void BM_ReadRoomStatusReply(benchmark::State& state)
{
    const std::string text = RoomStatusReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        mtsdk::GetRoomStatusRes status;
        benchmark::DoNotOptimize(mtsdk::FromJson(*doc.Root(), status));
        // The view count is tested first, so back() is not called on an empty list. Only the last
        // view's cells are counted, as a sample of the whole.
        if (status.mixInfos.size() != 50 || status.mixInfos.back().curLayout.size() != 25)
            state.SkipWithError("the room status did not read whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRoomStatusReply)->Unit(benchmark::kMillisecond);

// The baseline for reading the streams: the same text, parsed into a tree and left there.
void BM_ParseStreamsReply(benchmark::State& state)
{
    const std::string text = StreamsReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        benchmark::DoNotOptimize(doc.Root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseStreamsReply)->Unit(benchmark::kMillisecond);

// As the streams query reads it: each element on its own, appended when it reads.
void BM_ReadStreamsReply(benchmark::State& state)
{
    const std::string text = StreamsReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        std::vector<mtsdk::Stream> streams;
        // The reply's top level is an array, and its elements are walked through Members(), each
        // with its node in value.
        for (const netkit::JsonNode::Member& element : doc.Root()->Members()) {
            // A new record for each element, so a field missing from one cannot keep the value of
            // the element before. An element that does not read is left out and the rest still go
            // in.
            mtsdk::Stream stream;
            if (mtsdk::ReadJson(*element.value, stream).ok)
                streams.push_back(std::move(stream));
        }
        // Because the loop drops failed elements silently, the count is what reveals one: a single
        // failure leaves 999.
        if (streams.size() != 1000)
            state.SkipWithError("the streams did not read whole");
        // The pointer to the elements is passed on so that the compiler cannot drop the filled
        // vector as unused.
        benchmark::DoNotOptimize(streams.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadStreamsReply)->Unit(benchmark::kMillisecond);

} // namespace
