/*
 * Builds the statements that write groups, members, action history and member-list times, and runs
 * them under the lock of the database object passed in. The statement builders touch no database;
 * the Op methods run their result and use whether a row changed to choose the next statement. An
 * empty statement counts as no change, so a modify of a group or action with nothing to set goes
 * on to the insert. A member add or delete moves the group's curnum only after its own statement
 * changed a row.
 */
#include "kivosdk/db/group_store.h"

#include "kivosdk/sdkglobal/pinyin.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"

namespace KivoSdk {

namespace {

constexpr const char* kGroups = "t_groups";
constexpr const char* kGroupUsers = "t_groupusers";
constexpr const char* kUserUpdateTimes = "t_groupuser_updatetime";
constexpr const char* kGroupActions = "t_group_action";
// The log source of the action writes, as support reads it.
constexpr const char* kActionLogSource = "kivosdk/src/db/cxdbgroup";
constexpr const char* kOpGroupAction = "KivoSdk::CxDbGroup::OpGroupAction";

// True when the statement ran and changed a row; an empty statement runs nothing.
bool ChangedRows(netkit::SqliteDb& h, const netkit::SqlQuery& query)
{
    if (query.Sql().empty())
        return false;
    // A statement can succeed and still match no row; that must count as unchanged, or an update
    // of a missing row would never lead to the insert.
    return h.ExecUpdate(query) && h.AffectedCount() > 0;
}

// "update :tbl set a=:a,b=:b where <key>;" built from the assignments made, or
// an empty statement when none was.
class UpdateBuilder {
public:
    explicit UpdateBuilder(const char* table) { m_query.SetTable("tbl", table); }

    netkit::SqlQuery& Values() { return m_query; }
    // The column name is pasted into the statement while the value is bound, so column must be a
    // name fixed in the code. Setting topic and then type leaves "topic=:topic,type=:type".
    void Assign(const char* column, const char* name)
    {
        if (!m_set.empty())
            m_set += ',';
        m_set += std::string(column) + "=:" + name;
    }
    void Text(const char* column, const std::string& value) { Assign(column, column), m_query.SetText(column, value); }
    void Int(const char* column, int32_t value) { Assign(column, column), m_query.SetInt(column, value); }
    void Int64(const char* column, int64_t value) { Assign(column, column), m_query.SetInt64(column, value); }

    // The condition's own parameters are bound through Values() before this call, under names that
    // differ from the assigned columns, since each column name is also a parameter name.
    netkit::SqlQuery Finish(const char* where)
    {
        if (m_set.empty())
            return {};
        m_query.SetSql("update :tbl set " + m_set + " where " + where + ";");
        return m_query;
    }

private:
    netkit::SqlQuery m_query;
    std::string m_set;
};

netkit::SqlQuery GroupInsert(const DbGroupInfo& g)
{
    // The spellings are made from the name; the record's own pinyin and pyhead fields are not
    // used.
    std::string fulls, initials;
    MakePinyinFields(g.name, fulls, initials);
    netkit::SqlQuery q("insert into :tbl(gid,cid,name,pyhead,pinyin,topic,type,maxnum,curnum,rxflag,status,createtime,"
                       "updatetime,auth,audio,share,note,speak,cname,video) values(:gid,:cid,:name,:pyh,:py,:tp,:type,"
                       ":max,:cur,:rxflag,:st,:ct,:ut,:auth,:audio,:share,:note,:speak,:cname,:video);");
    q.SetTable("tbl", kGroups)
        .SetText("gid", g.gid)
        .SetText("cid", g.cid)
        .SetText("name", g.name)
        .SetText("pyh", initials)
        .SetText("py", fulls)
        .SetText("tp", g.topic)
        .SetInt("type", g.type)
        .SetInt("max", g.maxnum)
        .SetInt("cur", g.curnum)
        .SetInt("rxflag", g.rxflag)
        .SetInt("st", g.status)
        .SetInt64("ct", g.createtime)
        .SetInt64("ut", g.updatetime)
        .SetInt("auth", g.auth)
        .SetInt("audio", g.audio)
        .SetInt("share", g.share)
        .SetInt("note", g.note)
        .SetInt("speak", g.speak)
        .SetInt("cname", g.cname)
        .SetInt("video", g.video);
    return q;
}

// A zero can mean "not given" or "set to 0", and the presence bit tells which: with kHasStatus a
// status of 0 is written and the group counts as joined, without it the stored status stays. Name,
// topic, type, maxnum and status are also written without their bit when they are not empty or
// zero.
netkit::SqlQuery GroupUpdate(const DbGroupInfo& g)
{
    const uint32_t has = g.presence;
    UpdateBuilder u(kGroups);
    if ((has & DbGroupInfo::kHasName) || !g.name.empty()) {
        u.Text("name", g.name);
        // A new name needs new spellings, because the group search matches those columns too.
        std::string fulls, initials;
        MakePinyinFields(g.name, fulls, initials);
        if (!fulls.empty())
            u.Text("pinyin", fulls);
        if (!initials.empty())
            u.Text("pyhead", initials);
    }
    if ((has & DbGroupInfo::kHasTopic) || !g.topic.empty())
        u.Text("topic", g.topic);
    if ((has & DbGroupInfo::kHasType) || g.type != 0)
        u.Int("type", g.type);
    if ((has & DbGroupInfo::kHasMaxnum) || g.maxnum != 0)
        u.Int("maxnum", g.maxnum);
    if (g.curnum != 0)
        u.Int("curnum", g.curnum);
    if ((has & DbGroupInfo::kHasStatus) || g.status != 0)
        u.Int("status", g.status);
    // Here only the bit counts; a non-zero rxflag without it is not written.
    if (has & DbGroupInfo::kHasRxflag)
        u.Int("rxflag", g.rxflag);
    if (g.createtime != 0)
        u.Int64("createtime", g.createtime);
    if (g.updatetime != 0)
        u.Int64("updatetime", g.updatetime);
    struct Flag {
        uint32_t bit;
        const char* column;
        int32_t value;
    };
    // The rights follow their bit alone: kHasAudio with audio 0 sets the column to 0, while audio
    // 1 without the bit changes nothing. The column text is also the parameter name.
    for (const Flag& f : { Flag { DbGroupInfo::kHasAuth, "auth", g.auth }, Flag { DbGroupInfo::kHasShare, "share", g.share },
             Flag { DbGroupInfo::kHasAudio, "audio", g.audio }, Flag { DbGroupInfo::kHasSpeak, "speak", g.speak },
             Flag { DbGroupInfo::kHasNote, "note", g.note }, Flag { DbGroupInfo::kHasCname, "cname", g.cname },
             Flag { DbGroupInfo::kHasVideo, "video", g.video } }) {
        if (has & f.bit)
            u.Int(f.column, f.value);
    }
    u.Values().SetText("kgid", g.gid).SetText("kcid", g.cid);
    return u.Finish("gid=:kgid and cid=:kcid");
}

netkit::SqlQuery ActionInsert(const DbGroupAction& a)
{
    netkit::SqlQuery q("insert into :tbl(msgid,msgtime,cmd,gid,gcid,gname,ouid,ocid,oname,ojsobj,details,status) "
                       "values(:mid,:mtime,:cmd,:gid,:gcid,:gn,:ouid,:ocid,:oname,:obsobj,:details,:status);");
    q.SetTable("tbl", kGroupActions)
        .SetText("mid", a.msgid)
        .SetInt64("mtime", a.msgtime)
        .SetInt("cmd", a.cmd)
        .SetText("gid", a.gid)
        .SetText("gcid", a.gcid)
        .SetText("gn", a.gname)
        .SetText("ouid", a.ouid)
        .SetText("ocid", a.ocid)
        .SetText("oname", a.oname)
        .SetText("obsobj", GroupUsersToJson(a.users))
        .SetText("details", a.details)
        .SetInt("status", a.status);
    return q;
}

// Only details, status and msgtime can change on a stored action; its group, names and users stay
// as first inserted.
netkit::SqlQuery ActionUpdate(const DbGroupAction& a)
{
    UpdateBuilder u(kGroupActions);
    if (!a.details.empty())
        u.Text("details", a.details);
    if (a.status != 0)
        u.Int("status", a.status);
    if (a.msgtime != 0)
        u.Int64("msgtime", a.msgtime);
    u.Values().SetText("mid", a.msgid);
    return u.Finish("msgid=:mid");
}

// The line is a parameter so that the log shows the calling place. The format must hold exactly
// one %s, for the statement text.
void LogAction(int line, const char* format, const netkit::SqlQuery& query)
{
    std::string text = query.ToString();
    netkit::LogWrite(netkit::LogLevel::Info, kActionLogSource, line, kOpGroupAction, format, text.c_str());
}

} // namespace

netkit::SqlQuery BuildGroupInfoSql(const DbGroupInfo& group, int32_t code)
{
    switch (code) {
    case ER_ADD:
        return GroupInsert(group);
    // A group is not removed but marked: status 1 is GROUP_LEFT, so the row still shows up in the
    // GROUP_LEFT and GROUP_ALL lists. This statement leaves its member rows and curnum alone.
    case ER_DEL: {
        netkit::SqlQuery q("update :tbl set status=:stt where gid=:gid and cid=:cid;");
        q.SetTable("tbl", kGroups).SetInt("stt", 1).SetText("gid", group.gid).SetText("cid", group.cid);
        return q;
    }
    case ER_MOD:
        return GroupUpdate(group);
    default:
        return {};
    }
}

netkit::SqlQuery BuildGroupUserSql(const DbGroupUser& m, int32_t code)
{
    switch (code) {
    case ER_ADD: {
        netkit::SqlQuery q("insert into :tbl(gid,cid,uid,ucid,name,type,status,createtime,updatetime,sort,audio,share,"
                           "note,speak,cname,avctl,video) values(:gid,:cid,:uid,:ucid,:name,:type,:status,:ct,:ut,:sort,"
                           ":audio,:share,:note,:speak,:cname,:avc,:video);");
        q.SetTable("tbl", kGroupUsers)
            .SetText("gid", m.gid)
            .SetText("cid", m.cid)
            .SetText("uid", m.uid)
            .SetText("ucid", m.ucid)
            .SetText("name", m.uname)
            .SetInt("type", m.type)
            .SetInt("status", m.status)
            .SetInt64("ct", m.createtime)
            .SetInt64("ut", m.updatetime)
            .SetInt("sort", m.sort)
            .SetInt("audio", m.audio)
            .SetInt("share", m.share)
            .SetInt("note", m.note)
            .SetInt("speak", m.speak)
            .SetInt("cname", m.cname)
            .SetInt("avc", m.avctl)
            .SetInt("video", m.video);
        return q;
    }
    // Unlike a group, a member row is really removed. The key has four parts: gid and cid for the
    // group, uid and ucid for the user.
    case ER_DEL: {
        netkit::SqlQuery q("delete from :tbl where gid=:gid and cid=:gcid and uid=:uid and ucid=:ucid;");
        q.SetTable("tbl", kGroupUsers).SetText("gid", m.gid).SetText("gcid", m.cid).SetText("uid", m.uid).SetText("ucid", m.ucid);
        return q;
    }
    case ER_MOD: {
        // Empty and zero fields mean "not given" here, with no presence bit consulted. Status,
        // sort, avctl and the rights columns are outside this statement, so a repeated add does
        // not change them either.
        UpdateBuilder u(kGroupUsers);
        if (!m.uname.empty())
            u.Text("name", m.uname);
        if (m.type != 0)
            u.Int("type", m.type);
        if (m.createtime != 0)
            u.Int64("createtime", m.createtime);
        if (m.updatetime != 0)
            u.Int64("updatetime", m.updatetime);
        u.Values().SetText("kgid", m.gid).SetText("kcid", m.cid).SetText("kuid", m.uid).SetText("kucid", m.ucid);
        return u.Finish("gid=:kgid and cid=:kcid and uid=:kuid and ucid=:kucid");
    }
    default:
        return {};
    }
}

netkit::SqlQuery BuildGroupCountSql(const DbGroupUser& m, int32_t code)
{
    // The change is relative and done inside the statement, so no count is read first: 5 becomes 6
    // on an add and 4 on a delete. Other codes get an empty statement.
    const char* sql = code == ER_ADD ? "update :tbl set curnum=curnum+1 where gid=:gid and cid=:cid;"
        : code == ER_DEL             ? "update :tbl set curnum=curnum-1 where gid=:gid and cid=:cid;"
                                     : nullptr;
    if (!sql)
        return {};
    netkit::SqlQuery q(sql);
    q.SetTable("tbl", kGroups).SetText("gid", m.gid).SetText("cid", m.cid);
    return q;
}

netkit::SqlQuery BuildGroupActionSql(const DbGroupAction& action, int32_t code)
{
    switch (code) {
    case ER_ADD:
        return ActionInsert(action);
    case ER_DEL: {
        netkit::SqlQuery q("delete from :tbl where msgid=:mid;");
        q.SetTable("tbl", kGroupActions).SetText("mid", action.msgid);
        return q;
    }
    case ER_MOD:
        return ActionUpdate(action);
    default:
        return {};
    }
}

bool CxDbGroup::OpGroupInfo(IDbObj* db, const DbGroupInfo& group, int32_t code)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        switch (code) {
        case ER_ADD:
            // An insert that changes no row is followed by an update, which writes only the fields
            // the record gives.
            if (!ChangedRows(h, BuildGroupInfoSql(group, ER_ADD)))
                ChangedRows(h, BuildGroupInfoSql(group, ER_MOD));
            break;
        case ER_DEL:
            ChangedRows(h, BuildGroupInfoSql(group, ER_DEL));
            break;
        case ER_MOD:
            // A modify goes the other way round. A record with nothing but its key set makes an
            // empty update, so the insert is tried even if the group is already stored.
            if (!ChangedRows(h, BuildGroupInfoSql(group, ER_MOD)))
                ChangedRows(h, BuildGroupInfoSql(group, ER_ADD));
            break;
        default:
            break;
        }
        return true;
    });
}

bool CxDbGroup::OpGroupUser(IDbObj* db, const DbGroupUser& member, int32_t code)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // Example with curnum 5: a first add inserts the row and makes it 6. Adding the same
        // member again inserts nothing, leaves 6 and goes to the update below, which refreshes
        // name, type and times. Deleting an absent member changes no row, so the count stays as
        // well.
        bool changed = ChangedRows(h, BuildGroupUserSql(member, code));
        if (changed && code != ER_MOD) {
            // A repeated add changed no row above, so the count moves once per member.
            changed = ChangedRows(h, BuildGroupCountSql(member, code));
        }
        // This also runs when the member was inserted but no group row took the count; it then
        // rewrites values just stored. A plain ER_MOD has no fallback: a missing member is not
        // inserted.
        if (code == ER_ADD && !changed)
            ChangedRows(h, BuildGroupUserSql(member, ER_MOD));
        return true;
    });
}

bool CxDbGroup::SetGroupUserUpdateTime(IDbObj* db, const KeyPair& group, int64_t time)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // Overwriting an older time, instead of adding a second row, needs a unique key on the
        // group in this table.
        netkit::SqlQuery q("insert or replace into :tbl(gid,gcid,userupdatetime) values(:gid,:gcid,:uut);");
        q.SetTable("tbl", kUserUpdateTimes).SetText("gid", group.id).SetText("gcid", group.cid).SetInt64("uut", time);
        return h.ExecUpdate(q);
    });
}

int64_t CxDbGroup::GetGroupUserUpdateTime(IDbObj* db, const KeyPair& group)
{
    return WithDb(db, true, int64_t { 0 }, [&](netkit::SqliteDb& h) -> int64_t {
        netkit::SqlQuery q("select A.userupdatetime from :tbl A where gid=:gid and gcid=:gcid;");
        q.SetTable("tbl", kUserUpdateTimes).SetText("gid", group.id).SetText("gcid", group.cid);
        // The length is checked before Row(0) is used; a failed select and a group without a
        // stored time both read as 0.
        if (!h.ExecSelect(q) || h.Length() == 0)
            return 0;
        return h.Row(0)->Int64Field(0);
    });
}

bool CxDbGroup::OpGroupAction(IDbObj* db, const DbGroupAction& action, int32_t code)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        switch (code) {
        case ER_ADD: {
            netkit::SqlQuery insert = BuildGroupActionSql(action, ER_ADD);
            LogAction(__LINE__, "OpGroupAction--sql=%s------>", insert);
            if (!ChangedRows(h, insert))
                ChangedRows(h, BuildGroupActionSql(action, ER_MOD));
            break;
        }
        case ER_DEL:
            ChangedRows(h, BuildGroupActionSql(action, ER_DEL));
            break;
        case ER_MOD: {
            netkit::SqlQuery update = BuildGroupActionSql(action, ER_MOD);
            bool changed = false;
            // With no details, status or time there is no update to log or run, and control goes
            // straight to the insert.
            if (!update.Sql().empty()) {
                LogAction(__LINE__, "OpGroupAction-ER_MOD-sql=%s------>", update);
                changed = ChangedRows(h, update);
            }
            if (!changed) {
                netkit::SqlQuery insert = BuildGroupActionSql(action, ER_ADD);
                LogAction(__LINE__, "OpGroupAction-ER_MOD--1-sql=%s------>", insert);
                ChangedRows(h, insert);
            }
            break;
        }
        default:
            break;
        }
        return true;
    });
}

bool CxDbGroup::GetGroupAction(IDbObj* db, const std::string& msgid, DbGroupAction& action)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("select * from :tbl where msgid=:mid;");
        q.SetTable("tbl", kGroupActions).SetText("mid", msgid);
        if (!h.ExecSelect(q) || h.Length() == 0)
            return false;
        // The row's users are appended to the record, so pass an action whose user list is empty.
        for (const netkit::SqlRow& row : h.Rows())
            ReadGroupActionRow(row, action);
        return true;
    });
}

void ReadGroupActionRow(const netkit::SqlRow& row, DbGroupAction& a)
{
    const std::vector<std::string>& names = row.Names();
    for (size_t i = 0; i < names.size() && i < row.Size(); ++i) {
        const std::string& n = names[i];
        std::string* text = n == "msgid" ? &a.msgid
            : n == "gid"                 ? &a.gid
            : n == "gcid"                ? &a.gcid
            : n == "gname"               ? &a.gname
            : n == "ouid"                ? &a.ouid
            : n == "ocid"                ? &a.ocid
            : n == "oname"               ? &a.oname
            : n == "details"             ? &a.details
                                         : nullptr;
        // The answer of the JSON read is not looked at: users that decode are kept even if others
        // in the array do not.
        if (text)
            *text = row.FieldOrEmpty(i);
        else if (n == "msgtime")
            a.msgtime = row.Int64Field(i);
        else if (n == "cmd")
            a.cmd = row.IntField(i);
        else if (n == "status")
            a.status = row.IntField(i);
        else if (n == "ojsobj")
            GroupUsersFromJson(row.FieldOrEmpty(i), a.users);
    }
}

std::string GroupUsersToJson(const std::vector<kivo::group_user_t>& users)
{
    netkit::JsonDocument doc;
    netkit::JsonNode* array = doc.CreateArray();
    for (const kivo::group_user_t& user : users)
        array->PushChild(kivo::to_json(doc, user));
    return array->ToString();
}

bool GroupUsersFromJson(const std::string& text, std::vector<kivo::group_user_t>& users)
{
    netkit::JsonDocument doc;
    // Text that does not parse, or is no array, leaves users untouched.
    if (!doc.Parse(text) || !doc.Root()->IsArray())
        return false;
    // Each element overwrites this, so it tells about the last one only: good, bad, good adds two
    // users and answers true, while good, bad adds one and answers false.
    bool last = true;
    for (size_t i = 0; i < doc.Root()->Size(); ++i) {
        const netkit::JsonNode* element = doc.Root()->At(i);
        kivo::group_user_t user;
        last = element && element->IsObject() && kivo::from_json(*element, user).first;
        if (last)
            users.push_back(std::move(user));
    }
    return last;
}

} // namespace KivoSdk
