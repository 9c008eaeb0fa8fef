#pragma once
// The group store: the user's groups (t_groups), their members (t_groupusers)
// and the update time of each member list (t_groupuser_updatetime), all in
// roster.db, and the history of group events (t_group_action) in msg.db. The
// caller passes the database object of the file that holds the table. No
// state: every operation holds its object's lock for its whole run, so a member
// write and its curnum change are not interleaved with other statements (they
// are not one transaction). Any thread.
//
// The writers answer whether the database was open; a failed statement is not
// reported, only the fallback (insert after an update that changed no row, and
// the reverse) follows it. Readers answer empty lists and fresh records.

#include "kivosdk/db/db_obj.h"
#include "kivosdk/sdkdefine/group_records.h"
#include "kivosdk/sdkdefine/roster_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KivoSdk {

struct DbGroupDetail {
    DbGroupInfo info;
    std::vector<DbGroupUser> users;
};

// Status filters of the group lists.
enum : int32_t { GROUP_JOINED = 0, GROUP_LEFT = 1, GROUP_ALL = 0xF000 };

class IDbGroup {
public:
    virtual ~IDbGroup() = default;
    virtual bool OpGroupInfo(IDbObj* db, const DbGroupInfo& group, int32_t code) = 0;
    virtual bool OpGroupAction(IDbObj* db, const DbGroupAction& action, int32_t code) = 0;
    // True when a row was read into action; otherwise action is as it was.
    virtual bool GetGroupAction(IDbObj* db, const std::string& msgid, DbGroupAction& action) = 0;
    virtual bool OpGroupUser(IDbObj* db, const DbGroupUser& member, int32_t code) = 0;
    virtual bool SetGroupUserUpdateTime(IDbObj* db, const KeyPair& group, int64_t time) = 0;
    // 0 when none is kept.
    virtual int64_t GetGroupUserUpdateTime(IDbObj* db, const KeyPair& group) = 0;
    // The user key finds the user's own member row: its type is the role (0 without one).
    virtual std::vector<DbGroupInfo> GetGroupList(IDbObj* db, int32_t filter, const KeyPair& user) = 0;
    virtual DbGroupInfo GetGroupInfo(IDbObj* db, const KeyPair& group, const KeyPair& user) = 0;
    // The group and its members from one state of the tables.
    virtual DbGroupDetail GetGroupDetail(IDbObj* db, const KeyPair& group, const KeyPair& user) = 0;
    // Each member with its t_user row; an empty uname takes the user's name.
    virtual std::vector<DbGroupUser> GetGroupUsers(IDbObj* db, const KeyPair& group) = 0;
    // The text anywhere in the name or in any of its pinyin spellings (LIKE).
    virtual std::vector<DbGroupInfo> SearchGroupList(IDbObj* db, const std::string& text, const KeyPair& user,
        int32_t filter) = 0;
};

class CxDbGroup : public IDbGroup {
public:
    bool OpGroupInfo(IDbObj* db, const DbGroupInfo& group, int32_t code) override;
    bool OpGroupAction(IDbObj* db, const DbGroupAction& action, int32_t code) override;
    bool GetGroupAction(IDbObj* db, const std::string& msgid, DbGroupAction& action) override;
    bool OpGroupUser(IDbObj* db, const DbGroupUser& member, int32_t code) override;
    bool SetGroupUserUpdateTime(IDbObj* db, const KeyPair& group, int64_t time) override;
    int64_t GetGroupUserUpdateTime(IDbObj* db, const KeyPair& group) override;
    std::vector<DbGroupInfo> GetGroupList(IDbObj* db, int32_t filter, const KeyPair& user) override;
    DbGroupInfo GetGroupInfo(IDbObj* db, const KeyPair& group, const KeyPair& user) override;
    DbGroupDetail GetGroupDetail(IDbObj* db, const KeyPair& group, const KeyPair& user) override;
    std::vector<DbGroupUser> GetGroupUsers(IDbObj* db, const KeyPair& group) override;
    std::vector<DbGroupInfo> SearchGroupList(IDbObj* db, const std::string& text, const KeyPair& user,
        int32_t filter) override;
};

// The complete statement of each writer for a code; an empty text when the
// code (or, for ER_MOD, the record) gives nothing to run.
netkit::SqlQuery BuildGroupInfoSql(const DbGroupInfo& group, int32_t code);
netkit::SqlQuery BuildGroupUserSql(const DbGroupUser& member, int32_t code);
netkit::SqlQuery BuildGroupCountSql(const DbGroupUser& member, int32_t code);
netkit::SqlQuery BuildGroupActionSql(const DbGroupAction& action, int32_t code);

// Rows by column name; NULL texts read as empty, numbers as 0. The group
// reader takes the first name column only and at most limit columns.
void ReadGroupInfoRow(const netkit::SqlRow& row, DbGroupInfo& group, size_t limit = 10000);
void ReadGroupActionRow(const netkit::SqlRow& row, DbGroupAction& action);

// The users of an action as ojsobj keeps them: a JSON array of the wire
// protocol's user objects. The reader appends the elements that decode and
// answers whether the last one did (true for an empty array).
std::string GroupUsersToJson(const std::vector<kivo::group_user_t>& users);
bool GroupUsersFromJson(const std::string& text, std::vector<kivo::group_user_t>& users);

} // namespace KivoSdk
