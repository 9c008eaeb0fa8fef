// The store paths users feel: settings written and read through key_value,
// and opening the four files at start-up and login.

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Makes a new empty folder for each call. mkdtemp swaps the six X's for a unique suffix inside
// tmpl itself, and the added slash lets callers append a file name directly. If no folder can be
// made, the whole run aborts.
std::string MakeFolder()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kivobench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl + "/";
}

void BM_KeyValueWriteRead10k(benchmark::State& state)
{
    kivo_global_init();
    std::string folder = MakeFolder();
    auto* store = KivoSdk::GetDbSession();
    auto db = store->OpenDb(folder + "config.db", "");
    store->InitGlobalTbl(db.get());
    for (auto _ : state) {
        // The keys are the same in each iteration, so from the second iteration on the writes land
        // on keys that already hold a value.
        for (int i = 0; i < 10000; ++i)
            store->SetKeyValue(db.get(), "key" + std::to_string(i), "value" + std::to_string(i));
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(store->GetKeyValue(db.get(), "key" + std::to_string(i)));
    }
    // 10,000 writes plus 10,000 reads per iteration.
    state.SetItemsProcessed(state.iterations() * 20000);
    // The handle is released before its file is deleted along with the folder.
    db.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_KeyValueWriteRead10k)->Unit(benchmark::kMillisecond);

void BM_OpenFourStores(benchmark::State& state)
{
    kivo_global_init();
    std::string folder = MakeFolder();
    bool fresh = state.range(0) != 0;
    for (auto _ : state) {
        // With 1 the folder itself goes, not just its files, and the deletion is kept off the
        // clock. With 0 each iteration opens what the previous one left.
        if (fresh) {
            state.PauseTiming();
            std::filesystem::remove_all(folder);
            state.ResumeTiming();
        }
        // Built anew each time, so construction and both closes are timed along with the opens.
        KivoSdk::CxSdkSqlite sqlite;
        benchmark::DoNotOptimize(sqlite.OpenDbGlobal(folder, ""));
        benchmark::DoNotOptimize(sqlite.OpenDbUser(folder + "c1/u1/", ""));
        sqlite.CloseDbUser();
        sqlite.CloseDbGlobal();
    }
    std::filesystem::remove_all(folder);
}
// 1: an empty folder (every table created); 0: files that exist.
BENCHMARK(BM_OpenFourStores)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
