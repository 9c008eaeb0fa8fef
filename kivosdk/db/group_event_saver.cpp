/*
 * Turns incoming group notices into stored rows and one notification each. SaveGroupNotice picks a
 * handler by command; the handler takes the typed body through BodyOf and answers false, before
 * writing anything, when the body does not match. Depending on the notice, it writes an action
 * record to the message database and group or member rows to the roster database, and it fills the
 * caller's result. The store's answers are not checked, so true means that the notice was
 * understood and delivered, not that its rows were written.
 */
#include "kivosdk/db/group_event_saver.h"

#include "kivo/group_notice_records.h"
#include "kivo/power_records.h"
#include "kivosdk/db/group_store.h"
#include "kivosdk/sdkitem/rows.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

namespace KivoSdk {

namespace {

// Row changes of ExecTable: insert, or update when the insert changed no row;
// update only.
constexpr int32_t kInsertOrUpdate = 3;
constexpr int32_t kUpdate = 4;

// Member row status values.
enum : int32_t {
    // 1 and 4 are both written for an agreed answer, to an invitation and to an application. 6 and
    // 7 are written together with delflag 1, the others with delflag 0.
    kJoined = 1, kInviteRefused = 2, kApplied = 3, kApplyApproved = 4, kApplyRefused = 5, kQuit = 6, kRemoved = 7
};
// Member row types.
enum : int32_t { kMember = 1, kAdmin = 2, kOwner = 3 };

// Compared byte for byte: any other answer, also an empty one or "Agree", counts as a refusal.
constexpr std::string_view kAgree = "agree";

// The columns a rights notice may name, per table. Anything else is data
// that names no column here.
constexpr std::string_view kGroupRights[] = { "auth", "audio", "share", "note", "speak", "cname", "video" };
constexpr std::string_view kMemberRights[] = { "audio", "share", "note", "speak", "cname", "sort", "avctl", "video" };

// The rights handlers pass the notice's own text to set_int as a column name, so it has to pass
// this list first. The caller lowers the case beforehand, as the comparison is exact.
template <size_t N>
bool IsRightsColumn(const std::string& name, const std::string_view (&columns)[N])
{
    return std::find(std::begin(columns), std::end(columns), name) != std::end(columns);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
    // above 127 would give where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Leading blanks, an optional sign, the digits up to the first other
// character; no digits give 0; the low 32 bits count.
int32_t LeadingNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Unsigned arithmetic wraps without undefined behaviour, so a long run of digits still yields
    // its low 32 bits: "4294967297" gives 1.
    uint64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Two's complement by hand: for " -12ab" value is 12, ~12 + 1 is 2^64 - 12, and its low 32
    // bits read as -12.
    if (negative)
        value = ~value + 1;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The body when it is of the command and record expected, else null.
template <class R>
R* BodyOf(kivo::message& msg, int32_t cmd)
{
    kivo::IInterface* body = msg.get_body();
    if (!body || body->Cmd() != cmd)
        return nullptr;
    // The command alone does not prove the type; a body of another class gives null here, and the
    // handler then answers false.
    return dynamic_cast<R*>(body);
}

int64_t MessageTime(const kivo::message& msg)
{
    // A negative timestamp is stored as 0.
    return std::max<int64_t>(0, msg.get_ts());
}

std::unique_ptr<DbGroupAction> StartAction(const kivo::message& msg, const kivo::group_info& group)
{
    // Fills only what the notices have in common. The operator, users, details and power are the
    // handler's to add, and a notice without a group name leaves gname empty.
    auto action = std::make_unique<DbGroupAction>();
    action->gid = group.gid;
    action->gcid = group.cid;
    action->gname = group.name.value_or(std::string());
    action->msgid = msg.get_id();
    action->cmd = msg.get_cmd();
    action->msgtime = MessageTime(msg);
    return action;
}

void SetOperator(DbGroupAction& action, const kivo::group_user_t& user)
{
    action.ouid = user.uid;
    action.ocid = user.cid;
    action.oname = user.GetOptionalText();
}

// A member record keyed by the group and the user.
DbGroupUser MemberRecord(const kivo::group_info& group, const kivo::group_user_t& user)
{
    // Two ids of the same kind meet here: cid belongs to the group, ucid to the user. Swapping
    // them would address another member.
    DbGroupUser member;
    member.gid = group.gid;
    member.cid = group.cid;
    member.uid = user.uid;
    member.ucid = user.cid;
    return member;
}

void Deliver(const kivo::message& msg, st_msg_base& result, std::unique_ptr<IReBase> notification)
{
    // The notification is moved out, so the handler's pointer is null afterwards. Whatever a
    // handler still needs from its action must be copied before this call.
    FillResultHeader(msg, result);
    result.SetResult(std::move(notification));
}

// A member row keyed by the group and the user.
void MemberId(global::fixedgroups_user_item& row, const std::string& gid, const std::string& cid,
    const kivo::group_user_t& user)
{
    row.set_gid(gid.c_str()).set_cid(cid.c_str()).set_uid(user.uid.c_str()).set_ucid(user.cid.c_str());
}

// The same, with the message's times.
void MemberKey(global::fixedgroups_user_item& row, const kivo::group_info& group, const kivo::group_user_t& user,
    int64_t time)
{
    MemberId(row, group.gid, group.cid, user);
    row.set_createtime(time).set_updatetime(time);
}

// The rights of an accepted answer; its cname is not the member's to take.
void SetPower(global::fixedgroups_user_item& row, const std::optional<kivo::power_flags_t>& power)
{
    // Without power the rights columns are not set on the row at all, which differs from setting
    // them to 0.
    if (!power)
        return;
    row.set_audio(power->audio)
        .set_share(power->share)
        .set_note(power->note)
        .set_speak(power->speak)
        .set_sort(power->sort)
        .set_avctl(power->avctl)
        .set_video(power->video);
}

// The member rows of one notice under one lock and one transaction: a
// removal of hundreds of members would otherwise pay a journal per
// statement. Statements still fail one by one; nothing is rolled back. When
// a transaction is open already (another caller on this file), it joins it.
class RosterBatch {
public:
    // The member order matters: the lock is taken first, and only then is the database asked
    // whether it is open. On a null or closed database no transaction starts. The store operations
    // called while a batch lives take the lock again, so it must be reentrant for the same thread.
    explicit RosterBatch(IDbObj* db)
        : m_guard(db, true)
        , m_db(db && db->is_opened() ? db : nullptr)
    {
        // False also when a transaction is open already; the destructor then leaves the commit to
        // whoever began it.
        m_began = m_db && m_db->get_handle().Begin();
    }
    ~RosterBatch()
    {
        // Runs before m_guard is destroyed, so the commit still happens under the lock.
        if (m_began)
            m_db->get_handle().Commit();
    }
    RosterBatch(const RosterBatch&) = delete;
    RosterBatch& operator=(const RosterBatch&) = delete;

private:
    db_obj_guard m_guard;
    IDbObj* m_db;
    bool m_began { false };
};

std::unique_ptr<kivo::power_flags_t> CopyPower(const std::optional<kivo::power_flags_t>& power)
{
    return power ? std::make_unique<kivo::power_flags_t>(*power) : nullptr;
}

// The action of a rights notice: its group name is the notice's own, not an
// optional one, so StartAction does not serve.
template <class Notice>
std::unique_ptr<DbGroupAction> RightsAction(const kivo::message& msg, const Notice& n)
{
    // The right's name goes into power_set as the notice spells it; the lowered form serves only
    // to choose the column.
    auto action = std::make_unique<DbGroupAction>();
    action->gid = n.gid;
    action->gcid = n.cid;
    action->gname = n.name;
    SetOperator(*action, n.handler);
    action->power_set = { n.set.type, n.set.value };
    action->msgid = msg.get_id();
    action->msgtime = MessageTime(msg);
    action->cmd = msg.get_cmd();
    return action;
}

} // namespace

bool CxGroupEventSaver::IsGroupNotice(int32_t cmd)
{
    // Odd commands only: 4103 passes, 4104 does not. The owner query's result lies outside the
    // range and is named separately.
    return (cmd >= 4101 && cmd <= 4131 && cmd % 2 == 1) || cmd == kivo::group_getowner_result::kCmd;
}

bool CxGroupEventSaver::SaveGroupNotice(kivo::message& msg, st_msg_base& result)
{
    // On false the result is untouched, because each handler checks the body before it fills
    // anything. A new notice needs its command both here and in IsGroupNotice.
    switch (msg.get_cmd()) {
    case 4101: return SaveGroupCreated(msg, result);
    case 4103: return SaveGroupInvited(msg, result);
    case 4105: return SaveInviteAnswered(msg, result);
    case 4107: return SaveGroupApplied(msg, result);
    case 4109: return SaveApplyHandled(msg, result);
    case 4111: return SaveMembersKicked(msg, result);
    case 4113: return SaveMemberQuit(msg, result);
    case 4115: return SaveGroupAttributes(msg, result);
    case 4117: return SaveAdminSet(msg, result);
    case 4119: return SaveAdminWithdrawn(msg, result);
    case 4121: return SaveOwnerChanged(msg, result);
    case 4123: return SaveMemberCard(msg, result);
    case 4125: return SaveReceiveSetting(msg, result);
    case 4127: return SaveGroupDisbanded(msg, result);
    case 4129: return SaveGroupRights(msg, result);
    case 4131: return SaveUserRights(msg, result);
    case 4137: return SaveGroupOwnerResult(msg, result);
    default: return false;
    }
}

IDbObj* CxGroupEventSaver::Db(unsigned kind)
{
    // May answer null; the store's operations accept that and answer false, so the handlers pass
    // the pointer on unchecked.
    ISdkSqlite* sqlite = m_root ? m_root->GetSdkSqlite() : nullptr;
    return sqlite ? sqlite->GetDb(kind) : nullptr;
}

KeyPair CxGroupEventSaver::OwnUser()
{
    // Without a root both ids are empty.
    if (!m_root)
        return {};
    st_loginfo login = m_root->GetLoginInfo();
    return { login.uid, login.cid };
}

void CxGroupEventSaver::WriteAction(const DbGroupAction& action)
{
    m_store->GetDbGroup()->OpGroupAction(Db(DB_MSG), action, ER_MOD);
}

void CxGroupEventSaver::WriteRosterRow(global::item_base& row, int32_t kind)
{
    m_store->ExecTable(Db(DB_ROSTER), RowChange { kind, &row }, true);
}

void CxGroupEventSaver::DeleteGroupRow(const kivo::group_info& notice)
{
    DbGroupInfo group;
    group.gid = notice.gid;
    group.cid = notice.cid;
    m_store->GetDbGroup()->OpGroupInfo(Db(DB_ROSTER), group, ER_DEL);
}

void CxGroupEventSaver::WriteMemberType(
    const kivo::message& msg, const kivo::group_info& group, const kivo::group_user_t& user, int32_t type)
{
    // Sets the key, the times and the type, but neither status nor rights. A member not yet in the
    // roster gets a row with just these columns.
    global::fixedgroups_user_item row;
    MemberKey(row, group, user, MessageTime(msg));
    row.set_type(type);
    WriteRosterRow(row, kInsertOrUpdate);
}

// The member stays known as gone, with the status that says how.
void CxGroupEventSaver::WriteMemberGone(
    const kivo::message& msg, const kivo::group_info& group, const kivo::group_user_t& user, int32_t status)
{
    global::fixedgroups_user_item row;
    MemberKey(row, group, user, MessageTime(msg));
    row.set_status(status).set_delflag(1);
    WriteRosterRow(row, kInsertOrUpdate);
}

// An invitation or application answered: the member row with its new status
// and the rights the answer grants.
void CxGroupEventSaver::WriteMemberAnswer(const kivo::message& msg, const kivo::group_info& group,
    const kivo::group_user_t& user, int32_t status, const std::optional<kivo::power_flags_t>& power,
    std::optional<int32_t> type)
{
    global::fixedgroups_user_item row;
    MemberKey(row, group, user, MessageTime(msg));
    // Left unset when the notice gives no type, so that a role is not written by guess.
    // SaveApplyHandled passes the proposer's type; the other two callers pass none.
    if (type)
        row.set_type(*type);
    // Held in a local so that the pointer given to set_name stays valid until WriteRosterRow has
    // run; a temporary would end with its own statement.
    const std::string name = user.GetOptionalText();
    // delflag goes back to 0 for refusals and open applications too, so a person who left earlier
    // shows up again here. Whether they belong to the group is told by status.
    row.set_name(name.c_str()).set_status(status).set_delflag(0);
    SetPower(row, power);
    WriteRosterRow(row, kInsertOrUpdate);
}

bool CxGroupEventSaver::SaveGroupCreated(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_create_notify_t>(msg, 4101);
    if (!n)
        return false;
    // The action names the logged-in user as operator, since the creation is taken to be the own
    // user's.
    const KeyPair me = OwnUser();
    DbGroupAction action;
    action.gid = n->gid;
    action.gcid = n->cid;
    action.gname = n->name;
    action.ouid = me.id;
    action.ocid = me.cid;
    action.msgid = msg.get_id();
    action.cmd = msg.get_cmd();
    action.status = 3; // the creation keeps msgtime 0
    WriteAction(action);

    DbGroupInfo group;
    group.gid = n->gid;
    group.cid = n->cid;
    group.SetName(&n->name);
    group.SetTopic(&n->topic);
    group.SetType(&n->type);
    group.SetMaxnum(&n->maxnum);
    group.SetAuth(&n->auth);
    group.curnum = 0;
    group.createtime = MessageTime(msg);
    m_store->GetDbGroup()->OpGroupInfo(Db(DB_ROSTER), group, ER_ADD);

    const KeyPair creator = OwnUser();
    // The creator is entered as a joined owner with the ordinary rights on; sort and avctl start
    // at 0. Without this row the new group would have no owner in the roster until a later notice
    // brought one.
    global::fixedgroups_user_item row;
    row.set_gid(n->gid.c_str())
        .set_cid(n->cid.c_str())
        .set_uid(creator.id.c_str())
        .set_ucid(creator.cid.c_str())
        .set_createtime(MessageTime(msg))
        .set_updatetime(MessageTime(msg))
        .set_type(kOwner)
        .set_status(kJoined)
        .set_delflag(0)
        .set_audio(1)
        .set_share(1)
        .set_note(1)
        .set_speak(1)
        .set_sort(0)
        .set_avctl(0)
        .set_video(1);
    WriteRosterRow(row, kInsertOrUpdate);

    // The notification is made from the group record just written, not from the action, which is
    // why the action here is a plain local.
    Deliver(msg, result, std::make_unique<ReGroupInfo>(group));
    return true;
}

bool CxGroupEventSaver::SaveGroupAttributes(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_attribute_notify_t>(msg, 4115);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->handler);
    WriteAction(*action);

    DbGroupInfo group;
    group.gid = action->gid;
    group.cid = action->gcid;
    group.presence = 0; // exactly the attributes the notice carries
    // An absent attribute is passed as null rather than as an empty value, so that changing only
    // the topic does not blank the name.
    group.SetName(n->name ? &*n->name : nullptr);
    group.SetTopic(n->topic ? &*n->topic : nullptr);
    group.SetAuth(n->auth ? &*n->auth : nullptr);
    group.SetType(n->type ? &*n->type : nullptr);
    group.SetMaxnum(n->maxnum ? &*n->maxnum : nullptr);
    m_store->GetDbGroup()->OpGroupInfo(Db(DB_ROSTER), group, ER_MOD);

    Deliver(msg, result, std::make_unique<ReGroupInfo>(group));
    return true;
}

bool CxGroupEventSaver::SaveGroupInvited(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_invited_notify_t>(msg, 4103);
    if (!n)
        return false;
    // Only the action is stored. The invited person gets a member row when the answer arrives, in
    // SaveInviteAnswered.
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->inviter);
    action->info = n->KeyValues();
    // The invitee is optional; without one the users list stays empty.
    if (n->invitee)
        action->users.push_back(*n->invitee);
    action->cancel = n->cancel ? 1 : 0;
    WriteAction(*action);
    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveInviteAnswered(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_invited_deal_notify_t>(msg, 4105);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    // The operator's ids remain the inviter's while the name is replaced by the invitee's in the
    // next statement, so the two must stay in this order.
    SetOperator(*action, n->inviter);
    action->oname = n->invitee.GetOptionalText(); // the one who answered
    action->info = n->KeyValues();
    action->users.push_back(n->invitee);
    action->details = n->response;
    action->power = CopyPower(n->power);
    WriteAction(*action);

    // "agree" writes status 1, everything else 2. The rights are taken over from the notice in
    // both cases, when it carries them.
    WriteMemberAnswer(msg, *n, n->invitee, action->details == kAgree ? kJoined : kInviteRefused, n->power);

    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveGroupApplied(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_apply_notify_t>(msg, 4107);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->proposer);
    action->info = n->KeyValues();
    WriteAction(*action);

    // The applicant enters the roster with status 3 before anyone has decided; SaveApplyHandled
    // later writes 4 or 5 to the same key.
    WriteMemberAnswer(msg, *n, n->proposer, kApplied, std::nullopt);

    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveApplyHandled(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_apply_deal_notify_t>(msg, 4109);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->auditor);
    action->info = n->KeyValues();
    action->users.push_back(n->proposer);
    action->details = n->response;
    action->power = CopyPower(n->power);
    WriteAction(*action);

    // An approved applicant gets status 4, not the 1 of an accepted invitation, so code that looks
    // for current members has to know both values.
    WriteMemberAnswer(
        msg, *n, n->proposer, n->response == kAgree ? kApplyApproved : kApplyRefused, n->power, n->proposer.type);

    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveMembersKicked(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_kickout_notify_t>(msg, 4111);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->kicker);
    action->users = n->out;
    WriteAction(*action);
    // Copied because Deliver takes the action, and the loop below still needs the list.
    const std::vector<kivo::group_user_t> removed = action->users;
    Deliver(msg, result, std::move(action));

    IDbObj* roster = Db(DB_ROSTER);
    // Lives until the function returns, so the whole list shares one commit: 300 removed members
    // cost one transaction instead of 600 separate calls' worth.
    RosterBatch batch(roster);
    for (const kivo::group_user_t& user : removed) {
        // The delete comes before WriteMemberGone. In the other order it would act on the row that
        // has just been marked as removed.
        DbGroupUser member = MemberRecord(*n, user);
        m_store->GetDbGroup()->OpGroupUser(roster, member, ER_DEL);
        // The group row is not touched, also when the own user is among them.
        WriteMemberGone(msg, *n, user, kRemoved);
    }
    return true;
}

bool CxGroupEventSaver::SaveMemberQuit(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_quit_notify_t>(msg, 4113);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->quitter);
    action->users.push_back(n->quitter);
    WriteAction(*action);

    const KeyPair me = OwnUser();
    // Both ids must match, since the same uid under another cid is a different user. Only the own
    // user's leaving drops the group row; for others the group stays and just their member row
    // changes.
    if (action->ouid == me.id && action->ocid == me.cid)
        DeleteGroupRow(*n);
    // Taken before Deliver empties the action. The member row is written for the own user as well,
    // after the group row has been deleted.
    const kivo::group_user_t quitter = action->users.front();
    Deliver(msg, result, std::move(action));

    WriteMemberGone(msg, *n, quitter, kQuit);
    return true;
}

bool CxGroupEventSaver::SaveGroupDisbanded(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_disbanded_notify_t>(msg, 4127);
    if (!n)
        return false;
    // No operator is set for a disbanded group. Name and ids come from the notice, so deleting the
    // group row does not affect the notification.
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    WriteAction(*action);
    DeleteGroupRow(*n);
    Deliver(msg, result, std::move(action));
    return true;
}

// Administrators set (type 2) or withdrawn (type 1) for the users listed.
template <class Notice>
bool CxGroupEventSaver::SaveRoles(kivo::message& msg, st_msg_base& result, int32_t cmd,
    std::vector<kivo::group_user_t> Notice::*users, int32_t type)
{
    // The two notices keep their users in differently named members, so the caller hands in a
    // pointer to the member along with the command and the type to write.
    auto* n = BodyOf<Notice>(msg, cmd);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->handler);
    action->users = n->*users;
    WriteAction(*action);
    {
        // The inner block ends the batch before Deliver, so the roles are committed and the lock
        // is released when the result is filled.
        RosterBatch batch(Db(DB_ROSTER));
        for (const kivo::group_user_t& user : action->users)
            WriteMemberType(msg, *n, user, type);
    }
    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveAdminSet(kivo::message& msg, st_msg_base& result)
{
    return SaveRoles(msg, result, kivo::group_admin_notify_t::kCmd, &kivo::group_admin_notify_t::admin, kAdmin);
}

bool CxGroupEventSaver::SaveAdminWithdrawn(kivo::message& msg, st_msg_base& result)
{
    return SaveRoles(msg, result, kivo::group_recover_admin_notify_t::kCmd, &kivo::group_recover_admin_notify_t::member,
        kMember);
}

bool CxGroupEventSaver::SaveOwnerChanged(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_set_owner_notify_t>(msg, 4121);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->handler);
    action->users.push_back(n->owner);
    action->reason = n->reason;
    WriteAction(*action);

    // The previous owner first, so a handler who names itself ends as owner.
    kivo::group_user_t handler;
    // Only the ids are needed to address the row. The handler is treated as the previous owner: if
    // u1 hands over to u2, u1 gets type 1 and u2 type 3.
    handler.uid = action->ouid;
    handler.cid = action->ocid;
    WriteMemberType(msg, *n, handler, kMember);
    for (const kivo::group_user_t& owner : action->users)
        WriteMemberType(msg, *n, owner, kOwner);
    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveMemberCard(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_vcard_notify_t>(msg, 4123);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    SetOperator(*action, n->handler);
    action->users = n->user;
    WriteAction(*action);
    IDbObj* roster = Db(DB_ROSTER);
    RosterBatch batch(roster);
    for (const kivo::group_user_t& entry : n->user) {
        // Only the name and the update time come from the notice. Type 0 is none of the member
        // types 1 to 3, so it names no role.
        DbGroupUser member = MemberRecord(*n, entry);
        member.uname = entry.GetOptionalText();
        member.type = 0;
        member.createtime = 0;
        member.updatetime = MessageTime(msg);
        m_store->GetDbGroup()->OpGroupUser(roster, member, ER_MOD);
    }
    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveReceiveSetting(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_recv_notify_t>(msg, 4125);
    if (!n)
        return false;
    std::unique_ptr<DbGroupAction> action = StartAction(msg, *n);
    const KeyPair me = OwnUser();
    // The setting is the user's own, so the logged-in user stands as operator.
    action->ouid = me.id;
    action->ocid = me.cid;
    action->details = n->rxflag;
    WriteAction(*action);

    // The flag goes to rxflag: status 1 would mark the group as left and hide
    // it from the user's group list.
    DbGroupInfo group;
    group.gid = action->gid;
    group.cid = action->gcid;
    // Marks rxflag as the one attribute present, so the change carries no name, topic or other
    // attribute.
    group.presence = DbGroupInfo::kHasRxflag;
    // The flag arrives as text: "2" gives 2, and a text without leading digits gives 0.
    group.rxflag = LeadingNumber(action->details);
    m_store->GetDbGroup()->OpGroupInfo(Db(DB_ROSTER), group, ER_MOD);

    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveGroupOwnerResult(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::group_getowner_result>(msg, 4137);
    if (!n)
        return false;
    // Nothing is stored for this answer. The header is filled first because the record below
    // copies result.id, so Deliver, which takes a finished notification, does not fit.
    FillResultHeader(msg, result);
    auto owner = std::make_unique<StGroupGetOwner>();
    owner->gid = n->gid;
    owner->cid = n->cid;
    owner->opt = n->opt;
    owner->reason = n->reason;
    owner->auth = n->auth;
    owner->errcode = n->errcode;
    owner->cmd = n->Cmd();
    owner->id = result.id;
    result.SetResult(std::move(owner));
    return true;
}

bool CxGroupEventSaver::SaveGroupRights(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::power_group_set_down_t>(msg, kivo::power_group_set_t::kCmd);
    if (!n)
        return false;
    const std::string right = Lower(n->set.type);
    // The lists overlap: "auth" changes the group row only, "sort" and "avctl" the member rows
    // only, and "note" both. A name in neither list changes no row, yet the notice is still
    // delivered.
    if (IsRightsColumn(right, kGroupRights)) {
        global::fixedgroups_item group;
        group.set_cid(n->cid.c_str()).set_gid(n->gid.c_str());
        group.set_int(right.c_str(), n->set.value);
        WriteRosterRow(group, kUpdate);
    }
    if (n->set.type != "auth" && IsRightsColumn(right, kMemberRights)) {
        // Carries no uid or ucid, so the change is addressed to the group's members and not to a
        // single one.
        global::fixedgroups_user_item members;
        members.set_gid(n->gid.c_str()).set_cid(n->cid.c_str());
        members.set_int(right.c_str(), n->set.value);
        WriteRosterRow(members, kUpdate);
        // Must follow the change for the whole group, which would otherwise overwrite the
        // handler's 1 with 0. When a right is granted, that change already covers the handler.
        if (n->set.value == 0) {
            // The member who withdrew the right keeps it.
            global::fixedgroups_user_item own;
            MemberId(own, n->gid, n->cid, n->handler);
            own.set_int(right.c_str(), 1);
            WriteRosterRow(own, kUpdate);
        }
    }
    // Rights notices write no action record; the action serves as the notification alone.
    std::unique_ptr<DbGroupAction> action = RightsAction(msg, *n);
    action->act_mode = n->act_mode;
    action->exclude_users = n->exclude_users;
    Deliver(msg, result, std::move(action));
    return true;
}

bool CxGroupEventSaver::SaveUserRights(kivo::message& msg, st_msg_base& result)
{
    auto* n = BodyOf<kivo::power_user_set_down_t>(msg, kivo::power_user_set_t::kCmd);
    if (!n)
        return false;
    const std::string right = Lower(n->set.type);
    // An unknown right skips the loop and the transaction, but the notice is still delivered and
    // answered with true.
    if (IsRightsColumn(right, kMemberRights)) {
        RosterBatch batch(Db(DB_ROSTER));
        for (const kivo::group_user_t& user : n->user) {
            global::fixedgroups_user_item row;
            MemberId(row, n->gid, n->cid, user);
            row.set_int(right.c_str(), n->set.value);
            // Update only: a user without a member row does not get one from a rights notice,
            // unlike in the role and answer handlers.
            WriteRosterRow(row, kUpdate);
        }
    }
    std::unique_ptr<DbGroupAction> action = RightsAction(msg, *n);
    action->users = n->user;
    Deliver(msg, result, std::move(action));
    return true;
}

} // namespace KivoSdk
