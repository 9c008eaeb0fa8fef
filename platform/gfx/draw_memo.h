#pragma once

// Windows repaint the same controls over the same background frame after
// frame. A draw is a pure function of the pixels under it, the source pixels it
// reads and its parameters, so when all of those match an earlier draw on this
// thread, the pixels it gave then are put back instead of drawing again. The
// key holds the parameters and source pixels; the destination area is compared
// whole: a replay is exact.

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace gfx {

// On by default; off draws everything afresh (tests compare the two).
void SetDrawMemoEnabled(bool enabled);
bool DrawMemoEnabled();
// Replays since the thread started (tests see the memo at work).
uint64_t DrawMemoReplays();

class Graphics;
namespace d2d {
class RenderTarget;
}
namespace detail {
class MemoKey;
class MemoDraw;
} // namespace detail

// Several draws on g kept as one, which saves a look-up per draw where the
// group is made of many small ones. key holds what its draws depend on besides
// g's state and the pixels under them; area (g's coordinates) covers every
// pixel they may change. When Replayed() is false the caller draws the group.
class MemoGroup {
public:
    MemoGroup(Graphics& g, detail::MemoKey& key, const RectF& area);
    // The same on a drawing target (between BeginDraw and EndDraw), area in its coordinates.
    MemoGroup(d2d::RenderTarget& target, detail::MemoKey& key, const RectF& area);
    // The same straight on a surface: the key holds all the state that
    // matters, area is in surface pixels.
    MemoGroup(Surface& target, detail::MemoKey& key, const Rect& area);
    ~MemoGroup();
    MemoGroup(const MemoGroup&) = delete;
    MemoGroup& operator=(const MemoGroup&) = delete;
    bool Replayed() const;

private:
    detail::MemoDraw* m_memo { nullptr };
};

namespace detail {

// Enabled, and no draw or group around this one is being kept.
bool MemoWanted();

class MemoKey {
public:
    template <class T> void Add(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        Bytes(&value, sizeof value);
    }
    void Bytes(const void* data, size_t size) { m_bytes.append(static_cast<const char*>(data), size); }
    void Text(const std::string& s) { Add(s.size()), Bytes(s.data(), s.size()); }
    void Text(const std::wstring& s) { Add(s.size()), Bytes(s.data(), s.size() * sizeof(wchar_t)); }
    // The pixels of area (clamped to the surface) and where they came from.
    void Pixels(const Surface& s, Rect area);
    std::string& Str() { return m_bytes; }

private:
    std::string m_bytes;
};

// Destination area of at most this many pixels, source reads as well: larger
// draws are rare and would cost more to keep than to draw.
constexpr int64_t kMemoMaxArea = 256 * 256;

// Looks the draw up on construction; when Replayed() is false the caller draws,
// and the destructor keeps what the draw gave. area is in surface pixels and
// covers every pixel the draw may change.
class MemoDraw {
public:
    MemoDraw(MemoKey& key, Surface& target, Rect area);
    ~MemoDraw();
    MemoDraw(const MemoDraw&) = delete;
    MemoDraw& operator=(const MemoDraw&) = delete;
    bool Replayed() const { return m_replayed; }

private:
    std::string* m_key { nullptr };
    Surface* m_target { nullptr };
    Rect m_area;
    bool m_replayed { false };
    std::vector<uint32_t> m_before;
};

} // namespace detail
} // namespace gfx
