// The collaboration channel as its server answers: the upgrade answer read by
// the session, then WebSocket frames read as messages, both over a local
// socket whose other end holds the input.
#include "kivo/client_session.h"
#include "kivo/message.h"
#include "kivo/reader.h"
#include "platform/netkit/socket_stream.h"

#include <cstdint>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A stream that reads data and then its end; what the client writes is dropped.
bool StreamOf(netkit::SocketStream& stream, const uint8_t* data, size_t size)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return false;
    const int big = 4 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fds[1], data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::shutdown(fds[1], SHUT_WR);
    // The peer's end stays open for the client's writes until the stream is done.
    static thread_local int peer = -1;
    if (peer >= 0)
        ::close(peer);
    peer = fds[1];
    if (!stream.Attach(fds[0]))
        return false;
    stream.SetTimeouts(1000, 1000);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs above what the socket holds at once would block the writer.
    if (size > (1u << 20))
        return 0;
    {
        netkit::SocketStream stream;
        if (!StreamOf(stream, data, size))
            return 0;
        kivo::client_session session(stream);
        session.set_sid("sid").set_aid(1).set_host("fuzz");
        session.check_session();
    }
    {
        netkit::SocketStream stream;
        if (!StreamOf(stream, data, size))
            return 0;
        kivo::ws_reader in(stream);
        for (int i = 0; i < 64; ++i) {
            kivo::message msg;
            if (!in.read_message(msg))
                break;
        }
    }
    return 0;
}
