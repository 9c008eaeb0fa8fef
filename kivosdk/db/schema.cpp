/*
 * Holds the table definitions of the store files as fixed data and answers whether a name is one
 * of those tables. Each function builds its list on the first call and returns the same list from
 * then on. An entry pairs the full create text for a fresh file with the steps that bring an
 * existing file up to date. The column names and keys here are what the statements elsewhere in
 * the store rely on, so a change to one has to be matched in the other. All texts are string
 * literals, so the views into them stay valid for the whole run.
 */
#include "kivosdk/db/schema.h"

namespace KivoSdk {

namespace {

// Shared by the global, user and roster lists, which gives each of those files its own key_value
// table; a key written to one is not seen in another. The group list leaves it out because it goes
// into the same roster.db as the roster list, which already has it.
const TableSchema kKeyValue {
    "key_value",
    "create table key_value(key varchar(64) PRIMARY KEY,value varchar(64),remark varchar(64));",
    "",
    {},
};

} // namespace

// The key of t_loglist includes logname, so one uid and cid that signed in under two names has two
// rows. t_addrs keeps one addr per logname and type: types 0 and 1 for the same logname are two
// rows, while a second insert of type 1 conflicts with the first. appid stands both in the create
// text and in the upgrades, because a fresh file gets it from the one and an older file from the
// other.
const std::vector<TableSchema>& GlobalTables()
{
    // Copies kKeyValue, so the first call must come after this file's own constants are
    // constructed, not from a static initializer elsewhere. Later calls only hand out the
    // reference, and C++ makes the first construction thread-safe.
    static const std::vector<TableSchema> tables {
        kKeyValue,
        { "t_loglist",
          "create table t_loglist(uid VARCHAR(64),cid varchar(64),logname VARCHAR(128),"
          "passwd VARCHAR(256),status int default(0),islast int default(0),authtype int,"
          "presence int,authsid VARCHAR(32),createtime long,updatetime long,appid varchar(64),"
          "PRIMARY KEY(uid,cid,logname));",
          "CREATE INDEX itl_stt    ON t_loglist(status);"
          "CREATE INDEX itl_islast    ON t_loglist(islast);",
          { { "appid", "alter table t_loglist add appid varchar(64);" } } },
        { "t_local_info",
          "create table t_local_info(logname varchar(64) PRIMARY KEY,cmd varchar(64),"
          "version varchar(64),dev varchar(64),devt varchar(64),os varchar(64));",
          "",
          {} },
        { "t_addrs",
          "create table t_addrs(logname varchar(64),type int default(0),addr varchar(64),"
          "PRIMARY KEY(logname,type));",
          "",
          {} },
    };
    return tables;
}

const std::vector<TableSchema>& UserTables()
{
    static const std::vector<TableSchema> tables { kKeyValue };
    return tables;
}

// The composite keys decide what "insert or replace" overwrites: the same uid in two companies is
// two t_user rows, and a user in two departments has two t_department_user rows. In t_department,
// total takes its -1 from the default here, since the department insert does not name that column;
// changing the default changes what a newly added department starts with. The key of
// t_avatar_version keeps a single version per id, cid and type.
const std::vector<TableSchema>& RosterTables()
{
    // SQLite keeps index names unique within a file, and the group tables share this one. A new
    // index must avoid every name in both lists: iu_pinyin and iu_pyhead, for example, are taken
    // by t_customer, although t_user has the same prefix.
    static const std::vector<TableSchema> tables {
        kKeyValue,
        { "t_user",
          "create table t_user(uid varchar(64),cid varchar(64),name varchar(128),"
          "pinyin varchar(512),pyhead varchar(64),mobile varchar(64),mail varchar(64),"
          "tel varchar(64),fax varchar(64),position varchar(128),signname varchar(512),"
          "portraiturl varchar(512),type int default(1),createtime long default(0),"
          "updatetime long default(0),PRIMARY KEY(uid,cid));",
          "CREATE INDEX iu_uid    ON t_user(uid);CREATE INDEX iu_cid    ON t_user(cid);",
          {} },
        { "t_customer",
          "create table t_customer(cid varchar(64) PRIMARY KEY,name varchar(64),"
          "sort smallint default(0),path varchar(64),py varchar(128),pyhead varchar(128),"
          "total long long default(-1),createtime long long,updatetime long long);",
          "CREATE INDEX ic_name    ON t_customer(name);CREATE INDEX iu_pinyin    ON t_customer(py);"
          "CREATE INDEX iu_pyhead    ON t_customer(pyhead);",
          {} },
        { "t_department",
          "create table t_department(did varchar(64),cid varchar(64),name varchar(128),"
          "pdid varchar(64),level int default(0),sort int default(0),pinyin varchar(512),"
          "pyhead varchar(64),path varchar(1024),total int default(-1),"
          "createtime long default(0),updatetime long default(0),PRIMARY KEY(did,cid));",
          "CREATE INDEX itd_pdid    ON t_department(pdid);"
          "CREATE INDEX itd_level    ON t_department(level);"
          "CREATE INDEX itd_did    ON t_department(did);"
          "CREATE INDEX itd_cid    ON t_department(cid);"
          "CREATE INDEX itd_sort    ON t_department(sort);",
          {},
          // Subtree counts and queries range over a company's paths; the
          // children of departments are found by parent and company (without
          // statistics the planner takes the company index alone instead).
          "CREATE INDEX IF NOT EXISTS itd_cid_path ON t_department(cid,path);"
          "CREATE INDEX IF NOT EXISTS itd_pdid_cid ON t_department(pdid,cid);" },
        { "t_department_user",
          "create table t_department_user(did varchar(64),uid varchar(64),cid varchar(64),"
          "sort int default(0),createtime long default(0),updatetime long default(0),"
          "PRIMARY KEY(did,uid,cid));",
          "CREATE INDEX itdu_uc    ON t_department_user(uid,cid);"
          "CREATE INDEX itdu_uid    ON t_department_user(uid);"
          "CREATE INDEX itdu_ucid    ON t_department_user(cid);"
          "CREATE INDEX itdu_udid    ON t_department_user(did);"
          "CREATE INDEX itdu_sort    ON t_department_user(sort);",
          {},
          // The members of departments by department and company, which the
          // planner prefers to the company index alone.
          "CREATE INDEX IF NOT EXISTS itdu_did_cid ON t_department_user(did,cid);" },
        { "t_avatar_version",
          "create table t_avatar_version(id varchar(64),cid varchar(32),type int default(0),"
          "version varchar(64),PRIMARY KEY(id,cid,type));",
          "",
          {} },
    };
    return tables;
}

// A member row is keyed by gid, cid, uid and ucid together, so uid u1 under ucid c1 and under ucid
// c2 are two members of one group. t_groupuser_updatetime has one row per gid and gcid, kept apart
// from t_groups so that it does not depend on the group's own row.
const std::vector<TableSchema>& GroupTables()
{
    // SQLite appends a column added by ALTER at the end of the table, so an upgraded file can
    // order its columns differently from a fresh one; in t_groups, cname stands before video in
    // the create text but is added after it. Read these tables by column name, not by position.
    // Each upgrade repeats the type and default of the create text, so old rows read like new
    // ones.
    static const std::vector<TableSchema> tables {
        { "t_groups",
          "create table t_groups(gid varchar(64),cid varchar(64),name varchar(128),"
          "pyhead varchar(64),pinyin varchar(512),topic varchar(512),type int default(0),"
          "maxnum int default(0),curnum int default(0),rxflag int default(0),"
          "status int default(0),createtime long default(0),updatetime long default(0),"
          "auth int default(1),audio int default(1),share int default(1),note int default(1),"
          "speak int default(1),cname int default(1),video int default(1),"
          "PRIMARY KEY(gid,cid));",
          "",
          { { "video", "alter table t_groups add video int default(1);" },
            { "rxflag", "alter table t_groups add rxflag int default(0);" },
            { "cname", "alter table t_groups add cname int default(1);" } } },
        { "t_groupusers",
          "create table t_groupusers(gid varchar(64),cid varchar(64),uid varchar(64),"
          "ucid varchar(64),name varchar(64),type int default(1),status int default(1),"
          "createtime long default(0),updatetime long default(0),sort int default(1),"
          "audio int default(1),delflag int default(0),share int default(1),"
          "note int default(1),speak int default(1),cname int default(1),"
          "avctl int default(0),video int default(1),PRIMARY KEY(gid,cid,uid,ucid));",
          "CREATE INDEX tgu_u_gc    ON t_groupusers(gid,cid);"
          "CREATE INDEX tgu_u_uc    ON t_groupusers(uid,ucid);"
          "CREATE INDEX tgu_u_sort    ON t_groupusers(uid,ucid);",
          { { "avctl", "alter table t_groupusers add avctl int default(0);" },
            { "video", "alter table t_groupusers add video int default(1);" },
            { "delflag", "alter table t_groupusers add delflag int default(0);" },
            { "cname", "alter table t_groupusers add cname int default(1);" } } },
        { "t_groupuser_updatetime",
          "create table t_groupuser_updatetime(gid varchar(64),gcid varchar(64),"
          "userupdatetime long long default(0),PRIMARY KEY(gid,gcid));",
          "CREATE INDEX iguut_gc    ON t_groupuser_updatetime(gid,gcid);",
          {} },
    };
    return tables;
}

// Sessions are keyed by uid, cid and type, so the same uid and cid with types 1 and 2 are two
// sessions. Messages are keyed by msgid alone, so a delete by msgid removes at most one row of a
// table. t_meet_participant has no key: inserting the same uid twice for a room leaves two rows,
// so the writer has to avoid repeats.
const std::vector<TableSchema>& MsgTables()
{
    // Index columns are ordered for paging: with uid and cid fixed, icm_uc already yields the
    // messages by msgtime, so no sort is needed.
    static const std::vector<TableSchema> tables {
        { "t_session_list",
          "create table t_session_list(uid varchar(64),cid varchar(32),name varchar(128),"
          "type int default(0),unreadnum int default(0),sestime long long default(0),msgid,"
          "last_chat text,msgstatus int default(0),PRIMARY KEY(uid,cid,type));",
          "CREATE INDEX ictsli_mi    ON t_session_list(msgid);",
          {} },
        { "t_chat_message",
          "create table t_chat_message(msgid varchar(64) primary key,"
          "msgtime long long default(0),status int default(0),uid varchar(64),cid varchar(64),"
          "uname varchar(128),direction int default(0),message text,type int default(0),"
          "json_details text,resource varchar(32));",
          "CREATE INDEX icm_uc    ON t_chat_message(uid,cid,msgtime);",
          {} },
        { "t_group_message",
          "create table t_group_message(msgid varchar(64) primary key,"
          "msgtime long long default(0),gid varchar(64),gcid varchar(64),status int default(0),"
          "uid varchar(64),ucid varchar(64),uname varchar(128),direction int default(0),"
          "message text,type int default(0),json_details text,resource varchar(32));",
          "",
          {},
          // Not in older files: group history pages as fast as the chats' do.
          "CREATE INDEX IF NOT EXISTS itgm_gcm ON t_group_message(gid,gcid,msgtime);" },
        { "t_group_action",
          "create table t_group_action(msgid varchar(64) primary key,"
          "msgtime long long default(0),cmd int default(0),gid varchar(64),gcid varchar(64),"
          "gname varchar(64),ouid varchar(64),ocid varchar(64),oname varchar(64),"
          "ojsobj varchar(512),details varchar(64),status int default(0));",
          "",
          {},
          "CREATE INDEX IF NOT EXISTS itga_mt ON t_group_action(msgtime);" },
        { "t_meet_history",
          "create table t_meet_history(msgid varchar(64) primary key,room_id varchar(32),"
          "room_pwd varchar(32),from_uid varchar(64),from_cid varchar(64),"
          "from_name varchar(64),title varchar(64),body text,msgstate int default(0),"
          "msgtime long long default(0));",
          "CREATE INDEX itmh_rid    ON t_meet_history(room_id);",
          {} },
        { "t_meet_participant",
          "create table t_meet_participant(room_id varchar(32),uid varchar(64),"
          "cid varchar(64),name varchar(64));",
          "CREATE INDEX itpi_rid    ON t_meet_participant(room_id);",
          {} },
        { "t_meet_info",
          "create table t_meet_info(room_id varchar(32) primary key,room_name varchar(32),"
          "mttype int default(0),optype int default(0),mttime long long default(0));",
          "",
          {} },
        { "t_group_history_updatetime",
          "create table t_group_history_updatetime(id varchar(64),cid varchar(64),"
          "updatetime long long default(0),PRIMARY KEY(id,cid));",
          "",
          {} },
        { "t_user_history_updatetime",
          "create table t_user_history_updatetime(id varchar(64),cid varchar(64),"
          "updatetime long long default(0),PRIMARY KEY(id,cid));",
          "",
          {} },
    };
    return tables;
}

// The match is exact and case-sensitive, although SQLite itself ignores case in table names:
// "t_user" is accepted, "T_USER" is not. A table name cannot be a bound SQL parameter, so it has
// to be checked against a known list instead.
bool IsStoreTable(std::string_view name)
{
    // A new table list must be added here too, or its names are refused. key_value turns up in
    // three lists, which does not matter for a yes or no answer.
    for (const auto* list : { &GlobalTables(), &UserTables(), &RosterTables(), &GroupTables(),
                              &MsgTables() }) {
        for (const auto& t : *list) {
            if (t.name == name)
                return true;
        }
    }
    return false;
}

} // namespace KivoSdk
