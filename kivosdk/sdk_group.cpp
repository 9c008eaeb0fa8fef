/*
 * Refreshes the local copy of the account's groups from the user-data server, sends group
 * requests, and answers queries from the roster database. A refresh sends the last known update
 * time over HTTP, checks the status inside the reply and writes the returned records in one
 * transaction. A request checks its message id, fills a protocol record and hands it to Send; its
 * result tells only whether the sending worked. Queries cause no network traffic, so they show
 * what is already stored.
 */
#include "kivosdk/sdk_group.h"

#include "kivo/http_commands.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkdefine/protocol_holder.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "kivosdk/sdkitem/rows.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"
#include "platform/netkit/tls_config.h"

#include <cstdlib>
#include <memory>

namespace KivoSdk {

namespace {

// One stamp covers the whole group list and is kept as text in the roster database; member lists
// have a stamp for each group instead.
constexpr const char* kListStampKey = "key_grouplist_timestamp";
constexpr int32_t kUserDataServer = 5;
constexpr int32_t kUserDataTimeout = 3;
constexpr int kReadSeconds = 30;
// Sixteen set bits, written to a record's presence mask after it has been read from JSON.
constexpr uint32_t kAllColumns = 0xFFFF;
constexpr int32_t kRowInsertOrUpdate = 3;
constexpr int64_t kStatusOk = 200;
constexpr int64_t kStatusForbidden = 403;
constexpr int32_t kCommandFailed = 2004;
constexpr int32_t kBadArgument = 1003;
constexpr int32_t kForeignId = 1011;
// The log source of this part, as support reads it.
constexpr const char* kLogSource = "kivosdk/src/cxsdkgroup";

// Built anew for each refresh, so no connection is shared between calls. The connect time-out
// comes from the caller, while the read time-out is fixed at 30 seconds.
std::unique_ptr<netkit::HttpRequestManager> UserDataManager(const std::string& server, int connectSeconds)
{
    auto manager = std::make_unique<netkit::HttpRequestManager>();
    manager->SetTls(netkit::TlsConfig {});
    manager->Init(server, "", 1, connectSeconds, kReadSeconds);
    return manager;
}

// The reply's first member of that name at any depth, when it is an object or an array.
const netkit::JsonNode* ContainerOf(const netkit::JsonDocument& reply, const char* name)
{
    const netkit::JsonNode* node = reply.FindFirst(name);
    // A member of the right name that holds a plain value, such as null or a number, counts as
    // absent, so callers can go straight to Members.
    return node && node->IsContainer() ? node : nullptr;
}

int64_t NumberOf(const netkit::JsonDocument& reply, const char* name)
{
    return JsonInt64(reply.FindFirst(name));
}

// Invitees and withdrawn administrators go out as plain copies: the name
// always present (empty when the source had none), the type left 0.
std::vector<kivo::group_user_t> MemberCopy(const std::vector<kivo::group_user_t>& members)
{
    std::vector<kivo::group_user_t> out;
    out.reserve(members.size());
    for (const kivo::group_user_t& m : members) {
        kivo::group_user_t copy;
        copy.uid = m.uid;
        copy.cid = m.cid;
        copy.SetOptionalText(m.GetOptionalText());
        out.push_back(std::move(copy));
    }
    return out;
}

// Works for any record with gid and cid members. Both are strings, so swapped arguments would
// still compile; gid comes first.
template <class Record>
void NameGroup(Record& record, const std::string& gid, const std::string& cid)
{
    record.gid = gid;
    record.cid = cid;
}

const char* Response(bool agree) { return agree ? "agree" : "refuse"; }

} // namespace

// ---- refreshes -------------------------------------------------------------

template <class Get>
bool CxSdkGroup::GetUserData(const std::string& server, int64_t updatetime, netkit::JsonDocument& reply, Get get)
{
    // The shared part of the three refreshes: the command gets the session id and the update time,
    // and the get callback picks the query to run. The manager is declared first because the
    // command works through it and must not outlive it.
    auto manager = UserDataManager(server, m_root->GetSdkServer()->GetTimeout(kUserDataTimeout));
    kivo::userdata::userdata_get command(*manager);
    command.set_sid(m_root->GetLoginInfo().authsid.c_str()).set_updatetime(updatetime);
    std::string text;
    if (!get(command, text)) {
        m_root->GetSdkError()->SetError(kCommandFailed, "");
        return false;
    }
    // True means only that a reply text came. Whether the server granted the query stands in the
    // reply's status member, which each caller checks for itself.
    reply.Parse(text);
    return true;
}

// Takes the status found inside the reply, not an HTTP status, so a refresh can end with this call
// as its return value.
bool CxSdkGroup::Refused(int64_t status)
{
    // Always false: a refusal that answered true would be known to the
    // caller only through the error record, which callers do not read.
    m_root->GetSdkError()->SetError(UserdataReplyCode(status), "");
    return false;
}

bool CxSdkGroup::NetUpdateGroupList()
{
    IDbSession* store = GetDbSession();
    IDbObj* roster = m_root->GetSdkSqlite()->GetDb(DB_ROSTER);
    // An empty stamp is read as 0 by strtoll below, so a refresh with nothing stored asks with
    // update time 0.
    std::string stamp = store->GetKeyValue(roster, kListStampKey);
    st_loginfo login = m_root->GetLoginInfo();
    netkit::JsonDocument reply;
    bool answered = GetUserData(m_root->GetSdkServer()->GetServerAddr(kUserDataServer),
        std::strtoll(stamp.c_str(), nullptr, 10), reply, [&](kivo::userdata::userdata_get& get, std::string& text) {
            // cid goes before uid here, whereas KeyPair is filled with uid first. Both are plain
            // strings, so the compiler would not notice a swap.
            return get.get_user_fixedgroups(login.cid.c_str(), login.uid.c_str(), nullptr, nullptr, text);
        });
    if (!answered)
        return false;
    int64_t status = NumberOf(reply, "status");
    if (status != kStatusOk) {
        netkit::LogWrite(netkit::LogLevel::Info, kLogSource, __LINE__, "KivoSdk::CxSdkGroup::NetUpdateGroupList",
            "GetUserInfoFromServer--error-code=%d", static_cast<int>(status));
        return Refused(status);
    }
    // The stamp is the server's own time from the reply, so the local clock plays no part in what
    // the next refresh asks for.
    std::string ts = Int64Text(NumberOf(reply, "ts"));
    const netkit::JsonNode* groups = ContainerOf(reply, "user_fixedgroups");
    if (!groups)
        return false;
    IDbGroup* table = store->GetDbGroup();
    bool result = true;
    // Taken only after the reply is in, so waiting for the server does not keep the roster
    // database held. The single transaction makes SQLite commit once for the whole list instead of
    // once per group, and other connections never see half of it.
    db_obj_guard hold(roster, true);
    store->BeginTransaction(roster);
    for (const auto& child : groups->Members()) {
        // A new entry for each child, so a field missing from one record cannot keep the value of
        // the record before it.
        DbGroupList entry;
        result = child.value && child.value->IsObject() && FromJson(*child.value, entry).first;
        if (!result)
            continue;
        entry.fixedgroups.presence = kAllColumns;
        // The reply lists changes, not just present groups: a delflag of 0 adds or updates the
        // row, and any other value, such as 1, removes it.
        table->OpGroupInfo(roster, entry.fixedgroups, entry.fixedgroups.delflag != 0 ? ER_DEL : ER_ADD);
    }
    store->Commit(roster);
    // Written after the commit. If the program stops before this point, the old stamp is still
    // there and the next refresh asks for the same changes again; the other order could lose them.
    store->SetKeyValue(roster, kListStampKey, ts);
    return result;
}

bool CxSdkGroup::NetUpdateGroupInfo(const StGroupKey& group)
{
    std::string server = m_root->GetSdkServer()->GetServerAddr(kUserDataServer);
    if (server.empty())
        return false;
    netkit::JsonDocument reply;
    // The update time is read from the group's own stored row, so there is no separate stamp to
    // save after the commit.
    bool answered = GetUserData(server, GetGroup(group).updatetime, reply,
        [&](kivo::userdata::userdata_get& get, std::string& text) {
            return get.get_fixedgroups(group.cid.c_str(), group.gid.c_str(), text);
        });
    if (!answered)
        return false;
    IDbSession* store = GetDbSession();
    IDbObj* roster = m_root->GetSdkSqlite()->GetDb(DB_ROSTER);
    int64_t status = NumberOf(reply, "status");
    if (status != kStatusOk) {
        netkit::LogWrite(netkit::LogLevel::Error, kLogSource, __LINE__, "KivoSdk::CxSdkGroup::NetUpdateGroupInfo",
            "[KivoSdk] NetUpdateGroupInfo,error=%d.", static_cast<int>(status));
        // A 403 removes the group from the local roster, with gid and cid as the only fields
        // filled in. The call still ends as a refusal, so the caller gets false even though the
        // roster has changed.
        if (status == kStatusForbidden) {
            DbGroupInfo removed;
            removed.gid = group.gid;
            removed.cid = group.cid;
            store->GetDbGroup()->OpGroupInfo(roster, removed, ER_DEL);
        }
        return Refused(status);
    }
    const netkit::JsonNode* groups = ContainerOf(reply, "fixedgroups");
    if (!groups)
        return false;
    bool result = true;
    db_obj_guard hold(roster, true);
    store->BeginTransaction(roster);
    for (const auto& child : groups->Members()) {
        DbGroupInfo info;
        result = child.value && child.value->IsObject() && FromJson(*child.value, info).first;
        info.presence = kAllColumns;
        // Only a record that was read in full is stored. Unlike the list refresh, a granted reply
        // here never deletes; removal happens only on the 403 above.
        if (result)
            store->GetDbGroup()->OpGroupInfo(roster, info, ER_ADD);
    }
    store->Commit(roster);
    return result;
}

bool CxSdkGroup::NetUpdateGroupUsers(const StGroupKey& group)
{
    std::string server = m_root->GetSdkServer()->GetServerAddr(kUserDataServer);
    if (server.empty())
        return false;
    IDbSession* store = GetDbSession();
    IDbObj* roster = m_root->GetSdkSqlite()->GetDb(DB_ROSTER);
    // The key order is gid, then cid, the reverse of the query call below.
    const KeyPair key { group.gid, group.cid };
    netkit::JsonDocument reply;
    // Members have an update time of their own for each group, separate from the one in the
    // group's row, so refreshing the group's details does not make this query skip member changes.
    bool answered = GetUserData(server, store->GetDbGroup()->GetGroupUserUpdateTime(roster, key), reply,
        [&](kivo::userdata::userdata_get& get, std::string& text) {
            return get.get_fixedgroups_user(group.cid.c_str(), group.gid.c_str(), nullptr, nullptr, text);
        });
    if (!answered)
        return false;
    int64_t status = NumberOf(reply, "status");
    if (status != kStatusOk) {
        netkit::LogWrite(netkit::LogLevel::Info, kLogSource, __LINE__, "KivoSdk::CxSdkGroup::NetUpdateGroupUsers",
            "GetUserInfoFromServer--error-code=%d", static_cast<int>(status));
        return Refused(status);
    }
    const netkit::JsonNode* members = ContainerOf(reply, "fixedgroups_user");
    if (members) {
        // The guard lives only in this block and is released before the update time is written
        // below.
        db_obj_guard hold(roster, true);
        store->BeginTransaction(roster);
        for (const auto& child : members->Members()) {
            if (!child.value || !child.value->IsObject())
                continue;
            // The row change only points at this object, so it has to stay alive until ExecTable
            // returns. A new one per child also keeps old column values out of the next row.
            global::fixedgroups_user_item row;
            row.from_json(*child.value);
            // A row without its key would update every member of the table.
            if (!row.get_uid() || !row.get_gid())
                continue;
            // Insert-or-update lets the same member arrive in several refreshes without a second
            // row, and also covers the rows that Invite has written beforehand.
            store->ExecTable(roster, RowChange { kRowInsertOrUpdate, &row }, true);
        }
        store->Commit(roster);
    }
    store->GetDbGroup()->SetGroupUserUpdateTime(roster, key, NumberOf(reply, "ts"));
    return members != nullptr;
}

// ---- requests --------------------------------------------------------------

bool CxSdkGroup::Issued(const std::string& msgid)
{
    // Requests make this check before they send or write anything, so a rejected id leaves both
    // the server and the local tables untouched.
    return m_root->GetSdkGuid()->IsSdkGuid(msgid);
}

// The common last step of the group requests: the record goes out under the caller's message id
// and without extra headers.
template <class Record>
bool CxSdkGroup::Send(const Record& record, const std::string& msgid)
{
    return SendRequest(m_root, &record, msgid.c_str(), {});
}

bool CxSdkGroup::CreateGroup(const kivo::group_create_t& record, const std::string& msgid)
{
    return Issued(msgid) && Send(record, msgid);
}

bool CxSdkGroup::Invite(const StGpObject& object, const std::string& msgid)
{
    // An invitation without members is turned down here, before anything is sent or stored; no
    // error is set for it in this method.
    if (!Issued(msgid) || object.lMember.empty())
        return false;
    kivo::group_invite_t record;
    NameGroup(record, object.gid, object.cid);
    record.info = object.info;
    record.cancel = object.cancel;
    record.invitee = MemberCopy(object.lMember);
    // The outcome is kept, not acted on: the local writes below run in either case, and the caller
    // gets this value at the end.
    bool sent = Send(record, msgid);

    // The action is filed in the message database under the request's message id, with the same
    // member copies that were sent.
    DbGroupAction action;
    action.msgid = msgid;
    action.gid = object.gid;
    action.gcid = object.cid;
    action.cmd = kivo::group_invite_t::kCmd;
    action.users = record.invitee;
    IDbSession* store = GetDbSession();
    store->GetDbGroup()->OpGroupAction(m_root->GetSdkSqlite()->GetDb(DB_MSG), action, ER_ADD);
    IDbObj* roster = m_root->GetSdkSqlite()->GetDb(DB_ROSTER);
    // Each invitee gets a roster row at once, with status 0, without waiting for a refresh. The
    // rows are written one by one, with no transaction around them. In a row, cid is the group's
    // and ucid the member's.
    for (const kivo::group_user_t& member : record.invitee) {
        global::fixedgroups_user_item row;
        row.set_gid(object.gid.c_str()).set_cid(object.cid.c_str()).set_uid(member.uid.c_str());
        row.set_ucid(member.cid.c_str()).set_status(0).set_delflag(0).set_sort(0);
        store->ExecTable(roster, RowChange { kRowInsertOrUpdate, &row }, true);
    }
    return sent;
}

bool CxSdkGroup::AnswerInvite(const StAnswer& answer, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_invited_deal_t record;
    // In a StAnswer, obj_owner names the group and obj_user the other person: the inviter here,
    // the applicant in AnswerApply.
    NameGroup(record, answer.obj_owner.id, answer.obj_owner.cid);
    record.inviter.uid = answer.obj_user.id;
    record.inviter.cid = answer.obj_user.cid;
    record.info = answer.info;
    record.response = Response(answer.bAgree);
    return Send(record, msgid);
}

bool CxSdkGroup::Apply(const StGroupKey& group, const std::string& passcode, const std::string& name,
    const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_apply_t record;
    NameGroup(record, group.gid, group.cid);
    record.passcode = passcode;
    // The proposer is filled in only when a display name is given; with an empty name the record
    // goes out with its proposer fields at their defaults.
    if (!name.empty()) {
        st_loginfo login = m_root->GetLoginInfo();
        record.proposer.uid = login.uid;
        record.proposer.cid = login.cid;
        record.proposer.SetOptionalText(name);
    }
    return Send(record, msgid);
}

bool CxSdkGroup::ApplyAnwser(const kivo::group_apply_deal_t& record, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    // A decision needs both the group and the applicant in full, so one empty id out of the four
    // stops it with 1003 before sending. AnswerApply passes through here too and gets the same
    // check.
    if (record.gid.empty() || record.cid.empty() || record.proposer.uid.empty() || record.proposer.cid.empty()) {
        m_root->GetSdkError()->SetError(kBadArgument, "ApplyAnwser param error!");
        return false;
    }
    return Send(record, msgid);
}

bool CxSdkGroup::AnswerApply(const StAnswer& answer, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_apply_deal_t record;
    NameGroup(record, answer.obj_owner.id, answer.obj_owner.cid);
    record.proposer.uid = answer.obj_user.id;
    record.proposer.cid = answer.obj_user.cid;
    record.info = answer.info;
    record.response = Response(answer.bAgree);
    // Goes through ApplyAnwser instead of Send, so ids missing from the answer are caught there.
    return ApplyAnwser(record, msgid);
}

bool CxSdkGroup::KickOut(const StGpObject& object, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_kickout_t record;
    NameGroup(record, object.gid, object.cid);
    // The members go out exactly as the caller gave them, type included, unlike the plain copies
    // used by Invite and RecoverAdmin.
    record.out = object.lMember;
    return Send(record, msgid);
}

// Only sends the request; the group's rows in the roster are not touched here, nor are they in
// Disband.
bool CxSdkGroup::Quit(const StGroupKey& group, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_quit_t record;
    NameGroup(record, group.gid, group.cid);
    return Send(record, msgid);
}

bool CxSdkGroup::SetAttribute(const StGpAttribute& attribute, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_set_attribute_t record;
    NameGroup(record, attribute.gid, attribute.cid);
    // Turns an optional field into a pointer, null when it is not set, so an attribute left alone
    // differs from one set to an empty value. The pointers lead into attribute, which stays alive
    // until Send has returned.
    auto given = [](const auto& field) { return field ? &*field : nullptr; };
    record.set_topic(given(attribute.topic));
    record.set_type(given(attribute.type));
    record.set_maxnum(given(attribute.maxnum));
    record.set_auth(given(attribute.auth));
    record.set_rxflag(given(attribute.rxflag));
    return Send(record, msgid);
}

bool CxSdkGroup::SetAdmin(const StGpObject& object, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    // An empty member list is reported as 1003 here, while RecoverAdmin answers false for it
    // without setting an error.
    if (object.lMember.empty()) {
        m_root->GetSdkError()->SetError(kBadArgument, "SetAdmin member is empty!");
        return false;
    }
    kivo::group_admin_notify_t record;
    NameGroup(record, object.gid, object.cid);
    record.admin = object.lMember;
    return Send(record, msgid);
}

bool CxSdkGroup::RecoverAdmin(const StGpObject& object, const std::string& msgid)
{
    if (!Issued(msgid) || object.lMember.empty())
        return false;
    kivo::group_recover_admin_t record;
    NameGroup(record, object.gid, object.cid);
    record.member = MemberCopy(object.lMember);
    return Send(record, msgid);
}

bool CxSdkGroup::SetOwner(const StGpObject& object, const std::string& msgid)
{
    // Exactly one new owner: a list of none or of two is turned down before anything is sent, so
    // front() below always has an element.
    if (!Issued(msgid) || object.lMember.size() != 1)
        return false;
    kivo::group_set_owner_t record;
    NameGroup(record, object.gid, object.cid);
    record.passcode = object.passcode;
    record.owner.uid = object.lMember.front().uid;
    record.owner.cid = object.lMember.front().cid;
    return Send(record, msgid);
}

bool CxSdkGroup::SetVcard(const StGpObject& object, const std::string& msgid)
{
    if (!Issued(msgid) || object.lMember.size() != 1)
        return false;
    kivo::group_set_vcard_t record;
    NameGroup(record, object.gid, object.cid);
    // The record takes a list, but the check above limits it to one member, so a card change
    // concerns one person per request.
    record.user = object.lMember;
    return Send(record, msgid);
}

bool CxSdkGroup::SetRecv(const StGroupKey& group, int32_t option, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_set_recv_t record;
    NameGroup(record, group.gid, group.cid);
    // The remainder keeps a non-negative option within 0 to 3, and it is sent as text: 2 goes out
    // as "2", and 6 also as "2".
    record.rxflag = std::to_string(option % 4);
    return Send(record, msgid);
}

bool CxSdkGroup::Disband(const StGroupKey& group, const std::string& msgid)
{
    if (!Issued(msgid))
        return false;
    kivo::group_disbanded_t record;
    NameGroup(record, group.gid, group.cid);
    return Send(record, msgid);
}

bool CxSdkGroup::SetGroupPower(const kivo::power_group_set_t& record, const std::string& msgid)
{
    // The one request in this class that itself sets 1011 for an id that fails the check; the
    // others just answer false.
    if (!Issued(msgid)) {
        m_root->GetSdkError()->SetError(kForeignId, "");
        return false;
    }
    return Send(record, msgid);
}

bool CxSdkGroup::SetUserPower(const kivo::power_user_set_t& record, const std::string& msgid)
{
    return Issued(msgid) && Send(record, msgid);
}

bool CxSdkGroup::SendPowerApply(kivo::power_apply_t record, const std::string& msgid)
{
    return Issued(msgid) && Send(record, msgid);
}

// ---- local queries ---------------------------------------------------------

KeyPair CxSdkGroup::UserKey()
{
    // The logged-in user's key, read afresh on each query, so results follow a change of account.
    st_loginfo login = m_root->GetLoginInfo();
    return { login.uid, login.cid };
}

std::vector<DbGroupInfo> CxSdkGroup::GetGroups(int32_t selector)
{
    return GetDbSession()->GetDbGroup()->GetGroupList(m_root->GetSdkSqlite()->GetDb(DB_ROSTER), selector, UserKey());
}

DbGroupInfo CxSdkGroup::GetGroup(const StGroupKey& group)
{
    // Two keys of the same type follow each other: first the group as gid and cid, then the
    // logged-in user as uid and cid. GetGroupDetail uses the same order, and a swap would compile.
    return GetDbSession()->GetDbGroup()->GetGroupInfo(
        m_root->GetSdkSqlite()->GetDb(DB_ROSTER), { group.gid, group.cid }, UserKey());
}

std::vector<DbGroupUser> CxSdkGroup::GetGroupUsers(const StGroupKey& group)
{
    // The member list depends on the group alone, so no user key is passed.
    return GetDbSession()->GetDbGroup()->GetGroupUsers(m_root->GetSdkSqlite()->GetDb(DB_ROSTER), { group.gid, group.cid });
}

DbGroupDetail CxSdkGroup::GetGroupDetail(const StGroupKey& group)
{
    return GetDbSession()->GetDbGroup()->GetGroupDetail(
        m_root->GetSdkSqlite()->GetDb(DB_ROSTER), { group.gid, group.cid }, UserKey());
}

std::vector<DbGroupInfo> CxSdkGroup::SearchGroups(const std::string& text, int32_t selector)
{
    // Here the selector comes last, after the user key, whereas GetGroupList takes it before the
    // key.
    return GetDbSession()->GetDbGroup()->SearchGroupList(
        m_root->GetSdkSqlite()->GetDb(DB_ROSTER), text, UserKey(), selector);
}

} // namespace KivoSdk
