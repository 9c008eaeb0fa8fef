/*
 * Turns reports into time-stamped records in a shared queue, which a sender thread drains into one
 * JSON text per round and posts over HTTP. m_queueLock covers what reporters and sender share and
 * is released before a request begins, so a slow server does not hold up a reporter. m_senderMutex
 * covers only starting and stopping the sender.
 */
#include "app/net_log.h"

#include "app/time_helpers.h"

#include "kivosdk/exports.h"
#include "platform/json11/json11.h"

#include <deque>

#ifndef CORVANA_LOG_HOST
#define CORVANA_LOG_HOST "localhost"
#endif

namespace {

constexpr int kTimeStyle = 3;
constexpr int32_t kDelivered = 200;

CxNetLog g_netLog;

} // namespace

// Nested so that Run can reach the private SendLoop. The plain pointer stays valid because the
// client's destructor joins this thread through Stop.
class CxNetLog::Sender final : public CxThread {
public:
    explicit Sender(CxNetLog* log)
        : m_log(log)
    {
    }
    void Run() override { m_log->SendLoop(); }

private:
    CxNetLog* m_log;
};

CxNetLog& GetNetLog()
{
    return g_netLog;
}

CxNetLog::CxNetLog()
    : m_serverUrl(std::string("https://") + CORVANA_LOG_HOST + ":8099")
{
    m_queueLock.Init(false);
}

CxNetLog::~CxNetLog()
{
    // The sender takes m_queueLock in its loop, so it has to be joined before the lock is
    // destroyed.
    Stop();
    m_queueLock.Destroy();
}

void CxNetLog::Report(const std::string& eventId, const std::string& event, const std::string& info)
{
    Queue("report", eventId, event, info);
}

void CxNetLog::ReportError(const std::string& eventId, const std::string& event, const std::string& info)
{
    Queue("error", eventId, event, info);
}

void CxNetLog::Queue(const char* type, const std::string& eventId, const std::string& event, const std::string& info)
{
    NetLogRecord record { type, eventId, event, {}, info };
    FormatTime(GetNowMs(), record.time, kTimeStyle);
    CxAutoLock lock(&m_queueLock);
    m_queue.push_back(std::move(record));
}

void CxNetLog::SetUserId(const std::string& value)
{
    CxAutoLock lock(&m_queueLock);
    m_userId = value;
}

void CxNetLog::SetUserName(const std::string& value)
{
    CxAutoLock lock(&m_queueLock);
    m_userName = value;
}

void CxNetLog::SetAppName(const std::string& value)
{
    CxAutoLock lock(&m_queueLock);
    m_appName = value;
}

void CxNetLog::SetPlatform(const std::string& value)
{
    CxAutoLock lock(&m_queueLock);
    m_platform = value;
}

void CxNetLog::SetRoomId(const std::string& value)
{
    CxAutoLock lock(&m_queueLock);
    m_roomId = value;
}

void CxNetLog::SetServerUrl(const std::string& url)
{
    CxAutoLock lock(&m_queueLock);
    m_serverUrl = url;
}

void CxNetLog::Start()
{
    std::lock_guard guard(m_senderMutex);
    if (m_sender)
        return;
    // An earlier Stop leaves the flag true and the event set. Both are put back before the new
    // thread exists, or its loop would end at its first test.
    m_stop = false;
    m_wake.Reset();
    m_sender = std::make_shared<Sender>(this);
    m_sender->Start();
}

void CxNetLog::Stop()
{
    std::shared_ptr<CxThread> sender;
    {
        std::lock_guard guard(m_senderMutex);
        // The flag goes first: a sender woken by the event tests it at once and would start
        // another round if it still read false.
        m_stop = true;
        m_wake.Set();
        sender = std::move(m_sender);
    }
    if (sender)
        sender->Join();
}

std::string CxNetLog::BuildBatch()
{
    json11::Json::array items;
    {
        CxAutoLock lock(&m_queueLock);
        items.reserve(m_queue.size());
        for (NetLogRecord& record : m_queue) {
            // Client fields are copied into every item, so a user id set after a report but before
            // this round appears on that report too.
            items.emplace_back(json11::Json::object {
                { "userId", m_userId },
                { "userName", m_userName },
                { "appName", m_appName },
                { "platform", m_platform },
                { "roomId", m_roomId },
                { "type", std::move(record.type) },
                { "eventId", std::move(record.eventId) },
                { "event", std::move(record.event) },
                { "time", std::move(record.time) },
                { "info", std::move(record.info) },
            });
        }
        m_queue.clear();
    }
    return json11::Json(json11::Json::object { { "msg", std::move(items) } }).dump();
}

bool CxNetLog::QueueIsEmpty()
{
    CxAutoLock lock(&m_queueLock);
    return m_queue.empty();
}

int32_t CxNetLog::Post(const std::string& batch)
{
    std::string server;
    {
        CxAutoLock lock(&m_queueLock);
        server = m_serverUrl;
    }
    std::string reply;
    return HttpRequest(server, kNetLogPath, batch, reply);
}

void CxNetLog::SendLoop()
{
    // Batches not delivered yet, oldest first; this thread's alone.
    std::deque<std::string> retry;
    while (!m_stop) {
        m_wake.Wait(m_periodMs.load());
        if (m_stop)
            break;
        if (QueueIsEmpty())
            continue;
        std::string batch = BuildBatch();
        // The newest batch goes first and acts as a probe: while it fails, no time is spent on the
        // older ones.
        if (Post(batch) != kDelivered) {
            retry.push_back(std::move(batch));
            // With 100 batches waiting, a failed one makes 101 and the oldest is dropped.
            if (retry.size() > kNetLogMaxRetryBatches)
                retry.pop_front();
            continue;
        }
        // Stops at the first failure, which leaves that batch at the front for a later round.
        while (!retry.empty() && Post(retry.front()) == kDelivered)
            retry.pop_front();
    }
}
