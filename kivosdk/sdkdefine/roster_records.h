#pragma once
// Roster records: the items the store reads out of roster.db (users and
// departments with their department entries), the result that owns them, the
// query option, and the records of a roster download that the store writes.

#include <cstdint>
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

class IRosterItem {
public:
    virtual ~IRosterItem() = default;
    virtual int32_t GetType() const = 0; // 5 user, 6 department
    virtual const std::string& GetId() const = 0;
    virtual const std::string& GetCid() const = 0;

    void AddDept(const StRtDeptRef& entry) { depts.push_back(entry); }
    // Names the first entry of (did, cid); does nothing when there is none.
    void SetDeptValue(const std::string& did, const std::string& cid, const std::string& name)
    {
        for (auto& d : depts) {
            if (d.did == did && d.cid == cid) {
                d.name = name;
                return;
            }
        }
    }

    std::vector<StRtDeptRef> depts;
};

struct StRtUser : IRosterItem {
    int32_t GetType() const override { return 5; }
    const std::string& GetId() const override { return uid; }
    const std::string& GetCid() const override { return cid; }

    std::string uid, cid, name, pinyin, pyhead, mobile, mail, tel, fax, position, signname,
        portraiturl;
    std::string type;
    int32_t number { 0 };
    std::string status;
    int64_t createtime { 0 };
    int64_t updatetime { 0 };
};

struct StRtDept : IRosterItem {
    int32_t GetType() const override { return 6; }
    const std::string& GetId() const override { return did; }
    const std::string& GetCid() const override { return cid; }

    std::string did, cid, name, pinyin, pyhead, pdid;
    int32_t level { 0 };
    int32_t sort { 0 };
    std::string path;
    int32_t total { -1 };
    int64_t createtime { 0 };
    int64_t updatetime { 0 };
};

// Owns the items of a roster query. Moving takes the items over; a copy would
// have to share them, so there is none.
class CxRosterResult {
public:
    CxRosterResult() = default;
    CxRosterResult(CxRosterResult&&) = default;
    CxRosterResult& operator=(CxRosterResult&&) = default;
    CxRosterResult(const CxRosterResult&) = delete;
    CxRosterResult& operator=(const CxRosterResult&) = delete;

    std::vector<std::unique_ptr<IRosterItem>>& GetListResult() { return m_list; }
    // An insert under a key that is present keeps the present item.
    std::map<std::string, std::unique_ptr<IRosterItem>>& GetMapResult() { return m_map; }
    void AddCount() { ++m_count; }
    int32_t GetCount() const { return m_count; }

private:
    std::vector<std::unique_ptr<IRosterItem>> m_list;
    std::map<std::string, std::unique_ptr<IRosterItem>> m_map;
    int32_t m_count { 0 };
};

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

// Records of a roster download.
struct st_customer {
    virtual ~st_customer() = default;
    std::string cid;
    std::optional<std::string> name, pinyin, pyhead, path;
    std::optional<int32_t> usernum, sort;
    std::optional<int64_t> createtime, updatetime;
};

struct st_dept {
    std::string did, cid;
    std::optional<std::string> name, pinyin, pyhead, pdid;
    std::optional<int32_t> level, sort;
    std::optional<std::string> path;
    std::optional<int32_t> usernum;
    std::optional<int64_t> createtime, updatetime;
};

struct RosterUserRecord {
    std::string uid, cid;
    std::optional<std::string> name, pinyin, pyhead, mobile, mail, tel, fax, position, signname,
        portraiturl, type;
    std::optional<int64_t> createtime;
    std::optional<int64_t> siteid;
    std::optional<std::string> status;
    std::optional<int64_t> updatetime;
};

struct DeptUserRecord {
    std::string did, uid, cid;
    std::optional<int32_t> sort;
    std::optional<int64_t> createtime, updatetime;
};

// Operation of the roster writers: add or replace, delete, update what is set.
enum class RosterOp : int32_t { Add = 0, Delete = 1, Update = 2 };

} // namespace KivoSdk
