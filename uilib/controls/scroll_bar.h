#pragma once
// CxScroll: the scroll bar, a control of four buttons (up arrow, thumb,
// track, down arrow) over a range, a page and a position. Moves the user asks
// for glide on the 5 ms global timer in six steps, may overshoot an end by a
// sixth of a page and spring back; held arrows and a held track repeat on the
// bar's control timer. The owner hears OnScroll only for moves the user made.
//
// UI thread of its window only (checked in test builds). Animation ids are
// process-wide (from kScrollAnimFirstId up), so two bars never share one.
#include "uilib/paint/ancestor.h"
#include "uilib/controls/button.h"
#include "uilib/base/delegate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kScrollVertical = 0x40000000;
inline constexpr int kScrollHorizontal = static_cast<int>(0x80000000u);
inline constexpr int kScrollAnimFirstId = 12561;

// Press modes of the bar.
inline constexpr int kScrollPressNone = 0;
inline constexpr int kScrollPressTrack = 1;
inline constexpr int kScrollPressThumb = 2;
inline constexpr int kScrollPressDown = 4;
inline constexpr int kScrollPressUp = 8;

// The range, page, position and thumb geometry of a bar (44 bytes, the
// record size it carries in its first field).
struct StScrollInfo {
    int32_t size { 44 };
    int32_t unused1 { 0 };
    int32_t minimum { 0 };
    int32_t maximum { 1 };
    int32_t page { 0 };
    int32_t position { 0 };
    int32_t unused2 { 0 };
    int32_t thumbLength { 0 };
    int32_t thumbThickness { 0 };
    int32_t lineStep { 0 };
    int32_t trackLength { 0 };
};
static_assert(sizeof(StScrollInfo) == 44);
static_assert(offsetof(StScrollInfo, position) == 20 && offsetof(StScrollInfo, trackLength) == 40);

// The owner of a bar.
class IScrollImpl {
public:
    virtual ~IScrollImpl() = default;
    virtual void OnScroll(int orientation, int value) = 0;
};

class CxScroll : public CxAncestor {
public:
    CxScroll();
    explicit CxScroll(int orientation);
    ~CxScroll() override;

    const char* GetTypeName() const override { return "Scroll"; }

    void SetOrientation(int orientation);
    int GetOrientation() const { return m_orientation; }
    bool IsVertical() const { return m_orientation != kScrollHorizontal; }
    void PlaceParts();

    // Part 0 is the background (normal image only); 1 up, 2 down, 3 thumb,
    // 4 and 5 the track: four state images each.
    void SetImages(int part, int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                   const std::wstring& type2, int id3, const std::wstring& type3);
    void SetPartImageIds(int part, int id0, int id1, int id2, int id3);
    // A part's four state colours (normal, hover, pressed, disabled); part 0 the bar.
    void SetPartColors(int part, uint32_t normal, uint32_t hot, uint32_t pressed, uint32_t disabled);
    // A part's four state images from files, same part numbers.
    void SetSkin(int part, const std::wstring& normal, const std::wstring& hot, const std::wstring& pressed,
                 const std::wstring& disabled);
    void SetPartAlphas(int part, float a0, float a1, float a2, float a3);
    CxButton* GetPart(int part) const;
    CxButton* GetHoverPart() const { return m_hover; }

    void SetSink(IScrollImpl* sink) { m_sink = sink; }

    // 0 set; 2 for an invalid or unchanged range.
    int SetRange(int minimum, int maximum);
    // The same, with 1 for an unchanged range.
    int SetRangeEx(int minimum, int maximum);
    void SetPage(int page);
    void SetAutoPage(bool on) { m_autoPage = on; }
    bool IsAutoPage() const { return m_autoPage; }
    void SetSmoothScroll(bool on) { m_smooth = on; }
    bool IsSmoothScroll() const { return m_smooth; }
    void SetWheelStep(int step) { m_wheelStep = step; }
    int GetWheelStep() const { return m_wheelStep; }
    void SetPositionCheck(bool on) { m_positionCheck = on; }
    bool IsPositionCheck() const { return m_positionCheck; }

    // While an animation runs, the position field holds its target.
    StScrollInfo GetScrollInfo() const;
    void SetScrollInfo(const StScrollInfo& info, bool redraw, bool user);
    // 0 moved; 2 refused (a press in progress and not the user) or unchanged.
    int SetPos(int position, bool notify, bool user, bool clamp);
    // 0 started or moved; 2 refused or unchanged.
    int ScrollTo(int target, bool notify, bool user, bool overshoot);
    // The other form of callers that only pick smooth or not.
    int ScrollTo(int target, bool animate);
    void Refresh(bool apply);
    int GetShownPos() const;
    int GetTargetPos() const;
    int GetPos() const { return GetShownPos(); }
    void ScrollLines(int count);
    void PageUp();
    void PageDown();
    bool IsIdle() const;
    bool StopIfInRange();
    CxButton* HitPart(int x, int y) const;
    int GetPressMode() const { return m_pressMode; }
    int GetAnimTimerId() const { return m_animId; }

    // CxAncestor
    void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra) override;
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void OnStateChange(int state) override;
    void SetFocus() override {}
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnTimer(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    // CxCtrlPosition
    void SetRect(const CxRect& rect, bool scale) override;
    void SetLayoutDirty(bool dirty, bool quiet) override;
    void SetVisible(bool visible) override;

private:
    void Build();
    void LayoutThumb();
    void LayoutThumbVertical(const CxRect& r);
    void LayoutThumbHorizontal(const CxRect& r);
    void AnimStep(W_L_PARAM& param);
    void StopAnimation();
    int LengthOf(const CxButton* part) const;
    int Along(int x, int y) const { return IsVertical() ? y : x; }

    bool m_positionCheck { false };
    int m_animId { 0 };
    CxPoint m_press;
    int m_delta { 0 };
    int m_start { 0 };
    int m_orientation { kScrollVertical };
    StScrollInfo m_info;
    std::unique_ptr<CxButton> m_up;
    std::unique_ptr<CxButton> m_thumb;
    std::unique_ptr<CxButton> m_track;
    std::unique_ptr<CxButton> m_down;
    CxButton* m_hover { nullptr };
    IScrollImpl* m_sink { nullptr };
    int m_pressMode { kScrollPressNone };
    bool m_smooth { true };
    int m_wheelStep { 0 };
    bool m_autoPage { true };
};
