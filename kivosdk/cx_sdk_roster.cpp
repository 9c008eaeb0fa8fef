// The company roster from the user-data server into roster.db: the full
// download in ranges, the update in pages from the stored version, the counts
// the windows show beforehand, and one user's record.
//
// Entries go through the work file "tmp.roster" in the user's folder, one
// JSON entry per line, and are applied on a second connection to roster.db in
// one transaction. A full download empties the roster tables inside that
// transaction, so readers on the root's connection keep the old roster (or
// wait for the commit), and a download that fails before the apply leaves it
// untouched.

#include "kivosdk/cx_sdk.h"

#include "kivo/http_commands.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/sdk_command_internal.h"
#include "kivosdk/sdkdefine/json_records.h"
#include "kivosdk/sdkdefine/logger.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace KivoSdk {

namespace {

constexpr int32_t kUserDataServer = 5;
// Timeout slots have their own numbering: slot 3 is the one SetUserDataTimeout sets, while the
// server of the same name is kind 5 in GetServer.
constexpr int32_t kUserDataTimeout = 3;
// Handed to OneCallManager by the two synchronisations, which run many commands on one manager;
// the calls that need a single reply pass kQueryConnections.
constexpr size_t kSyncConnections = 100;
constexpr size_t kQueryConnections = 1;
// A range holds up to kRangeSpan + 1 entries.
constexpr int64_t kRangeSpan = 1048576;
// Bytes, not entries: the starting capacity of a range's string, which still grows when the reply
// is longer.
constexpr size_t kRangeReserve = 1 << 20;
constexpr int32_t kPageSize = 20;
constexpr int64_t kStatusOk = 200;
constexpr int32_t kCommandFailed = 2004;
constexpr int32_t kOpenFileError = 1004;
// Compared with the code that UserdataReplyCode returns, not with the raw status of the reply.
constexpr int32_t kVersionGone = 3055;
// Key of the roster version inside roster.db itself. Whether it holds a value decides between the
// full download and the update.
constexpr const char* kVersionKey = "kv_roster_update";
constexpr const char* kWorkFileName = "tmp.roster";
constexpr const char* kRosterFileName = "roster.db";

int64_t NumberOf(const netkit::JsonDocument& reply, const char* name)
{
    return JsonInt64(reply.FindFirst(name));
}

// The work file, created 0600 and emptied; closed with the object.
class WorkFile {
public:
    // A failure leaves m_file null, so callers must test IsOpen before Append or Get. The empty
    // path that WorkFilePath gives without a user folder ends here too, because open refuses it.
    explicit WorkFile(const std::string& path)
    {
        // O_TRUNC drops the entries of an earlier run, since fdopen with "w+" does not truncate by
        // itself. O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            // On success the stream owns the descriptor and fclose closes both; on failure the
            // descriptor is still ours and has to be closed here.
            m_file = ::fdopen(fd, "w+");
            if (!m_file)
                ::close(fd);
        }
    }
    ~WorkFile()
    {
        if (m_file)
            std::fclose(m_file);
    }
    // A copy would close the same stream a second time.
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    std::FILE* Get() const { return m_file; }
    // Each piece ends its last line, so the next piece starts a line of its own.
    bool Append(std::string_view text)
    {
        // Nothing to write counts as success, and the test also keeps text.back() below from
        // running on an empty view.
        if (text.empty())
            return true;
        if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
            return false;
        // "a\nb" is stored as "a\nb\n", while "a\n" stays as it is. Without the added break, the
        // last entry of one piece and the first of the next would be read as one line.
        return text.back() == '\n' || std::fputc('\n', m_file) != EOF;
    }

private:
    std::FILE* m_file { nullptr };
};

// A range reply opens with a header line; the entries follow its "\r\n".
std::string_view RangeEntries(const std::string& reply)
{
    // For "hdr\r\nE1\n" cr is 3 and the entries start at 5. A reply that stops at its '\r' gives
    // cr + 2 beyond the end, where substr would throw, so min turns it into an empty view. A reply
    // without '\r' is taken whole. The view points into reply, which must outlive it.
    size_t cr = reply.find('\r');
    if (cr == std::string::npos)
        return reply;
    return std::string_view(reply).substr(std::min(cr + 2, reply.size()));
}

RosterOp OpOf(const netkit::JsonNode* opt)
{
    const std::string text = opt && opt->IsString() ? opt->Text() : std::string();
    if (text == "del")
        return RosterOp::Delete;
    if (text == "mod")
        return RosterOp::Update;
    return RosterOp::Add; // "upsert", "add", missing or unknown
}

// False for missing data, data that is not an object, and data FromJson rejects; the record must
// not be used then.
template <class Record>
bool ReadEntry(const netkit::JsonNode* data, Record& record)
{
    return data && data->IsObject() && FromJson(*data, record).first;
}

// Every non-empty "/"-separated piece of the path.
void AddPathPieces(const std::string& path, std::set<std::string>& ids)
{
    // SplitPath takes a department reference, so the path is wrapped in one. With "/10/20" both 10
    // and 20 are added: a change below a department also affects the counts of those above it. The
    // set keeps shared ancestors from being counted twice.
    StRtDeptRef entry;
    entry.path = path;
    std::vector<std::string> pieces;
    SplitPath(entry, pieces);
    ids.insert(pieces.begin(), pieces.end());
}

} // namespace

std::string CxSdk::RosterVersion()
{
    return GetDbSession()->GetKeyValue(m_sqlite.GetDb(DB_ROSTER), kVersionKey);
}

// total and version are written only on success, so callers must not use them after false.
bool CxSdk::AcceptRosterHeader(const std::string& reply, int64_t& total, std::string& version)
{
    netkit::JsonDocument doc(reply);
    int32_t code = UserdataReplyCode(NumberOf(doc, "status"));
    if (code != 0) {
        m_error.SetError(code, "");
        // Cleared where the version test reads it, so the next sync downloads all.
        if (code == kVersionGone)
            GetDbSession()->SetKeyValue(m_sqlite.GetDb(DB_ROSTER), kVersionKey, "");
        return false;
    }
    total = NumberOf(doc, "total");
    version = JsonText(doc.FindFirst("version"));
    return true;
}

std::string CxSdk::WorkFilePath()
{
    // Without open per-user stores there is no folder: nothing is written elsewhere.
    const std::string folder = m_sqlite.GetUserPath();
    // The name is appended without a separator, so the user path has to end with one.
    return folder.empty() ? std::string() : folder + kWorkFileName;
}

// Asks for the header alone and stores nothing. The result is -1 without a server or on a status
// other than 200, which keeps failure apart from an empty roster's 0.
int64_t CxSdk::GetRosterTotal()
{
    std::string server = m_server.GetServer(kUserDataServer);
    if (server.empty())
        return -1;
    auto manager = OneCallManager(server, kQueryConnections, m_server.GetTimeout(kUserDataTimeout));
    kivo::userdata::userdata_download command(*manager);
    command.set_sid(m_login.authsid.c_str());
    std::string reply;
    command.download_orgcontacts_all(m_login.cid.c_str(), true, reply);
    netkit::JsonDocument doc(reply);
    if (NumberOf(doc, "status") != kStatusOk) {
        m_error.SetError(kCommandFailed, "");
        return -1;
    }
    return NumberOf(doc, "total");
}

int64_t CxSdk::GetRosterCount()
{
    if (RosterVersion().empty())
        return GetRosterTotal();
    std::string server = m_server.GetServer(kUserDataServer);
    if (server.empty())
        return -1;
    auto manager = OneCallManager(server, kQueryConnections, m_server.GetTimeout(kUserDataTimeout));
    kivo::userdata::userdata_update command(*manager);
    command.set_sid(m_login.authsid.c_str());
    std::string reply;
    // The count of everything, not of the changes since the stored version.
    command.update_orgcontacts(m_login.cid.c_str(), "", 0, 0, true, reply);
    netkit::JsonDocument doc(reply);
    if (doc.Empty()) {
        m_error.SetError(kCommandFailed, "");
        return -1;
    }
    return static_cast<int32_t>(NumberOf(doc, "total"));
}

// An update refused with 3055 returns false itself; the full download happens on the following
// call, which finds the version cleared.
bool CxSdk::SyncRoster(bool full)
{
    if (full || RosterVersion().empty())
        return ToDownloadRoster();
    return UpdateRosterFromVersion();
}

bool CxSdk::ToDownloadRoster()
{
    CxLogger scope("[CxSdk]", "KivoSdk::CxSdk::ToDownloadRoster");
    m_error.ClearError();
    std::string server = m_server.GetServer(kUserDataServer);
    if (server.empty())
        return false;
    auto manager = OneCallManager(server, kSyncConnections, m_server.GetTimeout(kUserDataTimeout));
    // The session id is a credential: it stays out of the log.
    NETKIT_LOG_INFO("KivoSdk::CxSdk::ToDownloadRoster", "download--serverip=%s", server.c_str());
    // Copied once, so the header and all ranges name the same company.
    const std::string cid = m_login.cid;
    std::string reply;
    bool sent;
    {
        kivo::userdata::userdata_download header(*manager);
        header.set_sid(m_login.authsid.c_str());
        // The result of the send is only logged; AcceptRosterHeader decides from the reply whether
        // to go on.
        sent = header.download_orgcontacts_all(cid.c_str(), true, reply);
    }
    NETKIT_LOG_INFO("KivoSdk::CxSdk::ToDownloadRoster", "download--cid=%s header=%d", cid.c_str(), sent ? 1 : 0);
    int64_t total = 0;
    std::string version;
    if (!AcceptRosterHeader(reply, total, version))
        return false;
    const std::string path = WorkFilePath();
    WorkFile work(path);
    if (!work.IsOpen()) {
        NETKIT_LOG_INFO("KivoSdk::CxSdk::ToDownloadRoster", "ToDownloadRoster---openfile error path=%s", path.c_str());
        m_error.SetError(kOpenFileError, "open file error path=" + path);
        return false;
    }
    // Both ends of a range are inclusive. A total of 2000000 gives 0 to 1048576, then 1048577 to
    // 1999999. A total of 0 skips the loop, and the apply then just empties the roster.
    for (int64_t from = 0; from < total;) {
        const int64_t to = std::min(from + kRangeSpan, total - 1);
        std::string range;
        range.reserve(kRangeReserve);
        kivo::userdata::userdata_download command(*manager);
        command.set_sid(m_login.authsid.c_str());
        if (!command.download_orgcontacts(cid.c_str(), version.c_str(), static_cast<int32_t>(from),
                static_cast<int32_t>(to), false, range))
            return false;
        if (!work.Append(RangeEntries(range)))
            return false;
        from = to + 1;
    }
    NETKIT_LOG_INFO("KivoSdk::CxSdk::ToDownloadRoster", "download--received total=%lld", static_cast<long long>(total));
    // The stream is still open here: the apply reads back what was written through it, and work
    // closes it on return.
    return ApplyRosterDownload(work.Get(), version, true);
}

bool CxSdk::UpdateRosterFromVersion()
{
    m_error.ClearError();
    std::string server = m_server.GetServer(kUserDataServer);
    if (server.empty())
        return false;
    auto manager = OneCallManager(server, kSyncConnections, m_server.GetTimeout(kUserDataTimeout));
    // Sent unchanged with the header and each page, so the offsets count within one list of
    // changes. The stored value moves on only after the apply.
    const std::string stored = RosterVersion();
    const std::string cid = m_login.cid;
    std::string reply;
    {
        kivo::userdata::userdata_update header(*manager);
        header.set_sid(m_login.authsid.c_str());
        header.update_orgcontacts(cid.c_str(), stored.c_str(), 0, 0, true, reply);
    }
    int64_t total = 0;
    std::string version;
    if (!AcceptRosterHeader(reply, total, version))
        return false;
    WorkFile work(WorkFilePath());
    if (!work.IsOpen())
        return false;
    // A total of 45 asks at offsets 0, 20 and 40; min then sets the offset to 45 and the loop
    // ends. The last request also asks for a full page.
    for (int64_t offset = 0; offset < total;) {
        std::string page;
        kivo::userdata::userdata_update command(*manager);
        command.set_sid(m_login.authsid.c_str());
        if (!command.update_orgcontacts(cid.c_str(), stored.c_str(), static_cast<int32_t>(offset), kPageSize, false,
                page))
            return false;
        // Pages are appended whole, without the header cut that RangeEntries makes for a range.
        if (!work.Append(page))
            return false;
        offset = std::min(offset + kPageSize, total);
    }
    NETKIT_LOG_INFO("KivoSdk::CxSdk::SyncRoster", "update--received total=%lld", static_cast<long long>(total));
    // Without clear the entries are changes on top of the stored roster.
    return ApplyRosterDownload(work.Get(), version, false);
}

bool CxSdk::ApplyRosterDownload(std::FILE* file, const std::string& version, bool clear)
{
    IDbSession* store = GetDbSession();
    std::unique_ptr<IDbObj> db;
    {
        // Held only while the password is used, so other threads needing it do not wait for the
        // whole apply.
        std::lock_guard lock(m_lock);
        db = store->OpenDb(m_sqlite.GetUserPath() + kRosterFileName, m_user_password);
    }
    if (!db)
        return false;
    IDbObj* conn = db.get();
    // Besides going back to the first entry, this is the positioning call C requires between
    // writing and reading on one stream.
    std::rewind(file);
    store->BeginTransaction(conn);
    if (clear)
        store->ClearRosterData(conn, {});
    // Users deleted in this run, as "cid@uid". Later department_user lines for them are skipped,
    // otherwise they would bring back links just removed.
    std::set<std::string> removedUsers;
    std::set<std::string> recount;
    bool outcome = true;
    char* line = nullptr;
    size_t capacity = 0;
    // getline reuses and enlarges one buffer across lines, so line must not be kept beyond an
    // iteration.
    while (::getline(&line, &capacity, file) > 0) {
        netkit::JsonDocument entry(line);
        const netkit::JsonNode* root = entry.Root();
        const netkit::JsonNode* obj = root && root->IsObject() ? root->Find("obj") : nullptr;
        const std::string kind = obj && obj->IsString() ? obj->Text() : std::string();
        // Lines of another kind, or without a readable "obj", are passed over.
        if (kind != "user" && kind != "department_user" && kind != "department" && kind != "customer")
            continue;
        RosterOp op = OpOf(root->Find("opt"));
        const netkit::JsonNode* data = root->Find("data");
        if (kind == "user") {
            RosterUserRecord user;
            outcome = ReadEntry(data, user);
            if (!outcome)
                continue;
            // Status "L" outranks the entry's own operation: a "mod" with "L" becomes a delete.
            if (user.status && *user.status == "L")
                op = RosterOp::Delete;
            if (op == RosterOp::Delete) {
                // Only uid and cid are set, since the links to remove are the user's and not those
                // of one department. They go before the user's own record.
                DeptUserRecord links;
                links.uid = user.uid;
                links.cid = user.cid;
                store->WriteDeptUser(conn, links, RosterOp::Delete, true);
                removedUsers.insert(user.cid + "@" + user.uid);
            }
            store->WriteUser(conn, user, op, false);
        } else if (kind == "department_user") {
            DeptUserRecord link;
            outcome = ReadEntry(data, link);
            if (!outcome || removedUsers.count(link.cid + "@" + link.uid))
                continue;
            store->WriteDeptUser(conn, link, op, false);
            recount.insert(link.did);
        } else if (kind == "department") {
            st_dept dept;
            outcome = ReadEntry(data, dept);
            if (!outcome)
                continue;
            store->WriteDept(conn, dept, op, false);
            if (dept.path)
                AddPathPieces(*dept.path, recount);
        } else {
            st_customer customer;
            outcome = ReadEntry(data, customer);
            if (outcome)
                store->WriteCustomer(conn, customer, op, false);
        }
    }
    // The buffer belongs to the caller even when no line was read.
    std::free(line);
    store->Commit(conn);
    // Written after the commit, so a stop in between leaves the old version and the changes are
    // fetched again instead of missed. An empty version is not stored.
    if (outcome && !version.empty())
        store->SetKeyValue(conn, kVersionKey, version);
    NETKIT_LOG_INFO("KivoSdk::CxSdk::ApplyRosterDownload", "apply--committed outcome=%d", outcome ? 1 : 0);
    // RecountDepts works through the root's own methods, not conn, so it has to follow the commit
    // to count the new rows.
    RecountDepts(std::vector<std::string>(recount.begin(), recount.end()));
    NETKIT_LOG_INFO("KivoSdk::CxSdk::ApplyRosterDownload", "apply--recounted departments=%zu", recount.size());
    store->CloseDb(conn);
    return outcome;
}

void CxSdk::RecountDepts(const std::vector<std::string>& ids)
{
    const std::string cid = m_login.cid;
    // Ids without a stored department, such as one deleted in this run, yield no item and so no
    // total.
    CxRosterResult depts = GetDeptsByIds(ids);
    std::vector<st_dept_total> totals;
    totals.reserve(depts.GetMapResult().size());
    for (const auto& [key, item] : depts.GetMapResult()) {
        // The cast relies on GetDeptsByIds returning departments only.
        const auto& dept = static_cast<const StRtDept&>(*item);
        st_dept_total entry;
        entry.id = dept.did;
        entry.cid = cid;
        entry.total = GetUserCountUnderPath(KeyPair { dept.did, cid }, dept.path);
        totals.push_back(entry);
    }
    UpdateDeptTotals(totals);
}

StRtUser CxSdk::GetUserInfoFromServer(const st_iteminfo& item)
{
    CxLogger scope("KIVOSDK", "KivoSdk::CxSdk::GetUserInfoFromServer");
    StRtUser result;
    std::string server = m_server.GetServerAddr(kUserDataServer);
    if (server.empty())
        return result;
    auto manager = OneCallManager(server, kQueryConnections, m_server.GetTimeout(kUserDataTimeout));
    kivo::userdata::userdata_get command(*manager);
    command.set_sid(m_login.authsid.c_str());
    std::string reply;
    if (!command.get_user(item.text2.c_str(), item.text1.c_str(), reply))
        return result;
    netkit::JsonDocument doc(reply);
    const int64_t status = NumberOf(doc, "status");
    if (status != kStatusOk) {
        NETKIT_LOG_INFO("KivoSdk::CxSdk::GetUserInfoFromServer", "GetUserInfoFromServer--error-code=%d",
            static_cast<int>(status));
        return result;
    }
    const netkit::JsonNode* users = doc.FindFirst("user");
    if (!users || !users->IsContainer())
        return result;
    IDbObj* roster = m_sqlite.GetDb(DB_ROSTER);
    for (const auto& child : users->Members()) {
        RosterUserRecord user;
        if (!ReadEntry(child.value, user))
            continue;
        // Written straight to roster.db on the root's connection, without the work file, so the
        // stored roster gains the fresh record too.
        GetDbSession()->WriteUser(roster, user, RosterOp::Add, true);
        // Reset so that no field of an earlier entry remains. With several users in the reply each
        // readable one is stored, but the last is returned.
        result = StRtUser {};
        FillUserFromServer(user, result);
    }
    return result;
}

} // namespace KivoSdk
