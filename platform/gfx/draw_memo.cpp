#include "platform/gfx/draw_memo.h"

#include <atomic>
#include <list>
#include <unordered_map>

namespace gfx {
namespace {

std::atomic<bool> g_enabled { true };
// Draws inside one being kept are part of it, not kept on their own.
thread_local int t_keeping = 0;

// Per thread, so painting threads never wait on each other; bounded in bytes
// and entries, the least recently used going first. A window's frame can be
// thousands of draws (tiled edges): fewer entries than that and every one is
// gone before the next frame needs it.
constexpr size_t kMaxBytes = 32u << 20;
constexpr size_t kMaxEntries = 32768;
constexpr unsigned kStreak = 2, kRetry = 16;

using Pixels = std::vector<uint32_t>;

struct Entry {
    Rect area;
    Pixels before, after;
    // Misses in a row with other pixels under the draw: an animation below
    // it. Past a few, only one draw in kRetry is kept, so keeping costs
    // little where it never pays.
    unsigned streak { 0 };
    std::list<const std::string*>::iterator use;
    size_t Bytes(const std::string& key) const { return key.size() + (before.size() + after.size()) * 4 + 64; }
};

struct Store {
    std::unordered_map<std::string, Entry> entries;
    std::list<const std::string*> uses; // most recent first
    size_t bytes { 0 };
    uint64_t replays { 0 };

    void Erase(std::unordered_map<std::string, Entry>::iterator it)
    {
        bytes -= it->second.Bytes(it->first);
        uses.erase(it->second.use);
        entries.erase(it);
    }
};

Store& ThreadStore()
{
    thread_local Store store;
    return store;
}

Pixels Read(Surface& s, const Rect& a)
{
    Pixels out;
    out.reserve(size_t(a.Width()) * a.Height());
    const uint8_t* data = s.Data();
    for (int y = a.top; y < a.bottom; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * s.Stride() + size_t(a.left) * 4);
        out.insert(out.end(), row, row + a.Width());
    }
    return out;
}

bool Same(Surface& s, const Rect& a, const Pixels& p)
{
    const uint8_t* data = s.Data();
    for (int y = a.top; y < a.bottom; ++y)
        if (std::memcmp(&p[size_t(y - a.top) * a.Width()], data + size_t(y) * s.Stride() + size_t(a.left) * 4, size_t(a.Width()) * 4))
            return false;
    return true;
}

Rect Clamp(const Surface& s, Rect a) { return a.Intersect(Rect { 0, 0, s.Width(), s.Height() }); }

} // namespace

void SetDrawMemoEnabled(bool enabled)
{
    g_enabled = enabled;
    if (!enabled) {
        Store& store = ThreadStore();
        store.entries.clear();
        store.uses.clear();
        store.bytes = 0;
    }
}

bool DrawMemoEnabled() { return g_enabled; }

MemoGroup::MemoGroup(Surface& target, detail::MemoKey& key, const Rect& area)
{
    if (!detail::MemoWanted())
        return;
    key.Add('S');
    m_memo = new detail::MemoDraw(key, target, Rect { area.left - 2, area.top - 2, area.right + 2, area.bottom + 2 });
}

uint64_t DrawMemoReplays() { return ThreadStore().replays; }

namespace detail {

bool MemoWanted() { return g_enabled && t_keeping == 0; }

void MemoKey::Pixels(const Surface& s, Rect area)
{
    area = Clamp(s, area);
    Add(s.Width()), Add(s.Height()), Add(area);
    if (area.IsEmpty())
        return;
    const uint8_t* data = s.Data();
    for (int y = area.top; y < area.bottom; ++y)
        Bytes(data + size_t(y) * s.Stride() + size_t(area.left) * 4, size_t(area.Width()) * 4);
}

MemoDraw::MemoDraw(MemoKey& key, Surface& target, Rect area)
{
    area = Clamp(target, area);
    if (!MemoWanted() || area.IsEmpty() || int64_t(area.Width()) * area.Height() > kMemoMaxArea)
        return;
    Store& store = ThreadStore();
    key.Add(area);
    auto it = store.entries.find(key.Str());
    if (it != store.entries.end() && Same(target, area, it->second.before)) {
        const Pixels& after = it->second.after;
        uint8_t* data = target.Data();
        for (int y = area.top; y < area.bottom; ++y)
            std::memcpy(data + size_t(y) * target.Stride() + size_t(area.left) * 4, &after[size_t(y - area.top) * area.Width()],
                size_t(area.Width()) * 4);
        target.MarkDirty();
        it->second.streak = 0;
        store.uses.splice(store.uses.begin(), store.uses, it->second.use);
        ++store.replays;
        m_replayed = true;
        return;
    }
    if (it != store.entries.end()) {
        unsigned streak = ++it->second.streak;
        if (streak > kStreak && streak % kRetry != 0)
            return;
    }
    m_key = &key.Str();
    m_target = &target;
    m_area = area;
    m_before = Read(target, area);
    ++t_keeping;
}

MemoDraw::~MemoDraw()
{
    if (!m_key)
        return;
    --t_keeping;
    Store& store = ThreadStore();
    auto old = store.entries.find(*m_key);
    unsigned streak = 0;
    if (old != store.entries.end()) {
        streak = old->second.streak;
        store.Erase(old);
    }
    Entry e;
    e.streak = streak;
    e.area = m_area;
    e.before = std::move(m_before);
    e.after = Read(*m_target, m_area);
    auto [it, added] = store.entries.emplace(std::move(*m_key), std::move(e));
    store.uses.push_front(&it->first);
    it->second.use = store.uses.begin();
    store.bytes += it->second.Bytes(it->first);
    while (store.entries.size() > kMaxEntries || (store.bytes > kMaxBytes && store.entries.size() > 1)) {
        const std::string* last = store.uses.back();
        store.Erase(store.entries.find(*last));
    }
}

} // namespace detail
} // namespace gfx
