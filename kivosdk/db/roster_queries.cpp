// Roster reads of roster.db: users with their departments, departments by id
// or level, a department's members, its subtree, the departments along a
// path, and the search as the user types.
//
// Every value is bound on the statement, the id lists too (one JSON text each,
// see SqlQuery::SetTextList). A subtree is matched by its path as a range, not
// by LIKE: the prefix 1/5 must not take 1/50, and a "%" or "_" in an id is no
// wildcard (see SubtreeDepts).

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/db/roster_tree.h"
#include "kivosdk/db/roster_rows.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <map>
#include <set>

namespace KivoSdk {

namespace {

constexpr const char* kUsers = "t_user";
constexpr const char* kMembers = "t_department_user";
constexpr const char* kDepts = "t_department";
constexpr const char* kCompanies = "t_customer";
// Third argument of MakeRosterKey, one value for users and one for departments. SearchRoster puts
// both kinds into the same map, so their keys are built with different values.
constexpr int32_t kUserKey = 1;
constexpr int32_t kDeptKey = 7;

// The joined selects put a column named SEP between the user's columns and the department's. Both
// sides have columns such as cid and name, so the markers tell the column readers which side to
// take: the user before the separator, the department after it, or the whole row when there is no
// join.
const ColumnMarkers kBeforeSep { "", kRowSeparator };
const ColumnMarkers kAfterSep { kRowSeparator, "" };
const ColumnMarkers kWholeRow { "", "" };

StRtDeptRef EntryOf(const StRtDept& dept)
{
    StRtDeptRef entry;
    entry.did = dept.did;
    entry.cid = dept.cid;
    entry.name = dept.name;
    entry.sort = dept.sort;
    entry.path = dept.path;
    return entry;
}

// Reads the department half of a joined row. StRtDept serves only as a scratch object here,
// because ReadDeptColumns fills that type while the callers need the shorter reference.
StRtDeptRef EntryAfterSep(const netkit::SqlRow& row)
{
    StRtDept dept;
    ReadDeptColumns(&row, dept, kAfterSep);
    return EntryOf(dept);
}

// The departments (did, cid, path, name) of the company (bound as :cid) whose
// path lies in the subtree of prefix: the prefix itself, or the prefix
// without a trailing "/" and what goes on below it after a "/". '0' is the
// byte after '/', so the range holds exactly the paths that continue with
// "/". Two index searches on (cid, path); an OR of them would scan the
// company. An empty prefix takes every department of the company.
std::string SubtreeDepts(netkit::SqlQuery& query, const std::string& prefix)
{
    query.SetTable("tbl_dept", kDepts);
    if (prefix.empty())
        return "(select did,cid,path,name from :tbl_dept where cid=:cid)";
    // With prefix "1/5/" the base is "1/5", the lower bound "1/5/" and the upper bound "1/50". The
    // path "1/5/9" lies between them; "1/50" equals the upper bound and "1/50/2" sorts after it,
    // so both stay out.
    std::string base = prefix;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    query.SetText("p_own", prefix).SetText("p_base", base).SetText("p_lo", base + "/").SetText("p_hi", base + "0");
    // A stored path "1/5/" can be met by both halves, once as the prefix itself and once in the
    // range. The plain union drops the second copy, so the department is not returned twice.
    return "(select did,cid,path,name from :tbl_dept where cid=:cid and path in(:p_own,:p_base) union "
           "select did,cid,path,name from :tbl_dept where cid=:cid and path>=:p_lo and path<:p_hi)";
}

// Ids per company, in company order; each company's ids in first-seen order.
using IdsByCompany = std::map<std::string, std::vector<std::string>>;

// "(<idColumn> in(:ids0) and <cidColumn>=:cid0) or (...)", one clause per
// company, every list and company id bound.
std::string CompanyCondition(netkit::SqlQuery& query, const IdsByCompany& ids, const char* idColumn,
    const char* cidColumn, const char* tag)
{
    std::string condition;
    int n = 0;
    // The id list is paired with its company because the same id may occur in two companies. The
    // counter keeps the names apart: tag "pd" with two companies gives pd_ids0, pd_cid0, pd_ids1
    // and pd_cid1. An empty map gives an empty string, which callers must catch before writing it
    // after a "where".
    for (const auto& [cid, list] : ids) {
        const std::string idName = std::string(tag) + "_ids" + std::to_string(n);
        const std::string cidName = std::string(tag) + "_cid" + std::to_string(n);
        ++n;
        query.SetTextList(idName, list).SetText(cidName, cid);
        if (!condition.empty())
            condition += " or ";
        condition += std::string("(") + idColumn + " in(:" + idName + ") and " + cidColumn + "=:" + cidName + ")";
    }
    return condition;
}

// Inserts the item under key unless one is there; answers the one kept.
template <class Item>
IRosterItem* InsertOnce(CxRosterResult& result, const std::string& key, std::unique_ptr<Item> item, bool* added = nullptr)
{
    auto& map = result.GetMapResult();
    auto found = map.find(key);
    if (added)
        *added = found == map.end();
    // The new item is dropped when the key is taken; the caller goes on with the one already in
    // the map.
    if (found != map.end())
        return found->second.get();
    // The raw pointer is taken before the move, after which item is empty. It stays valid while
    // the map owns the object.
    IRosterItem* kept = item.get();
    map.emplace(key, std::move(item));
    return kept;
}

// The departments of a subtree and, per company, their ids.
void GetDeptSubtree(IDbObj* db, const st_iteminfo& item, IdsByCompany& ids, CxRosterResult& result)
{
    // Works in two selects: the first finds the path of the department, the second takes all that
    // lies under that path. If the department is unknown, ids and result stay as they were.
    WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery pathQuery("select path from :detp where did=:did and cid=:cid");
        pathQuery.SetTable("detp", kDepts).SetText("did", item.text1).SetText("cid", item.text2);
        if (!h.ExecSelect(pathQuery) || h.Length() == 0)
            return false;
        // Kept as a string of its own because the handle runs another select below.
        const std::string path = h.Row(0)->FieldOrEmpty(0);
        // An empty path must stop here: SubtreeDepts would read it as "every department of the
        // company".
        if (path.empty())
            return false;
        netkit::SqlQuery query;
        // SubtreeDepts binds its path values on the query while the argument is built, so they are
        // already in place when SetSql puts in the text; only the company is left to bind.
        query.SetSql("select did,cid,path,name from " + SubtreeDepts(query, path) + ";");
        query.SetText("cid", item.text2);
        if (!h.ExecSelect(query))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            // Collects the ids under the company of the row, in the shape that
            // BuildDeptUsersUnionSql expects in the next step.
            ids[row.FieldOrEmpty(1)].push_back(row.FieldOrEmpty(0));
            auto dept = std::make_unique<StRtDept>();
            ReadDeptColumns(&row, *dept, kWholeRow);
            result.GetListResult().push_back(std::move(dept));
        }
        return true;
    });
}

void GetSubtreeUsers(IDbObj* db, const st_iteminfo& item, const IdsByCompany& ids, CxRosterResult& result,
    const kivo_get_option& option)
{
    WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query = BuildDeptUsersUnionSql(ids);
        if (query.Sql().empty())
            return false; // no department: nothing to select
        // The limit applies to the joined rows of the whole union, not to users: someone in three
        // departments of the subtree can use up three of them.
        query.SetSql(query.Sql() + " limit 0,:limit").SetInt("limit", option.limit);
        if (!h.ExecSelect(query))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            // Counts rows as well, so the count can be higher than the number of users in the map.
            result.AddCount();
            StRtDeptRef entry = EntryAfterSep(row);
            auto user = std::make_unique<StRtUser>();
            StRtUser* fresh = user.get();
            bool added = false;
            IRosterItem* kept = InsertOnce(result, MakeRosterKey(row.FieldOrEmpty(0), item.text2, kUserKey), std::move(user), &added);
            // fresh points into the object that InsertOnce took over. It may be used only if that
            // object was added; otherwise the object is already gone and the user kept from an
            // earlier row has its columns.
            if (added)
                ReadUserColumns(&row, *fresh, kBeforeSep);
            if (CastRosterItem(kept, 5))
                kept->AddDept(entry);
        }
        return true;
    });
}

// The first path of the user's departments that is not empty; the company of
// each row read goes into the item's second text.
std::string GetUserDeptPath(IDbObj* db, st_iteminfo& item)
{
    return WithDb(db, true, std::string(), [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("select C.did,B.path,B.cid from :relative C,:dept B where C.uid = :uid and "
                               "B.did=C.did and B.cid=C.cid;");
        query.SetTable("relative", kMembers).SetTable("dept", kDepts).SetText("uid", item.text2);
        if (!h.ExecSelect(query))
            return std::string();
        for (const netkit::SqlRow& row : h.Rows()) {
            // text2 changes its meaning here: it comes in as the user id, which was bound before
            // the loop, and goes out as the company. GetOrgChain reads the company from it
            // afterwards. Without a matching row it still holds the user id and the path returned
            // is empty.
            item.text2 = row.FieldOrEmpty(2);
            std::string path = row.FieldOrEmpty(1);
            if (!path.empty())
                return path;
        }
        return std::string();
    });
}

// Expects the department id in text1 and the company in text2. An unknown department, an empty
// path and a failed select all give an empty string.
std::string GetDeptPath(IDbObj* db, const st_iteminfo& item)
{
    return WithDb(db, true, std::string(), [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("select path from :tbl where did = :did and cid = :cid;");
        query.SetTable("tbl", kDepts).SetText("did", item.text1).SetText("cid", item.text2);
        if (!h.ExecSelect(query))
            return std::string();
        for (const netkit::SqlRow& row : h.Rows()) {
            std::string path = row.FieldOrEmpty(0);
            if (!path.empty())
                return path;
        }
        return std::string();
    });
}

// Ids per company of the departments in the list, each (id, company) once.
IdsByCompany DeptIdsOf(const std::vector<std::unique_ptr<IRosterItem>>& list)
{
    IdsByCompany ids;
    std::set<std::string> seen;
    for (const auto& item : list) {
        // The type test comes first, so items that are not departments do not enter the seen set.
        // The insert answers false for a pair met before, which makes a path like "1/5/5" list 5
        // once.
        if (item->GetType() != 6 || !seen.insert(MakeRosterKey(item->GetId(), item->GetCid(), kDeptKey)).second)
            continue;
        ids[item->GetCid()].push_back(item->GetId());
    }
    return ids;
}

// Builds the view along a path. For "1/5/9" the list gets the departments 1, 5 and 9, and the map
// gets the direct children of the three and then their members. The answer is that of the member
// select; a failed child select only leaves those departments out.
bool GetPathTree(IDbObj* db, const std::string& path, const std::string& cid, CxRosterResult& result)
{
    // Must run before DeptIdsOf, which reads the list filled here. These entries carry just id and
    // company; names come with the child rows, which include each department of the path whose
    // parent is also on it.
    SplitDeptPath(path, cid, result.GetListResult());
    const IdsByCompany ids = DeptIdsOf(result.GetListResult());
    WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery children;
        const std::string condition = CompanyCondition(children, ids, "pdid", "cid", "pd");
        // Without ids the text would end in a bare "where", so the step is left out.
        if (condition.empty())
            return false;
        children.SetSql("select did,cid,pdid,name,sort,path from :tbl where " + condition + ";").SetTable("tbl", kDepts);
        if (!h.ExecSelect(children))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            auto dept = std::make_unique<StRtDept>();
            ReadDeptColumns(&row, *dept, kWholeRow);
            // The entry describes the department itself here, while SearchDeptsInto puts the
            // parent's id into it.
            StRtDeptRef entry;
            entry.did = dept->did;
            entry.cid = dept->cid;
            entry.sort = row.IntField(4);
            entry.path = row.FieldOrEmpty(5);
            dept->AddDept(entry);
            // The key is built before the move, since dept is empty after it.
            const std::string key = MakeRosterKey(dept->did, dept->cid, kDeptKey);
            InsertOnce(result, key, std::move(dept));
        }
        return true;
    });
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery users;
        const std::string condition = CompanyCondition(users, ids, "C.did", "C.cid", "du");
        if (condition.empty())
            return false; // a path without departments: the select has no condition
        // The brackets around the condition are needed because "and" binds tighter than "or" in
        // SQL. With two companies and no brackets, the uid match would apply to the last clause
        // alone, and the first would pair its memberships with every user.
        users.SetSql("select A.uid,A.cid,A.name,C.did,C.cid,C.sort,A.signname from :tbl_user A,:relative C where ("
            + condition + ") and A.uid=C.uid;");
        users.SetTable("tbl_user", kUsers).SetTable("relative", kMembers);
        if (!h.ExecSelect(users))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            StRtDeptRef entry;
            entry.did = row.FieldOrEmpty(3);
            entry.cid = row.FieldOrEmpty(4);
            entry.sort = row.IntField(5);
            auto user = std::make_unique<StRtUser>();
            user->uid = row.FieldOrEmpty(0);
            user->cid = row.FieldOrEmpty(1);
            user->name = row.FieldOrEmpty(2);
            user->signname = row.FieldOrEmpty(6);
            const std::string key = MakeRosterKey(user->uid, user->cid, kUserKey);
            // InsertOnce answers the user kept, so a member of both 1 and 5 becomes one item with
            // two department entries.
            InsertOnce(result, key, std::move(user))->AddDept(entry);
        }
        return true;
    });
}

void SearchUsersInto(IDbObj* db, CxRosterResult& result, const kivo_get_option& option)
{
    WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // The limit sits inside the inner select, before the join, so it counts users and not
        // memberships. The joins are inner ones: a user without a known department is found but
        // drops out again. uid and cid are repeated at the front so that the key can be read from
        // columns 0 and 1.
        netkit::SqlQuery query("select A.uid,A.cid,A.*,C.did as SEP,C.* from (select * from :tbl_user X where "
                               "(X.pinyin like :key or X.pyhead like :key or X.mail like :key or X.name like :key  or "
                               "X.mobile like :key) limit 0,:limit)A, :tbl_relative B, :tbl_dept C where A.uid = B.uid "
                               "and B.did = C.did and B.cid=C.cid;");
        query.SetTable("tbl_user", kUsers).SetTable("tbl_relative", kMembers).SetTable("tbl_dept", kDepts);
        // The text may stand anywhere in a column, and SQLite's LIKE ignores the case of ASCII
        // letters by default. An empty key turns into "%%", which matches any value that is not
        // NULL, up to the limit.
        query.SetText("key", "%" + option.key + "%").SetInt("limit", option.limit);
        if (!h.ExecSelect(query))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            StRtDeptRef entry = EntryAfterSep(row);
            const std::string key = MakeRosterKey(row.FieldOrEmpty(0), row.FieldOrEmpty(1), kUserKey);
            auto& map = result.GetMapResult();
            auto found = map.find(key);
            // A further row of a known user brings only another department; the user's own columns
            // are not read again.
            if (found != map.end()) {
                found->second->AddDept(entry);
                continue;
            }
            auto user = std::make_unique<StRtUser>();
            ReadUserColumns(&row, *user, kBeforeSep);
            user->AddDept(entry);
            // Reading user for the key in the same call is fine: std::move is only a cast, and the
            // pointer is emptied inside emplace, after the key has been built.
            map.emplace(MakeRosterKey(user->uid, user->cid, kUserKey), std::move(user));
        }
        return true;
    });
}

// Searches in two passes: the first puts the matching departments into the map and notes their
// parents, the second fetches the parents' names and hands them to the departments found. The
// parents themselves are not added to the result.
void SearchDeptsInto(IDbObj* db, CxRosterResult& result, const kivo_get_option& option)
{
    // Parent key -> the keys of the found departments under it.
    std::multimap<std::string, std::string> parents;
    IdsByCompany parentIds;
    WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("select A.did,A.cid,A.pdid,A.name,A.pinyin,A.pyhead,A.path,A.sort from :dept A where "
                               "name like :key or pinyin like :key or pyhead like :key limit 0,:limit;");
        query.SetTable("dept", kDepts).SetText("key", "%" + option.key + "%").SetInt("limit", option.limit);
        if (!h.ExecSelect(query))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            auto dept = std::make_unique<StRtDept>();
            ReadDeptColumns(&row, *dept, kWholeRow);
            StRtDeptRef entry;
            entry.did = dept->pdid;
            entry.cid = dept->cid;
            entry.path = row.FieldOrEmpty(6);
            entry.sort = row.IntField(7);
            dept->AddDept(entry);
            const std::string parentKey = MakeRosterKey(dept->pdid, dept->cid, kDeptKey);
            // Has to be asked before the emplace below, which would make the answer always
            // "found". If 7 and 9 both lie under 5, only the first of them puts 5 into the id
            // list.
            if (parents.find(parentKey) == parents.end())
                parentIds[dept->cid].push_back(dept->pdid);
            const std::string key = MakeRosterKey(dept->did, dept->cid, kDeptKey);
            parents.emplace(parentKey, key);
            InsertOnce(result, key, std::move(dept));
        }
        return true;
    });
    // Nothing was found, so there is no parent to name and the condition of the second select
    // would be empty.
    if (parentIds.empty())
        return;
    WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query;
        const std::string condition = CompanyCondition(query, parentIds, "did", "cid", "pa");
        query.SetSql("select did,cid,name from :tbl where " + condition).SetTable("tbl", kDepts);
        if (!h.ExecSelect(query))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            const std::string did = row.FieldOrEmpty(0), cid = row.FieldOrEmpty(1), name = row.FieldOrEmpty(2);
            // One parent row can serve several results: for the parent 5 the range holds the keys
            // of 7 and 9, and both get its name.
            auto [first, last] = parents.equal_range(MakeRosterKey(did, cid, kDeptKey));
            for (auto it = first; it != last; ++it) {
                auto found = result.GetMapResult().find(it->second);
                if (found != result.GetMapResult().end())
                    found->second->SetDeptValue(did, cid, name);
            }
        }
        return true;
    });
}

} // namespace

// Writes one select per company, joined by "union", which also removes identical rows. The text
// ends without a semicolon so that GetSubtreeUsers can append its limit.
netkit::SqlQuery BuildDeptUsersUnionSql(const std::map<std::string, std::vector<std::string>>& idsByCompany)
{
    netkit::SqlQuery query;
    std::string sql;
    int n = 0;
    for (const auto& [cid, ids] : idsByCompany) {
        // A company without ids is passed over before the counter moves, so the bound names stay
        // consecutive: ids0 and cid0, then ids1 and cid1.
        if (ids.empty())
            continue;
        const std::string idName = "ids" + std::to_string(n), cidName = "cid" + std::to_string(n);
        ++n;
        if (!sql.empty())
            sql += " union ";
        sql += "select A.*,C.cid as SEP,B.*,B.name from :relative C,:user A,:dept B where C.did in(:" + idName
            + ") and C.cid=:" + cidName + " and C.uid=A.uid and B.did=C.did and C.cid=B.cid";
        query.SetTextList(idName, ids).SetText(cidName, cid);
    }
    // An empty query tells the caller that there is nothing to select; GetSubtreeUsers tests for
    // it.
    if (sql.empty())
        return {};
    query.SetSql(sql).SetTable("relative", kMembers).SetTable("user", kUsers).SetTable("dept", kDepts);
    return query;
}

// Appends one department per non-empty piece and does not clear the list. "/1//5/" gives 1 and 5:
// the leading, doubled and trailing slashes produce pieces of length zero, which are skipped. An
// empty path adds nothing.
void SplitDeptPath(const std::string& path, const std::string& cid, std::vector<std::unique_ptr<IRosterItem>>& list)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            auto dept = std::make_unique<StRtDept>();
            dept->did = path.substr(start, end - start);
            dept->cid = cid;
            list.push_back(std::move(dept));
        }
        // Stepping past the slash makes each round advance. After the last piece start is
        // path.size() + 1, which ends the loop.
        start = end + 1;
    }
}

// The left joins keep a user who has no department: one row comes back whose department half is
// NULL, so the user is returned with an entry that has no values. An unknown user gives a default
// StRtUser, recognised by its empty uid.
StRtUser kivodbsdk::GetUserWithDepts(IDbObj* db, const KeyPair& key)
{
    return WithDb(db, true, StRtUser {}, [&](netkit::SqliteDb& h) {
        StRtUser user;
        netkit::SqlQuery query("select A.*, C.did as SEP, C.*from (select * from :tbl_user where uid = :uid and cid = :cid)A "
                               "left join :tbl_ud B on B.uid = A.uid and B.cid = A.cid left join :tbl_dept C on "
                               "B.[did] = C.did and B.cid = C.cid;");
        query.SetTable("tbl_user", kUsers).SetTable("tbl_ud", kMembers).SetTable("tbl_dept", kDepts);
        query.SetText("uid", key.id).SetText("cid", key.cid);
        if (!h.ExecSelect(query))
            return user;
        for (const netkit::SqlRow& row : h.Rows()) {
            StRtDeptRef entry = EntryAfterSep(row);
            // The user half is the same in each row, so it is read until both ids are filled;
            // later rows only add their department.
            if (user.uid.empty() || user.cid.empty())
                ReadUserColumns(&row, user, kBeforeSep);
            user.AddDept(entry);
        }
        return user;
    });
}

StRtDept kivodbsdk::GetDept(IDbObj* db, const KeyPair& key)
{
    return WithDb(db, true, StRtDept {}, [&](netkit::SqliteDb& h) {
        StRtDept dept;
        netkit::SqlQuery query("select did, cid, name, sort, total, path, pdid from :dept where did =:did and cid=:cid;");
        query.SetTable("dept", kDepts).SetText("did", key.id).SetText("cid", key.cid);
        if (!h.ExecSelect(query))
            return dept;
        for (const netkit::SqlRow& row : h.Rows()) {
            dept.did = row.FieldOrEmpty(0);
            dept.cid = row.FieldOrEmpty(1);
            dept.name = row.FieldOrEmpty(2);
            dept.total = row.IntField(4);
            dept.path = row.FieldOrEmpty(5);
            // The one entry carries the parent: column 6 is pdid, while company, sort and path are
            // the department's own. An unknown department returns without an entry.
            StRtDeptRef entry;
            entry.did = row.FieldOrEmpty(6);
            entry.cid = dept.cid;
            entry.sort = row.IntField(3);
            entry.path = dept.path;
            dept.AddDept(entry);
        }
        return dept;
    });
}

// Counts distinct users, so someone in two departments of the subtree counts once. SQLite does not
// reorder the tables of a cross join, which keeps the small side in front. An empty path counts
// the whole company.
int32_t kivodbsdk::CountDeptSubtreeUsers(IDbObj* db, const KeyPair& key, const std::string& path)
{
    return WithDb(db, true, int32_t { -1 }, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query;
        // The subtree's departments first, then their memberships.
        query.SetSql("select count(distinct(A.uid)) from " + SubtreeDepts(query, path)
            + " B cross join :tbl_ud A where B.did=A.did and B.cid=A.cid");
        query.SetTable("tbl_ud", kMembers).SetText("cid", key.cid);
        if (!h.ExecSelect(query) || h.Length() == 0)
            return int32_t { -1 };
        return h.Row(0)->IntField(0);
    });
}

bool kivodbsdk::SetDeptTotal(IDbObj* db, const st_dept_total& record, int32_t total)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // Kind 8 writes the same total into every department of the company; any other kind
        // changes the one department named by id and company.
        netkit::SqlQuery query(record.kind == 8 ? "update :tbl set total=:tt where cid=:cid"
                                                : "update :tbl set total=:tt where did=:did and cid=:cid");
        query.SetTable("tbl", kDepts).SetInt("tt", total).SetText("did", record.id).SetText("cid", record.cid);
        return h.ExecUpdate(query);
    });
}

// Ids are matched without a company, so one uid in two companies gives two items; the company is
// part of the key. Because the joins are inner ones, a user without a department is missing here,
// although GetUserWithDepts would return them.
CxRosterResult kivodbsdk::GetUsersByIds(IDbObj* db, const std::vector<std::string>& ids)
{
    if (ids.empty())
        return {};
    return WithDb(db, true, CxRosterResult {}, [&](netkit::SqliteDb& h) {
        CxRosterResult result;
        netkit::SqlQuery query("select A.uid,A.cid,A.*, C.did as SEP, C.* from :tbl_user A,:tbl_relative B,:tbl_dept C "
                               "where A.uid in(:ids) and A.uid=B.uid and B.did=C.did and B.cid=C.cid");
        query.SetTable("tbl_user", kUsers).SetTable("tbl_relative", kMembers).SetTable("tbl_dept", kDepts);
        query.SetTextList("ids", ids);
        if (!h.ExecSelect(query))
            return result;
        for (const netkit::SqlRow& row : h.Rows()) {
            StRtDeptRef entry = EntryAfterSep(row);
            const std::string key = MakeRosterKey(row.FieldOrEmpty(0), row.FieldOrEmpty(1), kUserKey);
            auto& map = result.GetMapResult();
            auto found = map.find(key);
            // One row arrives per membership: the first creates the user, the others only add a
            // department.
            if (found != map.end()) {
                found->second->AddDept(entry);
                continue;
            }
            auto user = std::make_unique<StRtUser>();
            ReadUserColumns(&row, *user, kBeforeSep);
            user->AddDept(entry);
            map.emplace(key, std::move(user));
        }
        return result;
    });
}

CxRosterResult kivodbsdk::GetDeptsByIds(IDbObj* db, const std::vector<std::string>& ids)
{
    if (ids.empty())
        return {};
    return WithDb(db, true, CxRosterResult {}, [&](netkit::SqliteDb& h) {
        CxRosterResult result;
        netkit::SqlQuery query("select did, cid, name, sort, total, path, pdid from :dept where did in(:ids);");
        query.SetTable("dept", kDepts).SetTextList("ids", ids);
        if (!h.ExecSelect(query))
            return result;
        for (const netkit::SqlRow& row : h.Rows()) {
            const std::string key = MakeRosterKey(row.FieldOrEmpty(0), row.FieldOrEmpty(1), kDeptKey);
            // The first row of an id and company pair is kept. The same id in another company has
            // its own key and is returned as well.
            if (result.GetMapResult().count(key))
                continue;
            auto dept = std::make_unique<StRtDept>();
            dept->did = row.FieldOrEmpty(0);
            dept->cid = row.FieldOrEmpty(1);
            dept->name = row.FieldOrEmpty(2);
            dept->total = row.IntField(4);
            dept->path = row.FieldOrEmpty(5);
            StRtDeptRef entry;
            entry.did = row.FieldOrEmpty(6);
            entry.cid = dept->cid;
            entry.sort = row.IntField(3);
            entry.path = dept->path;
            dept->AddDept(entry);
            result.GetMapResult().emplace(key, std::move(dept));
        }
        return result;
    });
}

// Companies are returned as department items, read by the same column reader. The select names no
// order, so callers should not rely on the sequence.
CxRosterResult kivodbsdk::GetCustomers(IDbObj* db)
{
    return WithDb(db, true, CxRosterResult {}, [&](netkit::SqliteDb& h) {
        CxRosterResult result;
        netkit::SqlQuery query("select * from :customer;");
        query.SetTable("customer", kCompanies);
        if (!h.ExecSelect(query))
            return result;
        for (const netkit::SqlRow& row : h.Rows()) {
            auto dept = std::make_unique<StRtDept>();
            ReadDeptColumns(&row, *dept, kWholeRow);
            result.GetListResult().push_back(std::move(dept));
        }
        return result;
    });
}

// Returns only the departments; uid and cid of the user stay empty. The memberships are read
// completely first, then one further select per department turns its path into names.
StRtUser kivodbsdk::GetUserDeptPaths(IDbObj* db, const KeyPair& key)
{
    return WithDb(db, true, StRtUser {}, [&](netkit::SqliteDb& h) {
        StRtUser user;
        netkit::SqlQuery query("select A.did,A.cid,B.path from :tbl_ud A,:tbl_di B where A.uid=:uid and A.cid=:cid and "
                               "A.did=B.did and A.cid=B.cid");
        query.SetTable("tbl_ud", kMembers).SetTable("tbl_di", kDepts).SetText("uid", key.id).SetText("cid", key.cid);
        if (!h.ExecSelect(query))
            return user;
        for (const netkit::SqlRow& row : h.Rows()) {
            StRtDeptRef entry;
            entry.did = row.FieldOrEmpty(0);
            entry.cid = row.FieldOrEmpty(1);
            entry.path = row.FieldOrEmpty(2);
            user.AddDept(entry);
        }
        // A separate loop, because the selects in it run on the same handle whose rows the loop
        // above was reading.
        for (StRtDeptRef& entry : user.depts) {
            std::vector<std::unique_ptr<IRosterItem>> pieces;
            SplitDeptPath(entry.path, entry.cid, pieces);
            if (pieces.empty())
                continue;
            std::vector<std::string> ids;
            for (const auto& piece : pieces)
                ids.push_back(piece->GetId());
            // The join with the company table means that names are found only if the company has a
            // row there.
            netkit::SqlQuery names("select A.did,A.name from :tbl_di A,:tbl_cm B where A.did in (:ids) and A.cid=:cid and "
                                   "A.cid=B.cid");
            names.SetTable("tbl_di", kDepts).SetTable("tbl_cm", kCompanies).SetTextList("ids", ids).SetText("cid", entry.cid);
            std::map<std::string, std::string> named;
            if (h.ExecSelect(names)) {
                for (const netkit::SqlRow& row : h.Rows())
                    named.emplace(MakeRosterKey(row.FieldOrEmpty(0), entry.cid, kDeptKey), row.FieldOrEmpty(1));
            }
            // Goes by the order of the path, as the select promises none. An id without a name
            // adds a blank item instead of being skipped, so positions still match: "1/5/9" with 5
            // unknown gives three items, the middle one blank.
            for (const std::string& id : ids) {
                auto found = named.find(MakeRosterKey(id, entry.cid, kDeptKey));
                StPathItem piece;
                if (found != named.end())
                    piece = { id, entry.cid, found->second };
                entry.pathitems.push_back(piece);
            }
        }
        return user;
    });
}

CxRosterResult kivodbsdk::GetDeptsByLevel(IDbObj* db, const std::string& cid, int32_t level)
{
    return WithDb(db, true, CxRosterResult {}, [&](netkit::SqliteDb& h) {
        CxRosterResult result;
        netkit::SqlQuery query("select * from :dept where level=:level and cid=:cid order by sort asc;");
        query.SetTable("dept", kDepts).SetInt("level", level).SetText("cid", cid);
        if (!h.ExecSelect(query))
            return result;
        for (const netkit::SqlRow& row : h.Rows()) {
            auto dept = std::make_unique<StRtDept>();
            ReadDeptColumns(&row, *dept, kWholeRow);
            result.GetListResult().push_back(std::move(dept));
        }
        return result;
    });
}

// Both searches fill one map and apply the limit separately: a limit of 20 can give 20 users and
// 20 departments.
CxRosterResult kivodbsdk::SearchRoster(IDbObj* db, const kivo_get_option& option)
{
    CxRosterResult result;
    SearchUsersInto(db, result, option);
    SearchDeptsInto(db, result, option);
    return result;
}

CxRosterResult kivodbsdk::SearchUsers(IDbObj* db, const kivo_get_option& option)
{
    CxRosterResult result;
    SearchUsersInto(db, result, option);
    return result;
}

CxRosterResult kivodbsdk::SearchDepts(IDbObj* db, const kivo_get_option& option)
{
    CxRosterResult result;
    SearchDeptsInto(db, result, option);
    return result;
}

// Child departments are added first, so they stand before the users in the list. Skip and limit
// apply to the users only; the children always come in full. A failed part is simply missing from
// the result.
CxRosterResult kivodbsdk::GetDeptMembers(IDbObj* db, const KeyPair& dept, const kivo_get_option& option)
{
    CxRosterResult result;
    if (option.with_children)
        GetFirstLevelDept(db, dept, result);
    GetDeptUsers(db, dept, result, option);
    return result;
}

// The order is fixed: GetDeptSubtree collects the ids that GetSubtreeUsers selects by. Departments
// end up in the list and users in the map.
CxRosterResult kivodbsdk::SearchInDeptTree(IDbObj* db, const st_iteminfo& dept, const kivo_get_option& option)
{
    CxRosterResult result;
    IdsByCompany ids;
    GetDeptSubtree(db, dept, ids, result);
    GetSubtreeUsers(db, dept, ids, result, option);
    return result;
}

CxRosterResult kivodbsdk::GetOrgChain(IDbObj* db, const st_iteminfo& item)
{
    CxRosterResult result;
    // A copy, because GetUserDeptPath replaces text2 with the company. The path is fetched in a
    // statement of its own so that this has happened before text2 is passed to GetPathTree.
    st_iteminfo target = item;
    const std::string path = target.type == 1 ? GetUserDeptPath(db, target) : GetDeptPath(db, target);
    GetPathTree(db, path, target.text2, result);
    return result;
}

// Finds the direct children by their pdid, in sort order, and appends them to the list. If the
// select fails, the answer is false and the result is untouched.
bool kivodbsdk::GetFirstLevelDept(IDbObj* db, const KeyPair& dept, CxRosterResult& result)
{
    NETKIT_LOG_INFO("KivoSdk::kivodbsdk::GetFirstLevelDept", "kivo_get_first_level_dept--------->start db=%lld",
        static_cast<long long>(reinterpret_cast<intptr_t>(db)));
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("select did,cid,name,pdid,level,sort,pinyin,pyhead,path,total,createtime,updatetime from "
                               ":tbl_dept where pdid=:pdid and cid=:cid  order by sort asc;");
        query.SetTable("tbl_dept", kDepts).SetText("pdid", dept.id).SetText("cid", dept.cid);
        bool ok = h.ExecSelect(query);
        NETKIT_LOG_INFO("KivoSdk::kivodbsdk::GetFirstLevelDept", "kivo_get_first_level_dept--exec_select------->result=%d sql=%s",
            ok ? 1 : 0, query.ToString().c_str());
        if (!ok)
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            auto child = std::make_unique<StRtDept>();
            ReadDeptColumns(&row, *child, kWholeRow);
            result.GetListResult().push_back(std::move(child));
        }
        return true;
    });
}

// Appends one page of a department's direct members to the list. The department is fixed by id and
// company, so each user gets just the one entry for it, and no key lookup is made for repeats.
bool kivodbsdk::GetDeptUsers(IDbObj* db, const KeyPair& dept, CxRosterResult& result, const kivo_get_option& option)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query(std::string("select A.*,C.did as SEP, C.* from :tbl_user A,:tbl_relative B,:tbl_dept C where "
                                           " B.cid=:cid and B.did=:pdid and B.uid=A.uid and C.did=B.did and C.cid=B.cid ")
            + (option.sort_by_membership ? "order by B.sort asc" : "") + " limit :skip,:limit;");
        query.SetTable("tbl_user", kUsers).SetTable("tbl_relative", kMembers).SetTable("tbl_dept", kDepts);
        // Skip 40 with limit 20 gives rows 41 to 60; in SQLite a negative limit means no upper
        // bound. Without sort_by_membership the select has no order, so pages fit together only as
        // far as SQLite happens to keep the same sequence.
        query.SetText("cid", dept.cid).SetText("pdid", dept.id).SetInt("skip", option.skip).SetInt("limit", option.limit);
        if (!h.ExecSelect(query))
            return false;
        for (const netkit::SqlRow& row : h.Rows()) {
            auto user = std::make_unique<StRtUser>();
            ReadUserColumns(&row, *user, kBeforeSep);
            user->AddDept(EntryAfterSep(row));
            result.GetListResult().push_back(std::move(user));
        }
        return true;
    });
}

} // namespace KivoSdk
