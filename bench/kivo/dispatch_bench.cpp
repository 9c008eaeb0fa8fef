// Dispatch of received channel messages as the reader thread meets them: the
// header parse, the table walk and the record read, for a one-to-one and a
// group message of about 1 KB, and a one-to-one message of about 100 KB.
// Baseline: the kit's JSON parse alone of the same text (the floor that every
// JSON body pays), and the header parse alone.

#include "kivo/chat_records.h"
#include "kivo/message.h"

#include "platform/netkit/json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A chat body as the SDK sends it: a JSON text inside the JSON string.
std::string ChatBody(size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "Meeting notes, item " + std::to_string(text.size()) + ": 会议纪要 \\\"agreed\\\"; ";
    return R"({\"text\":\")" + text + R"(\",\"font\":{\"name\":\"Noto Sans\",\"size\":12}})";
}

std::string ServerMessage(size_t bodySize)
{
    return "cmd:1103\r\nid:m-20261217-000123\r\nctype:txt\r\nstype:json\r\nmid:88123\r\nts:1765936800123\r\n\r\n"
           R"({"from":{"cid":"10001","uid":"user-0001","name":"Ann Lee","dev":"pc","ts":1765936800123},)"
           R"("to":{"cid":"10001","uid":"user-0002","name":"Bo Chen"},"type":1,"body":")"
        + ChatBody(bodySize) + R"("})";
}

std::string GroupMessage(size_t bodySize)
{
    return "cmd:1303\r\nid:m-20261217-000124\r\nctype:txt\r\nstype:json\r\nmid:88124\r\nts:1765936800124\r\n\r\n"
           R"({"from":{"cid":"10001","uid":"user-0001","name":"Ann Lee","dev":"pc","ts":1765936800124},)"
           R"("to":{"cid":"10001","uid":"user-0002","name":"Bo Chen"},)"
           R"("sess":{"gid":"group-7781","cid":"10001","name":"Weekly planning"},"type":1,"body":")"
        + ChatBody(bodySize) + R"("})";
}

void Dispatch(benchmark::State& state, const std::string& text, int32_t type)
{
    kivo::message msg;
    for (auto _ : state) {
        std::string received = text;
        bool ok = msg.parse(received);
        if (!ok || msg.get_type() != type || !msg.get_body()) {
            state.SkipWithError("dispatch failed");
            break;
        }
        benchmark::DoNotOptimize(msg.get_body());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    state.counters["bytes"] = double(text.size());
}

void JsonParseOnly(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        std::string received = text;
        netkit::JsonDocument doc;
        benchmark::DoNotOptimize(doc.Parse(received));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void HeaderParseOnly(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        std::string received = text;
        kivo::message_header header;
        benchmark::DoNotOptimize(header.parse(received));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Dispatch1103_1KB(benchmark::State& state) { Dispatch(state, ServerMessage(780), 1103); }
BENCHMARK(BM_Dispatch1103_1KB);
void BM_Baseline_JsonParse1103_1KB(benchmark::State& state) { JsonParseOnly(state, ServerMessage(780)); }
BENCHMARK(BM_Baseline_JsonParse1103_1KB);
void BM_Baseline_HeaderParse1103_1KB(benchmark::State& state) { HeaderParseOnly(state, ServerMessage(780)); }
BENCHMARK(BM_Baseline_HeaderParse1103_1KB);

void BM_Dispatch1303_1KB(benchmark::State& state) { Dispatch(state, GroupMessage(720), 1303); }
BENCHMARK(BM_Dispatch1303_1KB);
void BM_Baseline_JsonParse1303_1KB(benchmark::State& state) { JsonParseOnly(state, GroupMessage(720)); }
BENCHMARK(BM_Baseline_JsonParse1303_1KB);

void BM_Dispatch1103_100KB(benchmark::State& state) { Dispatch(state, ServerMessage(100 * 1024 - 400), 1103); }
BENCHMARK(BM_Dispatch1103_100KB);
void BM_Baseline_JsonParse1103_100KB(benchmark::State& state) { JsonParseOnly(state, ServerMessage(100 * 1024 - 400)); }
BENCHMARK(BM_Baseline_JsonParse1103_100KB);

} // namespace
