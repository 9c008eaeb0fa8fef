#pragma once
// The instance pipes. CxNamedPipe is one end of a local pipe (platform/sys
// local_pipe.h): the server end of a listener, or a client that writes one
// message. Messages are UTF-16LE code units, no length and no terminator.
//
// CxPipeWait is a listener thread ("PipeThread", "PipeProcessThread"): it
// serves one client at a time and publishes each message, at most 1024 bytes
// of it, on "event/id/recv/other/process/task" as a wide text. Only clients
// of this user are served; any other is closed unread and nothing is
// published, since a message can sign in, join a room or answer a share.
// Stop may come from another thread while Run waits: it wakes the wait, and
// Run closes the pipe itself on its way out.

#include "uilib/base/bus.h"
#include "uilib/base/thread.h"

#include "platform/sys/local_pipe.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

inline constexpr const char* kTopicRecvOtherProcessTask = "event/id/recv/other/process/task";
inline constexpr size_t kPipeReadBytes = 1024;

class CxNamedPipe {
public:
    CxNamedPipe() = default;
    CxNamedPipe(const CxNamedPipe&) = delete;
    CxNamedPipe& operator=(const CxNamedPipe&) = delete;

    // Server end: false when another listener has the name or no socket can be made.
    bool Create(const std::wstring& name);
    int CreateError() const { return m_createError; }
    // Waits for a client; false when woken or failed.
    bool Connect();
    // The connected client's user id.
    uint32_t PeerUid() const;
    // One read of at most `bytes`, up to the first zero unit; false when woken or failed.
    bool Read(std::wstring& text, size_t bytes = kPipeReadBytes);
    void Disconnect();

    // Client end: false at once when no listener has the name.
    bool Open(const std::wstring& name);
    bool Write(const std::wstring& text);

    void Close();
    bool HasHandle() const { return m_server || m_client; }
    // Any thread: ends a server's waits (see local_pipe.h).
    void Wake();

    const std::wstring& Name() const { return m_name; }

private:
    std::wstring m_name;
    int m_createError { 0 };
    // Guards m_server's existence against Wake from another thread.
    mutable std::mutex m_serverMutex;
    std::unique_ptr<sys::LocalPipeServer> m_server;
    std::unique_ptr<sys::LocalPipeClient> m_client;
};

class CxPipeWait : public CxThread {
public:
    explicit CxPipeWait(CxBus* bus)
        : m_bus(bus)
    {
    }
    ~CxPipeWait() override;

    void SetPipeName(const std::wstring& name) { m_pipeName = name; }
    const std::wstring& GetPipeName() const { return m_pipeName; }

    void Run() override;
    // With true: the stop request, then the pipe's waits are woken.
    void Stop(bool stop) override;
    // The errno of a pipe that could not be created, else 0.
    int ExitCode() const { return m_exitCode; }

private:
    CxBus* m_bus;
    std::wstring m_pipeName;
    CxNamedPipe m_pipe;
    int m_exitCode { 0 };
};
