// Settings reads as a window makes them when it is set up: 30 "event/ndb/read"
// calls in a row from "UiThread", each a round trip to "NdbThread" and one
// query there (the target is under 30 ms for the 30). The baseline is the same
// 30 queries made directly on a connection of their own to the same file,
// with no thread or bus in between.

#include "app/ndb_store.h"

#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/exports.h"
#include "platform/sys/event.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/ui_thread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kReadsPerWindow = 30;

std::vector<std::string> Keys()
{
    std::vector<std::string> keys;
    for (int i = 0; i < kReadsPerWindow; ++i)
        keys.push_back("device/video/key_" + std::to_string(i));
    return keys;
}

// A temporary settings folder with 30 stored values.
class Folder {
public:
    Folder()
    {
        m_path = (fs::temp_directory_path() / ("ndb_bench_" + std::to_string(::getpid()))).string() + "/";
        fs::remove_all(m_path);
    }
    ~Folder() { fs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The store on "NdbThread" and a UI thread on the bus, as the program has them.
class Program {
public:
    Program()
    {
        m_store.OnInit(m_folder.Path());
        m_store.SetName("NdbThread");
        m_store.Start();
        for (const std::string& key : Keys())
            BusSend(GetGlobalBus(), kNdbTopicSave, key, std::string("camera-id-0123456789"));
        auto ready = sys::MakeEvent(true, false);
        m_ui.SetInitHook([this, ready] {
            ui::MSG peek;
            ui::PeekMessage(&peek, 0, 0, 0, ui::PM_NOREMOVE);
            GetGlobalBus()->AddThread(&m_ui);
            ready->Set();
        });
        m_ui.SetName("UiThread");
        m_ui.Start();
        ready->Wait(10000);
    }
    ~Program()
    {
        m_ui.Stop(true);
        ui::PostThreadMessage(m_ui.GetThreadId(), ui::WM_QUIT, 0, 0);
        m_ui.Join();
        m_store.CloseOnThread();
        m_store.Stop(true);
        m_store.Join();
    }
    const std::string& FolderPath() const { return m_folder.Path(); }

    // The seconds that one window's reads take on "UiThread".
    double TimeWindowReads(const std::vector<std::string>& keys)
    {
        auto done = sys::MakeEvent(true, false);
        double seconds = 0;
        bool allRead = true;
        m_ui.PostJob([&] {
            auto start = std::chrono::steady_clock::now();
            for (const std::string& key : keys)
                allRead = !BusCall<std::string>(GetGlobalBus(), kNdbTopicRead, key).empty() && allRead;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done->Set();
        });
        done->Wait(60000);
        return allRead ? seconds : -1;
    }

private:
    Folder m_folder;
    CxNdbStore m_store { GetGlobalBus() };
    CxUiThead m_ui;
};

void BM_WindowReads30_FromUiThread(benchmark::State& state)
{
    Program program;
    const std::vector<std::string> keys = Keys();
    for (auto _ : state) {
        double seconds = program.TimeWindowReads(keys);
        if (seconds < 0) {
            state.SkipWithError("a read answered empty");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_WindowReads30_FromUiThread)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Baseline_30DirectQueries(benchmark::State& state)
{
    Program program;
    std::unique_ptr<KivoSdk::IKivoSdk> sdk = kivo_create_sdk();
    sdk->InitGlobal(program.FolderPath(), NdbDatabaseArgument());
    KivoSdk::IDbObj* db = sdk->GetSdkSqlite()->GetDb(KivoSdk::DB_GLOBAL);
    const std::vector<std::string> keys = Keys();
    for (auto _ : state) {
        bool allRead = true;
        for (const std::string& key : keys)
            allRead = !KivoSdk::GetDbSession()->GetKeyValue(db, key).empty() && allRead;
        if (!allRead) {
            state.SkipWithError("a query answered empty");
            break;
        }
    }
    sdk->UninitGlobal();
    kivo_destry_sdk(std::move(sdk));
}
BENCHMARK(BM_Baseline_30DirectQueries)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
