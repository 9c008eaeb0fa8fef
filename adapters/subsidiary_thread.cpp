/*
 * Run ties the object to its thread and subscribes the handlers; from then on work enters through
 * bus deliveries. A typical handler builds a job from its arguments with StartNew, and StartJob
 * numbers it, stores it in m_jobs and starts it; OnWorkOver later receives that number and erases
 * the entry. History requests, the unread count and the invite search go straight to the SDK
 * instead, and end early when an SDK pointer they need is null. Safe release and destruction both
 * ask jobs to stop, but the first waits for them while the second hands unfinished ones to
 * detached threads.
 */
#include "adapters/subsidiary_thread.h"

#include "adapters/job_links.h"
#include "adapters/jobs.h"

#include "kivosdk/sdkdefine/protocol_holder.h"
#include "platform/sys/clock.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include <chrono>
#include <list>
#include <thread>

namespace {

constexpr const char* kTopicHistoryTime = "event/id/schedule/sethistoryupdatetime";
constexpr const char* kTopicUnreadCount = "event/id/schedule/setunreadmsgnum";
constexpr const char* kTopicSearchResult = "event/id/invite/search/result/s";

// The collaboration service's own account.
constexpr const char* kSystemId = "UID_SYSTEM";
constexpr const char* kSystemCid = "CID_SYSTEM";
// Goes into request.max in RequestHistoryTask; OnUpdateHistory leaves that field at its default.
constexpr int32_t kHistoryMax = 100000;

// Wall-clock time, so the value can jump either way when the system time is set.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Sends the request under a new message id; false without an id generator.
bool SendHistoryRequest(KivoSdk::IKivoSdk& sdk, const kivo::request_history_up_t& request)
{
    KivoSdk::ISdkGuid* guid = sdk.GetSdkGuid();
    if (!guid)
        return false;
    std::string id = guid->NewGuid();
    // SendRequest gets a bare pointer into id, which lives only until this function returns.
    return KivoSdk::SendRequest(&sdk, &request, id.c_str(), {});
}

} // namespace

// The bus pointer is kept as given, so the bus has to outlive this object. m_owner is still
// unbound here, which lets the constructor run on another thread than the one that later calls
// Run.
SubsidiaryThread::SubsidiaryThread(CxBus* bus)
    : m_bus(bus)
{
    // Step 4 of the run: the listeners go before the thread leaves the bus (its exit hook).
    SetEndHook([this] { m_subscriptions.UnlistenAll(); });
}

SubsidiaryThread::~SubsidiaryThread() { StopJobs(); }

void SubsidiaryThread::Run()
{
    // Bind comes first because RegisterTopics checks the owner, and the base Run comes last so
    // that the listeners are in place before it.
    m_owner.Bind();
    m_bus->AddThread(this);
    RegisterTopics();
    CxWkThead::Run();
}

void SubsidiaryThread::RegisterTopics()
{
    m_owner.Check();
    // Each Listen goes through this one collection, because the end hook drops the listeners with
    // a single UnlistenAll on it. A listener added past it would not be covered.
    StBusSubscriptions& s = m_subscriptions;
    s.Listen(m_bus, "event/subsidiary/requestCCdata2local", &SubsidiaryThread::OnRequestCollabData, this);
    s.Listen(m_bus, "event/subsidiary/updatehistory2local", &SubsidiaryThread::OnUpdateHistory, this);
    s.Listen(m_bus, "event/subsidiary/manualupdateroster", &SubsidiaryThread::OnManualUpdateRoster, this);
    s.Listen(m_bus, "event/subsidiary/updategpdatafromserver", &SubsidiaryThread::OnUpdateGroupData, this);
    s.Listen(m_bus, "event/subsidiary/request/history/s", &SubsidiaryThread::OnRequestHistory, this);
    s.Listen(m_bus, "event/subsidiary/request/verify/code/s", &SubsidiaryThread::OnRequestVerifyCode, this);
    // The trailing blank is part of the topic.
    s.Listen(m_bus, "event/subsidiary/request/account/register ", &SubsidiaryThread::OnAccountRegister, this);
    // Closes the circle opened by StartJob: the id delivered here is the job's key in m_jobs.
    s.Listen(m_bus, kTopicWorkOver, &SubsidiaryThread::OnWorkOver, this);
    s.Listen(m_bus, "event/subsidiary/request/userinfo/s", &SubsidiaryThread::OnRequestUserInfo, this);
    s.Listen(m_bus, "event/subsidiary/create/qruuid", &SubsidiaryThread::OnCreateQrUuid, this);
    s.Listen(m_bus, "event/subsidiary/query/qrcode/status", &SubsidiaryThread::OnQueryQrStatus, this);
    s.Listen(m_bus, "event/id/invite/search/s", &SubsidiaryThread::OnInviteSearch, this);
    s.Listen(m_bus, "event/id/share/select", &SubsidiaryThread::OnShareSelect, this);
    s.Listen(m_bus, "event/id/share/select/close", &SubsidiaryThread::OnShareSelectClose, this);
    s.Listen(m_bus, kTopicAdapterSafeRelease, &SubsidiaryThread::OnAdapterSafeRelease, this);
    s.Listen(m_bus, "event/id/get/live/info/s", &SubsidiaryThread::OnGetLiveInfo, this);
    s.Listen(m_bus, "event/id/get/sessionkey/s", &SubsidiaryThread::OnGetSessionKey, this);
    s.Listen(m_bus, "event/id/ui/get/roster/s", &SubsidiaryThread::OnGetRoster, this);
    s.Listen(m_bus, "event/id/run/net/request/s", &SubsidiaryThread::OnRunNetRequest, this);
    s.Listen(m_bus, "event/id/ui/flush/beauty/s", &SubsidiaryThread::OnFlushBeauty, this);

    s.Listen(m_bus, "event/id/mtgroup/list/s", &SubsidiaryThread::OnMtGroupList, this);
    s.Listen(m_bus, "event/id/mtgroup/create/s", &SubsidiaryThread::OnMtGroupCreate, this);
    s.Listen(m_bus, "event/id/mtgroup/details/s", &SubsidiaryThread::OnMtGroupDetails, this);
    s.Listen(m_bus, "event/id/mtgroup/modify/s", &SubsidiaryThread::OnMtGroupModify, this);
    s.Listen(m_bus, "event/id/mtgroup/delete/s", &SubsidiaryThread::OnMtGroupDelete, this);
    s.Listen(m_bus, "event/id/mtgroup/sendall/s", &SubsidiaryThread::OnMtGroupSendAll, this);
    s.Listen(m_bus, "event/id/mtgroup/start/discussion/s", &SubsidiaryThread::OnMtGroupStartDiscussion, this);
    s.Listen(m_bus, "event/id/mtgroup/stop/discussion/s", &SubsidiaryThread::OnMtGroupStopDiscussion, this);
    s.Listen(m_bus, "event/id/mtgroup/item/create/s", &SubsidiaryThread::OnMtGroupItemCreate, this);
    s.Listen(m_bus, "event/id/mtgroup/item/details/s", &SubsidiaryThread::OnMtGroupItemDetails, this);
    s.Listen(m_bus, "event/id/mtgroup/item/modify/s", &SubsidiaryThread::OnMtGroupItemModify, this);
    s.Listen(m_bus, "event/id/mtgroup/item/delete/s", &SubsidiaryThread::OnMtGroupItemDelete, this);
    s.Listen(m_bus, "event/id/mtgroup/item/setleader/s", &SubsidiaryThread::OnMtGroupItemSetLeader, this);
    s.Listen(m_bus, "event/id/mtgroup/item/movenumber/s", &SubsidiaryThread::OnMtGroupItemMoveNumber, this);
    s.Listen(m_bus, "event/id/mtgroup/item/helper/s", &SubsidiaryThread::OnMtGroupItemHelper, this);
    s.Listen(m_bus, "event/id/mtgroup/item/helper/answer/s", &SubsidiaryThread::OnMtGroupItemHelperAnswer, this);
}

void SubsidiaryThread::StartJob(JobPtr job)
{
    m_owner.Check();
    uint32_t id = ++m_jobCounter;
    // Kept as a raw pointer because the move into the table empties job.
    IJob* started = job.get();
    started->SetBus(m_bus);
    m_jobs[id] = std::move(job);
    // The bus and the id must be set before Start, since the job may be running on its own thread
    // from then on.
    started->SetId(id);
    started->Start();
}

void SubsidiaryThread::DeleteFinishedJobs()
{
    // erase returns the entry after the removed one, so the loop steps forward itself only when
    // nothing was erased. With 3 finished, 4 running and 5 finished, only 4 stays.
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->second && it->second->IsFinished())
            it = m_jobs.erase(it); // joins first: the job is past its end step
        else
            ++it;
    }
}

void SubsidiaryThread::StopJobs()
{
    for (auto& [id, job] : m_jobs) {
        if (!job)
            continue;
        // The stop request precedes the hand-over, so the thread that takes the job joins one
        // already told to stop.
        job->RequestStop();
        // A job still inside its call would hold the shut-down until the call
        // returns: a thread of its own takes it over, joins and deletes it.
        if (!job->IsFinished())
            std::thread([owned = std::move(job)]() mutable { owned.reset(); }).detach();
    }
    // Deletes the finished jobs here. Those moved out above left null pointers, for which no
    // deleter runs.
    m_jobs.clear();
}

void SubsidiaryThread::OnWorkOver(uint32_t id)
{
    m_owner.Check();
    m_jobs.erase(id); // an unknown id changes nothing
    DeleteFinishedJobs();
}

void SubsidiaryThread::OnAdapterSafeRelease(std::shared_ptr<WSdk::IWinAdapter> adapter)
{
    m_owner.Check();
    if (!adapter)
        return;
    // This wait holds the whole thread: no other delivery is served, so StartJob cannot add an
    // entry while the loop counts the table.
    for (;;) {
        size_t finished = 0;
        for (auto& [id, job] : m_jobs) {
            if (!job) {
                ++finished;
                continue;
            }
            job->RequestStop();
            // An unfinished job ends the round with the count short. With three entries and the
            // second still running, finished is 1, not 3, so the loop sleeps and counts again from
            // 0.
            if (!job->IsFinished())
                break;
            ++finished;
        }
        // An empty table matches at once (0 == 0), and the adapter is passed on without a sleep.
        if (finished == m_jobs.size())
            break;
        sys::SleepMs(kSafeReleasePollMs);
    }
    // Comes before the post, so the finished jobs and what they hold are destroyed before the
    // adapter is announced as released.
    DeleteFinishedJobs();
    BusPost(m_bus, kTopicAdapterUiSafeRelease, std::move(adapter));
}

// Also called directly by OnRequestCollabData. Nothing here looks for a roster update already in
// the table, so two calls start two jobs.
void SubsidiaryThread::OnManualUpdateRoster()
{
    m_owner.Check();
    StartNew<CxWkUpdateRoster>();
}

void SubsidiaryThread::OnUpdateGroupData(const KivoSdk::st_iteminfo& item)
{
    m_owner.Check();
    StartNew<CxWkUpdateGpInfo>(item);
}

void SubsidiaryThread::OnRequestVerifyCode(const std::string& account)
{
    m_owner.Check();
    StartNew<CxWkGetCaptcha>(account);
}

void SubsidiaryThread::OnAccountRegister(const kivo::account_register_t& request)
{
    m_owner.Check();
    StartNew<CxWkAccountRegister>(request);
}

void SubsidiaryThread::OnRequestUserInfo(const KivoSdk::st_iteminfo& item)
{
    m_owner.Check();
    StartNew<CxWkGetUserInfo>(item);
}

void SubsidiaryThread::OnCreateQrUuid(const QrUuidRequest& request)
{
    m_owner.Check();
    StartNew<CxWkCreateQrUuidInfo>(request);
}

void SubsidiaryThread::OnQueryQrStatus(const QrStatusQuery& query)
{
    m_owner.Check();
    StartNew<CxWkQueryQrInfo>(query);
}

void SubsidiaryThread::OnShareSelect(ui::HWND hwnd, ui::HWND selectId, bool note)
{
    m_owner.Check();
    StartNew<CxWkShareSelect>(hwnd, selectId, note, m_processPipe);
}

void SubsidiaryThread::OnShareSelectClose()
{
    m_owner.Check();
    // A close carries no window handles; the constructor taking just the pipe name tells this job
    // from the one OnShareSelect starts.
    StartNew<CxWkShareSelect>(m_processPipe);
}

void SubsidiaryThread::OnGetLiveInfo(const std::string& id, int32_t tag)
{
    m_owner.Check();
    // The order is swapped: the topic delivers id then tag, the job takes tag then id.
    StartNew<CxWkGetLiveInfo>(tag, id);
}

void SubsidiaryThread::OnGetSessionKey(const std::string& first, const std::string& second)
{
    m_owner.Check();
    StartNew<CxWkGetSessionKey>(first, second);
}

void SubsidiaryThread::OnGetRoster(const KivoSdk::st_iteminfo& item, const KivoSdk::kivo_get_option& option)
{
    m_owner.Check();
    StartNew<CxWkGetRoster>(item, option);
}

// The context pointer is not used. The task outlives this delivery inside a job, so whatever it
// captures by reference or pointer must stay valid until it has run.
void SubsidiaryThread::OnRunNetRequest(std::function<void()> task, void*)
{
    m_owner.Check();
    StartNew<CxWkNetRequest>(std::move(task));
}

void SubsidiaryThread::OnFlushBeauty(int32_t mode)
{
    m_owner.Check();
    RefreshAiVideoHelperLink(mode);
}

// ---- collaboration data, served on this thread ----------------------------

void SubsidiaryThread::OnRequestCollabData()
{
    m_owner.Check();
    const int64_t now = NowMs(); // before the history request
    // A false result (no SDK, no id generator or a refused send) leaves the history time and
    // unread count unposted, yet the user-info and roster steps below still run.
    if (OnUpdateHistory(0)) {
        BusPost(m_bus, kTopicHistoryTime, now);
        UpdateUnreadCount();
    }
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk()) {
        KivoSdk::st_loginfo login = sdk->GetLoginInfo();
        // Called as a plain function, not posted, so its job is started within this delivery and
        // its owner check passes.
        OnRequestUserInfo(KivoSdk::st_iteminfo { login.uid, login.cid, login.logname, 1 });
    }
    OnManualUpdateRoster();
}

// Passes the time through unchanged, even the 0 from OnRequestCollabData, whereas
// RequestHistoryTask raises such a value to 1. The result tells OnRequestCollabData whether to
// post the new time.
bool SubsidiaryThread::OnUpdateHistory(const int64_t& time)
{
    m_owner.Check();
    KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk();
    if (!sdk)
        return false;
    kivo::request_history_up_t request;
    request.type = "user";
    request.session = { kSystemId, kSystemCid };
    request.updatetime = time;
    return SendHistoryRequest(*sdk, request);
}

void SubsidiaryThread::UpdateUnreadCount()
{
    KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk();
    KivoSdk::ISdkMessage* messages = sdk ? sdk->GetSdkMessage() : nullptr;
    if (!messages)
        return;
    int32_t count = messages->GetUnreadCount(KivoSdk::StChatTarget { kSystemId, kSystemCid, 1 });
    // Clamped before the cast: a count of -1 would otherwise turn into 4294967295 unread messages.
    BusPost(m_bus, kTopicUnreadCount, static_cast<uint32_t>(count < 0 ? 0 : count));
}

void SubsidiaryThread::OnRequestHistory(const KivoSdk::StChatTarget& item)
{
    m_owner.Check();
    // The local share keeps the adapter alive up to PostTask. A non-null messages pointer also
    // proves adapter non-null, so the later call needs no check of its own.
    std::shared_ptr<WSdk::IWinAdapter> adapter = WSdk::CurrentWinAdapter();
    KivoSdk::IKivoSdk* sdk = adapter ? adapter->GetSdk() : nullptr;
    KivoSdk::ISdkMessage* messages = sdk ? sdk->GetSdkMessage() : nullptr;
    if (!messages)
        return;
    int64_t since = messages->GetHistoryUpdateTime(item);
    // item and since are captured by value because the task can run after this handler has
    // returned.
    adapter->PostTask([item, since] { RequestHistoryTask(item, since); });
}

void RequestHistoryTask(KivoSdk::StChatTarget item, int64_t since)
{
    // Looked up again instead of being captured, as the SDK may be gone by the time the task runs.
    KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk();
    if (!sdk)
        return;
    kivo::request_history_up_t request;
    request.max = kHistoryMax;
    request.direction = 1;
    request.session = { item.id, item.cid };
    request.type = item.type == 1 ? "user" : item.type == 2 ? "group" : "all";
    // The lowest time sent is 1: a stored 0 or -5 becomes 1, while 1700 stays 1700.
    request.updatetime = since > 0 ? since : 1;
    SendHistoryRequest(*sdk, request);
}

void SubsidiaryThread::OnInviteSearch(const std::wstring& text, int32_t tag, int32_t limit)
{
    m_owner.Check();
    KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk();
    if (!sdk)
        return;
    KivoSdk::kivo_get_option option;
    option.key = UiLib::WideToUtf8(text);
    option.limit = limit;
    KivoSdk::CxRosterResult result;
    // Without a search function the result stays empty and an empty list is still posted; only a
    // missing SDK ends the search with no answer.
    if (auto search = WSdk::JobSdkOps().searchRoster)
        search(*sdk, result, option);
    std::list<KivoSdk::StRtUser> users;
    // Counts copied users, not visited entries: with a limit of 2 and the order user, department,
    // user, the loop stops at the third entry.
    int32_t count = 0;
    for (const auto& [id, item] : result.GetMapResult()) {
        // Only users are copied: a department is no user record.
        const auto* user = dynamic_cast<const KivoSdk::StRtUser*>(item.get());
        if (!user)
            continue;
        users.push_back(*user);
        // Compared after the append, so a limit of 0 or below still gives one.
        if (++count >= limit)
            break;
    }
    // The text and tag go back with the users, so a receiver can match the answer to its search.
    BusPost(m_bus, kTopicSearchResult, text, tag, std::move(users));
}
