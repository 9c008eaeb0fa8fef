/*
 * Turns mouse presses, wheel turns and calls from the owning control into one scroll position, and
 * draws it with four child buttons: two arrows, a thumb and a track. Positions end in SetPos,
 * which stores the value, marks the layout dirty and tells the sink, while LayoutThumb derives
 * page, line step and thumb geometry from the range and the bar's rectangle. ScrollTo either jumps
 * through SetPos or starts a global timer whose AnimStep calls SetPos repeatedly, so the shown
 * position and the target differ while it runs. A press sets m_pressMode, m_start and m_delta, and
 * the repeat timer applies them until release. The range must be set before a position, since
 * clamping depends on it.
 */
#include "uilib/controls/scroll_bar.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/wnd_context.h"

#include "platform/ui/messages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// OnLButtonDown compares the hovered part's name with these strings to choose the press mode, so
// renaming a part changes what a press on it does.
constexpr const wchar_t* kPartUp = L"UP";
constexpr const wchar_t* kPartThumb = L"SLIDER";
constexpr const wchar_t* kPartTrack = L"NAMECHUTE";
constexpr const wchar_t* kPartDown = L"DWON";
// One id serves the arrow, track and thumb presses, because a single press mode is active at a
// time and OnTimer branches on it.
constexpr uintptr_t kRepeatTimerId = 1;
constexpr int kArrowRepeatMs = 10;
constexpr int kTrackRepeatMs = 200;
constexpr int kThumbThickness = 15;
// Six steps of 15 degrees make 90, a quarter sine wave, so the last step lands exactly on the
// target.
constexpr int kAnimSteps = 6;
constexpr double kAnimStepDegrees = 15.0;
constexpr int kArrowImageMode = 2;
constexpr int kHorizontalRotateFlip = 5;

// The words are sign-extended because a captured drag can report points left of or above the
// window; unsigned, -5 would read as 65531.
CxPoint PointOf(ui::LPARAM lParam)
{
    auto bits = static_cast<uintptr_t>(lParam);
    return CxPoint(static_cast<int16_t>(ui::LoWord(bits)), static_cast<int16_t>(ui::HiWord(bits)));
}

} // namespace

CxScroll::CxScroll() { Build(); }

CxScroll::CxScroll(int orientation)
    : m_orientation(orientation)
{
    Build();
}

void CxScroll::Build()
{
    m_up = std::make_unique<CxButton>();
    m_thumb = std::make_unique<CxButton>();
    m_track = std::make_unique<CxButton>();
    m_down = std::make_unique<CxButton>();
    m_up->SetName(kPartUp);
    m_thumb->SetName(kPartThumb);
    m_track->SetName(kPartTrack);
    m_down->SetName(kPartDown);
    for (CxButton* arrow : { m_up.get(), m_down.get() }) {
        arrow->SetImageDrawMode(kArrowImageMode);
        arrow->CxAncestor::SetImageDrawMode(kArrowImageMode);
    }
    for (CxButton* part : { m_up.get(), m_thumb.get(), m_track.get(), m_down.get() })
        part->SetParent(this);
    // The track shows no states and raises no click of its own.
    m_track->SetEnabled(false);
    m_thumb->OnLButtonUp([] {});
    // The step is added to the target, not the shown position, so a click during a running
    // animation builds on where that one is heading.
    m_up->OnLButtonUp([this] { ScrollTo(GetTargetPos() - m_info.lineStep, true, true, true); });
    m_down->OnLButtonUp([this] { ScrollTo(GetTargetPos() + m_info.lineStep, true, true, true); });
    PlaceParts();
}

CxScroll::~CxScroll()
{
    // The animation callback captures this, so it has to be gone before the members are.
    StopAnimation();
    if (UiLib::HasControlTimer(this))
        UiLib::UnregisterControlTimers(this);
    if (UiLib::IsCaptureControl(this))
        UiLib::ReleaseCaptureControl(this);
    // The parts hold the window and context given in Attach; they are detached here while they
    // still exist.
    for (CxButton* part : { m_up.get(), m_thumb.get(), m_track.get(), m_down.get() }) {
        if (part->IsAttached())
            part->Attach(0, nullptr);
    }
}

// Images are rotated in SetImages according to the orientation at that moment, and this call does
// not rotate them again, so set the orientation before the images.
void CxScroll::SetOrientation(int orientation)
{
    CheckOwnerThread();
    m_orientation = orientation;
    PlaceParts();
}

// A fixed size, where set, wins over the current rectangle, which may still be empty before the
// first layout.
int CxScroll::LengthOf(const CxButton* part) const
{
    const CxPoint& fixed = part->GetFixedSize();
    if (IsVertical())
        return fixed.y ? fixed.y : part->GetRect().Height();
    return fixed.x ? fixed.x : part->GetRect().Width();
}

// Depends on the arrow lengths, so it has to run again after anything that resizes an arrow.
// Negative edges are measured from the far end: with arrows 15 long the second arrow starts at -15
// and the track spans 15 to -15.
void CxScroll::PlaceParts()
{
    if (IsVertical()) {
        int upH = LengthOf(m_up.get()), downH = LengthOf(m_down.get());
        m_up->SetAnchors(kAnchorCenterH);
        m_up->SetPositioned(true);
        m_down->SetLayoutRect(CxRect(0, -downH, 0, 0), false);
        m_down->SetAnchors(kAnchorCenterH);
        m_down->SetPositioned(true);
        m_track->SetLayoutRect(CxRect(0, upH, 0, -downH), false);
        m_track->SetAnchors(kAnchorCenterH | kAnchorStretchRight);
        m_track->SetPositioned(true);
    } else {
        int upW = LengthOf(m_up.get()), downW = LengthOf(m_down.get());
        m_up->SetAnchors(kAnchorCenterV);
        m_down->SetLayoutRect(CxRect(-downW, 0, 0, 0), false);
        m_down->SetAnchors(kAnchorCenterV);
        m_track->SetLayoutRect(CxRect(upW, 0, -downW, 0), false);
        m_track->SetAnchors(kAnchorStretchBottom);
        m_track->SetPositioned(true);
    }
    SetLayoutDirty(true, true);
}

// Parts are numbered 1 and 2 for the arrows, 3 for the thumb, and 4 or 5 for the track. Part 0
// means the bar itself in SetImages and SetPartColors; here it gives null, like an unknown number.
CxButton* CxScroll::GetPart(int part) const
{
    switch (part) {
    case 1:
        return m_up.get();
    case 2:
        return m_down.get();
    case 3:
        return m_thumb.get();
    case 4:
    case 5:
        return m_track.get();
    default:
        return nullptr;
    }
}

void CxScroll::SetImages(int part, int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                         const std::wstring& type2, int id3, const std::wstring& type3)
{
    CheckOwnerThread();
    if (part == 0) {
        // The bar's own background takes just the first image; the other three ids are passed as
        // -1 and id1 to id3 are ignored.
        CxAncestor::SetStateImages(id0, type0, -1, type1, -1, type2, -1, type3);
        if (!IsVertical())
            if (CxUiImage* image = GetStateImage(0))
                image->SetRotateFlip(kHorizontalRotateFlip);
    } else if (CxButton* button = GetPart(part)) {
        button->SetStateImages(id0, type0, id1, type1, id2, type2, id3, type3);
        if (!IsVertical())
            button->SetStateImageOrientations(kHorizontalRotateFlip, kHorizontalRotateFlip, kHorizontalRotateFlip,
                                              kHorizontalRotateFlip);
        // The button takes its size from the new images, which is why PlaceParts follows below.
        button->SizeToImages(true);
    } else {
        return;
    }
    PlaceParts();
}

// Swaps the images without resizing the part or placing the parts again, unlike SetImages, so the
// layout keeps the old lengths.
void CxScroll::SetPartImageIds(int part, int id0, int id1, int id2, int id3)
{
    if (CxButton* button = GetPart(part))
        button->SetStateImages(id0, L"PNG", id1, L"PNG", id2, L"PNG", id3, L"PNG");
}

void CxScroll::SetPartColors(int part, uint32_t normal, uint32_t hot, uint32_t pressed, uint32_t disabled)
{
    CxAncestor* target = part == 0 ? static_cast<CxAncestor*>(this) : GetPart(part);
    if (target)
        target->SetStateColors(normal, hot, pressed, disabled);
}

void CxScroll::SetSkin(int part, const std::wstring& normal, const std::wstring& hot, const std::wstring& pressed,
                       const std::wstring& disabled)
{
    if (CxButton* button = GetPart(part)) {
        button->SetStateImageFiles(normal, hot, pressed, disabled);
        button->SizeToImages(true);
        PlaceParts();
    }
}

void CxScroll::SetPartAlphas(int part, float a0, float a1, float a2, float a3)
{
    if (CxButton* button = GetPart(part))
        button->SetStateAlpha(a0, a1, a2, a3);
}

// Returns 0 when the range was taken and 2 when it was refused or is already set. An empty or
// reversed range, or a maximum below 1, is refused and the old range stays.
int CxScroll::SetRange(int minimum, int maximum)
{
    CheckOwnerThread();
    if (minimum >= maximum || maximum < 1)
        return 2;
    if (minimum == m_info.minimum && maximum == m_info.maximum)
        return 2;
    m_info.minimum = minimum;
    m_info.maximum = maximum;
    // The thumb layout updates the page first, and Refresh then clamps the position with it;
    // swapped, a shrunken range would be clamped with a stale page.
    LayoutThumb();
    Refresh(true);
    return 0;
}

// Answers 1 for a valid range that is already set, so a caller can tell that from the 2 SetRange
// gives for a refused one.
int CxScroll::SetRangeEx(int minimum, int maximum)
{
    if (minimum < maximum && maximum >= 1 && minimum == m_info.minimum && maximum == m_info.maximum)
        return 1;
    return SetRange(minimum, maximum);
}

// With m_autoPage on, the layout below replaces this value with the bar's own length, so an
// explicit page lasts only while that flag is off.
void CxScroll::SetPage(int page)
{
    CheckOwnerThread();
    if (page == m_info.page)
        return;
    m_info.page = page;
    LayoutThumb();
    Refresh(true);
}

StScrollInfo CxScroll::GetScrollInfo() const
{
    StScrollInfo info = m_info;
    // Callers get the place the bar is heading for; GetShownPos gives the one on screen.
    info.position = GetTargetPos();
    return info;
}

// Takes over the range and position only; page, line step and thumb sizes in the record are
// ignored. The range goes first so that the position is clamped against the new limits.
void CxScroll::SetScrollInfo(const StScrollInfo& info, bool redraw, bool user)
{
    SetRange(info.minimum, info.maximum);
    SetPos(info.position, false, user, true);
    if (redraw)
        Invalidate();
}

// Returns 0 when the position changed and 2 when it did not. Without clamp a position beyond the
// ends is stored as it is, which the overshoot of AnimStep relies on.
int CxScroll::SetPos(int position, bool notify, bool user, bool clamp)
{
    CheckOwnerThread();
    // While a part is pressed, moves not made by the user are refused, so code cannot pull the bar
    // from under a drag.
    if (!user && m_pressMode != kScrollPressNone)
        return 2;
    if (clamp) {
        position = std::min(position, m_info.maximum - m_info.page);
        // The minimum is applied last and so wins when the page is longer than the range: maximum
        // 100 and page 300 give -200, then 0.
        position = std::max(position, m_info.minimum);
    }
    if (position == m_info.position)
        return 2;
    m_info.position = position;
    SetLayoutDirty(true, false);
    if (!notify)
        return 0;
    if (m_sink && user)
        m_sink->OnScroll(m_orientation, 0);
    else
        Invalidate();
    return 0;
}

// Animates when no part is pressed, notify is set and smooth scrolling is on; otherwise it stops
// any animation and jumps, clamped. A smooth request that is not the user's is refused with 2.
int CxScroll::ScrollTo(int target, bool notify, bool user, bool overshoot)
{
    CheckOwnerThread();
    if (m_pressMode == kScrollPressNone && notify && m_smooth) {
        if (!user)
            return 2;
        // The target may pass either end by a sixth of the page, and AnimStep springs back from
        // there. With range 0 to 1200 and page 300 the limits are -50 and 950 instead of 0 and
        // 900.
        int over = overshoot ? m_info.page / 6 : 0;
        target = std::min(target, m_info.maximum + over - m_info.page);
        target = std::max(target, m_info.minimum - over);
        if (target == m_info.position)
            return 2;
        // An id is searched for once and kept while the animation lives, so a further request
        // reuses it and restarts from the shown position.
        if (m_animId == 0) {
            int id = kScrollAnimFirstId;
            while (!UiLib::IsGlobalTimerIdle(id, 0))
                ++id;
            m_animId = id;
        }
        W_L_PARAM param;
        // The record holds the target, the start, notify in the low and user in the high half of
        // value3, and the progress in value4. GetTargetPos reads value1 back from the running
        // task.
        param.value1 = target;
        param.value2 = m_info.position;
        param.value3 = (notify ? 1 : 0) | ((user ? 1 : 0) << 16);
        param.value4 = 0;
        UiLib::SetGlobalTimer(m_animId, [this](W_L_PARAM& p) { AnimStep(p); }, 0, &param, 0);
        return 0;
    }
    StopAnimation();
    return SetPos(target, notify, user, true);
}

int CxScroll::ScrollTo(int target, bool animate)
{
    if (animate)
        return ScrollTo(target, true, true, false);
    StopAnimation();
    return SetPos(target, true, true, true);
}

// Runs once per timer tick and eases out along a sine. From 0 to 200 the first step shows 51, the
// third 141 and the sixth 200. The offset is taken from the fixed start each time, so rounding
// does not add up.
void CxScroll::AnimStep(W_L_PARAM& param)
{
    CxRedrawGuard guard(GetWndContext());
    const int target = param.value1, start = param.value2;
    const bool notify = (param.value3 & 0xFFFF) != 0, user = ((param.value3 >> 16) & 0xFFFF) != 0;
    // Nothing is left to travel, which also ends a spring-back whose end equals its start.
    if (target == start) {
        StopAnimation();
        return;
    }
    int steps = (param.value4 & 0xFFFF) + 1;
    double progress = std::min(1.0, std::sin(steps * kAnimStepDegrees * std::numbers::pi / 180.0));
    if (steps >= kAnimSteps)
        progress = 1.0;
    int offset = static_cast<int>(static_cast<double>(target - start) * progress);
    SetPos(start + offset, notify, user, false);
    // The low half carries the step count to the next tick; the offset in the high half is not
    // read back here.
    param.value4 = static_cast<int32_t>((static_cast<uint32_t>(offset) << 16) | static_cast<uint32_t>(steps));
    if (progress < 1.0)
        return;
    int shown = start + offset;
    int low = m_info.minimum, high = m_info.maximum - m_info.page;
    // With limits 0 and 900, an overshoot that ended at 950 becomes a new run from 950 to 900.
    // Since param is the task's own record, GetTargetPos reports 900 from now on.
    if (shown < low || shown > high) {
        // Spring back on the same id: this task carries on with a new record.
        param.value1 = shown < 1 ? low : high;
        param.value2 = shown;
        param.value4 = 0;
        return;
    }
    StopAnimation();
}

// Leaves the bar at the position reached so far, without jumping to the target. Clearing the id
// makes GetTargetPos fall back to the shown position.
void CxScroll::StopAnimation()
{
    if (m_animId == 0)
        return;
    UiLib::KillGlobalTimer(m_animId, 0);
    m_animId = 0;
}

// Puts the current position through the clamp again after the range, page or size changed. SetPos
// ignores an unchanged value, so the sink hears of it only when the position had to move. During
// an animation there is no clamping, or an overshoot would be cut off.
void CxScroll::Refresh(bool apply)
{
    if (apply)
        SetPos(m_info.position, true, true, IsIdle());
}

int CxScroll::GetShownPos() const { return m_info.position; }

int CxScroll::GetTargetPos() const
{
    if (m_animId != 0)
        if (CxTimerTask* task = UiLib::GetGlobalTimerTask(m_animId, 0))
            return task->param.value1;
    return m_info.position;
}

// A positive count moves towards the maximum. Without a wheel step of its own each line moves half
// the line step, for example 30 for a line step of 60. A hidden bar ignores the call.
void CxScroll::ScrollLines(int count)
{
    CheckOwnerThread();
    if (!IsVisibleInTree())
        return;
    int amount = m_wheelStep != 0 ? m_wheelStep : std::min(m_info.lineStep, m_info.lineStep / 2);
    ScrollTo(GetTargetPos() + count * amount, true, true, true);
}

// Moves by the bar's full length, arrows included, whatever m_info.page holds.
void CxScroll::PageUp()
{
    int length = IsVertical() ? GetRect().Height() : GetRect().Width();
    ScrollTo(GetTargetPos() - length, true, true, true);
}

void CxScroll::PageDown()
{
    int length = IsVertical() ? GetRect().Height() : GetRect().Width();
    ScrollTo(GetTargetPos() + length, true, true, true);
}

// An id may still be held after its timer has finished; that counts as idle too.
bool CxScroll::IsIdle() const { return m_animId == 0 || UiLib::IsGlobalTimerIdle(m_animId, 0); }

// Returns false for a position below 0 or above the maximum and leaves the animation running;
// otherwise stops it and returns true.
bool CxScroll::StopIfInRange()
{
    int shown = GetShownPos();
    if (shown < 0 || shown > m_info.maximum)
        return false;
    if (!IsIdle())
        StopAnimation();
    return true;
}

// The thumb lies over the track, so it has to be tested first or it could not be grabbed.
CxButton* CxScroll::HitPart(int x, int y) const
{
    for (CxButton* part : { m_up.get(), m_down.get(), m_thumb.get(), m_track.get() }) {
        if (part->IsVisibleInTree() && part->GetRect().ContainsPoint(x, y))
            return part;
    }
    return nullptr;
}

void CxScroll::LayoutThumb()
{
    const CxRect r = GetRect();
    // The arrows and the track first: the thumb is placed between them.
    for (CxButton* part : { m_up.get(), m_down.get(), m_track.get() }) {
        part->SetLayoutDirty(true, true);
        part->UpdateRect(r);
    }
    if (IsVertical())
        LayoutThumbVertical(r);
    else
        LayoutThumbHorizontal(r);
    m_thumb->SetLayoutDirty(true, true);
    m_thumb->UpdateRect(r);
}

// For a bar 300 high with arrows of 15, range 0 to 1200 and the page set from the height, the
// track is 270, the thumb 300 * 270 / 1200 = 67 and the extent 900. Position 450 then gives the
// offset 450 * 203 / 900 = 101, so the thumb starts at 116.
void CxScroll::LayoutThumbVertical(const CxRect& r)
{
    const int upH = LengthOf(m_up.get()), downH = LengthOf(m_down.get());
    if (r.Height() < upH + downH || m_info.maximum <= m_info.minimum)
        return;
    if (m_autoPage)
        m_info.page = r.Height();
    const int track = r.Height() - upH - downH;
    m_info.trackLength = track;
    const int minimum = m_info.minimum, maximum = m_info.maximum, page = m_info.page, pos = m_info.position;
    // Everything fits, so the thumb and the line step keep their last values.
    if (page >= maximum || !m_thumb)
        return;
    // The distance past either end shrinks the thumb. At position 950 of the example it is 50, the
    // thumb becomes 64, and with the extent also grown to 950 the thumb still ends exactly at the
    // lower arrow.
    int over = pos > 0 ? std::max(0, pos - (maximum - minimum - page)) : -pos;
    int thumb = static_cast<int>(std::min<double>(track, static_cast<double>(page) * track / (maximum + over - minimum)));
    // Keeps the thumb from vanishing on very long content: a page of 300 gives at least 20.
    thumb = std::max(thumb, page / 15);
    m_info.thumbLength = thumb;
    m_info.thumbThickness = kThumbThickness;
    int extent = maximum - minimum - page + std::max({ minimum - pos, pos + page - maximum, 0 });
    // A fifteenth of the extent, at least 40, but no more than half a page. The page limit is
    // applied last, so a page of 60 gives 30.
    m_info.lineStep = std::min(std::max(extent / 15, 40), page / 2);
    // A position below the minimum of 0 keeps the thumb at the top. The product is formed in 64
    // bits because position times track can exceed an int.
    int offset = pos > 0 && extent != 0 ? static_cast<int>(static_cast<int64_t>(pos) * (track - thumb) / extent) : 0;
    int width = m_thumb->GetFixedSize().x ? m_thumb->GetFixedSize().x : m_thumb->GetRect().Width();
    int top = upH + offset;
    m_thumb->SetLayoutRect(CxRect(r.Width() / 2 - width / 2, top, 0, top + thumb), false);
    m_thumb->SetPositioned(true);
}

// Has no overshoot handling, and its line step has no lower limit. Width 300, arrows of 15 and
// range 0 to 900 give a thumb of 90 and a line step of 40; position 300 puts the thumb at 105.
void CxScroll::LayoutThumbHorizontal(const CxRect& r)
{
    const int upW = LengthOf(m_up.get()), downW = LengthOf(m_down.get());
    if (m_autoPage)
        m_info.page = r.Width();
    const int track = r.Width() - downW - upW;
    m_info.trackLength = track;
    // Has to happen before the position is copied below, so that the thumb is placed for the
    // clamped value. The sink is not told.
    if (m_info.position > m_info.maximum - track)
        SetPos(m_info.position, false, true, true);
    const int minimum = m_info.minimum, maximum = m_info.maximum, page = m_info.page, pos = m_info.position;
    const int range = maximum - minimum;
    int thumb = range > 0 ? static_cast<int>(std::min<double>(track, static_cast<double>(page) * track / range)) : track;
    thumb = std::max(thumb, page / 15);
    m_info.thumbLength = thumb;
    m_info.thumbThickness = kThumbThickness;
    const int extent = range - page;
    m_info.lineStep = extent / 15;
    int offset = pos > 0 && extent != 0 ? static_cast<int>(static_cast<int64_t>(track - thumb) * pos / extent) : 0;
    if (!m_thumb)
        return;
    int left = upW + offset;
    m_thumb->SetLayoutRect(CxRect(left, 0, left + thumb, 0), false);
    m_thumb->SetAnchors(kAnchorCenterV);
}

void CxScroll::Paint(CxGraphics* graphics, const CxRect& parent, const CxRect& dirty, int extra)
{
    CheckOwnerThread();
    if (!graphics || !IsVisibleInTree())
        return;
    CxRect rect = UpdateRect(parent);
    // A vertical bar as tall as its whole range has nothing to scroll and is not drawn.
    if (rect.Height() >= m_info.maximum)
        return;
    CxWndContext* context = GetWndContext();
    if (!context)
        return;
    CxRect limited;
    if (!UiLib::PaintClipRect(context, &rect, &limited, UiLib::PaintIsFlagSet(context)))
        return;
    // Drawing is limited to the overlap of the visible part of the bar and the dirty area; when
    // they do not meet, nothing is painted.
    CxRect area(std::max(limited.left, dirty.left), std::max(limited.top, dirty.top), std::min(limited.right, dirty.right),
                std::min(limited.bottom, dirty.bottom));
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    CxGraphicsClip clip(graphics);
    const gfx::Rect clipRect { area.left, area.top, area.right, area.bottom };
    clip.SetClip(clipRect, clipRect, 0, 0, false);
    // The requested check is done once, here, after UpdateRect has brought the bar's rectangle up
    // to date.
    if (m_positionCheck) {
        m_positionCheck = false;
        Refresh(true);
    }
    DrawBackground(graphics, 0, GetState());
    DrawOverlays(graphics, GetState(), FirstOverlay());
    for (CxButton* part : { m_up.get(), m_thumb.get(), m_track.get(), m_down.get() })
        part->Paint(graphics, GetRect(), area, extra);
}

void CxScroll::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    CxAncestor::Attach(hostWindow, context);
    for (CxButton* part : { m_up.get(), m_thumb.get(), m_track.get(), m_down.get() })
        part->Attach(hostWindow, context);
}

void CxScroll::OnStateChange(int state)
{
    for (CxButton* part : { m_up.get(), m_thumb.get(), m_track.get(), m_down.get() })
        part->OnStateChange(state);
}

// Which part is pressed follows from m_hover, set by the last mouse move. Here the bar only
// records the start and begins the repeat timer; the scrolling happens in OnTimer. A press outside
// the arrows and the thumb counts as a track press.
int CxScroll::OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    if (m_hover)
        m_hover->HandleMessage(ui::WM_LBUTTONDOWN, wParam, lParam, result);
    const std::wstring name = m_hover ? m_hover->GetName() : std::wstring();
    if (name == kPartUp || name == kPartDown) {
        m_pressMode = name == kPartUp ? kScrollPressUp : kScrollPressDown;
        m_delta = 0;
        m_start = m_info.position;
        UiLib::RegisterControlTimer(this, kRepeatTimerId, kArrowRepeatMs);
    } else if (name == kPartThumb) {
        m_press = PointOf(lParam);
        m_pressMode = kScrollPressThumb;
        m_delta = 0;
        m_start = m_info.position;
        UiLib::RegisterControlTimer(this, kRepeatTimerId, kArrowRepeatMs);
        // Only the thumb takes the capture, so a drag goes on when the pointer slips off the
        // narrow bar.
        UiLib::SetCaptureControl(this);
    } else {
        m_press = PointOf(lParam);
        m_pressMode = kScrollPressTrack;
        m_start = m_info.position;
        UiLib::RegisterControlTimer(this, kRepeatTimerId, kTrackRepeatMs);
    }
    return 1;
}

int CxScroll::OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    // The part sees the release while the press mode is still set, so a ScrollTo made by its click
    // handler at this point jumps instead of animating.
    if (m_hover)
        m_hover->HandleMessage(ui::WM_LBUTTONUP, wParam, lParam, result);
    m_pressMode = kScrollPressNone;
    UiLib::UnregisterControlTimers(this);
    UiLib::ReleaseCaptureControl(this);
    return 1;
}

int CxScroll::OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    if (m_hover)
        m_hover->HandleMessage(ui::WM_RBUTTONDOWN, wParam, lParam, result);
    return 1;
}

int CxScroll::OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    if (m_hover)
        m_hover->HandleMessage(ui::WM_RBUTTONUP, wParam, lParam, result);
    return 1;
}

int CxScroll::OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    const CxPoint p = PointOf(lParam);
    if (m_pressMode == kScrollPressThumb) {
        int span = m_info.trackLength - m_info.thumbLength;
        int extent = m_info.maximum - m_info.minimum - m_info.page;
        // Converts pixels into content units. With a track of 270, a thumb of 67 and an extent of
        // 900, dragging by 20 gives 900 * 20 / 203 = 88. The move only records this; the next
        // timer tick applies it from the fixed m_start, so dragging back restores the position.
        m_delta = span != 0 ? static_cast<int>(static_cast<int64_t>(extent) * (Along(p.x, p.y) - Along(m_press.x, m_press.y)) / span)
                            : 0;
    }
    // During a thumb drag the hovered part stays the thumb, wherever the pointer goes.
    if (!UiLib::IsCaptureControl(this)) {
        CxButton* part = HitPart(p.x, p.y);
        if (part != m_hover) {
            if (m_hover)
                m_hover->OnMouseLeave(0, 0, nullptr);
            m_hover = part;
        }
    }
    if (m_hover)
        m_hover->HandleMessage(ui::WM_MOUSEMOVE, wParam, lParam, result);
    return 1;
}

int CxScroll::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    if (m_hover)
        m_hover->OnMouseLeave(wParam, lParam, result);
    // A drag ends by clearing the mode; its timer may still tick, but OnTimer does nothing in that
    // mode. For the other presses the repeat timer itself is stopped.
    if (m_pressMode == kScrollPressThumb)
        m_pressMode = kScrollPressNone;
    else
        UiLib::UnregisterControlTimers(this);
    m_hover = nullptr;
    return 1;
}

// Arrow presses add a line step to m_delta per tick while m_start stays put; track presses
// recompute both each tick; a thumb drag uses the m_delta left by the last mouse move.
int CxScroll::OnTimer(ui::WPARAM, ui::LPARAM, ui::LRESULT*)
{
    CheckOwnerThread();
    switch (m_pressMode) {
    case kScrollPressTrack: {
        const CxRect& t = m_thumb->GetRect();
        int centre = IsVertical() ? (t.top + t.bottom) / 2 : (t.left + t.right) / 2;
        int press = Along(m_press.x, m_press.y);
        if (centre == press)
            return 1;
        m_start = m_info.position;
        int length = (IsVertical() ? GetRect().Height() : GetRect().Width()) - LengthOf(m_up.get()) - LengthOf(m_down.get());
        // A bar no longer than its arrows has no track to page along.
        if (length <= 0)
            return 1;
        int extent = m_info.maximum - m_info.minimum - m_info.page;
        // The thumb's centre is brought to the press point in moves of at most one page. With an
        // extent of 900, a length of 270 and a distance of 60 the move is 200, below a page of
        // 300.
        int amount = std::min<int64_t>(m_info.page, static_cast<int64_t>(extent) * std::abs(centre - press) / length);
        m_delta = press > centre ? amount : -amount;
        break;
    }
    case kScrollPressDown:
        m_delta += m_info.lineStep;
        break;
    case kScrollPressUp:
        m_delta -= m_info.lineStep;
        break;
    case kScrollPressThumb:
        break;
    default:
        return 1;
    }
    // A part is pressed here, so ScrollTo takes its direct path: no animation, and the overshoot
    // flag has no effect.
    ScrollTo(m_start + m_delta, true, true, true);
    return 1;
}

void CxScroll::SetRect(const CxRect& rect, bool scale)
{
    CxRect next = Scaled(rect, scale);
    bool changed = !(next == GetRect());
    // The rectangle is already scaled above; passing false keeps it from being scaled twice.
    CxAncestor::SetRect(next, false);
    if (changed || IsLayoutDirty()) {
        LayoutThumb();
        // A larger bar can mean a larger page and so a smaller last position, which this clamps
        // to.
        Refresh(true);
    }
}

void CxScroll::SetLayoutDirty(bool dirty, bool quiet)
{
    CxRedrawGuard guard(quiet ? nullptr : GetWndContext());
    CxAncestor::SetLayoutDirty(dirty, quiet);
    // m_up is null until Build has created the parts.
    if (IsLayoutDirty() && m_up) {
        for (CxButton* part : { m_up.get(), m_thumb.get(), m_track.get(), m_down.get() })
            part->SetLayoutDirty(dirty, quiet);
    }
}

void CxScroll::SetVisible(bool visible)
{
    CxAncestor::SetVisible(visible);
    if (IsVisibleInTree())
        return;
    if (UiLib::IsCaptureControl(this))
        UiLib::ReleaseCaptureControl(this);
    // Hiding the bar, or calling this under a hidden ancestor, resets range, page and position to
    // their defaults without telling the sink. The owner has to set the range and position again
    // after showing it.
    m_info = StScrollInfo {};
}
