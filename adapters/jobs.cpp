/*
 * Runs the bodies of the background jobs and the stop and end protocol they share. A typical body
 * looks up the current SDK or adapter, makes its blocking call without holding the job lock, posts
 * the outcome on the bus and then calls Finish, also when there was no SDK to ask. The QR, captcha
 * and user-information results go through GuardedPost, which drops them after a stop request. The
 * share job differs in that it writes to a helper's pipe instead of posting a result.
 */
#include "adapters/jobs.h"

#include "adapters/job_links.h"

#include "platform/sys/local_pipe.h"
#include "platform/sys/output.h"
#include "uilib/base/text.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr const char* kTopicQrUuid = "event/id/get/qruuid/success";
constexpr const char* kTopicQrResult = "event/id/query/qrcode/result";
constexpr const char* kTopicQrError = "event/id/query/qrcode/error";
constexpr const char* kTopicCaptcha = "event/subsidiary/request/verify/code/result/s";
constexpr const char* kTopicUserInfo = "event/id/set/user/info/s";
constexpr const char* kTopicLiveInfo = "event/id/get/live/info/res/s";
constexpr const char* kTopicRoster = "event/id/ui/get/roster/result/s";
constexpr const char* kTopicSessionKey = "event/id/get/sessionkey/res/s";
constexpr const char* kTopicOrganization = "event/id/ui/updateorganization";
constexpr const char* kTopicGroupData = "event/id/gp/getgpdatafromdb";

// The calling thread's SDK error code; 0 (no code left) reads as -1.
int32_t QrErrorCode(KivoSdk::IKivoSdk& sdk)
{
    KivoSdk::ISdkError* error = sdk.GetSdkError();
    int32_t code = error ? error->GetErrorCode() : 0;
    // A missing error object ends as -1 too, so the QR error topic never carries 0.
    return code == 0 ? -1 : code;
}

} // namespace

IJob::~IJob() = default;

// Finish holds the same lock across its post, so another thread that reads true here knows the end
// notice is already posted or dropped. The thread itself may still be returning from Run, so Join
// is needed before deletion.
bool IJob::IsFinished()
{
    CxAutoLock hold(&m_lock);
    return m_finished;
}

// Waits for a guarded publish in progress but not for the thread to end.
void IJob::RequestStop()
{
    CxAutoLock hold(&m_lock);
    Stop(true);
}

void IJob::Finish()
{
    CxAutoLock hold(&m_lock);
    // Set even after a stop request; whoever stopped the job gets no notice and has to ask
    // IsFinished.
    m_finished = true;
    if (!IsStopRequested())
        BusPost(m_bus, kTopicWorkOver, static_cast<uint32_t>(m_id));
}

void CxTaskNetwork::Run()
{
    if (m_task)
        m_task();
    Finish();
}

void CxWkNetRequest::Run()
{
    if (m_task)
        m_task();
    Finish();
}

void CxWkQueryQrInfo::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk()) {
        QrAuthReply reply;
        // Takes the operation by value, because the set JobSdkOps returns is a temporary that is
        // gone after this statement.
        auto query = WSdk::JobSdkOps().queryQrStatus;
        // An operation that is not set takes the error branch too. The code is read on this same
        // thread, before any other SDK call could replace it.
        if (query && query(*sdk, m_request, reply))
            GuardedPost(kTopicQrResult, std::move(reply));
        else
            GuardedPost(kTopicQrError, QrErrorCode(*sdk));
    }
    Finish();
}

void CxWkCreateQrUuidInfo::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk()) {
        std::string uuid;
        auto create = WSdk::JobSdkOps().createQrUuid;
        // Failures share their topic and payload type with the status query, so a receiver cannot
        // tell from the message alone which job failed.
        if (create && create(*sdk, m_request, uuid))
            GuardedPost(kTopicQrUuid, std::move(uuid));
        else
            GuardedPost(kTopicQrError, QrErrorCode(*sdk));
    }
    Finish();
}

void CxWkGetCaptcha::Run()
{
    // The argument is evaluated before GuardedPost takes the lock, so RequestStop is not blocked
    // by the server call, and a stop made during it still drops the result.
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk())
        GuardedPost(kTopicCaptcha, sdk->GetCaptchaId(m_account, kCaptchaLength));
    Finish();
}

void CxWkGetUserInfo::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk())
        GuardedPost(kTopicUserInfo, sdk->GetUserInfoFromServer(m_item));
    Finish();
}

void CxWkGetLiveInfo::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk()) {
        LiveInfoReply reply;
        auto live = WSdk::JobSdkOps().getLiveInfo;
        // This m_id is the class's own string; it hides the base's numeric id, the one Finish
        // reports.
        bool ok = live && live(*sdk, m_id, reply);
        BusPost(Bus(), kTopicLiveInfo, std::move(reply), ok, m_tag);
    }
    Finish();
}

void CxWkGetRoster::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk()) {
        KivoSdk::CxRosterResult result;
        // Without a query the empty result is still posted; the item and option go along so the
        // receiver can match the answer to its request.
        if (auto query = WSdk::JobSdkOps().queryRoster)
            query(*sdk, result, m_item, m_option);
        sys::WriteStdout("获取部门下一级节点完成：\n");
        BusPost(Bus(), kTopicRoster, m_item, m_option, std::move(result));
    }
    Finish();
}

void CxWkGetSessionKey::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk())
        BusPost(Bus(), kTopicSessionKey, m_first, m_second, sdk->GetSessionKey());
    Finish();
}

void CxWkUpdateRoster::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk()) {
        bool ok = sdk->SyncRoster(false);
        sys::WriteStdout(std::string("获取组织通讯录：") + (ok ? "成功" : "失败") + "\n");
        BusPost(Bus(), kTopicOrganization, ok);
    }
    Finish();
}

void CxWkUpdateGpInfo::Run()
{
    if (std::shared_ptr<WSdk::IWinAdapter> adapter = WSdk::CurrentWinAdapter()) {
        WSdk::StJobSdkOps ops = WSdk::JobSdkOps();
        // Two separate statements, so a failed information update does not skip the member update:
        // info false and users true still posts the topic.
        bool info = ops.updateGroupInfo && ops.updateGroupInfo(*adapter, KivoSdk::st_iteminfo(m_item));
        bool users = ops.updateGroupUsers && ops.updateGroupUsers(*adapter, KivoSdk::st_iteminfo(m_item));
        if (info || users)
            BusPost(Bus(), kTopicGroupData);
    }
    Finish();
}

void CxWkAccountRegister::Run()
{
    if (KivoSdk::IKivoSdk* sdk = WSdk::CurrentSdk()) {
        if (auto reg = WSdk::JobSdkOps().registerAccount)
            reg(*sdk, m_request);
        KivoSdk::st_loginfo login;
        login.logname = m_request.user.user;
        login.passwd = m_request.user.passwd;
        if (std::shared_ptr<WSdk::IWinAdapter> adapter = WSdk::CurrentWinAdapter()) {
            // Holding the lock across Login makes it exclusive with RequestStop: a stop either
            // comes first and prevents the login, or waits until the call has returned.
            CxAutoLock hold(&Lock());
            if (!IsStopRequested())
                adapter->Login(login, {}, {}, {});
        }
    }
    Finish();
}

// A cancel carries no pipe name or process id. A selection with window 66, selection 7, note true
// and pipe "p" gives " CMD=SHARE HWND=66 NOTE=1 SELECTID=7 PIPENAME=p PROCESSID=" followed by this
// process's id.
std::wstring CxWkShareSelect::Message() const
{
    if (!m_share)
        return L" CMD=SHARE CANCEL=1";
    // The handles and the id go out as the 32-bit signed numbers the helper reads.
    wchar_t text[2048] {};
    std::swprintf(text, std::size(text), L" CMD=SHARE HWND=%d NOTE=%d SELECTID=%d PIPENAME=%ls PROCESSID=%d",
        static_cast<int32_t>(m_hwnd), m_note ? 1 : 0, static_cast<int32_t>(m_selectId), m_processPipe.c_str(),
        static_cast<int32_t>(getpid()));
    return text;
}

void CxWkShareSelect::Run()
{
    // No helper listening: nothing is written and nothing reported.
    if (auto pipe = sys::LocalPipeClient::Open(UiLib::WideToUtf8(kShareHelperPipe)))
        pipe->Write(UiLib::EncodeUtf16LE(Message()));
    Finish();
}
