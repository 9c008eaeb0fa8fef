// Roster reads over one fixture roster written through the store's own
// writers: two companies, departments with the paths 1, 1/5, 1/50, 1/5/9 (and
// /1/, /1/5/, /1/5/9/ in the second), one without a path, users in several
// departments and one in none.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/db/roster_tree.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <algorithm>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Holds both LIKE wildcards and an apostrophe. Used as an id and as the last segment of a path, it
// would match too much in an unescaped pattern and end a quoted SQL literal early.
const std::string kOdd = "a%_'b";               // a department id
// Serves as both uid and name of one user, so the same text passes through writing, lookup by id,
// joins and search. Its capital O sorts after digits and before lower-case ids, which fixes its
// place in the expected key lists.
const std::string kHostile = "O'Neil%_'); drop table t_user;--";

// googletest constructs a new fixture object for each test, so a test may close db or change
// totals without disturbing the next one.
class RosterQueriesTest : public ::testing::Test {
protected:
    // A failed ASSERT returns from SetUp at once, and googletest then skips the test body, so the
    // tests can use db without checking it again.
    void SetUp() override
    {
        kivo_global_init();
        db = store->OpenDb(dir.File("roster.db"), "");
        ASSERT_TRUE(db);
        ASSERT_TRUE(store->InitRosterTbl(db.get()));
        st_customer c1;
        c1.cid = "c1";
        c1.name = "First";
        // c2 gets departments, a user and a membership but no customer row. GetCustomers and the
        // path names expected for v1 both depend on that difference.
        ASSERT_TRUE(store->WriteCustomer(db.get(), c1, RosterOp::Add, true));
        // The ids 1, 5 and 9 exist in both companies, so a query that forgets cid returns too
        // much. Department 50 shares the leading text 1/5 with department 5 without lying below
        // it, and it is inserted after 5 but sorts before it, so insertion order cannot pass for
        // sort order.
        std::vector<st_dept> depts {
            Dept("1", "c1", "Top", "", 1, 1, "1"), Dept("5", "c1", "Sales", "1", 2, 2, "1/5"),
            Dept("50", "c1", "Support", "1", 2, 1, "1/50"), Dept("9", "c1", "East", "5", 3, 1, "1/5/9"),
            Dept(kOdd, "c1", "Odd's", "1", 2, 3, "1/" + kOdd), Dept("np", "c1", "Nowhere", "", 1, 9, ""),
            Dept("1", "c2", "Top2", "", 1, 1, "/1/"), Dept("5", "c2", "Sales2", "1", 2, 1, "/1/5/"),
            Dept("9", "c2", "East2", "5", 3, 1, "/1/5/9/"),
        };
        ASSERT_TRUE(store->WriteDepts(db.get(), depts, RosterOp::Add));
        std::vector<RosterUserRecord> users { User("u1", "c1", "张三", "13912345678"), User("u2", "c1", "Li Si", "1"),
            User("u3", "c1", "Wang Wu", "2"), User("u4", "c1", "Nobody", "3"), User("u5", "c1", "Lost", "4"),
            User(kHostile, "c1", kHostile, "5"), User("v1", "c2", "Vera", "6") };
        ASSERT_TRUE(store->WriteUsers(db.get(), users, RosterOp::Add));
        // u1 sits in 5 and in its child 9, which separates counting users from counting rows: the
        // subtree of 5 has three membership rows but two users. u4 is left out on purpose, and u5
        // belongs only to the department without a path.
        std::vector<DeptUserRecord> members { Member("5", "u1", "c1", 2), Member("9", "u1", "c1", 1),
            Member("50", "u2", "c1", 1), Member("1", "u3", "c1", 1), Member("np", "u5", "c1", 1),
            Member("9", kHostile, "c1", 5), Member(kOdd, "u3", "c1", 2), Member("9", "v1", "c2", 1) };
        ASSERT_TRUE(store->WriteDeptUsers(db.get(), members, RosterOp::Add));
    }

    // total is not set here; the tests expect to read it back as -1 until SetDeptTotal changes it.
    static st_dept Dept(const std::string& did, const std::string& cid, const std::string& name, const std::string& pdid,
        int32_t level, int32_t sort, const std::string& path)
    {
        st_dept d;
        d.did = did;
        d.cid = cid;
        d.name = name;
        d.pdid = pdid;
        d.level = level;
        d.sort = sort;
        d.path = path;
        return d;
    }
    // The pinyin field is left alone, so the "zhangsan" expected for u1 has to be produced by the
    // store from the name.
    static RosterUserRecord User(const std::string& uid, const std::string& cid, const std::string& name, const std::string& mobile)
    {
        RosterUserRecord u;
        u.uid = uid;
        u.cid = cid;
        u.name = name;
        u.mobile = mobile;
        u.signname = "sign-" + uid;
        return u;
    }
    // sort is the user's position within this one department, separate from the department's own
    // sort among its siblings.
    static DeptUserRecord Member(const std::string& did, const std::string& uid, const std::string& cid, int32_t sort)
    {
        DeptUserRecord m;
        m.did = did;
        m.uid = uid;
        m.cid = cid;
        m.sort = sort;
        return m;
    }
    // The expected keys have the form id::cid::type, ending in 1 for users and 7 for departments.
    // They are listed in byte order, so "50::c1::7" comes before "5::c1::7", because '0' is less
    // than ':'.
    static std::vector<std::string> Keys(CxRosterResult& result)
    {
        std::vector<std::string> keys;
        for (const auto& [key, item] : result.GetMapResult())
            keys.push_back(key);
        return keys;
    }
    // Lets a call's temporary result be passed directly, which a non-const lvalue reference would
    // refuse. Inside, the named parameter is an lvalue, so this calls the overload below and not
    // itself.
    static std::vector<std::string> ListIds(CxRosterResult&& result) { return ListIds(result); }
    // Keeps the order of the list result, so comparing its return value also checks the sorting
    // done by the store.
    static std::vector<std::string> ListIds(CxRosterResult& result)
    {
        std::vector<std::string> ids;
        for (const auto& item : result.GetListResult())
            ids.push_back(item->GetId());
        return ids;
    }
    // Sorted because the tests make no demand on the order in which a user's departments are
    // joined.
    static std::vector<std::string> EntryIds(const IRosterItem& item)
    {
        std::vector<std::string> ids;
        for (const auto& entry : item.depts)
            ids.push_back(entry.did);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Members are destroyed in reverse order, so db goes before the folder object that holds its
    // file. Keep dir declared first.
    TempFolder dir;
    IDbSession* store = GetDbSession();
    std::unique_ptr<IDbObj> db;
};

TEST_F(RosterQueriesTest, SubtreeCountsMatchPathsNotPrefixes)
{
    // Paths match by whole segments from the root. "9" therefore gives 0 although a department has
    // that id, since no path starts with it, and u5 is missing from the count for "1" because its
    // department has an empty path.
    const std::tuple<const char*, std::string, int32_t> cases[] = {
        { "c1", "1/5", 2 },     // u1 once (5 and 9), the hostile user in 9; not u2 of 1/50
        { "c1", "1/50", 1 },
        { "c1", "1", 4 },       // u1, u2, u3 (also in the odd department), the hostile user
        { "c1", "1/" + kOdd, 1 },
        { "c1", "1/a", 0 },     // "%" and "_" of an id are no wildcards
        { "c2", "/1/5/", 1 },   // a trailing "/" still takes /1/5/9/
        { "c2", "/1/5", 1 },
        { "c1", "9", 0 },
    };
    for (const auto& [cid, path, count] : cases)
        EXPECT_EQ(store->CountDeptSubtreeUsers(db.get(), { "", cid }, path), count) << cid << " " << path;
    // After close the pointer is still valid but the query cannot run. The result is -1 and not 0,
    // so a failed read differs from an empty department.
    db->close();
    EXPECT_EQ(store->CountDeptSubtreeUsers(db.get(), { "", "c1" }, "1"), -1);
}

TEST_F(RosterQueriesTest, UsersWithTheirDepartments)
{
    StRtUser u1 = store->GetUserWithDepts(db.get(), { "u1", "c1" });
    EXPECT_EQ(u1.name, "张三");
    EXPECT_EQ(u1.pinyin, "zhangsan");
    EXPECT_EQ(EntryIds(u1), (std::vector<std::string> { "5", "9" }));
    StRtUser none = store->GetUserWithDepts(db.get(), { "u4", "c1" });
    EXPECT_EQ(none.uid, "u4");
    ASSERT_EQ(none.depts.size(), 1u); // the left join's row of nulls
    EXPECT_EQ(none.depts[0].did, "");
    EXPECT_EQ(store->GetUserWithDepts(db.get(), { "ghost", "c1" }).uid, "");

    // Unlike the single lookup above, the lookup by ids drops u4, who has no department. The two
    // membership rows of u1 become one item with two entries.
    CxRosterResult byIds = store->GetUsersByIds(db.get(), { "u1", "u4", kHostile });
    EXPECT_EQ(Keys(byIds), (std::vector<std::string> { kHostile + "::c1::1", "u1::c1::1" }));
    EXPECT_EQ(EntryIds(*byIds.GetMapResult().at("u1::c1::1")), (std::vector<std::string> { "5", "9" }));
    EXPECT_TRUE(store->GetUsersByIds(db.get(), {}).GetMapResult().empty());

    // With 40001 ids, one bound parameter per id would exceed SQLite's default limit of 32766. The
    // one real id comes last, so a list cut short would lose it.
    std::vector<std::string> many;
    for (int i = 0; i < 40000; ++i)
        many.push_back("x" + std::to_string(i));
    many.push_back("u2");
    CxRosterResult big = store->GetUsersByIds(db.get(), many);
    EXPECT_EQ(Keys(big), (std::vector<std::string> { "u2::c1::1" }));

    // The ids carry no company, so 5 is found in both, and an unknown id is skipped without
    // failing the rest.
    CxRosterResult depts = store->GetDeptsByIds(db.get(), { "5", kOdd, "missing" });
    EXPECT_EQ(Keys(depts), (std::vector<std::string> { "5::c1::7", "5::c2::7", kOdd + "::c1::7" }));
    // The entry mixes two sources: did is the parent's, while sort 2 is that of Sales itself, as
    // Top has sort 1.
    const IRosterItem& sales = *depts.GetMapResult().at("5::c1::7");
    EXPECT_EQ(sales.depts.at(0).did, "1"); // the parent as its entry
    EXPECT_EQ(sales.depts.at(0).sort, 2);

    StRtDept one = store->GetDept(db.get(), { "9", "c2" });
    EXPECT_EQ(one.name, "East2");
    EXPECT_EQ(one.total, -1);
    EXPECT_EQ(one.path, "/1/5/9/");
}

TEST_F(RosterQueriesTest, DepartmentPathsNameTheirDepartments)
{
    // Fills just the departments and their path items; uid stays empty, so the result cannot stand
    // in for a full user.
    StRtUser paths = store->GetUserDeptPaths(db.get(), { "u1", "c1" });
    EXPECT_EQ(paths.uid, "");
    ASSERT_EQ(paths.depts.size(), 2u);
    const StRtDeptRef& east = paths.depts[0].did == "9" ? paths.depts[0] : paths.depts[1];
    ASSERT_EQ(east.pathitems.size(), 3u);
    EXPECT_EQ(east.pathitems[0].name, "Top");
    EXPECT_EQ(east.pathitems[1].name, "Sales");
    EXPECT_EQ(east.pathitems[2].name, "East");
    // A company without its t_customer row names nothing.
    StRtUser vera = store->GetUserDeptPaths(db.get(), { "v1", "c2" });
    ASSERT_EQ(vera.depts.size(), 1u);
    // "/1/5/9/" gives three items, not five: the outer slashes add no empty segments. The items
    // remain even when their names cannot be filled.
    ASSERT_EQ(vera.depts[0].pathitems.size(), 3u);
    EXPECT_EQ(vera.depts[0].pathitems[2].name, "");
}

TEST_F(RosterQueriesTest, MembersPagesAndLevels)
{
    kivo_get_option all;
    // Direct children only: East lies under 5 and does not appear. The siblings have sorts 1, 2
    // and 3, giving 50, 5 and the odd department.
    CxRosterResult top = store->GetDeptMembers(db.get(), { "1", "c1" }, all);
    EXPECT_EQ(ListIds(top), (std::vector<std::string> { "50", "5", kOdd, "u3" })); // children by sort, then users
    kivo_get_option usersOnly;
    usersOnly.with_children = false;
    EXPECT_EQ(ListIds(store->GetDeptMembers(db.get(), { "1", "c1" }, usersOnly)), (std::vector<std::string> { "u3" }));

    CxRosterResult nine;
    ASSERT_TRUE(store->GetDeptUsers(db.get(), { "9", "c1" }, nine, all));
    EXPECT_EQ(ListIds(nine), (std::vector<std::string> { "u1", kHostile })); // by membership sort
    kivo_get_option page;
    // Membership sorts in 9 are 1 for u1 and 5 for the other user, so skipping one row and taking
    // one leaves the second user.
    page.skip = 1;
    page.limit = 1;
    CxRosterResult second;
    ASSERT_TRUE(store->GetDeptUsers(db.get(), { "9", "c1" }, second, page));
    EXPECT_EQ(ListIds(second), (std::vector<std::string> { kHostile }));

    EXPECT_EQ(ListIds(store->GetDeptsByLevel(db.get(), "c1", 2)), (std::vector<std::string> { "50", "5", kOdd }));
    CxRosterResult companies = store->GetCustomers(db.get());
    ASSERT_EQ(companies.GetListResult().size(), 1u);
    EXPECT_EQ(companies.GetListResult()[0]->GetCid(), "c1");

    // With an empty did and 8 as the third value, the total goes to the whole company. The count
    // of 6 matches the c1 departments, including the one without a path; touching c2 as well would
    // give 9.
    st_dept_total company { "", "c1", 8, 0 };
    EXPECT_TRUE(store->SetDeptTotal(db.get(), company, 42));
    EXPECT_EQ(Sqlite3(dir.File("roster.db"), "select count(*) from t_department where total=42;"), "6\n");
    // A named department changes just its own row: 1 and 9 of c2 stay at -1.
    st_dept_total single { "5", "c2", 0, 0 };
    EXPECT_TRUE(store->SetDeptTotal(db.get(), single, 3));
    EXPECT_EQ(Sqlite3(dir.File("roster.db"), "select did, total from t_department where cid='c2' order by did;"),
        "1|-1\n5|3\n9|-1\n");
}

TEST_F(RosterQueriesTest, SubtreeAndPathTrees)
{
    kivo_get_option all;
    // The list holds the departments of the subtree and the map holds their users. The count of 3
    // comes from the rows 5/u1, 9/u1 and 9/kHostile, and limit cuts those rows, not the users.
    CxRosterResult tree = store->SearchInDeptTree(db.get(), { "5", "c1", "", 7 }, all);
    std::vector<std::string> ids = ListIds(tree);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "5", "9" }));
    EXPECT_EQ(Keys(tree), (std::vector<std::string> { kHostile + "::c1::1", "u1::c1::1" }));
    EXPECT_EQ(EntryIds(*tree.GetMapResult().at("u1::c1::1")), (std::vector<std::string> { "5", "9" }));
    EXPECT_EQ(tree.GetCount(), 3); // rows, not users
    kivo_get_option two;
    two.limit = 2;
    EXPECT_EQ(store->SearchInDeptTree(db.get(), { "5", "c1", "", 7 }, two).GetCount(), 2);
    EXPECT_TRUE(store->SearchInDeptTree(db.get(), { "np", "c1", "", 7 }, all).GetListResult().empty());
    CxRosterResult trailing = store->SearchInDeptTree(db.get(), { "5", "c2", "", 7 }, all);
    EXPECT_EQ(Keys(trailing), (std::vector<std::string> { "v1::c2::1" }));

    // The list runs from the root down to the department, while the map gathers the child
    // departments and users of each step. Department 1 is nobody's child and so is missing from
    // the map, and u2 is missing because 50 is not on the chain.
    CxRosterResult chain = store->GetOrgChain(db.get(), { "9", "c1", "", 7 });
    EXPECT_EQ(ListIds(chain), (std::vector<std::string> { "1", "5", "9" }));
    EXPECT_EQ(Keys(chain), (std::vector<std::string> { "50::c1::7", "5::c1::7", "9::c1::7", kHostile + "::c1::1",
                               kOdd + "::c1::7", "u1::c1::1", "u3::c1::1" }));
    // A user item: its second text names the user; the first department with a path is taken.
    CxRosterResult userChain = store->GetOrgChain(db.get(), { "", "v1", "", 1 });
    EXPECT_EQ(ListIds(userChain), (std::vector<std::string> { "1", "5", "9" }));
    EXPECT_EQ(userChain.GetListResult()[0]->GetCid(), "c2");
    EXPECT_TRUE(store->GetOrgChain(db.get(), { "", "u4", "", 1 }).GetListResult().empty());

    // The union renders as the statement reads.
    std::map<std::string, std::vector<std::string>> byCompany { { "c1", { "5", "o'k" } } };
    // Quotes in ids are doubled, and C.cid=B.cid keeps out a department with the same did in
    // another company. One company yields a single select; an empty map yields empty SQL.
    EXPECT_EQ(BuildDeptUsersUnionSql(byCompany).ToString(),
        "select A.*,C.cid as SEP,B.*,B.name from 't_department_user' C,'t_user' A,'t_department' B where "
        "C.did in('5','o''k') and C.cid='c1' and C.uid=A.uid and B.did=C.did and C.cid=B.cid");
    EXPECT_TRUE(BuildDeptUsersUnionSql({}).Sql().empty());
}

TEST_F(RosterQueriesTest, SearchAsTheUserTypes)
{
    struct Case {
        std::string key;
        int32_t limit;
        std::vector<std::string> users;
    };
    // "zs" finds the initials of zhangsan in either case, and "1234" matches inside the mobile
    // number 13912345678, not at its start.
    const Case cases[] = {
        { "zs", -1, { "u1::c1::1" } },
        { "ZS", -1, { "u1::c1::1" } },
        { "1234", -1, { "u1::c1::1" } },
        { "O'Neil", -1, { kHostile + "::c1::1" } },
        { "nobody", -1, {} }, // no department: never found
        { "nothing at all", -1, {} },
    };
    for (const Case& c : cases) {
        kivo_get_option option;
        option.key = c.key;
        option.limit = c.limit;
        CxRosterResult found = store->SearchUsers(db.get(), option);
        EXPECT_EQ(Keys(found), c.users) << c.key;
    }
    kivo_get_option limited;
    limited.limit = 2;
    EXPECT_LE(store->SearchUsers(db.get(), limited).GetMapResult().size(), 2u);

    // The lower-case key finds Sales and Sales2. Both parents have did 1, so the names Top and
    // Top2 prove that the parent is looked up within the same company.
    kivo_get_option sales;
    sales.key = "sales";
    CxRosterResult depts = store->SearchDepts(db.get(), sales);
    EXPECT_EQ(Keys(depts), (std::vector<std::string> { "5::c1::7", "5::c2::7" }));
    EXPECT_EQ(depts.GetMapResult().at("5::c1::7")->depts.at(0).name, "Top");
    EXPECT_EQ(depts.GetMapResult().at("5::c2::7")->depts.at(0).name, "Top2");
    kivo_get_option top;
    top.key = "top";
    CxRosterResult roots = store->SearchDepts(db.get(), top);
    EXPECT_EQ(roots.GetMapResult().at("1::c1::7")->depts.at(0).name, ""); // no parent

    // "e" occurs in East2, East and Vera, so departments and users land in one map, told apart by
    // the key's ending. GetCount stays 0 here, so callers must take the size from the map.
    kivo_get_option both;
    both.key = "e";
    CxRosterResult mixed = store->SearchRoster(db.get(), both);
    EXPECT_TRUE(mixed.GetMapResult().count("9::c1::7"));
    EXPECT_TRUE(mixed.GetMapResult().count("v1::c2::1"));
    EXPECT_EQ(mixed.GetCount(), 0);
}

} // namespace
