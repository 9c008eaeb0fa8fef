// The root's store operations: roster queries on roster.db and message and
// session operations on msg.db, each handed to the store with the handle of
// its file. A closed or missing handle makes the store give its empty result.

#include "kivosdk/cx_sdk.h"

#include "kivosdk/db/db_session.h"

namespace KivoSdk {

namespace {

// The code UpdateMsgStatus puts into m_error when IsSdkGuid does not accept a message id.
constexpr int32_t kForeignId = 1011;

} // namespace

// The handle is asked of m_sqlite on every call and not kept, as in the other queries below. No
// lock is taken at this level for a single store call, since the store operation locks the object
// itself.
StRtUser CxSdk::GetUserById(const KeyPair& user)
{
    return GetDbSession()->GetUserWithDepts(m_sqlite.GetDb(DB_ROSTER), user);
}

StRtDept CxSdk::GetDeptById(const KeyPair& dept)
{
    return GetDbSession()->GetDept(m_sqlite.GetDb(DB_ROSTER), dept);
}

int32_t CxSdk::GetUserCountUnderPath(const KeyPair& dept, const std::string& path)
{
    return GetDbSession()->CountDeptSubtreeUsers(m_sqlite.GetDb(DB_ROSTER), dept, path);
}

bool CxSdk::UpdateDeptTotals(const std::vector<st_dept_total>& totals)
{
    IDbObj* roster = m_sqlite.GetDb(DB_ROSTER);
    // Held across the transaction so that no other statement of this handle
    // lands inside it.
    db_obj_guard hold(roster, true);
    // Tested only once the lock is held: closing takes the same lock, so a file found open here
    // stays open until the guard goes. The guard accepts a null object, which is why the null test
    // can wait until this point.
    if (!roster || !roster->is_opened())
        return false;
    IDbSession* store = GetDbSession();
    store->BeginTransaction(roster);
    // Each SetDeptTotal locks the object again, which works because the lock is re-entrant. The
    // single answers are not collected, so true means that the batch was run, not that each row
    // changed.
    for (const st_dept_total& entry : totals)
        store->SetDeptTotal(roster, entry, entry.total);
    store->Commit(roster);
    return true;
}

// Opens no transaction of its own; for many departments UpdateDeptTotals puts the writes into one.
bool CxSdk::UpdateDeptTotal(const st_dept_total& dept, int32_t total)
{
    return GetDbSession()->SetDeptTotal(m_sqlite.GetDb(DB_ROSTER), dept, total);
}

CxRosterResult CxSdk::GetUsersByIds(const std::vector<std::string>& ids)
{
    return GetDbSession()->GetUsersByIds(m_sqlite.GetDb(DB_ROSTER), ids);
}

CxRosterResult CxSdk::GetDeptsByIds(const std::vector<std::string>& ids)
{
    return GetDbSession()->GetDeptsByIds(m_sqlite.GetDb(DB_ROSTER), ids);
}

StRtUser CxSdk::GetUserDepts(const KeyPair& user)
{
    return GetDbSession()->GetUserDeptPaths(m_sqlite.GetDb(DB_ROSTER), user);
}

CxRosterResult CxSdk::SearchRoster(const kivo_get_option& option)
{
    return GetDbSession()->SearchRoster(m_sqlite.GetDb(DB_ROSTER), option);
}

CxRosterResult CxSdk::SearchUsers(const kivo_get_option& option)
{
    return GetDbSession()->SearchUsers(m_sqlite.GetDb(DB_ROSTER), option);
}

CxRosterResult CxSdk::SearchDepts(const kivo_get_option& option)
{
    return GetDbSession()->SearchDepts(m_sqlite.GetDb(DB_ROSTER), option);
}

CxRosterResult CxSdk::GetCustomers()
{
    return GetDbSession()->GetCustomers(m_sqlite.GetDb(DB_ROSTER));
}

CxRosterResult CxSdk::GetDeptsByLevel(const std::string& cid, int32_t level)
{
    return GetDbSession()->GetDeptsByLevel(m_sqlite.GetDb(DB_ROSTER), cid, level);
}

CxRosterResult CxSdk::GetDeptChildren(const KeyPair& dept, const kivo_get_option& option)
{
    return GetDbSession()->GetDeptMembers(m_sqlite.GetDb(DB_ROSTER), dept, option);
}

CxRosterResult CxSdk::SearchInDept(const st_iteminfo& dept, const kivo_get_option& option)
{
    return GetDbSession()->SearchInDeptTree(m_sqlite.GetDb(DB_ROSTER), dept, option);
}

CxRosterResult CxSdk::GetUserColleagues(const st_iteminfo& item)
{
    return GetDbSession()->GetOrgChain(m_sqlite.GetDb(DB_ROSTER), item);
}

// The option has no name and so no effect here. The rows come back through result, and the bool is
// the store's own answer.
bool CxSdk::GetFirstLevelDept(const KeyPair& dept, CxRosterResult& result, const kivo_get_option&)
{
    return GetDbSession()->GetFirstLevelDept(m_sqlite.GetDb(DB_ROSTER), dept, result);
}

bool CxSdk::GetDeptUsers(const KeyPair& dept, CxRosterResult& result, const kivo_get_option& option)
{
    return GetDbSession()->GetDeptUsers(m_sqlite.GetDb(DB_ROSTER), dept, result, option);
}

st_msg_query CxSdk::GetMessages(const st_chat_peer& key, const st_msg_query& query)
{
    return GetDbSession()->MxQueryMessages(m_sqlite.GetDb(DB_MSG), key, query);
}

void CxSdk::UpdateMsgStatus(int32_t kind, const std::string& msgid, int32_t status)
{
    // Tested before anything is written: a refused id leaves both the message table and the
    // session list as they were, and the caller learns of it only through m_error.
    if (!m_guid.IsSdkGuid(msgid)) {
        m_error.SetError(kForeignId, "");
        return;
    }
    MsgStatusRow row;
    row.type = kind;
    row.msgid = msgid;
    row.status = status;
    GetDbSession()->MxUpdateMessage(m_sqlite.GetDb(DB_MSG), row);
    // The session list gets the same row after the store, so that a session showing this message
    // can follow its new status.
    m_session.SetSessionMsgStatus(row);
}

// Deletes one message, then brings the session into line with what is left: the newest remaining
// message becomes its content, or the session row goes when none remains. The result speaks of the
// message only, not of the session step.
bool CxSdk::DeleteMessage(const st_chat_peer& key, const std::string& msgid)
{
    IDbSession* store = GetDbSession();
    IDbObj* msg = m_sqlite.GetDb(DB_MSG);
    bool deleted = store->MxDeleteMessage(msg, key, msgid);
    st_msg_query newest;
    // Pages come newest first, so page 1 with one row per page is exactly the latest message.
    newest.page = 1;
    newest.count = 1;
    newest.pages = 1; // no count wanted
    newest = store->MxQueryMessages(msg, key, newest);
    if (newest.result.empty())
        store->MxDeleteSession(msg, key);
    else
        m_session.UpdateSesList(newest.result.front(), false);
    return deleted;
}

// The session row is deleted whatever the condition matched, and the result reports only the
// deletion of the messages.
bool CxSdk::DeleteConversation(const st_chat_peer& key, const st_msg_query& condition)
{
    IDbObj* msg = m_sqlite.GetDb(DB_MSG);
    bool deleted = GetDbSession()->MxDeleteMessages(msg, key, condition);
    GetDbSession()->MxDeleteSession(msg, key);
    return deleted;
}

// Removes the entry from the sessions list only; the messages of the conversation stay in their
// table.
bool CxSdk::DeleteSession(const st_chat_peer& key)
{
    return GetDbSession()->MxDeleteSession(m_sqlite.GetDb(DB_MSG), key);
}

bool CxSdk::DeleteAllSessions()
{
    return GetDbSession()->MxClearSessions(m_sqlite.GetDb(DB_MSG));
}

} // namespace KivoSdk
