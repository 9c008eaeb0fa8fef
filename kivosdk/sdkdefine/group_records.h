#pragma once
// Group records: the group and member rows of roster.db, the notifications
// handed to the windows (told apart by GetType) and the group action record
// that msg.db keeps.

#include "kivo/group_notice_records.h"
#include "kivosdk/sdkdefine/roster_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KivoSdk {

// Codes of the group store's writers.
enum : int32_t { ER_ADD = 0, ER_DEL = 1, ER_MOD = 2 };

class IReBase {
public:
    virtual ~IReBase() = default;
    virtual int32_t GetType() const = 0;
    int32_t Type() const { return GetType(); }
};

struct DbGroupInfo {
    std::string gid, cid, name, topic, pyhead, pinyin;
    int32_t auth { 0 };
    int32_t share { 1 };
    int32_t audio { 1 };
    int32_t video { 1 };
    int32_t note { 1 };
    int32_t speak { 1 };
    int32_t cname { 1 };
    int32_t type { 0 };
    int32_t maxnum { 0 };
    int32_t curnum { 0 };
    int64_t createtime { 0 };
    int64_t updatetime { 0 };
    int32_t rxflag { 0 };
    int32_t delflag { 0 };
    int32_t role { 0 };
    uint32_t presence { 0xffff }; // which fields a change carries
    int32_t status { 0 };

    enum : uint32_t {
        kHasName = 0x1, kHasTopic = 0x2, kHasAuth = 0x8, kHasType = 0x10, kHasMaxnum = 0x20,
        kHasStatus = 0x40,
    };
    void SetName(std::string v) { name = std::move(v); presence |= kHasName; }
    void SetTopic(std::string v) { topic = std::move(v); presence |= kHasTopic; }
    void SetAuth(int32_t v) { auth = v; presence |= kHasAuth; }
    void SetType(int32_t v) { type = v; presence |= kHasType; }
    void SetMaxnum(int32_t v) { maxnum = v; presence |= kHasMaxnum; }
    void SetStatus(int32_t v) { status = v; presence |= kHasStatus; }
};

struct DbGroupUser {
    std::string gid, cid, uid, ucid, uname;
    int32_t type { 0 };
    int32_t status { 0 };
    int32_t sort { 0 };
    int32_t share { 1 };
    int32_t audio { 1 };
    int32_t video { 1 };
    int32_t avctl { 0 };
    int32_t note { 1 };
    int32_t speak { 1 };
    int32_t cname { 0 };
    int64_t createtime { 0 };
    int64_t updatetime { 0 };
    int32_t delflag { 0 };
    StRtUser user;
};

// A group event as the windows see it and as t_group_action keeps it.
class DbGroupAction : public IReBase {
public:
    DbGroupAction() = default;
    DbGroupAction(const DbGroupAction& other) { *this = other; }
    DbGroupAction& operator=(const DbGroupAction& other)
    {
        if (this != &other) {
            CopyValues(other);
            power.reset(other.power ? new kivo::power_flags_t(*other.power) : nullptr);
        }
        return *this;
    }
    DbGroupAction(DbGroupAction&&) = default;
    DbGroupAction& operator=(DbGroupAction&&) = default;

    int32_t GetType() const override { return 4; }

    std::string msgid, gid, gcid, gname, ouid, ocid, oname;
    int32_t cmd { 0 };
    int32_t act_mode { 0 };
    std::vector<std::pair<std::string, std::string>> info;
    std::vector<kivo::group_user_t> users;
    std::pair<std::string, int32_t> power_set { {}, 0 };
    std::vector<kivo::group_user_t> exclude_users;
    std::string details;
    int64_t msgtime { 0 };
    int32_t status { 0 };
    uint8_t cancel { 0 };
    int32_t reason { 0 };
    std::unique_ptr<kivo::power_flags_t> power; // null when the notice had none

private:
    void CopyValues(const DbGroupAction& o)
    {
        msgid = o.msgid, gid = o.gid, gcid = o.gcid, gname = o.gname;
        ouid = o.ouid, ocid = o.ocid, oname = o.oname;
        cmd = o.cmd, act_mode = o.act_mode, info = o.info, users = o.users;
        power_set = o.power_set, exclude_users = o.exclude_users, details = o.details;
        msgtime = o.msgtime, status = o.status, cancel = o.cancel, reason = o.reason;
    }
};

class StGroupGetOwner : public IReBase {
public:
    int32_t GetType() const override { return 15; }

    std::string id, gid, cid;
    int32_t cmd { 0 };
    std::string opt;
    int32_t errcode { 0 };
    int32_t auth { 0 };
    int32_t reason { 0 };
};

} // namespace KivoSdk
