/*
 * Carries text over a local pipe and runs a thread that posts what clients of the same user send
 * to the bus. The thread creates the server end, then repeats connect, user check, one read, post
 * and disconnect until a stop is requested. The server pointer is shared with the thread that
 * calls Stop, so Create, Close and Wake touch it under a mutex. Stop sets the request before it
 * wakes the pipe, so a loop leaving its wait finds the request set.
 */
#include "app/named_pipe.h"

#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include "platform/sys/clock.h"
#include "platform/sys/output.h"

#include <unistd.h>

namespace {

void Line(const std::string& text)
{
    sys::WriteStdout(text + "\n");
}

std::string Utf8(const std::wstring& text)
{
    return UiLib::WideToUtf8(text);
}

} // namespace

bool CxNamedPipe::Create(const std::wstring& name)
{
    Close();
    m_name = name;
    // Made before the lock is taken: a Wake meanwhile finds no server and does nothing, and Run
    // then sees the stop request at its loop test.
    auto server = sys::LocalPipeServer::Create(Utf8(name), &m_createError);
    std::lock_guard guard(m_serverMutex);
    m_server = std::move(server);
    return m_server != nullptr;
}

bool CxNamedPipe::Connect()
{
    // Waits without m_serverMutex, since holding it would block Wake, which has to end this wait.
    return m_server && m_server->Connect() == sys::PipeWait::Done;
}

uint32_t CxNamedPipe::PeerUid() const
{
    return m_server ? m_server->PeerUid() : 0xFFFFFFFFu;
}

bool CxNamedPipe::Read(std::wstring& text, size_t bytes)
{
    // Cleared first because Run posts the text even when the read fails.
    text.clear();
    if (!m_server)
        return false;
    std::string raw;
    if (m_server->Read(raw, bytes) != sys::PipeWait::Done)
        return false;
    text = UiLib::DecodeUtf16LE(raw);
    size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos)
        text.resize(zero);
    return true;
}

void CxNamedPipe::Disconnect()
{
    if (m_server)
        m_server->Disconnect();
}

bool CxNamedPipe::Open(const std::wstring& name)
{
    Close();
    m_name = name;
    m_client = sys::LocalPipeClient::Open(Utf8(name));
    return m_client != nullptr;
}

bool CxNamedPipe::Write(const std::wstring& text)
{
    return m_client && m_client->Write(UiLib::EncodeUtf16LE(text));
}

void CxNamedPipe::Close()
{
    m_client.reset();
    // Declared outside the block so that the server is destroyed after the lock is released.
    std::unique_ptr<sys::LocalPipeServer> server;
    {
        std::lock_guard guard(m_serverMutex);
        server = std::move(m_server);
    }
}

void CxNamedPipe::Wake()
{
    std::lock_guard guard(m_serverMutex);
    if (m_server)
        m_server->Wake();
}

CxPipeWait::~CxPipeWait()
{
    // Run may still wait on the pipe: wake it before the base joins.
    Stop(true);
    // Joins here because m_pipe, which Run uses, is destroyed before the base destructor runs.
    if (GetState() == Started)
        Join();
}

void CxPipeWait::Run()
{
    const std::string label = GetName().empty() ? "pipe listener" : GetName();
    if (!m_pipe.Create(m_pipeName)) {
        m_exitCode = m_pipe.CreateError();
        Line(label + ": the pipe cannot be created (error " + std::to_string(m_exitCode) + "); the thread ends");
        return;
    }
    const uint32_t self = ::geteuid();
    while (!IsStopRequested() && m_pipe.HasHandle()) {
        if (!m_pipe.Connect()) {
            m_pipe.Disconnect();
            // A broken socket must not spin: look again at the stop request in a while.
            if (!IsStopRequested())
                sys::SleepMs(50);
            continue;
        }
        if (IsStopRequested())
            continue;
        if (m_pipe.PeerUid() != self) {
            Line(label + ": refused a client of user " + std::to_string(m_pipe.PeerUid()));
            m_pipe.Disconnect();
            continue;
        }
        std::wstring text;
        bool read = m_pipe.Read(text);
        // A stop during the read drops the text unposted; the loop test then ends the loop and the
        // pipe is closed below.
        if (IsStopRequested())
            continue;
        (void)read; // a failed or empty read publishes an empty text
        BusPost(m_bus, kTopicRecvOtherProcessTask, text);
        m_pipe.Disconnect();
    }
    m_pipe.Close();
}

void CxPipeWait::Stop(bool stop)
{
    CxThread::Stop(stop);
    if (stop)
        m_pipe.Wake();
}
