#pragma once
// The one process-wide hub for the contributing-source lists of received
// media. Receive threads push items (a short lock, one copy); a worker of the
// hub's own compares each with the last list seen for its key and calls the
// listeners only when it changed. Start and Stop run on the joining and
// leaving thread, never on the worker; items pushed while no worker runs wait
// for the next one.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace owt::conference {

constexpr size_t kCsrcWords = 30;
using CsrcData = std::array<uint32_t, kCsrcWords>;
static_assert(sizeof(CsrcData) == 120);

// One 12-bit entry of a video list: bits 0-9, bit 11 and bit 10.
struct CsrcEntry {
    uint32_t id { 0 };
    uint8_t flag_a { 0 };
    uint8_t flag_b { 0 };
    bool operator==(const CsrcEntry&) const = default;
};
static_assert(sizeof(CsrcEntry) == 8);

constexpr size_t kCsrcVideoEntries = 37;

class CsrcHubObserver {
public:
    virtual ~CsrcHubObserver() = default;
    // data is valid only during the call; entries are empty for audio items.
    virtual void onCsrcChanged(const uint32_t* data, uint8_t count, uint8_t audio, uint32_t key,
                               const std::vector<CsrcEntry>* entries) = 0;
    virtual void OnTraceMessage(uint8_t code, const std::string& a, const std::string& b) {}
};

class CsrcHub {
public:
    enum Kind : uint8_t { kVideo = 0, kAudio = 1 };

    static CsrcHub& Get();

    // Stops a running worker first; the last-seen table is kept.
    void Start();
    // Ends the worker; queued items stay for the next Start.
    void Stop();
    void Push(const uint32_t* data, uint8_t count, uint8_t kind, uint32_t key);
    void AddListener(CsrcHubObserver* listener);
    void RemoveListener(CsrcHubObserver* listener);
    // The next item for the key counts as a change.
    void ResetKey(uint32_t key);
    void Clear();
    void SendTraceMessage(uint8_t code, const std::string& a, const std::string& b);

    // The 37 entries of words 1-14 and the record they compare by.
    static std::vector<CsrcEntry> DecodeVideo(const CsrcData& data, CsrcData& normalised);

    CsrcHub() = default;
    ~CsrcHub();

private:
    struct Item {
        CsrcData data;
        uint8_t count;
        uint8_t kind;
        uint32_t key;
    };

    void Run();
    void Process(const Item& item);

    std::mutex m_table_mutex;
    std::unordered_map<uint32_t, CsrcData> m_last_seen;

    std::mutex m_listener_mutex;
    std::set<CsrcHubObserver*> m_listeners;

    std::mutex m_queue_mutex; // the queue and the stop flag
    std::deque<std::shared_ptr<Item>> m_queue;
    std::condition_variable m_wake;
    bool m_stop { false };

    std::mutex m_worker_mutex; // Start and Stop against each other
    std::shared_ptr<std::thread> m_worker;
};

} // namespace owt::conference
