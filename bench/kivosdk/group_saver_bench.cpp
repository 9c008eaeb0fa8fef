// Saving the group notices that touch many rows, from the channel text to the
// notification: a removal of 500 members, and a right withdrawn from a group
// of 2,000 members. Baselines: the same row changes as single statements
// straight through the binding.

#include "kivosdk/db/group_event_saver.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/sqlite_db.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace KivoSdk;

// Store opens databases in a temporary folder and owns a Root, through which the saver gets its
// login and its database access. Run refills the tables with the timer paused, then times the
// parse of the notice text, the filling of the result header and the save. The baselines start
// from the same rows but send their own statements to the roster database. Refilling before each
// iteration is needed because the measured work changes the very rows it starts from.
class Root : public IGroupEventRoot {
public:
    st_loginfo GetLoginInfo() override { return login; }
    ISdkSqlite* GetSdkSqlite() override { return &sqlite; }
    st_loginfo login;
    // Owned here and handed out as a plain pointer, so Root must outlive the saver. Run ensures
    // this by declaring the store first.
    CxSdkSqlite sqlite;
};

struct Store {
    std::string folder;
    Root root;

    Store()
    {
        kivo_global_init();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kivosaverbench-XXXXXX").string();
        // mkdtemp fills in the name inside tmpl itself. Without a folder there is nothing to
        // measure, so the process ends.
        if (!mkdtemp(tmpl.data()))
            std::abort();
        folder = tmpl + "/";
        // The same user is the "kicker" in RemovalText, so the removal saved is one made by the
        // logged-in user.
        root.login.uid = "me";
        root.login.cid = "c1";
        root.sqlite.OpenDbUser(folder, "");
    }
    ~Store()
    {
        // The databases are closed before their files are deleted.
        root.sqlite.CloseDbUser();
        std::filesystem::remove_all(folder);
    }

    netkit::SqliteDb& Roster() { return root.sqlite.GetDb(DB_ROSTER)->get_handle(); }

    void Seed(int members)
    {
        netkit::SqliteDb& h = Roster();
        // Rows left by the previous iteration go first, or the group and its members would be
        // inserted on top of them.
        h.ExecUpdate("delete from t_groups; delete from t_groupusers;");
        h.ExecUpdate("insert into t_groups(gid,cid,name,curnum) values('g1','c1','team'," + std::to_string(members) + ");");
        // The recursive query counts from 0 to members-1, so 500 gives u0 to u499, in step with
        // curnum. Its first row doesn't depend on the limit, so members must be at least 1.
        h.ExecUpdate("with recursive n(i) as (select 0 union all select i+1 from n where i<" + std::to_string(members)
            + "-1) insert into t_groupusers(gid,cid,uid,ucid,name,type,status) select 'g1','c1','u'||i,'c1','n'||i,1,1 "
              "from n;");
        // Each iteration saves the same notice again, so the actions recorded by the last one are
        // cleared as well.
        root.sqlite.GetDb(DB_MSG)->get_handle().ExecUpdate("delete from t_group_action;");
    }
};

std::string RemovalText(int members)
{
    // Lists the same uids that Seed creates, with a comma before each entry but the first: 2
    // members give u0,u1.
    std::string out;
    for (int i = 0; i < members; ++i)
        out += std::string(i ? "," : "") + "{\"uid\":\"u" + std::to_string(i) + "\",\"cid\":\"c1\",\"name\":\"n\"}";
    return "cmd:4111\r\nid:m1\r\nts:1700000000000\r\n\r\n{\"gid\":\"g1\",\"cid\":\"c1\",\"name\":\"team\","
           "\"kicker\":{\"uid\":\"me\",\"cid\":\"c1\"},\"out\":["
        + out + "]}";
}

// The handler u7 is among the seeded members. The matching baseline sets audio to 0 for the group
// and its members, then to 1 for u7.
const char* const kRightsText = "cmd:4129\r\nid:m2\r\nts:1700000000000\r\n\r\n{\"act_mode\":1,\"gid\":\"g1\",\"cid\":\"c1\","
                                "\"set\":{\"type\":\"audio\",\"value\":0},\"name\":\"team\","
                                "\"handler\":{\"uid\":\"u7\",\"cid\":\"c1\"},\"exclude_users\":[]}";

void Run(benchmark::State& state, int members, const std::string& text)
{
    Store store;
    CxGroupEventSaver saver(&store.root);
    for (auto _ : state) {
        // Seeding writes up to 2,000 rows and would otherwise be counted as saving time.
        state.PauseTiming();
        store.Seed(members);
        state.ResumeTiming();
        kivo::message msg;
        // The copy, the parse and the result header lie inside the timed part along with the save.
        std::string copy = text;
        msg.parse(copy);
        st_msg_base result;
        FillResultHeader(msg, result);
        if (!saver.SaveGroupNotice(msg, result))
            state.SkipWithError("not saved");
    }
}

void BM_SaveRemovalOf500(benchmark::State& state) { Run(state, 500, RemovalText(500)); }
BENCHMARK(BM_SaveRemovalOf500)->Unit(benchmark::kMillisecond);

void BM_SaveRightOver2000(benchmark::State& state) { Run(state, 2000, kRightsText); }
BENCHMARK(BM_SaveRightOver2000)->Unit(benchmark::kMillisecond);

// The removal's row changes as one delete, one count and one insert per
// member, each its own statement, without the saver.
void BM_BaselineRemovalStatements500(benchmark::State& state)
{
    Store store;
    for (auto _ : state) {
        state.PauseTiming();
        store.Seed(500);
        state.ResumeTiming();
        netkit::SqliteDb& h = store.Roster();
        // Three statements per member make 1,500 for each iteration.
        for (int i = 0; i < 500; ++i) {
            netkit::SqlQuery del("delete from t_groupusers where gid=:g and cid=:c and uid=:u and ucid=:c;");
            del.SetText("g", "g1").SetText("c", "c1").SetText("u", "u" + std::to_string(i));
            h.ExecUpdate(del);
            h.ExecUpdate("update t_groups set curnum=curnum-1 where gid='g1' and cid='c1';");
            // The parameter :c fills both cid and ucid, as the group and its members share c1. The
            // delete above has already taken out the member's old row, so this one replaces it
            // with delflag 1.
            netkit::SqlQuery ins("insert into t_groupusers(gid,cid,uid,ucid,status,delflag) values(:g,:c,:u,:c,7,1);");
            ins.SetText("g", "g1").SetText("c", "c1").SetText("u", "u" + std::to_string(i));
            h.ExecUpdate(ins);
        }
    }
}
BENCHMARK(BM_BaselineRemovalStatements500)->Unit(benchmark::kMillisecond);

void BM_BaselineRightStatements2000(benchmark::State& state)
{
    Store store;
    for (auto _ : state) {
        state.PauseTiming();
        store.Seed(2000);
        state.ResumeTiming();
        netkit::SqliteDb& h = store.Roster();
        h.ExecUpdate("update t_groups set audio=0 where gid='g1' and cid='c1';");
        h.ExecUpdate("update t_groupusers set audio=0 where gid='g1' and cid='c1';");
        // Must follow the update of all members, which would otherwise set u7 back to 0.
        h.ExecUpdate("update t_groupusers set audio=1 where gid='g1' and cid='c1' and uid='u7';");
    }
}
BENCHMARK(BM_BaselineRightStatements2000)->Unit(benchmark::kMillisecond);

} // namespace
