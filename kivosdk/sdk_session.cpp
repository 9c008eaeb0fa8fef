/*
 * Opens, uses and closes the TLS channel to the broker. Login keeps the new stream in m_pending
 * until the broker accepts the session and then moves it to m_stream, so writers do not use a
 * half-open channel while Quit can still interrupt it. m_writeLock guards both streams and is held
 * during a send; m_mboxLock guards the mailbox that cancels a waiting connect. Where both are
 * held, m_writeLock is taken first.
 */
#include "kivosdk/sdk_session.h"

#include "kivo/client_session.h"
#include "kivo/identity_records.h"
#include "kivo/writer.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkglobal/local_files.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"
#include "platform/netkit/tls_config.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace KivoSdk {

namespace {

constexpr int32_t kChannelServer = 2;

// Splits at colons and drops empty pieces: "host:443" gives "host" and "443". Login uses the first
// piece as the host name.
std::vector<std::string> SplitAddr(const std::string& addr)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // The bound includes the size itself: after a trailing colon the start equals the size, where
    // substr still gives an empty text instead of throwing.
    while (at <= addr.size()) {
        size_t colon = addr.find(':', at);
        std::string part = addr.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!part.empty())
            parts.push_back(part);
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    return parts;
}

// A non-blocking connect to "host:port" started; the socket, or -1.
int StartConnect(const std::string& addr)
{
    // The last colon separates the port, so a host may contain colons itself: "::1:443" gives
    // "::1" and "443".
    size_t colon = addr.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == addr.size())
        return -1;
    std::string host = addr.substr(0, colon), port = addr.substr(colon + 1);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // Resolving the name blocks the caller; the non-blocking part begins with the socket.
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list)
        return -1;
    int fd = ::socket(list->ai_family, list->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, list->ai_protocol);
    // EINPROGRESS is the usual answer of a non-blocking connect and not a failure. The caller
    // waits for the outcome and then asks ConnectSucceeded.
    if (fd >= 0 && ::connect(fd, list->ai_addr, list->ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    return fd;
}

// A socket also becomes writable when its connect has failed, so the wait alone proves nothing and
// SO_ERROR gives the outcome. Reading it clears the pending error, so it is asked once per
// attempt.
bool ConnectSucceeded(int fd)
{
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

} // namespace

SdkMbox::~SdkMbox()
{
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
}

// The two ends are connected: what Quit writes to a makes b readable, and Login watches b while it
// waits for the connect. A null result is allowed, and Login then goes on without a way to cancel
// that wait.
std::unique_ptr<SdkMbox> sdk_mbox_create()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        NETKIT_LOG_ERROR("KivoSdk::sdk_mbox_create", "%s(%d), %s: acl_duplex_pipe error %s", __FILE__, __LINE__,
            "KivoSdk::sdk_mbox_create", std::strerror(errno));
        return nullptr;
    }
    return std::make_unique<SdkMbox>(fds[0], fds[1]);
}

void FreeMbox(std::unique_ptr<SdkMbox>& mbox)
{
    mbox.reset();
}

CxSdkSession::~CxSdkSession()
{
    CloseStream();
}

bool CxSdkSession::Fail(int32_t code, const std::string& text)
{
    m_root->GetSdkError()->SetError(code, text);
    return false;
}

// True only while Login holds a mailbox, which is from before the connect until its wait has
// ended.
bool CxSdkSession::HasMbox()
{
    std::lock_guard lock(m_mboxLock);
    return m_cancelMbox != nullptr;
}

bool CxSdkSession::Login()
{
    m_root->GetSdkError()->ClearError();
    // One login runs at a time. A second caller waits here and then finds m_connected set if the
    // first one succeeded.
    std::lock_guard login(m_loginLock);
    if (m_connected)
        return true;
    if (!m_root->GetSdkSqlite()->IsDbUserOpen())
        return Fail(ERR_STORE_CLOSED);
    const std::string addr = m_root->GetSdkServer()->GetServerAddr(kChannelServer);
    if (addr.empty())
        return Fail(ERR_NO_BROKER);
    const std::vector<std::string> parts = SplitAddr(addr);
    // Drops a stream left from a broken connection. This has to come before the new mailbox is
    // made, because CloseStream calls Quit, which would write into that mailbox and cancel this
    // very login.
    CloseStream();

    int cancel = -1;
    {
        std::lock_guard lock(m_mboxLock);
        m_cancelMbox = sdk_mbox_create();
        // Without a mailbox the wait is bounded by the time-out alone.
        if (m_cancelMbox)
            cancel = m_cancelMbox->b;
    }
    // Freed under the lock so that Quit cannot write to a descriptor that is just being closed.
    auto freeMbox = [this] {
        std::lock_guard lock(m_mboxLock);
        FreeMbox(m_cancelMbox);
    };
    int fd = StartConnect(addr);
    if (fd < 0) {
        freeMbox();
        return Fail(ERR_CONNECT);
    }
    const int32_t seconds = m_root->GetSdkServer()->GetTimeout(kChannelServer);
    // The mailbox stays ours until freeMbox, so its end B is read outside the lock.
    int waited = acl_write_wait(fd, cancel, seconds);
    // Freed before the result is looked at, so success and failure alike leave no mailbox behind.
    freeMbox();
    if (waited != 0) {
        ::close(fd);
        return Fail(ERR_CONNECT_WAIT);
    }
    if (!ConnectSucceeded(fd)) {
        ::close(fd);
        return Fail(ERR_CONNECT);
    }

    netkit::SocketStream* stream = nullptr;
    {
        auto made = std::make_unique<netkit::SocketStream>();
        if (!made->Attach(fd))
            return Fail(ERR_CONNECT);
        std::lock_guard lock(m_writeLock);
        // Stored before the handshake starts, so that Quit on another thread can shut the stream
        // down and end a blocked handshake.
        m_pending = std::move(made);
        stream = m_pending.get(); // freed by this thread only
    }
    const std::string host = parts.empty() ? std::string() : parts.front();
    // Seconds become milliseconds, 5 giving 5000; zero or less becomes -1, a wait without end.
    const int timeoutMs = seconds > 0 ? seconds * 1000 : -1;
    if (!stream->StartTls(netkit::TlsConfig {}, host, timeoutMs)) {
        NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::Login", "open ssl %s error! = socket=%d", addr.c_str(), fd);
        CloseStream();
        return Fail(ERR_CONNECT);
    }
    // A broker that never answers the upgrade or the login must not hold the
    // reader for ever; afterwards reads wait without end again.
    stream->SetTimeouts(timeoutMs, timeoutMs);

    const std::string sid = m_root->GetLoginInfo().authsid;
    {
        kivo::client_session session(*stream);
        session.set_sid(sid).set_aid(kChannelAid);
        if (!host.empty())
            session.set_host(host);
        if (!session.check_session()) {
            // Without a session id the refusal counts as 401 whatever the broker answered. Status
            // and text are copied out before CloseStream frees the stream that the session works
            // on.
            int32_t status = sid.empty() ? 401 : session.get_status();
            std::string info = session.get_info();
            CheckChannelLoginStatus(m_root, status, info);
            if (status == 200)
                m_root->GetSdkError()->SetError(3085, info); // refused all the same
            CloseStream();
            NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::Login", "connect broker error!");
            return false;
        }
    }
    stream->SetTimeouts(-1, -1);
    {
        std::lock_guard lock(m_writeLock);
        if (!m_pending)
            return Fail(ERR_CONNECT); // quit while logging in
        // Stream and flag change under the write lock, so a failed send that clears m_connected
        // cannot be overwritten by this login.
        m_stream = std::move(m_pending);
        m_connected = true;
    }
    return true;
}

// Interrupts both a login in progress and an open channel, but frees no stream, since another
// thread may still be blocked in one. Freeing is left to CloseStream.
bool CxSdkSession::Quit()
{
    std::lock_guard write(m_writeLock);
    {
        std::lock_guard lock(m_mboxLock);
        if (m_cancelMbox) {
            // Makes end b readable, which Login passed to its connect wait as the cancel
            // descriptor.
            ssize_t n = ::write(m_cancelMbox->a, "quit!", 5);
            (void)n;
        }
        m_connected = false;
    }
    if (m_stream) {
        m_connected = false;
        m_stream->Shutdown();
    }
    if (m_pending)
        m_pending->Shutdown();
    return true;
}

void CxSdkSession::CloseStream()
{
    // Quit takes the write lock itself and has released it again before the next line takes it.
    // Null streams are skipped, so repeated calls do no harm.
    Quit();
    std::lock_guard write(m_writeLock);
    for (std::unique_ptr<netkit::SocketStream>* stream : { &m_stream, &m_pending }) {
        if (*stream) {
            (*stream)->Close();
            stream->reset();
        }
    }
}

// With markBroken a failed send clears m_connected but keeps the stream, which lets the next Login
// get past its early return and replace it. Without it the caller just receives false.
bool CxSdkSession::WriteFrame(const ProtocolHolder& holder, bool markBroken)
{
    const kivo::IProtocol* protocol = holder.Get();
    if (!protocol || !protocol->text() || protocol->text()->empty())
        return false; // nothing encodable (the builder logged why)
    // Held through the whole send, so frames from two threads cannot mix on the wire.
    std::lock_guard write(m_writeLock);
    if (!m_stream)
        return false;
    kivo::ws_writer writer(*m_stream);
    bool ok = writer.send(protocol);
    if (!ok && markBroken)
        m_connected = false;
    return ok;
}

bool CxSdkSession::WriteProtocol(const ProtocolHolder* holder)
{
    return holder && WriteFrame(*holder, true);
}

// Without a stream both give false in WriteFrame: the stream is read only
// under the write lock off the reader's thread.
bool CxSdkSession::WriteReply(int32_t cmd, const std::string& id)
{
    NETKIT_LOG_INFO("KivoSdk::CxSdkSession::WriteReply", "SesWriteReply msgid=%s", id.c_str());
    kivo::server_message_reply_t reply;
    reply.id = id;
    // The reply's command is the number after the one it answers: 7 is answered with 8.
    reply.iCmd = cmd + 1;
    return WriteFrame(ProtocolHolder(&reply, id.c_str(), nullptr, {}), false);
}

bool CxSdkSession::Ping()
{
    // Uses the same lock as WriteFrame, so a ping cannot land inside another frame. A failed ping
    // leaves m_connected as it is.
    std::lock_guard write(m_writeLock);
    if (!m_stream) {
        NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::Ping", "websocket disconnected!");
        return false;
    }
    kivo::ws_writer writer(*m_stream);
    return writer.send_ping({});
}

bool CxSdkSession::SendMsgStatus(const kivo::message_status_t& status, const std::string& id)
{
    // A failed status notice does not mark the channel broken; the false goes back to the caller.
    return WriteFrame(ProtocolHolder(&status, id.c_str(), nullptr, {}), false);
}

bool CxSdkSession::SendLogout(const kivo::logout_t& logout, const std::string& id)
{
    // Accepts only ids that NewGuid issued and Clear has not since forgotten.
    if (!m_root->GetSdkGuid()->IsSdkGuid(id))
        return false;
    ProtocolHolder holder(&logout, id.c_str(), nullptr, {});
    return m_root->GetSdkSession()->WriteProtocol(&holder);
}

bool CxSdkSession::Logout()
{
    kivo::logout_t record;
    // Makes its own id, so the check in SendLogout is not needed here. This only sends the record;
    // the stream stays open until Quit or CloseStream.
    const std::string id = m_root->GetSdkGuid()->NewGuid();
    ProtocolHolder holder(&record, id.c_str(), nullptr, {});
    return m_root->GetSdkSession()->WriteProtocol(&holder);
}

} // namespace KivoSdk
