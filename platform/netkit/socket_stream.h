#pragma once
// A TCP stream to a server, plain or with TLS on OpenSSL. Verification is always
// on: chain (system store plus the configuration's CA files) and host name, with
// SNI. Connect and the TLS handshake take a time-out and can be cancelled from
// another thread.
// One reader thread and one writer thread may use a stream at once (the
// collaboration channel does): the socket is non-blocking, every SSL call runs
// under the stream's lock and waits happen outside it in poll, so a reader that
// waits for data never holds up a writer. Writes are serialised among themselves.
// Shutdown may be called from any thread; Close only when no other thread uses
// the stream. The descriptor changes hands under m_fdMutex, so a Shutdown never
// reaches a number that Close gave back and the system handed to someone else.

#include "platform/netkit/tls_config.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace netkit {

class SocketStream {
public:
    SocketStream();
    ~SocketStream();
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // Tries each address of host in turn; timeoutMs bounds the whole connect.
    bool Connect(const std::string& host, int port, int timeoutMs);
    // Takes over a socket that is already connected (a caller's own
    // non-blocking connect); the stream closes it from now on. False, and the
    // socket closed, for a descriptor that is not a connected socket.
    bool Attach(int fd);
    // TLS client handshake on the connected socket, for host (SNI and name check).
    // A failed handshake closes the socket.
    bool StartTls(const TlsConfig& config, const std::string& host, int timeoutMs);
    // Makes a Connect or StartTls in progress, and every later read or write, fail.
    void Cancel();
    // Cancel, and wakes a reader or writer that waits.
    void Shutdown();
    void Close();

    // Time-outs of one read or write wait in ms; -1 (the default) waits without end.
    void SetTimeouts(int readMs, int writeMs);

    // Bytes read (> 0), 0 at the end of the stream, -1 on error, time-out or cancel.
    int Read(void* buffer, size_t size);
    bool ReadFully(void* buffer, size_t size);
    // Writes everything or fails.
    bool Write(const void* data, size_t size);

    bool IsOpen() const { return m_fd.load() >= 0; }
    bool IsTls() const { return m_ssl != nullptr; }
    // The connected peer as "address:port".
    const std::string& PeerAddr() const { return m_peerAddr; }
    std::string LastError() const;

private:
    enum class Wait { Ok, Timeout, Cancelled, Error };
    Wait WaitFor(short events, int timeoutMs, bool watchPending);
    void SetError(std::string text);
    void DropTls();
    void SetFd(int fd);
    void CloseFd();

    std::mutex m_fdMutex; // taking and giving back m_fd, and Shutdown's use of it
    std::atomic<int> m_fd { -1 };
    int m_wake { -1 }; // eventfd: cancel
    int m_pending { -1 }; // eventfd: the writer left decrypted data for the reader
    std::atomic<bool> m_cancelled { false };
    std::atomic<int> m_readTimeout { -1 };
    std::atomic<int> m_writeTimeout { -1 };
    ssl_ctx_st* m_ctx { nullptr };
    ssl_st* m_ssl { nullptr };
    std::mutex m_sslMutex; // every SSL call
    std::mutex m_writeMutex; // one writer at a time
    mutable std::mutex m_errorMutex;
    std::string m_error;
    std::string m_peerAddr;
};

} // namespace netkit
