#pragma once
// CxNetLog: short event reports of the program, sent in batches to the
// log-collection service. Reporting never waits for the network: a report
// only appends a record to the queue, and a sender thread of the client's own
// posts the whole queue as one batch every period (5 s). A batch that is not
// delivered (status other than 200) waits in a retry list, oldest first,
// until a later batch is delivered. Nothing is written to disk; what is still
// queued or waiting when the process ends is lost.
// Any thread may report and set the client fields; Start and Stop belong to
// the start-up and shut-down (any one thread at a time).

#include "uilib/base/lock.h"
#include "uilib/base/thread.h"

#include "platform/sys/event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct NetLogRecord {
    std::string type;    // "report" or "error"
    std::string eventId; // short event name, such as "JoinRoom"
    std::string event;
    std::string time;    // "%04d-%02d-%02d %02d:%02d:%02d" in UTC+8, when it was reported
    std::string info;
};

inline constexpr const char* kNetLogPath = "/client-lua";
inline constexpr uint32_t kNetLogPeriodMs = 5000;
// While the service stays unreachable the oldest waiting batches give way.
inline constexpr size_t kNetLogMaxRetryBatches = 100;

class CxNetLog {
public:
    CxNetLog();
    // Stops a sender that is still running.
    ~CxNetLog();
    CxNetLog(const CxNetLog&) = delete;
    CxNetLog& operator=(const CxNetLog&) = delete;

    void Report(const std::string& eventId, const std::string& event, const std::string& info);
    void ReportError(const std::string& eventId, const std::string& event, const std::string& info);

    // The client fields each batch carries as they are when it is built.
    void SetUserId(const std::string& value);
    void SetUserName(const std::string& value);
    void SetAppName(const std::string& value);
    void SetPlatform(const std::string& value);
    void SetRoomId(const std::string& value);

    // Starts the sender unless it runs.
    void Start();
    // Wakes the sender from its wait and joins it; a round that is sending ends first.
    void Stop();

    // "https://" + the host of the build + ":8099" unless a test points it elsewhere.
    void SetServerUrl(const std::string& url);
    // 5 s unless a test shortens it; read at the start of each wait.
    void SetPeriodMs(uint32_t ms) { m_periodMs = ms; }

    // The batch of every queued record, in report order; empties the queue.
    std::string BuildBatch();

private:
    class Sender;

    void Queue(const char* type, const std::string& eventId, const std::string& event, const std::string& info);
    bool QueueIsEmpty();
    int32_t Post(const std::string& batch);
    void SendLoop();

    std::atomic<bool> m_stop { false };
    std::string m_userId;
    std::string m_userName;
    std::string m_appName;
    std::string m_platform;
    std::string m_roomId;
    // Guards the five client fields, the queue and the server address.
    CxLock m_queueLock;
    std::vector<NetLogRecord> m_queue;
    std::string m_serverUrl;
    std::atomic<uint32_t> m_periodMs { kNetLogPeriodMs };
    // Set by Stop so the sender's wait ends at once.
    sys::Event m_wake { true, false };
    // Guards m_sender: Start and Stop.
    std::mutex m_senderMutex;
    std::shared_ptr<CxThread> m_sender;
};

// The process's one client, made before main and destroyed after it.
CxNetLog& GetNetLog();
