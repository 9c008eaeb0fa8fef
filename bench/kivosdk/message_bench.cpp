// Saving and reading messages as the SDK does: a history page of 10,000
// messages inside one bracket, one message on its own, one read by id; beside
// the same inserts made straight through the binding.

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/sqlite_db.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace KivoSdk;

// Every benchmark in this file gets its own directory from here and removes it itself at the end.
// The trailing slash matters: callers build file names by plain concatenation, such as folder +
// "msg.db".
std::string MakeFolder()
{
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string and not a constant.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kivomsgbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl + "/";
}

// The number decides the identity: the same i gives the same msgid and msgtime, so callers choose
// between new and repeated ids through it. The text is the first part, and the loop from 1 adds
// the rest: parts = 3 gives one text and two images, parts = 1 the text alone.
st_chat_info Message(int i, int parts)
{
    st_chat_info m;
    m.id = "u1";
    m.cid = "c1";
    m.name = "Ann";
    m.type = SESSION_CHAT;
    m.msgid = "m" + std::to_string(i);
    m.msgtime = 1700000000000 + i;
    m.status = 3;
    m.direction = 1;
    m.parts.AddText("a message of an ordinary length, about sixty bytes of text");
    for (int p = 1; p < parts; ++p)
        m.parts.AddImageUrl("/home/u/.local/share/msgfile/image/" + std::to_string(i) + ".png");
    return m;
}

// Opening the file and making its tables stay outside the timed loop. Each iteration writes m0 to
// m9999 again, so only the first one meets an empty table.
void BM_HistoryPage10k(benchmark::State& state)
{
    kivo_global_init();
    const std::string folder = MakeFolder();
    IDbSession* store = GetDbSession();
    auto db = store->OpenDb(folder + "msg.db", "");
    store->InitMsgTbl(db.get());
    const int parts = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The lock is taken before the transaction begins and let go only after the commit, so the
        // whole bracket runs under it.
        db->lock();
        store->BeginTransaction(db.get());
        for (int i = 0; i < 10000; ++i) {
            st_chat_info m = Message(i, parts);
            store->MxAddMessage(db.get(), m, false);
        }
        store->Commit(db.get());
        db->unlock();
    }
    db->close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HistoryPage10k)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The same rows through the binding alone: one prepared text, bound values.
void BM_BaselineBindingInsert10k(benchmark::State& state)
{
    // msgid is the primary key and the ids repeat, so from the second iteration on "insert or
    // replace" replaces the 10,000 rows instead of adding more.
    const std::string folder = MakeFolder();
    netkit::SqliteDb db(folder + "plain.db");
    db.Open();
    db.ExecUpdate("create table t(msgid varchar(64) primary key,msgtime long long,status int,uid,cid,uname,"
                  "direction int,message text,type int,json_details text,resource)");
    for (auto _ : state) {
        db.Begin();
        for (int i = 0; i < 10000; ++i) {
            // The query object is built anew for each row, so its construction and the eleven
            // bindings are part of the figure.
            netkit::SqlQuery q("insert or replace into t(msgid,msgtime,status,uid,cid,uname,direction,message,type,"
                               "json_details,resource) values(:mid,:mt,:st,:uid,:cid,:un,:d,:msg,:ty,:jd,:res)");
            const std::string text = "a message of an ordinary length, about sixty bytes of text";
            q.SetText("mid", "m" + std::to_string(i)).SetInt64("mt", 1700000000000 + i).SetInt("st", 3);
            q.SetText("uid", "u1").SetText("cid", "c1").SetText("un", "Ann").SetInt("d", 1);
            q.SetText("msg", text).SetInt("ty", 0).SetText("jd", text).SetText("res", "");
            db.ExecUpdate(q);
        }
        db.Commit();
    }
    db.Close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BaselineBindingInsert10k)->Unit(benchmark::kMillisecond);

void BM_OneMessageOnItsOwn(benchmark::State& state)
{
    kivo_global_init();
    const std::string folder = MakeFolder();
    IDbSession* store = GetDbSession();
    auto db = store->OpenDb(folder + "msg.db", "");
    store->InitMsgTbl(db.get());
    // The counter runs on across iterations, so each timed call brings a msgid that this file does
    // not hold yet.
    int i = 0;
    for (auto _ : state) {
        st_chat_info m = Message(i++, 1);
        store->MxAddMessage(db.get(), m, true);
    }
    db->close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OneMessageOnItsOwn)->Unit(benchmark::kMicrosecond);

void BM_OneReadById(benchmark::State& state)
{
    kivo_global_init();
    const std::string folder = MakeFolder();
    IDbSession* store = GetDbSession();
    auto db = store->OpenDb(folder + "msg.db", "");
    store->InitMsgTbl(db.get());
    db->lock();
    store->BeginTransaction(db.get());
    for (int i = 0; i < 10000; ++i) {
        st_chat_info m = Message(i, 3);
        store->MxAddMessage(db.get(), m, false);
    }
    store->Commit(db.get());
    db->unlock();
    int i = 0;
    // The remainder wraps the id back to m0 after m9999, so each read asks for a message stored
    // above, however many iterations run.
    for (auto _ : state)
        benchmark::DoNotOptimize(store->MxGetMessage(db.get(), SESSION_CHAT, "m" + std::to_string(i++ % 10000)));
    db->close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OneReadById)->Unit(benchmark::kMicrosecond);

} // namespace
