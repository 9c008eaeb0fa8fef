/*
 * Reads groups, their members and the user's role out of the roster tables, and decodes group rows
 * by column name. The list, search and single-group reads share one select, which joins the user's
 * own member row to each group; they add their own condition, bind its values and run it under the
 * database lock. The detail read takes that lock around a single-group read and a member read. A
 * failed select gives the same empty answer as one that finds nothing.
 */
#include "kivosdk/db/group_store.h"

#include "kivosdk/db/roster_rows.h"

namespace KivoSdk {

namespace {

// The user's key stands in the ON clause, not in a WHERE, so a group without a member row for the
// user is kept and its role reads as 0. The alias keeps B.type from overwriting the group's own
// type, since rows are read by column name. Callers append the condition and the closing
// semicolon.
constexpr const char* kGroupsWithRole = "select A.*,B.type as role from :tbl A LEFT JOIN :tbl_2 B on B.gid=A.[gid] "
                                        "and B.cid=A.cid and B.uid=:uid and B.ucid=:ucid";

// GROUP_ALL is not a stored status, so callers test for it separately.
bool IsStatusFilter(int32_t filter)
{
    return filter == GROUP_JOINED || filter == GROUP_LEFT;
}

netkit::SqlQuery GroupsQuery(const std::string& sql, const KeyPair& user)
{
    netkit::SqlQuery q(sql);
    q.SetTable("tbl", "t_groups").SetTable("tbl_2", "t_groupusers").SetText("uid", user.id).SetText("ucid", user.cid);
    return q;
}

std::vector<DbGroupInfo> SelectGroups(IDbObj* db, const netkit::SqlQuery& query)
{
    return WithDb(db, true, std::vector<DbGroupInfo> {}, [&](netkit::SqliteDb& h) {
        std::vector<DbGroupInfo> groups;
        if (!h.ExecSelect(query))
            return groups;
        groups.reserve(h.Length());
        for (const netkit::SqlRow& row : h.Rows()) {
            // Each row needs a fresh record, because the row reader keeps a name that is already
            // filled.
            groups.emplace_back();
            ReadGroupInfoRow(row, groups.back());
        }
        return groups;
    });
}

} // namespace

std::vector<DbGroupInfo> CxDbGroup::GetGroupList(IDbObj* db, int32_t filter, const KeyPair& user)
{
    if (filter == GROUP_ALL)
        return SelectGroups(db, GroupsQuery(std::string(kGroupsWithRole) + ";", user));
    // Any other filter, such as 2, gets an empty list without a query.
    if (!IsStatusFilter(filter))
        return {};
    netkit::SqlQuery q = GroupsQuery(std::string(kGroupsWithRole) + "  where A.status=:st;", user);
    q.SetInt("st", filter);
    return SelectGroups(db, q);
}

DbGroupInfo CxDbGroup::GetGroupInfo(IDbObj* db, const KeyPair& group, const KeyPair& user)
{
    netkit::SqlQuery q = GroupsQuery(std::string(kGroupsWithRole) + " where A.gid=:gid and A.cid=:cid;", user);
    q.SetText("gid", group.id).SetText("cid", group.cid);
    return WithDb(db, true, DbGroupInfo {}, [&](netkit::SqliteDb& h) {
        DbGroupInfo info;
        if (h.ExecSelect(q)) {
            for (const netkit::SqlRow& row : h.Rows())
                ReadGroupInfoRow(row, info);
        }
        return info;
    });
}

DbGroupDetail CxDbGroup::GetGroupDetail(IDbObj* db, const KeyPair& group, const KeyPair& user)
{
    return WithDb(db, true, DbGroupDetail {}, [&](netkit::SqliteDb&) {
        // Both reads inside this lock (it is re-entrant): one state of the tables.
        DbGroupDetail detail;
        detail.info = GetGroupInfo(db, group, user);
        detail.users = GetGroupUsers(db, group);
        return detail;
    });
}

std::vector<DbGroupUser> CxDbGroup::GetGroupUsers(IDbObj* db, const KeyPair& group)
{
    return WithDb(db, true, std::vector<DbGroupUser> {}, [&](netkit::SqliteDb& h) {
        std::vector<DbGroupUser> users;
        // SEP marks where the t_groupusers columns end and the t_user columns begin. Both halves
        // carry uid and cid, so each reader below gets its own side of the mark, which must stay
        // between the two column sets. The left join keeps a member who has no t_user row.
        netkit::SqlQuery q("select tgu.*,tu.uid as SEP,tu.* from :tbl1 tgu LEFT JOIN :tbl2 tu on tgu.uid = tu.uid "
                           "and tgu.cid = tu.cid where tgu.gid=:gid and tgu.cid=:cid;");
        q.SetTable("tbl1", "t_groupusers").SetTable("tbl2", "t_user").SetText("gid", group.id).SetText("cid", group.cid);
        if (!h.ExecSelect(q))
            return users;
        users.reserve(h.Length());
        for (const netkit::SqlRow& row : h.Rows()) {
            DbGroupUser& member = users.emplace_back();
            ReadGroupUserColumns(&row, member, { "", kRowSeparator });
            ReadUserColumns(&row, member.user, { kRowSeparator, "" });
            if (member.uname.empty())
                member.uname = member.user.name;
        }
        return users;
    });
}

std::vector<DbGroupInfo> CxDbGroup::SearchGroupList(IDbObj* db, const std::string& text, const KeyPair& user,
    int32_t filter)
{
    if (filter != GROUP_ALL && !IsStatusFilter(filter))
        return {};
    // The parentheses matter: AND binds tighter than OR, so without them the status would limit
    // only the name match.
    std::string sql = std::string(kGroupsWithRole) + " where (A.pinyin like :key or A.pyhead like :key or A.name like :key)";
    if (IsStatusFilter(filter))
        sql += " and A.status=:st";
    netkit::SqlQuery q = GroupsQuery(sql + ";", user);
    q.SetText("key", "%" + text + "%");
    if (IsStatusFilter(filter))
        q.SetInt("st", filter);
    return SelectGroups(db, q);
}

void ReadGroupInfoRow(const netkit::SqlRow& row, DbGroupInfo& g, size_t limit)
{
    const std::vector<std::string>& names = row.Names();
    for (size_t i = 0; i < names.size() && i < row.Size() && i < limit; ++i) {
        const std::string& n = names[i];
        std::string* text = n == "gid" ? &g.gid
            : n == "cid"               ? &g.cid
            : n == "topic"             ? &g.topic
            : n == "pyhead"            ? &g.pyhead
            : n == "pinyin"            ? &g.pinyin
                                       : nullptr;
        int32_t* number = n == "type" ? &g.type
            : n == "maxnum"           ? &g.maxnum
            : n == "curnum"           ? &g.curnum
            : n == "status"           ? &g.status
            : n == "auth"             ? &g.auth
            : n == "audio"            ? &g.audio
            : n == "share"            ? &g.share
            : n == "note"             ? &g.note
            : n == "speak"            ? &g.speak
            : n == "cname"            ? &g.cname
            : n == "video"            ? &g.video
            : n == "role"             ? &g.role
                                      : nullptr;
        // A column with an unknown name is passed over. A name is taken only while the record has
        // none, so a later name column of a joined row cannot replace the group's.
        if (text)
            *text = row.FieldOrEmpty(i);
        else if (number)
            *number = row.IntField(i);
        else if (n == "name" && g.name.empty())
            g.name = row.FieldOrEmpty(i);
        else if (n == "createtime")
            g.createtime = row.Int64Field(i);
        else if (n == "updatetime")
            g.updatetime = row.Int64Field(i);
    }
}

} // namespace KivoSdk
