#pragma once
// What the background job thread and its jobs reach beyond adapters/: the
// current collaboration adapter (the login model's, which login/ provides),
// the meeting service client of the running meeting (the meeting core's),
// the AI-video helper link's refresh (the room media wrapper's), and the SDK
// operations the jobs need that the SDK's root does not offer yet.
//
// Each is installed once, on the main thread before the job thread starts
// (or by a test), and read from any thread: a reader takes a copy under one
// lock and calls it outside. One left unset answers "none": an empty
// pointer, a failed call, nothing done.

#include "adapters/job_records.h"
#include "adapters/win_adapter.h"

#include "kivo/identity_records.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "meetsdk/mtsdk/mtsdk.h"

#include <functional>
#include <memory>
#include <string>

namespace WSdk {

// The login model's adapter as the login factory holds it, or empty.
using WinAdapterSource = std::function<std::shared_ptr<IWinAdapter>()>;
void SetWinAdapterSource(WinAdapterSource source);
std::shared_ptr<IWinAdapter> CurrentWinAdapter();

// The SDK of the current adapter (the adapter's copy is let go at once: the
// job thread's safe release keeps the adapter alive while a job runs).
KivoSdk::IKivoSdk* CurrentSdk();

// The SDK operations of the jobs that the SDK's root has no operation for
// yet (its QR login, live information, registration, roster queries and the
// group refresh). Until the SDK's own operation is wired in here, each
// answers failure and leaves its out value as it was given.
struct StJobSdkOps {
    std::function<bool(KivoSdk::IKivoSdk&, const QrUuidRequest&, std::string& uuid)> createQrUuid;
    std::function<bool(KivoSdk::IKivoSdk&, const QrStatusQuery&, QrAuthReply& reply)> queryQrStatus;
    std::function<bool(KivoSdk::IKivoSdk&, const std::string& id, LiveInfoReply& reply)> getLiveInfo;
    std::function<void(KivoSdk::IKivoSdk&, const kivo::account_register_t&)> registerAccount;
    // Queries of the local roster store.
    std::function<void(KivoSdk::IKivoSdk&, KivoSdk::CxRosterResult&, const KivoSdk::st_iteminfo&,
        const KivoSdk::kivo_get_option&)>
        queryRoster;
    std::function<void(KivoSdk::IKivoSdk&, KivoSdk::CxRosterResult&, const KivoSdk::kivo_get_option&)>
        searchRoster;
    // A group's information and its member list, from the service into the local store.
    std::function<bool(IWinAdapter&, const KivoSdk::st_iteminfo&)> updateGroupInfo;
    std::function<bool(IWinAdapter&, const KivoSdk::st_iteminfo&)> updateGroupUsers;
};
void SetJobSdkOps(StJobSdkOps ops);
StJobSdkOps JobSdkOps();

} // namespace WSdk

// The meeting service client of the running meeting, as a share that keeps
// it alive for the call of the one who took it; empty while no meeting is open.
using ConferenceMeetSdkSource = std::function<std::shared_ptr<mtsdk::MtSdk>()>;
void SetConferenceMeetSdkSource(ConferenceMeetSdkSource source);
std::shared_ptr<mtsdk::MtSdk> GetConferenceMeetSdk();

// The process-wide AI-video helper link's refresh for a mode.
using AiVideoRefresh = std::function<void(int32_t mode)>;
void SetAiVideoRefresh(AiVideoRefresh refresh);
void RefreshAiVideoHelperLink(int32_t mode);
