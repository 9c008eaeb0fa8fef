/*
 * Joins the SDK root, a reader thread, a writer thread and a callback window into one login
 * session. Init makes the root and starts the window; Login ends any former session, then starts
 * the writer and the reader. Sends reach the writer under a lock, which teardown also takes to
 * withdraw it. Both threads are joined before the root is destroyed, since they work through this
 * object and the reader may be blocked inside the root.
 */
#include "adapters/win_adapter.h"

#include "kivosdk/exports.h"

#include <utility>

namespace WSdk {

namespace {

// Each function is filled in on its own, so a caller may replace just one of the two.
SdkFactory WithDefaults(SdkFactory factory)
{
    if (!factory.create)
        factory.create = [] { return kivo_create_sdk(); };
    if (!factory.destroy)
        factory.destroy = [](std::unique_ptr<KivoSdk::IKivoSdk> sdk) { kivo_destry_sdk(std::move(sdk)); };
    return factory;
}

} // namespace

CxWinAdapter::CxWinAdapter(SdkFactory factory)
    : m_factory(WithDefaults(std::move(factory)))
{
}

CxWinAdapter::~CxWinAdapter()
{
    StopThreads();
    if (m_sdk)
        m_factory.destroy(std::move(m_sdk));
}

bool CxWinAdapter::Init(ICallBack* observer)
{
    m_owner.BindOrCheck();
    // A repeated Init keeps the root and the first observer; the new one is ignored.
    if (m_sdk)
        return true;
    // The network layer's library names; the SDK starts its layer once per process.
    st_sdk_libs libs { "libssl-1_1.dll", "libcrypto-1_1.dll", "zlib1.dll" };
    SdkInit(libs);
    m_sdk = m_factory.create();
    m_window.Start(observer);
    return m_sdk != nullptr;
}

bool CxWinAdapter::Uninit()
{
    m_owner.Check();
    Logout();
    if (m_sdk)
        m_factory.destroy(std::move(m_sdk));
    // Stopped last, since both threads hold a pointer to the window until Logout has joined them.
    m_window.Stop();
    return true;
}

KivoSdk::ISdkQRCode* CxWinAdapter::GetQRCode()
{
    return m_sdk ? m_sdk->GetSdkQRCode() : nullptr;
}

bool CxWinAdapter::IsReaderRunning()
{
    return m_reader && m_reader->IsRunning();
}

bool CxWinAdapter::Login(const KivoSdk::st_loginfo& info, const std::string& sid, const std::string& uid,
    const std::string& cid)
{
    m_owner.Check();
    // Logout disables the window, so enabling it has to come after; the -1 result below is posted
    // through it too.
    Logout();
    m_window.SetEnabled(true);
    if (!m_sdk) {
        LoginSt status;
        status.code = -1;
        m_window.PostLogin(kEventLogin, status);
        return false;
    }
    // The writer first, so sends made while the login runs are queued.
    auto writer = std::make_unique<Writer>(this, &m_window);
    writer->Start();
    {
        std::lock_guard lock(m_writerLock);
        m_writer = std::move(writer);
    }
    m_reader = std::make_unique<Reader>(this, &m_window);
    m_reader->SetLoginData(info, sid, uid, cid);
    m_reader->Start();
    // Does nothing while the channel is down.
    m_sdk->GetOfflineMessage();
    return false;
}

void CxWinAdapter::Logout()
{
    m_owner.Check();
    StopThreads();
    m_window.SetEnabled(false);
}

void CxWinAdapter::StopThreads()
{
    if (m_reader) {
        // The stop request comes before SessionQuit, so a reader woken from its read finds it
        // already made.
        m_reader->Stop(true);
        // Ends a blocking read.
        if (m_sdk)
            m_sdk->SessionQuit();
        m_reader->Join();
        m_reader.reset();
    }
    // Taken out under the lock but joined outside it: a task still running on the writer may call
    // Send, which would otherwise wait for the lock while this thread waits for the task.
    std::unique_ptr<Writer> writer;
    {
        std::lock_guard lock(m_writerLock);
        writer = std::move(m_writer);
    }
    if (writer) {
        writer->Stop(true);
        writer->Join();
    }
}

template <class Post>
bool CxWinAdapter::WithWriter(Post&& post)
{
    std::lock_guard lock(m_writerLock);
    // The post runs under the lock, so the writer cannot be withdrawn halfway through it.
    return m_writer && post(*m_writer);
}

bool CxWinAdapter::MultiSend(KivoSdk::MultiSendSruct message)
{
    return WithWriter([&](Writer& writer) { return writer.PostMultiSend(kTaskMultiSend, std::move(message)); });
}

bool CxWinAdapter::Send(KivoSdk::SendSruct message)
{
    return WithWriter([&](Writer& writer) { return writer.PostSend(kTaskSend, std::move(message)); });
}

bool CxWinAdapter::PostTask(std::function<void()> task)
{
    return WithWriter([&](Writer& writer) { return writer.PostFunction(kTaskFunction, std::move(task)); });
}

int CxWinAdapter::GetErrorCode()
{
    return m_sdk ? m_sdk->GetSdkError()->GetErrorCode() : -1;
}

KivoSdk::ISdkError* CxWinAdapter::GetError()
{
    return m_sdk ? m_sdk->GetSdkError() : nullptr;
}

void CxWinAdapter::SetLoginContinue(bool allowed)
{
    m_owner.Check();
    // Without a reader the permission is dropped, not kept for the next Login.
    if (m_reader)
        m_reader->SetContinue(allowed);
}

std::shared_ptr<IWinAdapter> CreateWinAdapter(ICallBack* observer, SdkFactory factory)
{
    auto adapter = std::make_shared<CxWinAdapter>(std::move(factory));
    adapter->Init(observer);
    return adapter;
}

void ReleaseWinAdapter(std::shared_ptr<IWinAdapter> adapter)
{
    // Uninit is not part of the interface, hence the cast; a null pointer or another
    // implementation is passed over.
    if (auto* facade = dynamic_cast<CxWinAdapter*>(adapter.get()))
        facade->Uninit();
}

} // namespace WSdk
