#pragma once
// The collaboration SDK facade: owns the SDK root, logs in on a reader
// thread, sends on a writer thread, and calls the observer (ICallBack) with
// every login result and received message on the thread that called Init,
// which must run a message loop. Held as a shared IWinAdapter; released with
// ReleaseWinAdapter on that same thread, so Uninit joins the threads and
// destroys the hidden window where it was made.
//
// Init, Login, Logout, SetLoginContinue and Uninit belong to the Init
// thread. Send, MultiSend and PostTask may be called from any thread; the
// facades from any thread, as the SDK allows.

#include "adapters/sdk_callback.h"
#include "adapters/sdk_facades.h"
#include "adapters/sdk_threads.h"
#include "adapters/wnd_callback.h"

#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "kivosdk/sdkdefine/send_records.h"

#include "platform/sys/owner_thread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace WSdk {

class IWinAdapter {
public:
    virtual ~IWinAdapter() = default;

    virtual ISdkNet* GetNet() = 0;
    virtual ISdkCache* GetCache() = 0;
    // Null without a root.
    virtual KivoSdk::ISdkQRCode* GetQRCode() = 0;
    virtual IWSdkRoster* GetRoster() = 0;
    virtual IWSdkGroup* GetGroup() = 0;
    virtual bool IsReaderRunning() = 0;
    // Starts the writer, then the reader, which logs in; the outcome reaches
    // the observer. The result is always false. The texts are the session
    // id, user id and customer id of a session-id login (empty: the account
    // login with the record).
    virtual bool Login(const KivoSdk::st_loginfo& info, const std::string& sid, const std::string& uid,
        const std::string& cid)
        = 0;
    // Stops and joins both threads, then frees what waits for the observer.
    virtual void Logout() = 0;
    // False when not logged in; the message is then freed with its parts.
    virtual bool MultiSend(KivoSdk::MultiSendSruct message) = 0;
    virtual bool Send(KivoSdk::SendSruct message) = 0;
    virtual bool PostTask(std::function<void()> task) = 0;
    // -1 without a root.
    virtual int GetErrorCode() = 0;
    virtual KivoSdk::ISdkError* GetError() = 0;
    virtual KivoSdk::IKivoSdk* GetSdk() = 0;
    // Lets the reader's second login stage start.
    virtual void SetLoginContinue(bool allowed) = 0;
};

// How the root is made and freed; kivo_create_sdk and kivo_destry_sdk unless
// a test gives its own.
struct SdkFactory {
    std::function<std::unique_ptr<KivoSdk::IKivoSdk>()> create;
    std::function<void(std::unique_ptr<KivoSdk::IKivoSdk>)> destroy;
};

class CxWinAdapter final : public IWinAdapter, public IDataImpl {
public:
    explicit CxWinAdapter(SdkFactory factory = {});
    // Frees what Uninit was not called for; the window's own thread should
    // call Uninit before.
    ~CxWinAdapter() override;
    CxWinAdapter(const CxWinAdapter&) = delete;
    CxWinAdapter& operator=(const CxWinAdapter&) = delete;

    // False when no root could be made; the window and observer are set up
    // anyway, so the failure of a later Login reaches the observer.
    bool Init(ICallBack* observer);
    bool Uninit();

    ISdkNet* GetNet() override { return &m_net; }
    ISdkCache* GetCache() override { return &m_cache; }
    KivoSdk::ISdkQRCode* GetQRCode() override;
    IWSdkRoster* GetRoster() override { return &m_roster; }
    IWSdkGroup* GetGroup() override { return &m_group; }
    bool IsReaderRunning() override;
    bool Login(const KivoSdk::st_loginfo& info, const std::string& sid, const std::string& uid,
        const std::string& cid) override;
    void Logout() override;
    bool MultiSend(KivoSdk::MultiSendSruct message) override;
    bool Send(KivoSdk::SendSruct message) override;
    bool PostTask(std::function<void()> task) override;
    int GetErrorCode() override;
    KivoSdk::ISdkError* GetError() override;
    KivoSdk::IKivoSdk* GetSdk() override { return m_sdk.get(); }
    void SetLoginContinue(bool allowed) override;

    // The key the local stores are opened with (a setting of the program).
    void SetStoreKey(const std::string& key) { m_cache.SetStoreKey(key); }
    WndCallBack& Window() { return m_window; }
    // Null when not logged in. For the owner thread and tests.
    const Writer* GetWriter() const { return m_writer.get(); }

private:
    void StopThreads();
    // Under m_writerLock: Send may run on any thread while Logout takes the writer away.
    template <class Post>
    bool WithWriter(Post&& post);

    SdkFactory m_factory;
    std::unique_ptr<KivoSdk::IKivoSdk> m_sdk;
    SdkCache m_cache { this };
    SdkNet m_net { this };
    WSdkGroup m_group { this };
    WSdkRoster m_roster { this };
    WndCallBack m_window;
    std::unique_ptr<Reader> m_reader;
    std::mutex m_writerLock;
    std::unique_ptr<Writer> m_writer; // guarded by m_writerLock
    sys::OwnerThread m_owner { sys::OwnerThread::Unbound {} };
};

// A new facade, initialised with the observer.
std::shared_ptr<IWinAdapter> CreateWinAdapter(ICallBack* observer, SdkFactory factory = {});
// Uninit on the facade; the object goes with its last shared pointer.
void ReleaseWinAdapter(std::shared_ptr<IWinAdapter> adapter);

} // namespace WSdk
