/*
 * Forwards roster, group, storage and login calls to the collaboration SDK, putting a fixed
 * fallback in place of the call when there is no SDK. Each method asks m_data for the SDK anew and
 * keeps no pointer between calls, so a facade follows whatever SDK m_data holds at that moment.
 * Roster reads and group operations go through their class's Forward helper, which does the null
 * test once; the remaining methods test the pointer themselves. Fallbacks look like ordinary
 * answers, such as false, 0 or an empty record, so a caller cannot tell a missing SDK from a
 * failed or empty reply by the value alone.
 */
#include "adapters/sdk_facades.h"

#include <utility>

namespace WSdk {

// A result of 0 means either no SDK or a count of 0.
int64_t WSdkRoster::GetRosterTotal()
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    // The count that follows the stored version: the update's when there is one.
    return sdk ? sdk->GetRosterCount() : 0;
}

// The flag goes to SyncRoster unchanged. The call is made on the caller's thread, whereas
// CxWkUpdateRoster makes the same call with false on a thread of its own.
bool WSdkRoster::UpdateRoster(bool full)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->SyncRoster(full);
}

bool WSdkRoster::DownloadRoster()
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->ToDownloadRoster();
}

// R is named by the caller because it fixes the return type, while Call is deduced. The lambda
// runs before Forward returns, so the callers' captures by reference stay valid; storing it for
// later would leave them dangling.
template <class R, class Call>
R WSdkRoster::Forward(Call call, R empty)
{
    // The SDK pointer converts to its roster interface here, and a null pointer stays null through
    // that conversion, so the test below still holds.
    KivoSdk::IKivoSdkDbRoster* roster = m_data->GetSdk();
    return roster ? call(*roster) : std::move(empty);
}

KivoSdk::StRtUser WSdkRoster::GetUser(const KivoSdk::KeyPair& user)
{
    return Forward<KivoSdk::StRtUser>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetUserById(user); });
}

KivoSdk::StRtDept WSdkRoster::GetDept(const KivoSdk::KeyPair& dept)
{
    return Forward<KivoSdk::StRtDept>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetDeptById(dept); });
}

int32_t WSdkRoster::GetDeptUserCount(const KivoSdk::KeyPair& dept, const std::string& path)
{
    // Passes -1 as the fallback, so a missing SDK can be told from a department with 0 users.
    return Forward<int32_t>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetUserCountUnderPath(dept, path); }, -1);
}

bool WSdkRoster::UpdateDeptTotals(const std::vector<KivoSdk::st_dept_total>& totals)
{
    return Forward<bool>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.UpdateDeptTotals(totals); });
}

bool WSdkRoster::UpdateDeptTotal(const KivoSdk::st_dept_total& dept, int32_t total)
{
    return Forward<bool>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.UpdateDeptTotal(dept, total); });
}

KivoSdk::CxRosterResult WSdkRoster::GetUsers(const std::vector<std::string>& ids)
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetUsersByIds(ids); });
}

KivoSdk::CxRosterResult WSdkRoster::GetDepts(const std::vector<std::string>& ids)
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetDeptsByIds(ids); });
}

KivoSdk::StRtUser WSdkRoster::GetUserDepts(const KivoSdk::KeyPair& user)
{
    return Forward<KivoSdk::StRtUser>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetUserDepts(user); });
}

KivoSdk::CxRosterResult WSdkRoster::Search(const KivoSdk::kivo_get_option& option)
{
    // Search, SearchUsers and SearchDepts take the same option type and return the same result
    // type, so a lambda calling the wrong one would still compile.
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.SearchRoster(option); });
}

KivoSdk::CxRosterResult WSdkRoster::SearchUsers(const KivoSdk::kivo_get_option& option)
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.SearchUsers(option); });
}

KivoSdk::CxRosterResult WSdkRoster::SearchDepts(const KivoSdk::kivo_get_option& option)
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.SearchDepts(option); });
}

KivoSdk::CxRosterResult WSdkRoster::GetCustomers()
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetCustomers(); });
}

KivoSdk::CxRosterResult WSdkRoster::GetDeptsByLevel(const std::string& cid, int32_t level)
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetDeptsByLevel(cid, level); });
}

KivoSdk::CxRosterResult WSdkRoster::QueryRoster(const KivoSdk::KeyPair& dept, const KivoSdk::kivo_get_option& option)
{
    // Despite the general name, this asks for the children of one department.
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetDeptChildren(dept, option); });
}

KivoSdk::CxRosterResult WSdkRoster::SearchInDept(const KivoSdk::st_iteminfo& dept, const KivoSdk::kivo_get_option& option)
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.SearchInDept(dept, option); });
}

KivoSdk::CxRosterResult WSdkRoster::GetUserColleagues(const KivoSdk::st_iteminfo& item)
{
    return Forward<KivoSdk::CxRosterResult>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetUserColleagues(item); });
}

// The rows come back through result and the return value is only the call's success. Without an
// SDK the lambda does not run and result keeps what the caller had in it, so check the return
// value before reading it.
bool WSdkRoster::GetSubDepts(const KivoSdk::KeyPair& dept, KivoSdk::CxRosterResult& result,
    const KivoSdk::kivo_get_option& option)
{
    return Forward<bool>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetFirstLevelDept(dept, result, option); });
}

bool WSdkRoster::GetDeptUsers(const KivoSdk::KeyPair& dept, KivoSdk::CxRosterResult& result,
    const KivoSdk::kivo_get_option& option)
{
    // Fills result under the same rule as GetSubDepts: without an SDK it is left as it was passed.
    return Forward<bool>([&](KivoSdk::IKivoSdkDbRoster& r) { return r.GetDeptUsers(dept, result, option); });
}

// Null when either the SDK or its group service is missing, so the group methods need just one
// test.
KivoSdk::ISdkGroup* WSdkGroup::Groups()
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk ? sdk->GetSdkGroup() : nullptr;
}

// Unlike the roster's helper it takes no fallback argument: a missing service gives R's
// value-initialized form, which is false for bool and an empty list for a vector.
template <class R, class Call>
R WSdkGroup::Forward(Call call)
{
    KivoSdk::ISdkGroup* groups = Groups();
    return groups ? call(*groups) : R {};
}

// As in the other bool methods of this class, false means that there is no group service or that
// the SDK call itself returned false.
bool WSdkGroup::UpdateGroupList()
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.NetUpdateGroupList(); });
}

bool WSdkGroup::UpdateGroupInfo(const KivoSdk::StGroupKey& group)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.NetUpdateGroupInfo(group); });
}

bool WSdkGroup::UpdateGroupUsers(const KivoSdk::StGroupKey& group)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.NetUpdateGroupUsers(group); });
}

bool WSdkGroup::GroupOperation(const kivo::group_create_t& record, const std::string& msgid)
{
    // The general name stands for one operation only: the record is passed to CreateGroup.
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.CreateGroup(record, msgid); });
}

bool WSdkGroup::Invite(const KivoSdk::StGpObject& object, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.Invite(object, msgid); });
}

bool WSdkGroup::AnswerInvite(const KivoSdk::StAnswer& answer, const std::string& msgid)
{
    // AnswerInvite and AnswerApply take identical arguments, so the compiler will not catch one
    // being called for the other.
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.AnswerInvite(answer, msgid); });
}

bool WSdkGroup::Apply(const KivoSdk::StGroupKey& group, const std::string& passcode, const std::string& msgid)
{
    // The SDK's Apply takes one more text than this method offers; it is fixed here, and msgid has
    // to stay last.
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.Apply(group, passcode, "", msgid); });
}

bool WSdkGroup::AnswerApply(const KivoSdk::StAnswer& answer, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.AnswerApply(answer, msgid); });
}

bool WSdkGroup::Kick(const KivoSdk::StGpObject& object, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.KickOut(object, msgid); });
}

bool WSdkGroup::Quit(const KivoSdk::StGroupKey& group, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.Quit(group, msgid); });
}

bool WSdkGroup::SetAttribute(const KivoSdk::StGpAttribute& attribute, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.SetAttribute(attribute, msgid); });
}

bool WSdkGroup::SetAdmin(const KivoSdk::StGpObject& object, const std::string& msgid)
{
    // SetAdmin, RecoverAdmin, SetOwner and SetVcard share one signature, so the SDK method named
    // in the lambda is all that separates them.
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.SetAdmin(object, msgid); });
}

bool WSdkGroup::RecoverAdmin(const KivoSdk::StGpObject& object, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.RecoverAdmin(object, msgid); });
}

bool WSdkGroup::SetOwner(const KivoSdk::StGpObject& object, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.SetOwner(object, msgid); });
}

bool WSdkGroup::SetVcard(const KivoSdk::StGpObject& object, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.SetVcard(object, msgid); });
}

bool WSdkGroup::SetRecv(const KivoSdk::StGroupKey& group, int32_t option, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.SetRecv(group, option, msgid); });
}

bool WSdkGroup::Disband(const KivoSdk::StGroupKey& group, const std::string& msgid)
{
    return Forward<bool>([&](KivoSdk::ISdkGroup& g) { return g.Disband(group, msgid); });
}

std::vector<KivoSdk::DbGroupInfo> WSdkGroup::GetGroups(int32_t selector)
{
    // The selector is passed on unchecked; its meaning is the SDK's.
    return Forward<std::vector<KivoSdk::DbGroupInfo>>([&](KivoSdk::ISdkGroup& g) { return g.GetGroups(selector); });
}

KivoSdk::DbGroupInfo WSdkGroup::GetGroup(const KivoSdk::StGroupKey& group)
{
    return Forward<KivoSdk::DbGroupInfo>([&](KivoSdk::ISdkGroup& g) { return g.GetGroup(group); });
}

std::vector<KivoSdk::DbGroupUser> WSdkGroup::GetGroupUsers(const KivoSdk::StGroupKey& group)
{
    return Forward<std::vector<KivoSdk::DbGroupUser>>([&](KivoSdk::ISdkGroup& g) { return g.GetGroupUsers(group); });
}

KivoSdk::DbGroupDetail WSdkGroup::GetGroupWithUsers(const KivoSdk::StGroupKey& group)
{
    // One SDK call returns the group with its members, instead of pairing GetGroup with
    // GetGroupUsers.
    return Forward<KivoSdk::DbGroupDetail>([&](KivoSdk::ISdkGroup& g) { return g.GetGroupDetail(group); });
}

bool SdkCache::OpenGlobal(const std::string& folder)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    // Uses the same m_storeKey as OpenUser, so the key must be in place before either store is
    // opened.
    return sdk && sdk->InitGlobal(folder, m_storeKey);
}

bool SdkCache::OpenUser(const std::string& folder)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->InitUser(folder, m_storeKey);
}

bool SdkCache::SetClientInfo(const KivoSdk::st_local_info& info)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->SetLocalInfo(info);
}

bool SdkCache::SetLocationServer(const std::string& address)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->SetLocationServer(address);
}

KivoSdk::st_loginfo SdkNet::GetLastUserDetails()
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    // Without an SDK the caller gets a default-constructed record rather than an error.
    return sdk ? sdk->GetLastUserDetails() : KivoSdk::st_loginfo {};
}

KivoSdk::st_loginfo SdkNet::GetUserDetails(const std::string& logname)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk ? sdk->GetUserDetails(logname) : KivoSdk::st_loginfo {};
}

// The session id chooses the login form. With sid empty the whole log record is used and uid, cid
// and appid are ignored; with sid "s1" only log.logname is taken from the record and goes out with
// "s1", uid, cid and appid.
bool SdkNet::AuthLogin(const KivoSdk::st_log& log, const std::string& sid, const std::string& uid,
    const std::string& cid, const std::string& appid)
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    if (!net)
        return false;
    if (sid.empty())
        return net->Login(log);
    return net->Login(log.logname, sid, uid, cid, appid);
}

bool SdkNet::LoginWithoutPasscode(const std::string& logname, const std::string& appid)
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    // The two text arguments select another Login overload than those in AuthLogin, one that is
    // given no passcode.
    return net && net->Login(logname, appid);
}

bool SdkNet::SessionLogin()
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    return net && net->SessionLogin();
}

// The message is taken by value, so SendMessage works on this method's own copy.
bool SdkNet::SendMsg(KivoSdk::SendSruct message)
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    return net && net->SendMessage(message);
}

KivoSdk::st_msg_base SdkNet::ReadMsg(int32_t flag)
{
    // ReadMsgFromServer fills this record in place. Without an SDK it is returned as constructed,
    // and no separate success flag reaches the caller.
    KivoSdk::st_msg_base result;
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    if (net)
        net->ReadMsgFromServer(result, flag);
    return result;
}

} // namespace WSdk
