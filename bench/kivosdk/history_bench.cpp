// Paging a conversation's history as the windows do: pages 1, 10 and 100 of
// 20 messages with the page count passed back, and the first call that counts
// the pages. Files on disk: a chat and a group conversation of 100,000
// messages, each beside two other conversations of 100,000 in its table, and
// 100,000 group actions. Baseline: the same group pages on a copy of the file
// without the group history indexes (as older files were).

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/sqlite_db.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace KivoSdk;

constexpr int kPerConversation = 100000;

struct HistoryFiles {
    std::string folder;
    std::unique_ptr<IDbObj> indexed;
    std::unique_ptr<IDbObj> plain;

    HistoryFiles()
    {
        kivo_global_init();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kivohistbench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        folder = tmpl + "/";
        IDbSession* store = GetDbSession();
        indexed = store->OpenDb(folder + "msg.db", "");
        store->InitMsgTbl(indexed.get());
        Fill(indexed->get_handle());
        std::filesystem::copy_file(folder + "msg.db", folder + "old.db");
        {
            netkit::SqliteDb old(folder + "old.db");
            old.Open();
            old.ExecUpdate("drop index itgm_gcm; drop index itga_mt;");
            old.Close();
        }
        // Opened without InitMsgTbl, which would add the indexes again.
        plain = store->OpenDb(folder + "old.db", "");
    }
    ~HistoryFiles()
    {
        indexed->close();
        plain->close();
        std::filesystem::remove_all(folder);
    }

    static void Fill(netkit::SqliteDb& h)
    {
        const std::string n = std::to_string(3 * kPerConversation);
        const std::string per = std::to_string(kPerConversation);
        h.Begin();
        // Three conversations interleaved in time, as real traffic is.
        h.ExecUpdate("with recursive n(i) as (select 0 union all select i+1 from n where i<" + n + "-1) "
                     "insert into t_chat_message(msgid,msgtime,status,uid,cid,uname,direction,message,type,json_details,"
                     "resource) select 'c'||i,1700000000000+i,3,'u'||(i%3),'c1','Ann',1,"
                     "'a message of an ordinary length, about sixty bytes of text',0,"
                     "'a message of an ordinary length, about sixty bytes of text','pc' from n;");
        h.ExecUpdate("with recursive n(i) as (select 0 union all select i+1 from n where i<" + n + "-1) "
                     "insert into t_group_message(msgid,msgtime,gid,gcid,status,uid,ucid,uname,direction,message,type,"
                     "json_details,resource) select 'g'||i,1700000000000+i,'g'||(i%3),'c1',3,'u7','c1','Bo',0,"
                     "'a message of an ordinary length, about sixty bytes of text',0,"
                     "'a message of an ordinary length, about sixty bytes of text','pc' from n;");
        h.ExecUpdate("with recursive n(i) as (select 0 union all select i+1 from n where i<" + per + "-1) "
                     "insert into t_group_action(msgid,msgtime,cmd,gid,gcid,gname,ouid,ocid,oname,ojsobj,details,status) "
                     "select 'a'||i,1700000000000+i,4111,'g'||(i%50),'c1','team','u9','c1','Op',"
                     "'[{\"uid\":\"u1\",\"cid\":\"c1\",\"name\":\"Ann\",\"type\":1}]','',0 from n;");
        h.Commit();
    }
};

HistoryFiles& Files()
{
    static HistoryFiles files;
    return files;
}

st_chat_peer Key(int64_t type)
{
    if (type == SESSION_GROUP)
        return { "g1", "c1", "", SESSION_GROUP };
    if (type == SESSION_GROUP_ACTION)
        return { "", "", "", SESSION_GROUP_ACTION };
    return { "u1", "c1", "", SESSION_CHAT };
}

// Args: session type, page, pages passed (0: counted), old file.
void BM_HistoryPage(benchmark::State& state)
{
    IDbObj* db = state.range(3) ? Files().plain.get() : Files().indexed.get();
    const st_chat_peer key = Key(state.range(0));
    st_msg_query query;
    query.count = 20;
    query.page = static_cast<int32_t>(state.range(1));
    query.pages = state.range(2) ? kPerConversation / 20 : 0;
    size_t rows = 0;
    for (auto _ : state) {
        st_msg_query result = GetDbSession()->MxQueryMessages(db, key, query);
        rows = result.result.size();
        benchmark::DoNotOptimize(result);
    }
    if (rows != 20)
        state.SkipWithError("a page of 20 was expected");
}
BENCHMARK(BM_HistoryPage)
    ->ArgNames({ "type", "page", "known", "old" })
    ->ArgsProduct({ { SESSION_CHAT, SESSION_GROUP, SESSION_GROUP_ACTION }, { 1, 10, 100 }, { 1 }, { 0 } })
    ->ArgsProduct({ { SESSION_CHAT, SESSION_GROUP, SESSION_GROUP_ACTION }, { 1 }, { 0 }, { 0 } })
    ->ArgsProduct({ { SESSION_GROUP, SESSION_GROUP_ACTION }, { 1, 100 }, { 1 }, { 1 } })
    ->ArgsProduct({ { SESSION_GROUP, SESSION_GROUP_ACTION }, { 1 }, { 0 }, { 1 } })
    ->Unit(benchmark::kMicrosecond);

} // namespace
