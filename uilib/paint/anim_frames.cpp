/*
 * Steps registered images from a single timer that is started by the first registration and killed
 * when the last image is removed. Each tick adds the elapsed time to every entry, and once an
 * image's frame delay is reached asks it to advance. If it did, the owner is flushed or, without
 * an owner, the window rectangle is invalidated. The map holds plain pointers and owns nothing, so
 * an image has to be stopped before it is destroyed.
 */
#include "uilib/paint/anim_frames.h"

#include "uilib/paint/ctrl_timers.h"

#include "platform/ui/paint.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <map>
#include <vector>

namespace {

struct Animation {
    IGifFlushImpl* owner { nullptr };
    ui::HWND window { 0 };
    CxRect rect;
    uint32_t accumulated { 0 };
};

// UI thread only, like the images that register.
struct Clock {
    std::map<IAnimatedFrames*, Animation> images;
    uintptr_t timer { 0 };
    bool started { false };
    uint32_t lastTick { 0 };
};

Clock& C()
{
    // Never deleted, so images destroyed during program exit can still call StopAnimation.
    static Clock* clock = new Clock;
    return *clock;
}

void TickProc(ui::HWND, ui::UINT, uintptr_t, uint32_t) { UiLib::AnimationTick(); }

bool Enter(IAnimatedFrames* image, const Animation& animation)
{
    if (!image || image->FrameCount() <= 1)
        return false;
    Clock& c = C();
    // Registering an image again replaces its owner or window and restarts its accumulated time at
    // zero.
    c.images[image] = animation;
    if (!c.timer) {
        // The returned id is the one KillTimer needs. If it is 0, the next registration tries
        // again.
        c.timer = ui::SetTimer(0, kAnimationTimerId, kAnimationTickMs, &TickProc);
        c.started = false;
    }
    return true;
}

} // namespace

namespace UiLib {

bool StartAnimation(IAnimatedFrames* image, IGifFlushImpl* owner) { return Enter(image, Animation { owner }); }

bool StartAnimationInWindow(IAnimatedFrames* image, ui::HWND window, const CxRect& rect)
{
    return Enter(image, Animation { nullptr, window, rect });
}

void StopAnimation(IAnimatedFrames* image)
{
    Clock& c = C();
    c.images.erase(image);
    if (c.images.empty() && c.timer) {
        ui::KillTimer(0, c.timer);
        c.timer = 0;
    }
}

bool IsAnimating(const IAnimatedFrames* image) { return C().images.contains(const_cast<IAnimatedFrames*>(image)); }
size_t AnimationCount() { return C().images.size(); }
bool IsAnimationClockRunning() { return C().timer != 0; }

void AnimationTick()
{
    Clock& c = C();
    // Unsigned subtraction keeps the elapsed time right when the 32-bit tick count wraps.
    uint32_t now = TimerClock();
    // The first tick counts from itself.
    uint32_t elapsed = c.started ? now - c.lastTick : 0;
    c.started = true;
    c.lastTick = now;
    // An owner's repaint may stop or start animations: walk a snapshot.
    std::vector<IAnimatedFrames*> images;
    for (auto& [image, animation] : c.images)
        images.push_back(image);
    for (IAnimatedFrames* image : images) {
        // Looked up again because the repaint of an earlier image may have removed this one.
        auto it = c.images.find(image);
        if (it == c.images.end())
            continue;
        it->second.accumulated += elapsed;
        if (it->second.accumulated < image->GetFrameDelay())
            continue;
        // The surplus is dropped, not carried over: with ticks of 10 ms a 15 ms delay lasts 20 ms,
        // and a long stall advances one frame only. An image that refuses to advance also waits a
        // full delay again.
        it->second.accumulated = 0;
        // A copy, since the calls below may erase the map entry.
        Animation animation = it->second;
        if (!image->NextFrame(false))
            continue;
        if (animation.owner) {
            animation.owner->FlushFrame();
        } else if (animation.window && ui::IsWindowVisible(animation.window)) {
            ui::RECT r { animation.rect.left, animation.rect.top, animation.rect.right, animation.rect.bottom };
            ui::InvalidateRect(animation.window, &r, true);
        }
    }
}

// 4 gives 50 ms, 5 also 50 and 10 gives 100; negative values fall under the 50 ms rule too.
unsigned GifFrameDelayMs(int hundredths) { return hundredths <= 4 ? 50u : static_cast<unsigned>(hundredths) * 10u; }

unsigned ApngFrameDelayMs(int numerator, int denominator)
{
    if (denominator == 0)
        denominator = 100;
    if (numerator < 0 || denominator < 0)
        return 0;
    // The product is formed in 64 bits so that a large numerator cannot overflow; the division
    // truncates, so 1/30 gives 33 ms.
    return static_cast<unsigned>(static_cast<uint64_t>(numerator) * 1000u / static_cast<unsigned>(denominator));
}

} // namespace UiLib
