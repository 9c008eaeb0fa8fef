// The roster paths users feel: applying a company's download (50,000 users,
// 50,000 memberships, 4,978 departments five levels deep) with the recount of
// every department, then the search as the user types and the tree queries;
// beside the same user rows written straight through the binding, and the
// tree queries' rows read straight through it by department (the plan pinned
// to the department's index with a unary plus on the company).

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/sqlite_db.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace KivoSdk;

// The generated company, held in memory and shared by the benchmarks below. Departments stand with
// each parent before its children.
struct Roster {
    std::vector<st_dept> depts;
    std::vector<RosterUserRecord> users;
    std::vector<DeptUserRecord> members;
    std::string thirdLevel;   // a department with about 70 below it
    std::string deepUser;     // a user four levels down
};

// Gives two or three ideographs, each written as three UTF-8 bytes; 0x9FA5 becomes E9 BE A5. It
// draws from the caller's generator, so an added or removed call changes all the names after it.
std::string Name(std::mt19937& rng)
{
    std::uniform_int_distribution<int> code(0x4E00, 0x9FA5);
    std::string name;
    for (int i = 2 + static_cast<int>(rng() % 2); i > 0; --i) {
        int c = code(rng);
        name += static_cast<char>(0xE0 | (c >> 12));
        name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (c & 0x3F));
    }
    return name;
}

// Built on the first call and kept until the program ends, so references into it stay valid. The
// fixed seed makes each run work on the same company. Call it before a timed loop, or the building
// is timed too.
const Roster& MakeRoster()
{
    static const Roster roster = [] {
        Roster r;
        std::mt19937 rng(5);
        std::vector<std::string> leaves;
        // A path lists the ids from the top down to the department itself, joined by slashes. The
        // sort value is read before the push, so the top department gets 0 and each later one its
        // own index.
        auto add = [&](const std::string& did, const std::string& pdid, const std::string& path, int level) {
            st_dept d;
            d.did = did;
            d.cid = "c1";
            d.name = Name(rng);
            d.pdid = pdid;
            d.path = path;
            d.level = level;
            d.sort = static_cast<int32_t>(r.depts.size());
            r.depts.push_back(d);
        };
        // The loops give 1 + 7 + 70 + 490 + 4,410 = 4,978 departments. Ids grow by a dash and a
        // digit and never hold a slash, so a path can be split back into ids: the first leaf is
        // "d0-0-0-0" with the path "d/d0/d0-0/d0-0-0/d0-0-0-0".
        add("d", "", "d", 1);
        for (int a = 0; a < 7; ++a) {
            std::string l2 = "d" + std::to_string(a), p2 = "d/" + l2;
            add(l2, "d", p2, 2);
            for (int b = 0; b < 10; ++b) {
                std::string l3 = l2 + "-" + std::to_string(b), p3 = p2 + "/" + l3;
                add(l3, l2, p3, 3);
                // Only the first department of this level is kept: "d0-0", with 7 + 63 = 70
                // departments below it.
                if (r.thirdLevel.empty())
                    r.thirdLevel = l3;
                for (int c = 0; c < 7; ++c) {
                    std::string l4 = l3 + "-" + std::to_string(c), p4 = p3 + "/" + l4;
                    add(l4, l3, p4, 4);
                    for (int e = 0; e < 9; ++e) {
                        std::string l5 = l4 + "-" + std::to_string(e);
                        add(l5, l4, p4 + "/" + l5, 5);
                        leaves.push_back(l5);
                    }
                }
            }
        }
        for (int i = 0; i < 50000; ++i) {
            RosterUserRecord u;
            u.uid = "u" + std::to_string(i);
            u.cid = "c1";
            u.name = Name(rng);
            u.mobile = "139" + std::to_string(10000000 + i);
            u.mail = u.uid + "@example.test";
            r.users.push_back(u);
            DeptUserRecord m;
            // Users are dealt out to the 4,410 leaves in turn, one membership each: u0 and u4410
            // share the first leaf. As 50,000 = 11 * 4,410 + 1,490, the first 1,490 leaves hold 12
            // users and the others 11.
            m.did = leaves[static_cast<size_t>(i) % leaves.size()];
            m.uid = u.uid;
            m.cid = "c1";
            m.sort = i;
            r.members.push_back(m);
        }
        // u0 lands in the first leaf, so the chain above it is the path
        // "d/d0/d0-0/d0-0-0/d0-0-0-0".
        r.deepUser = "u0";
        return r;
    }();
    return roster;
}

std::string MakeFolder()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kivorosterbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl + "/";
}

// Applies the download as the SDK does: one bracket of single writes, the
// version key, then the recount of every department. Answers the recount's
// share in milliseconds.
double Apply(IDbSession* store, IDbObj* db, const Roster& r)
{
    // The lock spans the whole transaction and is released after the commit. The recount below
    // takes it again for a bracket of its own.
    db->lock();
    store->BeginTransaction(db);
    st_customer company;
    company.cid = "c1";
    company.name = "Company";
    store->WriteCustomer(db, company, RosterOp::Add, false);
    for (const auto& d : r.depts)
        store->WriteDept(db, d, RosterOp::Add, false);
    for (const auto& u : r.users)
        store->WriteUser(db, u, RosterOp::Add, false);
    for (const auto& m : r.members)
        store->WriteDeptUser(db, m, RosterOp::Add, false);
    store->Commit(db);
    db->unlock();
    store->SetKeyValue(db, "kv_roster_update", "1");
    // The clock starts after the version key is written and covers reading the departments back,
    // counting and the second commit.
    const auto recount = std::chrono::steady_clock::now();
    std::vector<std::string> ids;
    for (const auto& d : r.depts)
        ids.push_back(d.did);
    // The departments are read back from the file, so the count works on the stored ids and paths,
    // not on those in memory.
    CxRosterResult depts = store->GetDeptsByIds(db, ids);
    db->lock();
    store->BeginTransaction(db);
    for (const auto& [key, item] : depts.GetMapResult()) {
        // The cast is unchecked: it relies on the result of GetDeptsByIds holding department
        // records and nothing else.
        const auto& dept = static_cast<const StRtDept&>(*item);
        // Each department gets a count over its own subtree, 4,978 in all, so a user is counted
        // again at each level above the leaf. The totals go in with one commit.
        int32_t total = store->CountDeptSubtreeUsers(db, { dept.did, dept.cid }, dept.path);
        store->SetDeptTotal(db, { dept.did, dept.cid, 0, 0 }, total);
    }
    store->Commit(db);
    db->unlock();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - recount).count();
}

void BM_ApplyDownloadWithRecount(benchmark::State& state)
{
    kivo_global_init();
    // Fetched before the loop, so that generating the company is not part of the figure.
    const Roster& r = MakeRoster();
    IDbSession* store = GetDbSession();
    for (auto _ : state) {
        // Making the folder, the file and its tables is kept out of the time, as are the closing
        // and removal after the apply; what is left is Apply alone.
        state.PauseTiming();
        const std::string folder = MakeFolder();
        auto db = store->OpenDb(folder + "roster.db", "");
        store->InitRosterTbl(db.get());
        state.ResumeTiming();
        // Apply answers only the recount's part; the benchmark's own time also holds the writes
        // before it.
        state.counters["recount_ms"] = Apply(store, db.get(), r);
        state.PauseTiming();
        db->close();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyDownloadWithRecount)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BaselineUserRowsThroughTheBinding(benchmark::State& state)
{
    const Roster& r = MakeRoster();
    for (auto _ : state) {
        const std::string folder = MakeFolder();
        netkit::SqliteDb db(folder + "plain.db");
        db.Open();
        db.ExecUpdate("create table t(uid,cid,name,mobile,mail,primary key(uid,cid))");
        db.Begin();
        for (const auto& u : r.users) {
            netkit::SqlQuery q("insert or replace into t(uid,cid,name,mobile,mail) values(:uid,:cid,:name,:mobile,:mail)");
            // name, mobile and mail are dereferenced without a test, which holds because
            // MakeRoster fills all three for each user.
            q.SetText("uid", u.uid).SetText("cid", u.cid).SetText("name", *u.name).SetText("mobile", *u.mobile).SetText("mail", *u.mail);
            db.ExecUpdate(q);
        }
        db.Commit();
        db.Close();
        std::filesystem::remove_all(folder);
    }
}
BENCHMARK(BM_BaselineUserRowsThroughTheBinding)->Unit(benchmark::kMillisecond)->Iterations(1);

// The applied file, made once; it goes with the program, so every run
// starts from a fresh one.
struct Applied {
    // Runs the full apply, recount included, so the benchmarks read a file with its department
    // totals in place.
    Applied()
    {
        kivo_global_init();
        folder = MakeFolder();
        IDbSession* store = GetDbSession();
        db = store->OpenDb(folder + "roster.db", "");
        store->InitRosterTbl(db.get());
        Apply(store, db.get(), MakeRoster());
    }
    ~Applied()
    {
        // The handle is closed and dropped before its file is removed. The removal takes an error
        // code because this runs at program exit, where an exception leaving a destructor would
        // end the process.
        if (db)
            db->close();
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::unique_ptr<IDbObj> db;
};

// The first caller pays for applying the whole roster, so the benchmarks call this ahead of their
// timed loops. MakeRoster's data is completed during this construction and therefore outlives it.
Applied& AppliedRoster()
{
    static Applied applied;
    return applied;
}

// The argument is an index into the keys, and the label shows the key itself beside the result. At
// most 50 users are asked for.
void BM_SearchUsers(benchmark::State& state)
{
    static const char* const keys[] = { "z", "zh", "1390001", "no such person" };
    IDbSession* store = GetDbSession();
    IDbObj* db = AppliedRoster().db.get();
    kivo_get_option option;
    option.key = keys[state.range(0)];
    option.limit = 50;
    for (auto _ : state)
        benchmark::DoNotOptimize(store->SearchUsers(db, option));
    state.SetLabel(option.key);
}
BENCHMARK(BM_SearchUsers)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Two shapes of the same query: argument 1 takes the top department and 50 rows, argument 0 takes
// "d0-0" without a limit. The latter subtree has 71 departments and, with 12 users in each of its
// 63 leaves, 756 users.
void BM_SearchInDeptTree(benchmark::State& state)
{
    IDbSession* store = GetDbSession();
    IDbObj* db = AppliedRoster().db.get();
    const bool top = state.range(0) == 1;
    kivo_get_option option;
    option.limit = top ? 50 : -1;
    const st_iteminfo item { top ? "d" : MakeRoster().thirdLevel, "c1", "", 7 };
    for (auto _ : state)
        benchmark::DoNotOptimize(store->SearchInDeptTree(db, item, option));
    state.SetLabel(top ? "top, limit 50" : "third level, all");
}
BENCHMARK(BM_SearchInDeptTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GetOrgChainOfADeepUser(benchmark::State& state)
{
    IDbSession* store = GetDbSession();
    IDbObj* db = AppliedRoster().db.get();
    const st_iteminfo item { "", MakeRoster().deepUser, "", 1 };
    for (auto _ : state)
        benchmark::DoNotOptimize(store->GetOrgChain(db, item));
}
BENCHMARK(BM_GetOrgChainOfADeepUser)->Unit(benchmark::kMillisecond);

// The rows of one statement through the binding on the applied file.
size_t SelectRows(netkit::SqliteDb& db, netkit::SqlQuery& query)
{
    // A failed statement stops the program, so that an error is not timed as a quick query. The
    // row count gives the caller a value to hand to DoNotOptimize.
    if (!db.ExecSelect(query))
        std::abort();
    return db.Rows().size();
}

// Closed before the applied file is removed (made after it, so gone before it).
netkit::SqliteDb& PlainHandle()
{
    // The call to AppliedRoster inside the initialiser is what fixes that order: the applied file
    // is complete before this handle is, and statics are destroyed in reverse. It is a second
    // connection beside the store's own.
    static const std::unique_ptr<netkit::SqliteDb> db = [] {
        auto d = std::make_unique<netkit::SqliteDb>(AppliedRoster().folder + "roster.db");
        d->Open();
        return d;
    }();
    return *db;
}

// The departments at and below `did` (as the subtree query finds them).
std::vector<std::string> SubtreeIds(const std::string& did)
{
    std::vector<std::string> ids;
    std::string path;
    // The first pass finds the path of the department, the second collects those that equal it or
    // continue it. An unknown id leaves the path empty, and no department matches.
    for (const auto& d : MakeRoster().depts)
        if (d.did == did)
            path = *d.path;
    // rfind with position 0 tests only the start of the string. The added slash stops a path like
    // "d/d10" from counting as below "d/d1". "d0-0" yields 71 ids, "d" all 4,978.
    for (const auto& d : MakeRoster().depts)
        if (*d.path == path || d.path->rfind(path + "/", 0) == 0)
            ids.push_back(d.did);
    return ids;
}

void BM_BaselineSubtreeRowsByDepartment(benchmark::State& state)
{
    const bool top = state.range(0) == 1;
    // Collected before the loop, so the time covers the two selects and not the search for the
    // ids.
    const std::vector<std::string> ids = SubtreeIds(top ? "d" : MakeRoster().thirdLevel);
    netkit::SqliteDb& db = PlainHandle();
    for (auto _ : state) {
        netkit::SqlQuery depts("select did,cid,path,name from t_department where did in(:ids) and +cid=:cid");
        depts.SetTextList("ids", ids).SetText("cid", "c1");
        benchmark::DoNotOptimize(SelectRows(db, depts));
        netkit::SqlQuery users("select A.*,C.cid as SEP,B.*,B.name from t_department_user C,t_user A,t_department B "
                               "where C.did in(:ids) and +C.cid=:cid and C.uid=A.uid and B.did=C.did and C.cid=B.cid limit 0,:limit");
        // The limit applies to the user rows alone; the department select above returns its whole
        // list in both cases. In SQLite a limit of -1 means none.
        users.SetTextList("ids", ids).SetText("cid", "c1").SetInt("limit", top ? 50 : -1);
        benchmark::DoNotOptimize(SelectRows(db, users));
    }
    state.SetLabel(top ? "top, limit 50" : "third level, all");
}
BENCHMARK(BM_BaselineSubtreeRowsByDepartment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The chain's rows: the user's departments, the children and members of the
// departments on its path, and their parents' names.
void BM_BaselineOrgChainRowsByDepartment(benchmark::State& state)
{
    netkit::SqliteDb& db = PlainHandle();
    std::vector<std::string> path;
    // Works out, before the timing starts, the ids on the path of the user's department. A user
    // with several memberships would add one chain for each; u0 has a single one.
    for (const auto& m : MakeRoster().members)
        if (m.uid == MakeRoster().deepUser)
            for (const auto& d : MakeRoster().depts)
                if (d.did == m.did) {
                    std::string p = *d.path;
                    // Cuts the path at its slashes. For "d/d0", at = 0 finds the slash at 1 and
                    // takes "d"; at = 2 finds none, takes "d0" and moves to size + 1 = 5, which
                    // ends the loop.
                    for (size_t at = 0; at <= p.size();) {
                        size_t end = p.find('/', at);
                        path.push_back(p.substr(at, end == std::string::npos ? std::string::npos : end - at));
                        at = end == std::string::npos ? p.size() + 1 : end + 1;
                    }
                }
    for (auto _ : state) {
        netkit::SqlQuery own("select C.did,B.path,B.cid from t_department_user C,t_department B where C.uid=:uid "
                             "and B.did=C.did and B.cid=C.cid");
        own.SetText("uid", MakeRoster().deepUser);
        benchmark::DoNotOptimize(SelectRows(db, own));
        // For u0 this gives the children of five departments: 7 + 10 + 7 + 9 + 0 = 33 rows.
        netkit::SqlQuery children("select did,cid,pdid,name,sort,path from t_department where pdid in(:ids) and +cid=:cid");
        children.SetTextList("ids", path).SetText("cid", "c1");
        benchmark::DoNotOptimize(SelectRows(db, children));
        // Only leaves have members, so of the five departments just the last one contributes: the
        // 12 users of the first leaf.
        netkit::SqlQuery users("select A.uid,A.cid,A.name,C.did,C.cid,C.sort,A.signname from t_user A,t_department_user C "
                               "where C.did in(:ids) and +C.cid=:cid and A.uid=C.uid");
        users.SetTextList("ids", path).SetText("cid", "c1");
        benchmark::DoNotOptimize(SelectRows(db, users));
        // The company stands without the unary plus here, so the planner is free to use an index
        // on both columns.
        netkit::SqlQuery parents("select did,cid,name from t_department where did in(:ids) and cid=:cid");
        parents.SetTextList("ids", path).SetText("cid", "c1");
        benchmark::DoNotOptimize(SelectRows(db, parents));
    }
}
BENCHMARK(BM_BaselineOrgChainRowsByDepartment)->Unit(benchmark::kMillisecond);

} // namespace
