#pragma once
// Local pipes: the callers' "\\.\pipe\<name>" is an AF_UNIX SOCK_SEQPACKET
// socket at <runtime>/pipe/<name> (runtime_dir.h: a 0700 folder of this user),
// the socket file 0600. One message per connection, kept whole by the socket
// type: a read takes at most the bytes asked for and the rest of that message
// is dropped.
//
// Server: one per name among this user's processes (a second Create of a name
// in use fails at once). Its owner thread waits in Connect and Read; Wake,
// from any other thread, ends those waits and every later one with Stopped;
// the owner then destroys the server (closing the socket itself, so no other
// thread ever closes a descriptor that a wait still uses).
// Client: Open fails at once when no server has the name; while the server is
// busy with another client, the connection waits in the server's backlog.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sys {

// "\\.\pipe\" followed by the name: that name; any other text stays as it is.
std::string LocalPipeBaseName(const std::string& pipeName);
// The socket path of a pipe name, or empty when the name is not usable.
std::string LocalPipePath(const std::string& pipeName);

enum class PipeWait { Done, Stopped, Failed };

class LocalPipeServer {
public:
    // Null when the name is taken or the socket cannot be made; `error` gets
    // the errno (EADDRINUSE for a name in use).
    static std::unique_ptr<LocalPipeServer> Create(const std::string& pipeName, int* error = nullptr);
    // Closes the connection and the socket and removes the socket file.
    ~LocalPipeServer();
    LocalPipeServer(const LocalPipeServer&) = delete;
    LocalPipeServer& operator=(const LocalPipeServer&) = delete;

    // Waits for the next client. Done: a client is connected (PeerUid tells who).
    PipeWait Connect();
    uint32_t PeerUid() const { return m_peerUid; }
    // One read of at most `maxBytes` into `bytes`; Done also when the client
    // went away without writing (then `bytes` is empty).
    PipeWait Read(std::string& bytes, size_t maxBytes);
    void Disconnect();
    bool IsConnected() const { return m_conn >= 0; }

    // Any thread: ends the waits of Connect and Read, now and later.
    void Wake();

private:
    LocalPipeServer() = default;
    // Waits until fd is readable or the wake descriptor is.
    PipeWait WaitReadable(int fd);

    std::string m_path;
    int m_lock { -1 };
    int m_listen { -1 };
    int m_wake { -1 };
    int m_conn { -1 };
    uint32_t m_peerUid { 0xFFFFFFFFu };
};

class LocalPipeClient {
public:
    // Null at once when no server has the name.
    static std::unique_ptr<LocalPipeClient> Open(const std::string& pipeName);
    ~LocalPipeClient();
    LocalPipeClient(const LocalPipeClient&) = delete;
    LocalPipeClient& operator=(const LocalPipeClient&) = delete;

    // One message of all the bytes.
    bool Write(const std::string& bytes);

private:
    explicit LocalPipeClient(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

} // namespace sys
