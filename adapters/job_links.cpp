/*
 * Keeps four replaceable callables behind one mutex and answers the jobs' lookups through them. A
 * setter swaps its value in under the lock; a reader copies the callable out under the same lock
 * and calls the copy after releasing it, so a slow source does not hold up other readers. The
 * adapter, meeting client and refresh links start empty, while the SDK operations start with the
 * side-service set and so work before anything is installed.
 */
#include "adapters/job_links.h"

#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "kivosdk/sdkdefine/side_services.h"

#include <mutex>
#include <utility>

namespace {

// Guards every link below: one small record, read far more often than set.
std::mutex g_linksLock;
WSdk::WinAdapterSource g_winAdapter;
// Declared ahead because the initializer below calls it before its definition.
WSdk::StJobSdkOps SideServiceOps();
WSdk::StJobSdkOps g_sdkOps = SideServiceOps();
ConferenceMeetSdkSource g_meetSdk;
AiVideoRefresh g_aiVideoRefresh;

template <class T>
T Copy(const T& link)
{
    std::lock_guard lock(g_linksLock);
    return link;
}

template <class T>
void Replace(T& link, T value)
{
    // Declared outside the locked block so the replaced callable is destroyed after the unlock; a
    // capture whose destructor came back here would otherwise deadlock on the non-recursive mutex.
    T old;
    {
        std::lock_guard lock(g_linksLock);
        old = std::exchange(link, std::move(value));
    }
}

// The jobs that the SDK's side services answer; the roster and group ones
// stay empty until the SDK's roster queries arrive.
WSdk::StJobSdkOps SideServiceOps()
{
    // Members not assigned here stay empty functions, which callers must test before calling.
    WSdk::StJobSdkOps ops;
    ops.createQrUuid = [](KivoSdk::IKivoSdk& sdk, const QrUuidRequest& request, std::string& uuid) {
        KivoSdk::ISdkQRCode* qr = sdk.GetSdkQRCode();
        return qr && qr->CreateQRCode(request, uuid);
    };
    ops.queryQrStatus = [](KivoSdk::IKivoSdk& sdk, const QrStatusQuery& query, QrAuthReply& reply) {
        KivoSdk::ISdkQRCode* qr = sdk.GetSdkQRCode();
        return qr && qr->QueryQRCodeAuth(query, reply);
    };
    ops.getLiveInfo = [](KivoSdk::IKivoSdk& sdk, const std::string& id, LiveInfoReply& reply) {
        KivoSdk::ISdkLive* live = sdk.GetSdkLive();
        return live && live->GetAssistantsAuthUrl(id, reply);
    };
    ops.registerAccount = [](KivoSdk::IKivoSdk& sdk, const kivo::account_register_t& request) {
        if (KivoSdk::ISdkAccount* account = sdk.GetSdkAccount())
            account->Register(request);
    };
    return ops;
}

} // namespace

namespace WSdk {

void SetWinAdapterSource(WinAdapterSource source) { Replace(g_winAdapter, std::move(source)); }

std::shared_ptr<IWinAdapter> CurrentWinAdapter()
{
    WinAdapterSource source = Copy(g_winAdapter);
    return source ? source() : nullptr;
}

KivoSdk::IKivoSdk* CurrentSdk()
{
    std::shared_ptr<IWinAdapter> adapter = CurrentWinAdapter();
    return adapter ? adapter->GetSdk() : nullptr;
}

// Replaces the whole set: a member left empty in ops loses its side-service default.
void SetJobSdkOps(StJobSdkOps ops) { Replace(g_sdkOps, std::move(ops)); }

StJobSdkOps JobSdkOps() { return Copy(g_sdkOps); }

} // namespace WSdk

void SetConferenceMeetSdkSource(ConferenceMeetSdkSource source) { Replace(g_meetSdk, std::move(source)); }

std::shared_ptr<mtsdk::MtSdk> GetConferenceMeetSdk()
{
    ConferenceMeetSdkSource source = Copy(g_meetSdk);
    return source ? source() : nullptr;
}

void SetAiVideoRefresh(AiVideoRefresh refresh) { Replace(g_aiVideoRefresh, std::move(refresh)); }

void RefreshAiVideoHelperLink(int32_t mode)
{
    if (AiVideoRefresh refresh = Copy(g_aiVideoRefresh))
        refresh(mode);
}
