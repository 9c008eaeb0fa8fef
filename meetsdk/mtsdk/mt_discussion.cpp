/*
 * Sends discussion-group commands as JSON posts and unpacks the replies into records. An operation
 * puts the session id into its request, copies the service URL and goes through PostRequest,
 * directly when it returns a payload or by way of HeaderCall when the header is all it returns.
 * PostRequest reads the header first and the payload second. Its return value is dropped by the
 * operations, so the header is where their callers learn the outcome.
 */
#include "meetsdk/mtsdk/mt_discussion.h"

#include "meetsdk/mtsdk/client_state.h"
#include "meetsdk/mtsdk/client_context.h"
#include "meetsdk/mtsdk/networker.h"
#include "platform/netkit/url.h"

namespace mtsdk {
namespace {

constexpr int kConnectTimeout = 10;

// The first member of that name in document order: a member before what it holds.
const netkit::JsonNode::Member* FindFirst(const netkit::JsonNode& node)
{
    for (const netkit::JsonNode::Member& member : node.Members()) {
        // Arrays are searched too, but only an object's members have names to compare.
        if (node.IsObject() && netkit::EqualsIgnoreCase(member.key, "data"))
            return &member;
        if (member.value->IsContainer()) {
            if (const netkit::JsonNode::Member* inner = FindFirst(*member.value))
                return inner;
        }
    }
    return nullptr;
}

} // namespace

const netkit::JsonNode* FindDataMember(const netkit::JsonNode& node)
{
    const netkit::JsonNode::Member* found = FindFirst(node);
    // The search does not resume after a match of the wrong kind. In the example
    // {"a":{"data":1},"data":{}} the result is null, although an object named "data" follows.
    if (!found || !found->value->IsContainer())
        return nullptr;
    return found->value;
}

MtDiscussion::MtDiscussion(MtClientContext* root)
    : m_root(root)
{
}

void MtDiscussion::SetServerUrl(const std::string& url)
{
    std::lock_guard lock(ClientStateMutex());
    m_url = url;
}

std::string MtDiscussion::ServerUrl() const
{
    std::lock_guard lock(ClientStateMutex());
    return m_url;
}

std::string MtDiscussion::Sid() const { return m_root->GetAccount().sid; }

// Header and payload may be the same object, as HeaderCall passes them, so the order of the two
// reads matters: the payload read works on what the header read left.
template <class Request, class Payload>
int MtDiscussion::PostRequest(const std::string& url, const char* path, const Request& request, Payload& payload,
    MtResDiscusson& header, bool fromData)
{
    if (url.empty())
        return -1;
    // The worker uses the connection's manager, so the connection is declared first and destroyed
    // last.
    ServiceConnection connection(url, kConnectTimeout);
    NetWorker worker(connection.Manager());
    worker.set_url(path);
    netkit::JsonDocument reply;
    int status = worker.post(ToJson(request), reply);
    // Without a parsed reply, header and payload keep what the caller put in them, and only the
    // status tells what happened.
    if (reply.Empty())
        return status;
    const netkit::JsonNode& root = *reply.Root();
    (void)FromJson(root, header); // what reads stays, whatever the status
    // If "data" was wanted but not found, the payload stays as it was and the status is returned,
    // not -2. A 200 reply without "data" therefore gives 200 and an untouched payload.
    const netkit::JsonNode* source = fromData ? FindDataMember(root) : &root;
    if (source && !FromJson(*source, payload).ok)
        return -2;
    return status;
}

// The status from PostRequest can be ignored because the header starts at -1 and keeps that value
// when no URL is set or no reply arrives. With fromData false the top level is read into the same
// header twice.
template <class Request>
MtResDiscusson MtDiscussion::HeaderCall(const char* path, const Request& request, bool fromData)
{
    MtResDiscusson header = NewHeader();
    PostRequest(ServerUrl(), path, request, header, header, fromData);
    return header;
}

// The preset arrives as JSON text inside a string field of the reply, so it needs a second parse
// after the list has been read. If that text is empty or does not parse, the caller's preset is
// left alone; the list is returned in either case.
MtResDiscussionList MtDiscussion::GroupList(const std::string& meetingId, StMtGroupPreset& preset,
    MtResDiscusson& header)
{
    MtInfo request { Sid(), meetingId };
    MtResDiscussionList list;
    PostRequest(ServerUrl(), "/corvanamg/info", request, list, header, false);
    netkit::JsonDocument stored;
    if (!list.pre_data.empty() && stored.Parse(list.pre_data) && !stored.Empty())
        (void)FromJson(*stored.Root(), preset);
    return list;
}

// The session id is written into the caller's request, replacing any value there, and remains
// after the call. The caller's header is not reset: if no reply comes it still shows its old
// content, so a header reused from an earlier call can look like a fresh answer. The same holds
// for the other operations that take a header.
StMtGroupSimple MtDiscussion::GroupCreate(StMtGroupCreate& request, MtResDiscusson& header)
{
    request.sid = Sid();
    StMtGroupSimple group;
    PostRequest(ServerUrl(), "/corvanamg/group/create", request, group, header, true);
    return group;
}

StMtGroupDetails MtDiscussion::GroupInfo(const std::string& mgid, MtResDiscusson& header)
{
    StMtGroupDetails details;
    PostRequest(ServerUrl(), "/corvanamg/group/info", MtGroupInfo { Sid(), mgid }, details, header, true);
    return details;
}

StMtGroupSimple MtDiscussion::GroupModify(StMtGroupModify& request, MtResDiscusson& header)
{
    request.sid = Sid();
    StMtGroupSimple group;
    PostRequest(ServerUrl(), "/corvanamg/group/modify", request, group, header, true);
    return group;
}

// Reads the header from the top level and then again from "data", into one record. Starting and
// stopping a group work the same way.
MtResDiscusson MtDiscussion::GroupDelete(const std::string& mgid)
{
    return HeaderCall("/corvanamg/group/delete", MtGroupInfo { Sid(), mgid }, true);
}

StSendResult MtDiscussion::GroupPostMessage(StSendMessage& request, MtResDiscusson& header)
{
    request.sid = Sid();
    StSendResult sent;
    PostRequest(ServerUrl(), "/corvanamg/group/post_message", request, sent, header, true);
    return sent;
}

MtResDiscusson MtDiscussion::GroupStart(const std::string& mgid)
{
    return HeaderCall("/corvanamg/group/start", MtGroupInfo { Sid(), mgid }, true);
}

MtResDiscusson MtDiscussion::GroupStop(const std::string& mgid)
{
    return HeaderCall("/corvanamg/group/stop", MtGroupInfo { Sid(), mgid }, true);
}

StGroupItems MtDiscussion::TeamCreate(StMtCreateGroupItems& request, MtResDiscusson& header)
{
    request.sid = Sid();
    StGroupItems items;
    PostRequest(ServerUrl(), "/corvanamg/group/team/create", request, items, header, true);
    return items;
}

StMtGroupItem MtDiscussion::TeamInfo(const std::string& mgid, const std::string& tid, MtResDiscusson& header)
{
    StMtGroupItem team;
    PostRequest(ServerUrl(), "/corvanamg/group/team/info", StItemInfo { Sid(), mgid, tid }, team, header, true);
    return team;
}

// The header comes from the top level alone here, so a "data" member in the reply has no effect on
// it. The delete, set-host and change-team calls read their replies likewise.
MtResDiscusson MtDiscussion::TeamModify(StMtGroupItemRename& request)
{
    request.sid = Sid();
    return HeaderCall("/corvanamg/group/team/modify", request, false);
}

MtResDiscusson MtDiscussion::TeamDelete(const std::string& mgid, const std::string& tid)
{
    return HeaderCall("/corvanamg/group/team/delete", StItemInfo { Sid(), mgid, tid }, false);
}

MtResDiscusson MtDiscussion::TeamSetHost(StLeader& request)
{
    request.sid = Sid();
    return HeaderCall("/corvanamg/group/team/user/set_host", request, false);
}

MtResDiscusson MtDiscussion::TeamChangeUser(StMoveMember& request)
{
    request.sid = Sid();
    return HeaderCall("/corvanamg/group/team/user/change_team", request, false);
}

// Back to the two-step read: what "data" holds is read over the top-level header.
MtResDiscusson MtDiscussion::TeamInviteHost(StItemInfo& request)
{
    request.sid = Sid();
    return HeaderCall("/corvanamg/group/team/user/invite_host", request, true);
}

MtResDiscusson MtDiscussion::TeamInviteFeedback(StHelperAnswer& request)
{
    request.sid = Sid();
    return HeaderCall("/corvanamg/group/team/user/invite_feedback", request, true);
}

} // namespace mtsdk

namespace mtsdk {

// The form the tests drive directly.
template int MtDiscussion::PostRequest<StSendMessage, StSendResult>(const std::string&, const char*,
    const StSendMessage&, StSendResult&, MtResDiscusson&, bool);

} // namespace mtsdk
