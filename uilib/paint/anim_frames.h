#pragma once
// Animated image frames: one process-wide clock (a 10 ms thread timer, id
// 1281, on the UI thread that registers first) steps every registered
// animation by its frame delays, and each frame change tells the owner to
// repaint through IGifFlushImpl. A frame advances only when the image was
// drawn since its last change, so an image nobody draws keeps its frame.
// The clock drives anything that offers the three operations of
// IAnimatedFrames; the image handle is one. UI thread only.

#include "uilib/base/geometry.h"

#include "platform/ui/types.h"

#include <cstdint>

// Told about each new frame of an image it owns.
class IGifFlushImpl {
public:
    virtual ~IGifFlushImpl() = default;
    virtual void FlushFrame() = 0;
};

// What the clock needs of an animated image.
class IAnimatedFrames {
public:
    virtual ~IAnimatedFrames() = default;
    virtual unsigned FrameCount() const = 0;
    // Milliseconds the current frame shows.
    virtual unsigned GetFrameDelay() const = 0;
    // Moves to the next frame unless the image was not drawn since the last
    // change (and force is false); returns true when the owner must repaint.
    virtual bool NextFrame(bool force) = 0;
};

inline constexpr uintptr_t kAnimationTimerId = 1281;
inline constexpr uint32_t kAnimationTickMs = 10;

namespace UiLib {

// Enters an image with more than one frame; the owner is told of its frames.
// Returns false (and enters nothing) for a single frame.
bool StartAnimation(IAnimatedFrames* image, IGifFlushImpl* owner);
// The same for an image shown directly in a window: the rectangle is
// invalidated on each frame while the window is visible.
bool StartAnimationInWindow(IAnimatedFrames* image, ui::HWND window, const CxRect& rect);
void StopAnimation(IAnimatedFrames* image);
bool IsAnimating(const IAnimatedFrames* image);
size_t AnimationCount();
bool IsAnimationClockRunning();
// The clock's tick; the timer calls it, tests may too.
void AnimationTick();

// The frame delay rules: a GIF delay in hundredths (4 or less shows 50 ms),
// an animated-PNG delay as numerator / denominator seconds (0 counts as 100).
unsigned GifFrameDelayMs(int hundredths);
unsigned ApngFrameDelayMs(int numerator, int denominator);

} // namespace UiLib
