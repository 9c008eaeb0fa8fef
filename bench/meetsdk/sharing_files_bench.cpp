// The meeting's shared-file library as the document client reads it: a list
// reply of 10,000 files (about 5 MB), parsed, read and filtered, beside parsing
// the same text alone.

#include "meetsdk/mtsdk/doc_service.h"
#include "meetsdk/mtsdk/records.h"

#include <benchmark/benchmark.h>

namespace {

// Builds the 10,000 files once, on first use, and keeps the text for the rest of the run. Both
// benchmarks fetch it before their loop, so they parse the same bytes and neither times the
// building.
const std::string& FileListReply()
{
    static const std::string text = [] {
        // The empty braces are the file list, which the loop fills; the other values are the
        // reply's own fields.
        mtsdk::MeetSharingFileListRes reply { {}, "docs.example", "log-7781", "success", 1700000000, 0 };
        for (int i = 0; i < 10000; ++i) {
            std::string n = std::to_string(i);
            mtsdk::MeetSharingFile f;
            f.appName = "meeting";
            f.cid = "10001";
            f.ct = "2026-12-17 04:00:00";
            // Files 9, 19, 29 and so on up to 9999 have no download URL, and the same test empties
            // their fileId and filename below. That makes 1,000 of the 10,000, and the three
            // conditions have to stay alike for the filter to find them.
            f.downLoadUrl = i % 10 == 9 ? "" : "https://files.example/download/" + n
                    + "?expires=86400&signature=3f9a6c1be2d84f0a9b7c5e1d2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a";
            f.duration = 3600000 + i;
            f.fileId = i % 10 == 9 ? "" : "file-" + n + "-5b1c2d3e4f5a6b7c";
            f.fileSuffix = "pdf";
            f.filename = i % 10 == 9 ? "" : "Quarterly report part " + n + ".pdf";
            f.id = 900000000 + i;
            f.refId = "ref-" + n;
            f.roomId = "88001234";
            f.size = 52428800 + i;
            f.source = 1;
            f.srcFileId = "src-" + n;
            f.status = 2;
            f.transFileId = "trans-" + n + "-7c8d9e0f";
            f.type = 1;
            f.uid = "user-" + n;
            f.uploaderName = "Participant " + n;
            f.ut = "2026-12-17 04:05:00";
            reply.data.push_back(std::move(f));
        }
        return mtsdk::ToJson(reply);
    }();
    return text;
}

void BM_ReadFileListAndFilter(benchmark::State& state)
{
    const std::string& text = FileListReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        // The filter changes the list in place, so each iteration has to read a full list again.
        mtsdk::MeetSharingFileListRes reply;
        if (!mtsdk::FromJson(*doc.Root(), reply).ok)
            state.SkipWithError("the reply did not read");
        mtsdk::RemoveEmptySharingFiles(reply.data);
        // 10,000 files less the 1,000 made empty. This number follows from the i % 10 test in
        // FileListReply and has to change with it.
        if (reply.data.size() != 9000)
            state.SkipWithError("the filter kept the wrong files");
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadFileListAndFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parses without reading or filtering, so the gap to the benchmark above is the cost of those two
// steps.
void BM_ParseFileListTextAlone(benchmark::State& state)
{
    const std::string& text = FileListReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        benchmark::DoNotOptimize(doc.Root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFileListTextAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
