#pragma once
// SubsidiaryThread: the program's one background job thread. Windows and
// models publish the requests that could block (collaboration service,
// meeting service, the outside share helper); this thread registers their 36
// listeners when it starts running and serves one delivery at a time. A few
// it answers at once on itself (local-store reads, the adapter's safe
// release, the AI-video refresh); every network request becomes a job on a
// thread of its own (jobs.h) whose result comes back as a bus topic.
//
// The job table, the id counter and the subscriptions belong to this thread
// (checked): nothing else touches them, so they take no lock. A job is
// deleted after its end report, or, when it was asked to stop by a safe
// release, at the next work-over or release after it finished.

#include "adapters/job.h"
#include "adapters/job_records.h"
#include "adapters/win_adapter.h"

#include "kivo/identity_records.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "meetsdk/mtsdk/records.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/base/wk_thread.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

inline constexpr const char* kTopicAdapterSafeRelease = "event/id/adapter/safe/release/s";
inline constexpr const char* kTopicAdapterUiSafeRelease = "event/id/adapter/ui/safe/release/s";
// How long the safe release waits between looks at the running jobs.
inline constexpr uint32_t kSafeReleasePollMs = 100;

class SubsidiaryThread final : public CxWkThead {
public:
    explicit SubsidiaryThread(CxBus* bus);
    // Asks every job still in the table to stop.
    ~SubsidiaryThread() override;

    // The program's own process pipe, on which the share helper answers; set before Start.
    void SetProcessPipeName(std::wstring name) { m_processPipe = std::move(name); }

    void Run() override;

    // The listeners (this thread only).
    void OnRequestCollabData();
    bool OnUpdateHistory(const int64_t& time);
    void OnManualUpdateRoster();
    void OnUpdateGroupData(const KivoSdk::st_iteminfo& item);
    void OnRequestHistory(const KivoSdk::StChatTarget& item);
    void OnRequestVerifyCode(const std::string& account);
    void OnAccountRegister(const kivo::account_register_t& request);
    void OnWorkOver(uint32_t id);
    void OnRequestUserInfo(const KivoSdk::st_iteminfo& item);
    void OnCreateQrUuid(const QrUuidRequest& request);
    void OnQueryQrStatus(const QrStatusQuery& query);
    void OnInviteSearch(const std::wstring& text, int32_t tag, int32_t limit);
    void OnShareSelect(ui::HWND hwnd, ui::HWND selectId, bool note);
    void OnShareSelectClose();
    void OnAdapterSafeRelease(std::shared_ptr<WSdk::IWinAdapter> adapter);
    void OnGetLiveInfo(const std::string& id, int32_t tag);
    void OnGetSessionKey(const std::string& first, const std::string& second);
    void OnGetRoster(const KivoSdk::st_iteminfo& item, const KivoSdk::kivo_get_option& option);
    void OnRunNetRequest(std::function<void()> task, void* context);
    void OnFlushBeauty(int32_t mode);

    void OnMtGroupList(const std::string& roomId);
    void OnMtGroupCreate(const mtsdk::StMtGroupCreate& request);
    void OnMtGroupDetails(const std::string& mgid);
    void OnMtGroupModify(const mtsdk::StMtGroupModify& request);
    void OnMtGroupDelete(const std::string& mgid);
    void OnMtGroupSendAll(const mtsdk::StSendMessage& request);
    void OnMtGroupStartDiscussion(const std::string& mgid);
    void OnMtGroupStopDiscussion(const std::string& mgid, bool flag);
    void OnMtGroupItemCreate(const mtsdk::StMtCreateGroupItems& request);
    void OnMtGroupItemDetails(const std::string& mgid, const std::string& tid);
    void OnMtGroupItemModify(const mtsdk::StMtGroupItemRename& request);
    void OnMtGroupItemDelete(const std::string& mgid, const std::string& tid);
    void OnMtGroupItemSetLeader(const mtsdk::StLeader& request);
    void OnMtGroupItemMoveNumber(const mtsdk::StMoveMember& request);
    void OnMtGroupItemHelper(const mtsdk::StItemInfo& request);
    void OnMtGroupItemHelperAnswer(const mtsdk::StHelperAnswer& request);

    // A meeting-group task as a network job; dropped while no meeting is open.
    void RunMeetingTask(std::function<void()> task);

    // Jobs in the table (this thread only).
    size_t JobCount() const { return m_jobs.size(); }

private:
    using JobPtr = std::unique_ptr<IJob, IJobDeleter>;

    void RegisterTopics();
    // Enters the job under the next id and starts it.
    void StartJob(JobPtr job);
    template <class Job, class... A>
    void StartNew(A&&... args)
    {
        StartJob(JobPtr(new Job(std::forward<A>(args)...)));
    }
    // Deletes the finished jobs that no end report will delete (asked to stop).
    void DeleteFinishedJobs();
    void StopJobs();
    void UpdateUnreadCount();

    CxBus* m_bus;
    StBusSubscriptions m_subscriptions;
    std::map<uint32_t, JobPtr> m_jobs;
    // The last id handed out; the first job gets 1. Ids are never reused.
    uint32_t m_jobCounter { 0 };
    std::wstring m_processPipe;
    sys::OwnerThread m_owner { sys::OwnerThread::Unbound {} };
};

// The history request of one conversation, run on the adapter's writer thread.
void RequestHistoryTask(KivoSdk::StChatTarget item, int64_t since);
