/*
 * Turns each meeting-group request into at most one job and one result event. A handler copies the
 * bus and its arguments into a closure, RunMeetingTask starts a job with it if a meeting client
 * exists at that moment, and inside the job Discuss makes the single call on the client's
 * discussion part. The closure then posts the outcome on the bus under a name ending in /res/s. No
 * closure captures this, so a running job reads no member of the SubsidiaryThread.
 */
#include "adapters/subsidiary_thread.h"

#include "adapters/job_links.h"
#include "adapters/jobs.h"

#include "meetsdk/mtsdk/mt_discussion.h"
#include "uilib/base/bus_call.h"

// Each meeting-group request is one task owning a copy of its arguments. The
// task takes its own share of the running meeting's client for the call, so
// a meeting that ends meanwhile cannot free the client under it; with no
// client left it publishes its result with the records as they were made.

namespace {

// Runs call before returning, which is why the handlers' inner lambdas can capture their local
// records by reference. The client is looked up again here, since the one RunMeetingTask saw may
// be gone by the time the job runs.
template <class F>
void Discuss(F&& call)
{
    if (std::shared_ptr<mtsdk::MtSdk> client = GetConferenceMeetSdk())
        call(*client->GetDiscussion());
}

} // namespace

// std::function needs a copyable closure, so a handler cannot capture a move-only value for its
// task.
void SubsidiaryThread::RunMeetingTask(std::function<void()> task)
{
    m_owner.Check();
    // Without a client at this point no job starts and no result event follows, whereas a client
    // lost later still gives an event. Code that waits for an answer has to allow for both.
    if (!GetConferenceMeetSdk())
        return;
    auto job = std::make_unique<CxTaskNetwork>();
    job->SetTask(std::move(task));
    StartJob(JobPtr(job.release()));
}

// GroupList takes preset and header beside the room id, and both follow the list in the event.
void SubsidiaryThread::OnMtGroupList(const std::string& roomId)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, roomId]() mutable {
        mtsdk::MtResDiscusson header;
        mtsdk::StMtGroupPreset preset;
        mtsdk::MtResDiscussionList result;
        Discuss([&](mtsdk::IMtDiscussion& d) { result = d.GroupList(roomId, preset, header); });
        BusPost(bus, "event/id/mtgroup/list/res/s", std::move(result), std::move(preset), std::move(header));
    });
}

// The inner lambda refers to the closure's own copy of request, not to the caller's object, which
// may be gone when the job runs.
void SubsidiaryThread::OnMtGroupCreate(const mtsdk::StMtGroupCreate& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        mtsdk::StMtGroupSimple result;
        Discuss([&](mtsdk::IMtDiscussion& d) { result = d.GroupCreate(request, header); });
        BusPost(bus, "event/id/mtgroup/create/res/s", std::move(result), std::move(header));
    });
}

void SubsidiaryThread::OnMtGroupDetails(const std::string& mgid)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, mgid]() mutable {
        mtsdk::MtResDiscusson header;
        mtsdk::StMtGroupDetails result;
        Discuss([&](mtsdk::IMtDiscussion& d) { result = d.GroupInfo(mgid, header); });
        BusPost(bus, "event/id/mtgroup/details/res/s", std::move(result), std::move(header));
    });
}

// Posts the same record types as a creation, so only the event name tells the two results apart.
void SubsidiaryThread::OnMtGroupModify(const mtsdk::StMtGroupModify& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        mtsdk::StMtGroupSimple result;
        Discuss([&](mtsdk::IMtDiscussion& d) { result = d.GroupModify(request, header); });
        BusPost(bus, "event/id/mtgroup/modify/res/s", std::move(result), std::move(header));
    });
}

// The call returns nothing but the header, and the event carries only that: a subscriber cannot
// read from it which group was meant.
void SubsidiaryThread::OnMtGroupDelete(const std::string& mgid)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, mgid]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.GroupDelete(mgid); });
        BusPost(bus, "event/id/mtgroup/delete/res/s", std::move(header));
    });
}

// The event holds the send result and the header; the message itself is not sent back.
void SubsidiaryThread::OnMtGroupSendAll(const mtsdk::StSendMessage& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        mtsdk::StSendResult result;
        Discuss([&](mtsdk::IMtDiscussion& d) { result = d.GroupPostMessage(request, header); });
        BusPost(bus, "event/id/mtgroup/sendall/res/s", std::move(result), std::move(header));
    });
}

// As after a deletion, mgid is not part of the event, unlike in the stop below.
void SubsidiaryThread::OnMtGroupStartDiscussion(const std::string& mgid)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, mgid]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.GroupStart(mgid); });
        BusPost(bus, "event/id/mtgroup/start/discussion/res/s", std::move(header));
    });
}

// flag is not passed to GroupStop. It only travels through the job into the event, after the
// header and mgid, so the subscriber gets back the value given here.
void SubsidiaryThread::OnMtGroupStopDiscussion(const std::string& mgid, bool flag)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, mgid, flag]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.GroupStop(mgid); });
        BusPost(bus, "event/id/mtgroup/stop/discussion/res/s", std::move(header), mgid, flag);
    });
}

void SubsidiaryThread::OnMtGroupItemCreate(const mtsdk::StMtCreateGroupItems& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        mtsdk::StGroupItems result;
        Discuss([&](mtsdk::IMtDiscussion& d) { result = d.TeamCreate(request, header); });
        BusPost(bus, "event/id/mtgroup/item/create/res/s", std::move(result), std::move(header));
    });
}

// Neither mgid nor tid is added to the event; it holds the item and the header only.
void SubsidiaryThread::OnMtGroupItemDetails(const std::string& mgid, const std::string& tid)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, mgid, tid]() mutable {
        mtsdk::MtResDiscusson header;
        mtsdk::StMtGroupItem result;
        Discuss([&](mtsdk::IMtDiscussion& d) { result = d.TeamInfo(mgid, tid, header); });
        BusPost(bus, "event/id/mtgroup/item/details/res/s", std::move(result), std::move(header));
    });
}

// The call returns only a header, so the request is sent back ahead of it. The capture request =
// request makes a non-const copy; a plain capture of the const reference would be const, and
// std::move would then copy instead of move. The move has to stay after the call, which still
// reads the request.
void SubsidiaryThread::OnMtGroupItemModify(const mtsdk::StMtGroupItemRename& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.TeamModify(request); });
        BusPost(bus, "event/id/mtgroup/item/modify/res/s", std::move(request), std::move(header));
    });
}

// Here the two ids come before the header, whereas the stop of a discussion posts its header
// first.
void SubsidiaryThread::OnMtGroupItemDelete(const std::string& mgid, const std::string& tid)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, mgid, tid]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.TeamDelete(mgid, tid); });
        BusPost(bus, "event/id/mtgroup/item/delete/res/s", mgid, tid, std::move(header));
    });
}

// The request is posted whatever TeamSetHost answers, so its presence in the event does not mean
// that the leader was changed.
void SubsidiaryThread::OnMtGroupItemSetLeader(const mtsdk::StLeader& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.TeamSetHost(request); });
        BusPost(bus, "event/id/mtgroup/item/setleader/res/s", std::move(request), std::move(header));
    });
}

void SubsidiaryThread::OnMtGroupItemMoveNumber(const mtsdk::StMoveMember& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.TeamChangeUser(request); });
        BusPost(bus, "event/id/mtgroup/item/movenumber/res/s", std::move(request), std::move(header));
    });
}

void SubsidiaryThread::OnMtGroupItemHelper(const mtsdk::StItemInfo& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.TeamInviteHost(request); });
        BusPost(bus, "event/id/mtgroup/item/helper/res/s", std::move(request), std::move(header));
    });
}

// The event name has /answer added to that of the helper request, which keeps the two results
// apart on the bus.
void SubsidiaryThread::OnMtGroupItemHelperAnswer(const mtsdk::StHelperAnswer& request)
{
    m_owner.Check();
    RunMeetingTask([bus = m_bus, request = request]() mutable {
        mtsdk::MtResDiscusson header;
        Discuss([&](mtsdk::IMtDiscussion& d) { header = d.TeamInviteFeedback(request); });
        BusPost(bus, "event/id/mtgroup/item/helper/answer/res/s", std::move(request), std::move(header));
    });
}
