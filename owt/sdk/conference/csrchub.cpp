/*
 * Carries contributing-source lists from the threads that receive them to the listeners. Push
 * copies a list into the queue, the worker in Run takes the items out in order, and Process
 * compares each with the record kept for its key before calling anyone. Queue, table and listeners
 * have a mutex each, and the worker holds no two of them at once, so a slow listener does not hold
 * up Push.
 */
#include "owt/sdk/conference/csrchub.h"

#include <cstring>

namespace owt::conference {

CsrcHub& CsrcHub::Get()
{
    // Never destroyed: the media library's threads may still add or remove
    // listeners while the process runs its exit handlers.
    static auto* hub = new CsrcHub;
    return *hub;
}

CsrcHub::~CsrcHub()
{
    // Destroying a std::thread that is still joinable terminates the process, so the worker is
    // joined first.
    Stop();
}

void CsrcHub::Start()
{
    std::lock_guard worker_lock(m_worker_mutex);
    if (m_worker) {
        {
            std::lock_guard lock(m_queue_mutex);
            // Set under the queue mutex, so that a worker between testing its condition and
            // falling asleep cannot miss the wake-up.
            m_stop = true;
        }
        m_wake.notify_all();
        m_worker->join();
        m_worker.reset();
    }
    {
        std::lock_guard lock(m_queue_mutex);
        // Cleared only after the old worker has been joined. Cleared earlier, the old worker could
        // overlook the stop request and the join would not return.
        m_stop = false;
    }
    m_worker = std::make_shared<std::thread>([this] { Run(); });
}

void CsrcHub::Stop()
{
    std::lock_guard worker_lock(m_worker_mutex);
    {
        std::lock_guard lock(m_queue_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker) {
        m_worker->join();
        m_worker.reset();
    }
}

void CsrcHub::Push(const uint32_t* data, uint8_t count, uint8_t kind, uint32_t key)
{
    auto item = std::make_shared<Item>();
    // Copies all 30 words (120 bytes) whatever count says, so data must point to that many
    // readable bytes. count is only passed on to the listeners.
    std::memcpy(item->data.data(), data, sizeof(CsrcData));
    item->count = count;
    item->kind = kind;
    item->key = key;
    {
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(std::move(item));
    }
    m_wake.notify_one();
}

void CsrcHub::AddListener(CsrcHubObserver* listener)
{
    std::lock_guard lock(m_listener_mutex);
    m_listeners.insert(listener);
}

void CsrcHub::RemoveListener(CsrcHubObserver* listener)
{
    // Listeners are called under this mutex, so once this returns to another thread no call to the
    // listener is still running. For the same reason a listener must not add or remove listeners
    // from inside a call.
    std::lock_guard lock(m_listener_mutex);
    m_listeners.erase(listener);
}

void CsrcHub::ResetKey(uint32_t key)
{
    std::lock_guard lock(m_table_mutex);
    m_last_seen.erase(key);
}

void CsrcHub::Clear()
{
    std::lock_guard lock(m_table_mutex);
    m_last_seen.clear();
}

void CsrcHub::SendTraceMessage(uint8_t code, const std::string& a, const std::string& b)
{
    // Trace messages bypass the queue: the listeners run on the caller's thread before this
    // returns.
    std::lock_guard lock(m_listener_mutex);
    for (auto* l : m_listeners)
        l->OnTraceMessage(code, a, b);
}

void CsrcHub::Run()
{
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::unique_lock lock(m_queue_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Tested before the queue is touched, so a stop takes effect even while items are
            // waiting.
            if (m_stop)
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Process(*item);
    }
}

std::vector<CsrcEntry> CsrcHub::DecodeVideo(const CsrcData& data, CsrcData& normalised)
{
    // Words 1-14 form one little-endian bit string of 37 twelve-bit entries.
    auto bit = [&](size_t n) { return (data[1 + n / 32] >> (n % 32)) & 1u; };
    normalised.fill(0);
    normalised[0] = data[0];
    std::vector<CsrcEntry> entries(kCsrcVideoEntries);
    for (size_t k = 0; k < kCsrcVideoEntries; ++k) {
        uint32_t entry = 0;
        // Entry k takes bits 12k to 12k+11 and may straddle two words: entry 2 has its low eight
        // bits in bits 24-31 of word 1 and its high four in bits 0-3 of word 2. A value of 0x805
        // gives id 5, flag_a 1 and flag_b 0.
        for (size_t b = 0; b < 12; ++b)
            entry |= bit(12 * k + b) << b;
        // Without either flag the entry says nothing, whatever its id bits hold.
        if (!(entry & 0xC00))
            entry = 0;
        entries[k] = CsrcEntry { entry & 0x3FF, uint8_t(entry >> 11 & 1), uint8_t(entry >> 10 & 1) };
        for (size_t b = 0; b < 12; ++b) {
            const size_t n = 12 * k + b;
            // Only the first 416 bits enter the record. Entry 34 (bits 408-419) contributes its
            // low eight bits and entries 35 and 36 nothing, so a change confined to the rest is
            // decoded but does not count as a change.
            if (n < 13 * 32 && (entry >> b & 1))
                normalised[1 + n / 32] |= 1u << (n % 32);
        }
    }
    return entries;
}

void CsrcHub::Process(const Item& item)
{
    static const std::vector<CsrcEntry> kNoEntries;
    if (item.kind == kAudio) {
        bool changed;
        {
            std::lock_guard lock(m_table_mutex);
            // A new key starts from all zeros, so a first list that is all zeros is not reported.
            // Audio lists are compared raw, over all 30 words.
            auto [it, fresh] = m_last_seen.try_emplace(item.key, CsrcData {});
            changed = it->second != item.data;
            it->second = item.data;
        }
        if (changed) {
            std::lock_guard lock(m_listener_mutex);
            for (auto* l : m_listeners)
                l->onCsrcChanged(item.data.data(), item.count, 1, item.key, &kNoEntries);
        }
        return;
    }
    if (item.kind != kVideo)
        return;
    CsrcData normalised;
    auto entries = DecodeVideo(item.data, normalised);
    {
        std::lock_guard lock(m_table_mutex);
        auto it = m_last_seen.find(item.key);
        // The conditional yields a copy, not a reference into the table. Using find leaves no
        // entry behind when an unseen key compares equal to zeros.
        const CsrcData& last = it != m_last_seen.end() ? it->second : CsrcData {};
        if (normalised == last)
            return;
        m_last_seen[item.key] = normalised;
    }
    std::lock_guard lock(m_listener_mutex);
    // The listeners get the raw words, not the normalised record, which serves only for the
    // comparison.
    for (auto* l : m_listeners)
        l->onCsrcChanged(item.data.data(), item.count, 0, item.key, &entries);
}

} // namespace owt::conference
