/*
 * Loads icon resources into straight-alpha images and routes notification icon calls to the
 * process's current area. Icons are decoded once per module and id and stay in a map, so a handle
 * is a plain pointer into it. Calls go to an installed area if there is one, else to a default
 * chosen by the back-end's name. The icon map and the area pointers have separate locks, and the
 * area lock is released before an area is called.
 */
#include "platform/ui/notify_icon.h"

#include "platform/gfx/codecs/image_codecs.h"
#include "platform/ui/backend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace ui {

namespace {

// Divides each colour by alpha with rounding: alpha 128 and channel 64 give (64 * 255 + 64) / 128
// = 128. Alpha 0 returns early to avoid dividing by zero, and the cap at 255 keeps a channel
// larger than its alpha from spilling into its neighbour.
uint32_t Unpremultiply(uint32_t word)
{
    uint32_t a = word >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return word;
    auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | channel(word >> 16 & 0xFF) << 16 | channel(word >> 8 & 0xFF) << 8 | channel(word & 0xFF);
}

// The sides an icon file's directory lists (0 in a directory entry is 256).
std::set<int> IconSides(std::span<const uint8_t> data)
{
    // A sorted set, so repeated sizes (one per colour depth, for example) collapse and the images
    // come out smallest first.
    std::set<int> sides;
    if (data.size() < 6)
        return sides;
    size_t count = size_t(data[4]) | size_t(data[5]) << 8;
    // Only entries that lie wholly in the data are read, whatever the count claims: with 40 bytes
    // and a count of 3, two entries end at 22 and 38 and the third, ending at 54, is skipped.
    for (size_t i = 0; i < count && 6 + (i + 1) * 16 <= data.size(); ++i)
        sides.insert(data[6 + i * 16] ? data[6 + i * 16] : 256);
    return sides;
}

std::unique_ptr<IconObject> DecodeIconObject(std::span<const uint8_t> data)
{
    auto icon = std::make_unique<IconObject>();
    for (int side : IconSides(data)) {
        auto decoded = gfx::codecs::DecodeIcon(data, side);
        // A size that fails to decode, or decodes to another width, is dropped by itself; the icon
        // fails only when no size is left.
        if (!decoded || decoded->frames.empty() || decoded->width != side)
            continue;
        const gfx::Surface& frame = *decoded->frames.front();
        IconImage image;
        image.width = frame.Width();
        image.height = frame.Height();
        image.argb.reserve(size_t(image.width) * size_t(image.height));
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.argb.push_back(Unpremultiply(frame.Pixel(x, y)));
        icon->images.push_back(std::move(image));
    }
    if (icon->images.empty())
        return nullptr;
    return icon;
}

std::mutex g_iconMutex;
// Entries are never erased and the objects sit behind unique_ptr, so the handles given out stay
// valid as the map grows.
std::map<std::pair<sys::ModuleHandle, int>, std::unique_ptr<IconObject>> g_icons;

std::mutex g_areaMutex;
std::shared_ptr<NotifyArea> g_area;
std::shared_ptr<NotifyArea> g_defaultArea;
std::string g_defaultFor; // the back-end the default area was made for

// Returns shared ownership, so the area outlives a SetNotifyArea that replaces it in the middle of
// a call.
std::shared_ptr<NotifyArea> CurrentArea()
{
    std::lock_guard lock(g_areaMutex);
    if (g_area)
        return g_area;
    std::string backend = CurrentBackend().Name();
    // The default is made on first need, and made again when the back-end's name has changed
    // since.
    if (!g_defaultArea || g_defaultFor != backend) {
        g_defaultFor = backend;
        if (backend == "x11")
            g_defaultArea = MakeStatusNotifierArea();
        else
            g_defaultArea = std::make_shared<RecordingNotifyArea>();
    }
    return g_defaultArea;
}

} // namespace

HICON LoadIcon(sys::ModuleHandle module, int id)
{
    if (id == 0)
        return nullptr;
    // Held through the decoding, so two threads asking for the same icon cannot both decode it.
    // Failures are not stored, so a later call tries again.
    std::lock_guard lock(g_iconMutex);
    auto key = std::make_pair(module, id);
    auto it = g_icons.find(key);
    if (it != g_icons.end())
        return it->second.get();
    auto bytes = sys::FindResource(module, "ICON", id);
    if (!bytes)
        return nullptr;
    auto icon = DecodeIconObject({ bytes->data(), bytes->size() });
    if (!icon)
        return nullptr;
    HICON handle = icon.get();
    g_icons.emplace(key, std::move(icon));
    return handle;
}

bool NotifyIcon(uint32_t operation, const NOTIFYICONDATAW* data)
{
    // The operation is unsigned, so this one comparison limits it to 0, 1 and 2.
    if (!data || operation > NIM_DELETE)
        return false;
    return CurrentArea()->Notify(operation, *data);
}

bool NotifyAreaReachable() { return CurrentArea()->Reachable(); }

std::shared_ptr<NotifyArea> SetNotifyArea(std::shared_ptr<NotifyArea> area)
{
    std::lock_guard lock(g_areaMutex);
    // After the swap the parameter holds the previous area, which goes back to the caller instead
    // of being destroyed under the lock.
    std::swap(g_area, area);
    return area;
}

bool RecordingNotifyArea::Notify(uint32_t operation, const NOTIFYICONDATAW& data)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the answer is chosen, so refused operations show up in Calls too.
    m_calls.push_back({ operation, data });
    if (m_answers.empty())
        return true;
    bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

bool RecordingNotifyArea::Reachable() const
{
    std::lock_guard lock(m_mutex);
    return m_reachable;
}

void RecordingNotifyArea::SetReachable(bool reachable)
{
    std::lock_guard lock(m_mutex);
    m_reachable = reachable;
}

void RecordingNotifyArea::QueueAnswers(std::vector<bool> answers)
{
    std::lock_guard lock(m_mutex);
    // Appends to answers still waiting. After { false, true } on an empty queue the next call is
    // refused, the one after is taken, and later ones get true.
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

std::vector<RecordingNotifyArea::Call> RecordingNotifyArea::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingNotifyArea::Clear()
{
    // The reachable setting is kept; only the calls and the waiting answers go.
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_answers.clear();
}

} // namespace ui
