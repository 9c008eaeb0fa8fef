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
        kHasStatus = 0x40, kHasRxflag = 0x80, kHasAudio = 0x100, kHasShare = 0x200, kHasSpeak = 0x400,
        kHasNote = 0x800, kHasCname = 0x1000, kHasVideo = 0x2000,
    };
    // role, presence and status are the store's and have no JSON key.
    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(DbGroupInfo, KIVO_REQ(gid), KIVO_REQ(cid), KIVO_OPT(name), KIVO_OPT(topic), KIVO_OPT(pyhead),
        KIVO_OPT(pinyin), KIVO_OPT(auth), KIVO_OPT(share), KIVO_OPT(audio), KIVO_OPT(video), KIVO_OPT(note),
        KIVO_OPT(speak), KIVO_OPT(cname), KIVO_REQ(type), KIVO_OPT(maxnum), KIVO_OPT(curnum),
        KIVO_OPT(createtime), KIVO_OPT(updatetime), KIVO_OPT(rxflag), KIVO_OPT(delflag))

    // A null value leaves the record as it is: a notice's absent field stays
    // out of the update.
    void SetName(const std::string* v) { Set(name, v, kHasName); }
    void SetTopic(const std::string* v) { Set(topic, v, kHasTopic); }
    void SetAuth(const int32_t* v) { Set(auth, v, kHasAuth); }
    void SetType(const int32_t* v) { Set(type, v, kHasType); }
    void SetMaxnum(const int32_t* v) { Set(maxnum, v, kHasMaxnum); }
    void SetStatus(const int32_t* v) { Set(status, v, kHasStatus); }

private:
    template <class T>
    void Set(T& field, const T* v, uint32_t bit)
    {
        if (v) {
            field = *v;
            presence |= bit;
        }
    }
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
    StRtUser user; // the member's roster entry; no JSON key

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(DbGroupUser, KIVO_REQ(gid), KIVO_REQ(cid), KIVO_REQ(uid), KIVO_REQ(ucid), KIVO_OPT(uname),
        KIVO_OPT(type), KIVO_OPT(status), KIVO_OPT(sort), KIVO_OPT(share), KIVO_OPT(audio), KIVO_OPT(video),
        KIVO_OPT(avctl), KIVO_OPT(note), KIVO_OPT(speak), KIVO_OPT(cname), KIVO_OPT(createtime),
        KIVO_OPT(updatetime), KIVO_OPT(delflag))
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

// A group's record handed to the windows after it was created or changed.
class ReGroupInfo : public IReBase {
public:
    ReGroupInfo() = default;
    explicit ReGroupInfo(const DbGroupInfo& info) : info(info) {}
    int32_t GetType() const override { return 5; }

    DbGroupInfo info;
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
