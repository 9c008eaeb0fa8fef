/*
 * Carries bytes over a non-blocking TCP socket, in clear or through an OpenSSL client session.
 * Connect or Attach supplies the descriptor, StartTls may then put TLS on it, and Read and Write
 * try the transfer first and sleep in WaitFor only when it cannot proceed. One thread can read
 * while another writes: calls on the TLS session are made one at a time under m_sslMutex, which is
 * never held during a wait. Cancel and Shutdown end a wait from another thread through an eventfd
 * that stays signalled, so a cancelled stream does not connect or transfer again.
 */
#include "platform/netkit/socket_stream.h"

#include "platform/netkit/log.h"
#include "platform/sys/clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netkit {
namespace {

// sysErrno: errno as the failed call left it (later calls overwrite it).
std::string SslErrorText(int sysErrno = errno)
{
    // Takes the oldest queued OpenSSL error, usually the cause, and drops the rest so that they
    // are not blamed on a later call. With an empty queue the system error decides.
    unsigned long e = ERR_get_error();
    if (!e)
        return sysErrno ? std::strerror(sysErrno) : "connection closed by the peer";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

// Gives a timeout in the form poll expects: -1 waits without limit, 0 only looks. A deadline of
// 5000 at tick 4800 leaves 200; from tick 5000 on it leaves 0.
int Remaining(uint64_t deadline)
{
    if (deadline == 0)
        return -1;
    uint64_t now = sys::TickCount64();
    return now >= deadline ? 0 : static_cast<int>(deadline - now);
}

// A negative timeout becomes 0, which Remaining reads as no deadline. A timeout of 0 becomes the
// current tick, so the caller still gets one attempt before it times out.
uint64_t Deadline(int timeoutMs) { return timeoutMs < 0 ? 0 : sys::TickCount64() + static_cast<uint64_t>(timeoutMs); }

void Drain(int fd)
{
    uint64_t v;
    // The first read returns the eventfd's whole count and resets it; the next fails because the
    // descriptor is non-blocking, which ends the loop.
    while (::read(fd, &v, sizeof v) > 0) {
    }
}

// OpenSSL writes to the socket with write(): a peer that has gone would end
// the whole process with SIGPIPE. Around each TLS call the signal is held
// back on this thread and a SIGPIPE that the call raised is taken away.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeGuard()
    {
        // A SIGPIPE that was pending before the guard belongs to someone else and is left alone.
        // Otherwise it must be taken away before the old mask returns, or unblocking would deliver
        // it. The zero timeout makes sigtimedwait a check without waiting.
        if (!m_wasPending) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            timespec zero {};
            while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_old;
    bool m_wasPending { false };
};

// Accepts plain IPv4 and IPv6 text. An IPv6 address in brackets does not match and would be
// handled as a host name.
bool IsIpLiteral(const std::string& host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

SocketStream::SocketStream()
{
    // m_wake carries Cancel to every wait and is never drained; m_pending carries a writer's
    // notice to the reader and is drained each time. Both are non-blocking, so signalling cannot
    // stall.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_pending = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SocketStream::~SocketStream()
{
    // WaitFor polls both eventfds, so other threads must have left the stream before it is
    // destroyed.
    Close();
    ::close(m_wake);
    ::close(m_pending);
}

void SocketStream::SetError(std::string text)
{
    std::lock_guard lock(m_errorMutex);
    m_error = std::move(text);
}

std::string SocketStream::LastError() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void SocketStream::SetTimeouts(int readMs, int writeMs)
{
    m_readTimeout = readMs;
    m_writeTimeout = writeMs;
}

void SocketStream::Cancel()
{
    // The flag is set before the eventfd is signalled, so a woken thread already sees it. If
    // Cancel falls between WaitFor's check of the flag and its poll, the poll returns at once.
    m_cancelled = true;
    uint64_t one = 1;
    ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n;
}

void SocketStream::Shutdown()
{
    Cancel();
    // The lock keeps CloseFd from closing the descriptor in between, when its number could already
    // stand for another file. The socket is shut down but not closed, so a thread still polling it
    // keeps a valid descriptor.
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void SocketStream::SetFd(int fd)
{
    std::lock_guard lock(m_fdMutex);
    m_fd = fd;
}

void SocketStream::CloseFd()
{
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SocketStream::DropTls()
{
    std::lock_guard lock(m_sslMutex);
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
    // Null pointers make a second call harmless. They also switch Read and Write to the plain
    // socket path, so after a failed handshake the descriptor has to be closed as well.
    m_ssl = nullptr;
    m_ctx = nullptr;
}

void SocketStream::Close()
{
    {
        // The close_notify needs the descriptor still open, so this comes before CloseFd. The
        // inner scope releases m_sslMutex because DropTls takes it again. Freeing the session does
        // not close the socket, as SSL_set_fd leaves that to the stream.
        std::lock_guard lock(m_sslMutex);
        if (m_ssl && m_fd >= 0 && !m_cancelled) {
            SigpipeGuard noSigpipe;
            SSL_shutdown(m_ssl); // a close_notify if it fits; never waits
        }
    }
    DropTls();
    CloseFd();
    m_peerAddr.clear();
}

SocketStream::Wait SocketStream::WaitFor(short events, int timeoutMs, bool watchPending)
{
    if (m_cancelled)
        return Wait::Cancelled;
    // The third entry is passed to poll only when watchPending is set, so the order of the entries
    // matters.
    pollfd p[3] = { { m_fd, events, 0 }, { m_wake, POLLIN, 0 }, { m_pending, POLLIN, 0 } };
    for (;;) {
        int r = ::poll(p, watchPending ? 3 : 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Wait::Error;
        if (r == 0)
            return Wait::Timeout;
        // Cancellation wins even when the socket is ready too.
        if (m_cancelled || (p[1].revents & POLLIN))
            return Wait::Cancelled;
        if (watchPending && (p[2].revents & POLLIN))
            Drain(m_pending);
        // Ok means only that another attempt is worthwhile: the socket may be ready, may have
        // failed, or m_pending may have fired. The caller's next socket or TLS call finds out
        // which.
        return Wait::Ok;
    }
}

bool SocketStream::Connect(const std::string& host, int port, int timeoutMs)
{
    Close();
    if (m_cancelled) {
        SetError("cancelled");
        return false;
    }
    // One deadline covers the whole call, so time spent resolving the name or on an earlier
    // address shortens the waits that follow.
    uint64_t deadline = Deadline(timeoutMs);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (gai != 0) {
        SetError(std::string("resolve ") + host + ": " + gai_strerror(gai));
        return false;
    }
    std::string error = "no address";
    for (addrinfo* a = list; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            SetFd(fd); // a Shutdown meanwhile ends the wait
            Wait w = WaitFor(POLLOUT, Remaining(deadline), false);
            // Takes the descriptor back so that the failure paths below close it once, through the
            // local fd.
            SetFd(-1);
            if (w == Wait::Ok) {
                // A writable socket only says that the attempt is over; SO_ERROR tells how it
                // ended. Copying it to errno lets the message below serve both immediate and
                // delayed failures.
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                r = soError ? -1 : 0;
                errno = soError;
            } else {
                error = w == Wait::Timeout ? "connect timed out" : w == Wait::Cancelled ? "cancelled" : "poll failed";
                ::close(fd);
                // The shared deadline is spent or the stream is cancelled, so the remaining
                // addresses are not tried.
                if (w != Wait::Ok)
                    break;
            }
        }
        if (r == 0) {
            char name[INET6_ADDRSTRLEN] = {};
            int p = 0;
            if (a->ai_family == AF_INET) {
                auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
                inet_ntop(AF_INET, &in->sin_addr, name, sizeof name);
                p = ntohs(in->sin_port);
            } else if (a->ai_family == AF_INET6) {
                auto* in = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
                inet_ntop(AF_INET6, &in->sin6_addr, name, sizeof name);
                p = ntohs(in->sin6_port);
            }
            SetFd(fd);
            m_peerAddr = std::string(name) + ":" + std::to_string(p);
            ::freeaddrinfo(list);
            return true;
        }
        if (error != "connect timed out" && error != "cancelled")
            error = std::string("connect ") + host + ": " + std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(list);
    SetError(error);
    return false;
}

// Takes ownership of fd at once: it is closed even when attaching fails, so the caller must not
// close it again. getpeername also serves as the check that the socket is connected.
bool SocketStream::Attach(int fd)
{
    Close();
    sockaddr_storage peer {};
    socklen_t len = sizeof peer;
    int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        SetError(std::string("attach: ") + std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK); // every wait of the stream is a poll
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char name[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (peer.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &in->sin_addr, name, sizeof name);
        port = ntohs(in->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        auto* in = reinterpret_cast<sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &in->sin6_addr, name, sizeof name);
        port = ntohs(in->sin6_port);
    }
    SetFd(fd);
    // A peer that is neither IPv4 nor IPv6 leaves the name empty and the port 0, giving ":0".
    m_peerAddr = std::string(name) + ":" + std::to_string(port);
    return true;
}

bool SocketStream::StartTls(const TlsConfig& config, const std::string& host, int timeoutMs)
{
    if (m_fd < 0) {
        SetError("not connected");
        return false;
    }
    uint64_t deadline = Deadline(timeoutMs);
    {
        std::lock_guard lock(m_sslMutex);
        ERR_clear_error();
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx) {
            SetError(SslErrorText());
            return false;
        }
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(m_ctx);
        // These files add to the system's default authorities. One that fails to load is logged
        // and skipped, and the handshake then has to succeed with the rest.
        for (const std::string& file : config.CaFiles())
            if (SSL_CTX_load_verify_locations(m_ctx, file.c_str(), nullptr) != 1)
                NETKIT_LOG_ERROR("netkit::SocketStream::StartTls", "CA file %s not loaded", file.c_str());
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        // Partial writes let SSL_write_ex return after a record, so Write can advance step by
        // step: 40000 bytes may go as 16384, 16384 and 7232. The second mode drops the demand that
        // a retry use the same buffer address.
        SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        // An address is matched against the certificate's IP entries. A name is sent to the server
        // as SNI, to choose its certificate, and is then matched against that certificate.
        if (IsIpLiteral(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str());
        } else {
            SSL_set_tlsext_host_name(m_ssl, host.c_str());
            SSL_set1_host(m_ssl, host.c_str());
        }
    }
    for (;;) {
        int r, err;
        {
            std::lock_guard lock(m_sslMutex);
            ERR_clear_error();
            SigpipeGuard noSigpipe;
            r = SSL_connect(m_ssl);
            err = SSL_get_error(m_ssl, r);
        }
        if (r == 1)
            return true;
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            // The handshake may need either direction, so each round waits for the one OpenSSL
            // asked for, within the same deadline.
            Wait w = WaitFor(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Remaining(deadline), false);
            if (w == Wait::Ok)
                continue;
            SetError(w == Wait::Timeout ? "TLS handshake timed out" : w == Wait::Cancelled ? "cancelled" : "poll failed");
        } else {
            std::string text = SslErrorText();
            long verify = SSL_get_verify_result(m_ssl);
            if (verify != X509_V_OK)
                text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
            SetError("TLS handshake with " + host + ": " + text);
        }
        // A stream whose TLS failed must not carry anything in clear afterwards.
        DropTls();
        CloseFd();
        return false;
    }
}

// Returns as soon as some bytes are there, with their number, 0 at the end of the stream, or -1
// with LastError set. A size of 0 also gives 0, so 0 means the end only for a non-empty buffer.
// Use one reader at a time.
int SocketStream::Read(void* buffer, size_t size)
{
    if (m_fd < 0 || m_cancelled) {
        SetError(m_cancelled ? "cancelled" : "not connected");
        return -1;
    }
    if (size == 0)
        return 0;
    uint64_t deadline = Deadline(m_readTimeout);
    for (;;) {
        short waitFor = POLLIN;
        // The attempt comes before the wait because decrypted bytes may already sit inside the TLS
        // session, where poll on the socket cannot see them.
        if (m_ssl) {
            size_t got = 0;
            int r, err, sysErrno;
            {
                std::lock_guard lock(m_sslMutex);
                ERR_clear_error();
                SigpipeGuard noSigpipe;
                errno = 0;
                r = SSL_read_ex(m_ssl, buffer, size, &got);
                // Saved before the guard's destructor runs, since sigtimedwait changes errno when
                // no signal is pending. errno was zeroed above so that 0 here means the system
                // reported no error.
                sysErrno = errno;
                err = SSL_get_error(m_ssl, r);
            }
            if (r == 1)
                return static_cast<int>(got);
            if (err == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (err == SSL_ERROR_WANT_WRITE)
                waitFor = POLLOUT;
            else if (err != SSL_ERROR_WANT_READ) {
                if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && sysErrno == 0)
                    return 0; // the peer went away without close_notify
                SetError("TLS read (" + std::to_string(err) + "): " + SslErrorText(sysErrno));
                return -1;
            }
        } else {
            ssize_t n = ::recv(m_fd, buffer, size, 0);
            if (n >= 0)
                return static_cast<int>(n);
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                SetError(std::string("read: ") + std::strerror(errno));
                return -1;
            }
        }
        // With TLS the wait also watches m_pending: a writer may have moved incoming records from
        // the socket into the session, and the socket alone would then stay silent. The notice is
        // kept until drained, so one sent before the poll is not lost.
        Wait w = WaitFor(waitFor, Remaining(deadline), m_ssl != nullptr);
        if (w != Wait::Ok) {
            SetError(w == Wait::Timeout ? "read timed out" : w == Wait::Cancelled ? "cancelled" : "poll failed");
            return -1;
        }
    }
}

// Repeats Read until size bytes are in: for 10 bytes it may take 4, then 6. Each Read starts its
// own read timeout, so the limit applies to each piece and not to the total. After a failure the
// bytes already taken are gone from the stream.
bool SocketStream::ReadFully(void* buffer, size_t size)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (size) {
        int n = Read(p, size);
        if (n <= 0) {
            if (n == 0)
                SetError("stream ended");
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SocketStream::Write(const void* data, size_t size)
{
    // Held for the whole buffer, so data from different threads does not mix. The deadline starts
    // once the lock is taken and covers the whole buffer; on failure part of the data may already
    // have been sent.
    std::lock_guard writer(m_writeMutex);
    if (m_fd < 0 || m_cancelled) {
        SetError(m_cancelled ? "cancelled" : "not connected");
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t deadline = Deadline(m_writeTimeout);
    while (size) {
        short waitFor = POLLOUT;
        int waitMs = Remaining(deadline);
        if (m_ssl) {
            size_t put = 0;
            int r, err, sysErrno;
            bool leftForReader = false;
            {
                std::lock_guard lock(m_sslMutex);
                ERR_clear_error();
                SigpipeGuard noSigpipe;
                errno = 0;
                r = SSL_write_ex(m_ssl, p, size, &put);
                sysErrno = errno;
                err = SSL_get_error(m_ssl, r);
                leftForReader = SSL_has_pending(m_ssl);
            }
            if (leftForReader) {
                // The write took in records the reader has not seen: wake it.
                uint64_t one = 1;
                // The result can be ignored: a full counter would refuse the write, but then the
                // eventfd is already readable.
                ssize_t n = ::write(m_pending, &one, sizeof one);
                (void)n;
            }
            if (r == 1) {
                p += put;
                size -= put;
                continue;
            }
            if (err == SSL_ERROR_WANT_READ) {
                // Only a renegotiation makes a write read; the reader may take the
                // bytes first, so look again soon instead of waiting on them.
                waitFor = POLLIN;
                // Without a deadline, or with 500 ms left, the wait is 10 ms; with 4 ms left it
                // stays 4.
                waitMs = waitMs < 0 || waitMs > 10 ? 10 : waitMs;
            } else if (err != SSL_ERROR_WANT_WRITE) {
                SetError("TLS write (" + std::to_string(err) + "): " + SslErrorText(sysErrno));
                return false;
            }
        } else {
            // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, so the plain path needs no
            // SigpipeGuard.
            ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
            if (n > 0) {
                p += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                SetError(std::string("write: ") + std::strerror(errno));
                return false;
            }
        }
        Wait w = WaitFor(waitFor, waitMs, false);
        // Only the short wait ran out, not the deadline, so the write is tried again. Without a
        // deadline Remaining gives -1, which also continues.
        if (w == Wait::Timeout && waitFor == POLLIN && Remaining(deadline) != 0)
            continue;
        if (w != Wait::Ok) {
            SetError(w == Wait::Timeout ? "write timed out" : w == Wait::Cancelled ? "cancelled" : "poll failed");
            return false;
        }
    }
    return true;
}

} // namespace netkit
