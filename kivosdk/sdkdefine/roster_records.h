#pragma once
// Roster records: the items the store reads out of roster.db (users and
// departments with their department entries), the result that owns them, the
// query option, and the records of a roster download that the store writes.

#include <cstdint>
#include "kivo/codec.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KivoSdk {

// The key of a user (uid, cid), a department (did, cid) or a group.
struct KeyPair {
    std::string id;
    std::string cid;
};

// One department on an entry's path; empty when the department is unknown.
struct StPathItem {
    std::string did;
    std::string cid;
    std::string name;
};

// A department entry of a user or of a department.
struct StRtDeptRef {
    std::string did;
    std::string cid;
    std::string name;
    int32_t sort { 0 };
    std::string path;
    std::vector<StPathItem> pathitems;
};

// The service's name for a department entry.
using StRtUserDept = StRtDeptRef;

// A roster item: a user (type 5) or a department (type 6). The Call* forms
// are the ones callers outside the roster use; they are not overridden.
class IRosterItem {
public:
    virtual ~IRosterItem() = default;
    virtual int32_t GetType() const = 0; // 5 user, 6 department
    virtual const std::string& GetId() const = 0;
    virtual const std::string& GetCid() const = 0;
    // Both do nothing here; users and departments keep their entries.
    virtual void AddDept(const StRtDeptRef&) { }
    virtual void SetDeptValue(const std::string&, const std::string&, const std::string&) { }

    virtual int32_t CallGetType() const { return GetType(); }
    virtual const std::string& CallGetId() const { return GetId(); }
    virtual const std::string& CallGetCid() const { return GetCid(); }
    virtual void CallAddDept(const StRtDeptRef& entry) { AddDept(entry); }
    virtual void CallSetDeptValue(const std::string& did, const std::string& cid, const std::string& name)
    {
        SetDeptValue(did, cid, name);
    }

    std::vector<StRtDeptRef> depts;

protected:
    IRosterItem() = default;
    IRosterItem(const IRosterItem&) = default;
    IRosterItem& operator=(const IRosterItem&) = default;

    void AppendDept(const StRtDeptRef& entry) { depts.push_back(entry); }
    // Names the first entry of (did, cid); does nothing when there is none.
    void NameDept(const std::string& did, const std::string& cid, const std::string& name)
    {
        for (auto& d : depts) {
            if (d.did == did && d.cid == cid) {
                d.name = name;
                return;
            }
        }
    }
};

struct StRtUser : IRosterItem {
    int32_t GetType() const override { return 5; }
    const std::string& GetId() const override { return uid; }
    const std::string& GetCid() const override { return cid; }
    void AddDept(const StRtDeptRef& entry) override { AppendDept(entry); }
    void SetDeptValue(const std::string& did, const std::string& cid_, const std::string& name_) override
    {
        NameDept(did, cid_, name_);
    }

    std::string uid, cid, name, pinyin, pyhead, mobile, mail, tel, fax, position, signname,
        portraiturl;
    std::string type;
    int32_t number { 0 }; // the site id; only a user read from the service has one
    std::string status;
    int64_t createtime { 0 };
    int64_t updatetime { 0 };
};

struct StRtDept : IRosterItem {
    int32_t GetType() const override { return 6; }
    const std::string& GetId() const override { return did; }
    const std::string& GetCid() const override { return cid; }
    void AddDept(const StRtDeptRef& entry) override { AppendDept(entry); }
    void SetDeptValue(const std::string& did_, const std::string& cid_, const std::string& name_) override
    {
        NameDept(did_, cid_, name_);
    }

    std::string did, cid, name, pinyin, pyhead, pdid;
    int32_t level { 0 };
    int32_t sort { 0 };
    std::string path;
    int32_t total { -1 };
    int64_t createtime { 0 };
    int64_t updatetime { 0 };
};

using RosterList = std::vector<std::unique_ptr<IRosterItem>>;
using RosterMap = std::map<std::string, std::unique_ptr<IRosterItem>>;

class IRoster {
public:
    virtual ~IRoster() = default;
    virtual RosterList& GetListResult() = 0;
    virtual RosterMap& GetMapResult() = 0;

protected:
    IRoster() = default;
    IRoster(const IRoster&) = default;
    IRoster& operator=(const IRoster&) = default;
};

// Owns the items of a roster query. Moving takes the items over and leaves
// the source empty; a copy would have to share them, so there is none. The
// count is the query's own and starts over in the target.
class CxRosterResult : public IRoster {
public:
    CxRosterResult() = default;
    CxRosterResult(CxRosterResult&& other) noexcept { TakeOver(other); }
    CxRosterResult& operator=(CxRosterResult&& other) noexcept
    {
        if (this != &other)
            TakeOver(other); // items held before are deleted
        return *this;
    }
    CxRosterResult(const CxRosterResult&) = delete;
    CxRosterResult& operator=(const CxRosterResult&) = delete;

    RosterList& GetListResult() override { return m_list; }
    // An insert under a key that is present keeps the present item.
    RosterMap& GetMapResult() override { return m_map; }
    void AddCount() { ++m_count; }
    int32_t GetCount() const { return m_count; }

private:
    void TakeOver(CxRosterResult& other) noexcept
    {
        m_list = std::move(other.m_list);
        m_map = std::move(other.m_map);
        other.m_list.clear();
        other.m_map.clear();
        m_count = 0;
    }

    RosterList m_list;
    RosterMap m_map;
    int32_t m_count { 0 };
};

// The value of an optional member, or the fallback when it is absent.
template <class T>
T ToGetValue(const T* value, const T& fallback)
{
    return value ? *value : fallback;
}
template <class T, class U>
T ToGetValue(const std::optional<U>& value, const T& fallback)
{
    return value ? static_cast<T>(*value) : fallback;
}

// Department entry helpers. SplitPath appends the ids of the entry's path
// ("/1/12//15/" gives 1, 12, 15: empty names between slashes are skipped).
void SplitPath(const StRtDeptRef& entry, std::vector<std::string>& ids);
// Names on the path are kept as path items; one added by name has no ids.
inline void AddPathName(StRtDeptRef& entry, const std::string& name) { entry.pathitems.push_back({ {}, {}, name }); }
inline int32_t GetSort(const StRtDeptRef& entry) { return entry.sort; }

// The item the contact windows point at.
struct st_iteminfo {
    std::string text1;
    std::string text2;
    std::string text3;
    int32_t type { 0 };
};

struct kivo_get_option {
    std::string key;
    bool sort_by_membership { true };
    bool with_children { true };
    int32_t skip { 0 };
    int32_t limit { -1 }; // -1: no limit
};

// A recount of members: kind 8 stands for a whole company.
struct st_dept_total {
    std::string id;
    std::string cid;
    int32_t kind { 0 };
    int32_t total { 0 };
};

// Records of a roster download, as the service sends them: members it did
// not send are absent.
struct st_customer {
    virtual ~st_customer() = default;
    std::string cid;
    std::optional<std::string> name, pinyin, pyhead, path;
    std::optional<int32_t> usernum, sort;
    std::optional<int64_t> createtime, updatetime;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_customer, KIVO_OPT(cid), KIVO_OPT(name), KIVO_OPT(pinyin), KIVO_OPT(pyhead), KIVO_OPT(path),
        KIVO_OPT(usernum), KIVO_OPT(sort), KIVO_OPT(createtime), KIVO_OPT(updatetime))
};

struct st_dept {
    virtual ~st_dept() = default;
    std::string did, cid;
    std::optional<std::string> name, pinyin, pyhead, pdid;
    std::optional<int32_t> level, sort;
    std::optional<std::string> path;
    std::optional<int32_t> usernum;
    std::optional<int64_t> createtime, updatetime;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(st_dept, KIVO_OPT(did), KIVO_OPT(cid), KIVO_OPT(name), KIVO_OPT(pinyin), KIVO_OPT(pyhead),
        KIVO_OPT(pdid), KIVO_OPT(level), KIVO_OPT(sort), KIVO_OPT(path), KIVO_OPT(usernum), KIVO_OPT(createtime),
        KIVO_OPT(updatetime))
};

// A user ("st_user" of the service).
struct RosterUserRecord {
    std::string uid, cid;
    std::optional<std::string> name, pinyin, pyhead, mobile, mail, tel, fax, position, signname,
        portraiturl, type;
    std::optional<int64_t> createtime;
    std::optional<int32_t> siteid;
    std::optional<std::string> status;
    std::optional<int64_t> updatetime;
    // Switches the store does not keep.
    std::optional<int32_t> sort, audio, share, note, speak;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD_NAMED("st_user", RosterUserRecord, KIVO_OPT(uid), KIVO_OPT(cid), KIVO_OPT(name), KIVO_OPT(pinyin),
        KIVO_OPT(pyhead), KIVO_OPT(mobile), KIVO_OPT(mail), KIVO_OPT(tel), KIVO_OPT(fax), KIVO_OPT(position),
        KIVO_OPT(signname), KIVO_OPT(portraiturl), KIVO_OPT(type), KIVO_OPT(createtime), KIVO_OPT(siteid),
        KIVO_OPT(status), KIVO_OPT(updatetime), KIVO_OPT(sort), KIVO_OPT(audio), KIVO_OPT(share), KIVO_OPT(note),
        KIVO_OPT(speak))
};
using st_user = RosterUserRecord;

// The link of a user to a department ("st_dept_user").
struct DeptUserRecord {
    std::string did, uid, cid;
    std::optional<int32_t> sort;
    std::optional<int64_t> createtime, updatetime;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD_NAMED("st_dept_user", DeptUserRecord, KIVO_OPT(did), KIVO_OPT(uid), KIVO_OPT(cid), KIVO_OPT(sort),
        KIVO_OPT(createtime), KIVO_OPT(updatetime))
};
using st_dept_user = DeptUserRecord;

// A user as the service describes it (the "user" of a user query) copied
// into a roster item; absent members give empty texts and zeros.
void FillUserFromServer(const RosterUserRecord& from, StRtUser& to);

// Operation of the roster writers: add or replace, delete, update what is set.
enum class RosterOp : int32_t { Add = 0, Delete = 1, Update = 2 };

} // namespace KivoSdk
