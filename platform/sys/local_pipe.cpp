/*
 * Carries messages between local processes over Unix sequenced-packet sockets that go by pipe
 * names. LocalPipePath turns a name into the same socket path for both ends; for a bad name it
 * gives an empty path, which FillAddress rejects. After Create, the server calls Connect to take
 * one client at a time and Read to get its messages. Both block in WaitReadable, which also
 * watches the m_wake eventfd so that Wake can end the wait from another thread.
 */
#include "platform/sys/local_pipe.h"

#include "platform/sys/runtime_dir.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sys {
namespace {

constexpr const char kPipePrefix[] = "\\\\.\\pipe\\";
constexpr const char kLockSuffix[] = ".lock";
constexpr int kBacklog = 16;

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so that the zeroed field keeps a terminator after
    // it.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

} // namespace

// "\\.\pipe\demo" and plain "demo" both give "demo".
std::string LocalPipeBaseName(const std::string& pipeName)
{
    const std::string prefix = kPipePrefix;
    if (pipeName.compare(0, prefix.size(), prefix) == 0)
        return pipeName.substr(prefix.size());
    return pipeName;
}

std::string LocalPipePath(const std::string& pipeName)
{
    std::string name = LocalPipeBaseName(pipeName);
    // The server's lock file sits beside the socket under this suffix.
    if (!IsSafeRuntimeName(name) || EndsWith(name, kLockSuffix))
        return {};
    std::string dir = RuntimeDir("pipe");
    if (dir.empty())
        return {};
    std::string path = dir + "/" + name;
    sockaddr_un address;
    return FillAddress(path, address) ? path : std::string();
}

std::unique_ptr<LocalPipeServer> LocalPipeServer::Create(const std::string& pipeName, int* error)
{
    int dummy = 0;
    int& err = error ? *error : dummy;
    err = 0;
    std::string path = LocalPipePath(pipeName);
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        err = EINVAL;
        return nullptr;
    }
    // From here an early return destroys the server, and its destructor closes what was opened so
    // far. That is why err is set before each return.
    std::unique_ptr<LocalPipeServer> server(new LocalPipeServer);
    // The lock says which process serves the name; the socket file alone
    // cannot, since a crashed server leaves it behind.
    server->m_lock = ::open((path + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (server->m_lock < 0) {
        err = errno;
        return nullptr;
    }
    // The lock must be held before the unlink below, which could otherwise take away a running
    // server's socket file. The unlink itself is needed because bind refuses a path that exists,
    // even a leftover one.
    if (::flock(server->m_lock, LOCK_EX | LOCK_NB) != 0) {
        err = errno == EWOULDBLOCK ? EADDRINUSE : errno;
        return nullptr;
    }
    ::unlink(path.c_str());
    server->m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (server->m_listen < 0) {
        err = errno;
        return nullptr;
    }
    if (::bind(server->m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        err = errno;
        return nullptr;
    }
    server->m_path = path; // ours from here: the destructor removes it
    // No client can connect before listen, so the file mode is already set when the first one
    // arrives.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(server->m_listen, kBacklog) != 0) {
        err = errno;
        return nullptr;
    }
    server->m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server->m_wake < 0) {
        err = errno;
        return nullptr;
    }
    return server;
}

LocalPipeServer::~LocalPipeServer()
{
    Disconnect();
    if (m_listen >= 0)
        ::close(m_listen);
    // Removed while the lock is still held, so a new server's file is never touched.
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_lock >= 0)
        ::close(m_lock);
}

// Waits without a time limit for fd or for a wake.
PipeWait LocalPipeServer::WaitReadable(int fd)
{
    for (;;) {
        pollfd fds[2] = { { m_wake, POLLIN, 0 }, { fd, POLLIN, 0 } };
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return PipeWait::Failed;
        }
        // Looked at first, so a stop wins over waiting data. The counter is not read here, so a
        // wake also stops later waits.
        if (fds[0].revents)
            return PipeWait::Stopped;
        // A hangup counts as Done, so that the following call on the socket reports the end or the
        // error.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            return PipeWait::Done;
        if (fds[1].revents & POLLNVAL)
            return PipeWait::Failed;
    }
}

// Drops the former client before waiting for the next, so one connection is open at a time.
PipeWait LocalPipeServer::Connect()
{
    Disconnect();
    PipeWait w = WaitReadable(m_listen);
    if (w != PipeWait::Done)
        return w;
    int conn;
    do {
        conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    } while (conn < 0 && errno == EINTR);
    if (conn < 0)
        return PipeWait::Failed;
    // The kernel supplies these credentials, so the user id does not rest on anything the client
    // sends.
    ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        ::close(conn);
        return PipeWait::Failed;
    }
    m_conn = conn;
    m_peerUid = cred.uid;
    return PipeWait::Done;
}

// Done with empty bytes means that the client closed the connection or sent an empty message; the
// two look alike here.
PipeWait LocalPipeServer::Read(std::string& bytes, size_t maxBytes)
{
    bytes.clear();
    if (m_conn < 0)
        return PipeWait::Failed;
    PipeWait w = WaitReadable(m_conn);
    if (w != PipeWait::Done)
        return w;
    std::vector<char> buffer(maxBytes == 0 ? 1 : maxBytes);
    ssize_t n;
    do {
        // One call takes one message. If it is longer than maxBytes, the socket type discards the
        // rest, so the next Read starts at the next message.
        n = ::recv(m_conn, buffer.data(), maxBytes, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return PipeWait::Failed;
    bytes.assign(buffer.data(), static_cast<size_t>(n));
    return PipeWait::Done;
}

void LocalPipeServer::Disconnect()
{
    if (m_conn >= 0)
        ::close(m_conn);
    m_conn = -1;
    // Keeps the uid of the last client from being taken for that of the next.
    m_peerUid = 0xFFFFFFFFu;
}

void LocalPipeServer::Wake()
{
    uint64_t one = 1;
    // An eventfd takes exactly 8 bytes. The descriptor does not block, and the write is refused
    // only when the counter is full, in which case a wake is already pending.
    ssize_t ignored = ::write(m_wake, &one, sizeof one);
    (void)ignored;
}

std::unique_ptr<LocalPipeClient> LocalPipeClient::Open(const std::string& pipeName)
{
    sockaddr_un address;
    if (!FillAddress(LocalPipePath(pipeName), address))
        return nullptr;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<LocalPipeClient>(new LocalPipeClient(fd));
}

LocalPipeClient::~LocalPipeClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LocalPipeClient::Write(const std::string& bytes)
{
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a closed peer an ordinary error; otherwise SIGPIPE would by default
        // end the process.
        n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

} // namespace sys
