#pragma once
// CxSlider: a value in a range, shown as a track (the slider's own state
// images), a filled part from the start to the thumb (a colour or a share of
// the bar image) and a thumb, a button of its own drawn by the slider. A
// press on the track jumps there, a press on the thumb drags it; the value
// follows a drag at the pace of the control timer (20 ms), not of the mouse.
// Only changes made by the user reach the notify sink: they run inside a
// CxSliderUserChange scope, so SetPos from code tells nobody.
//
// Horizontal by default; a vertical slider maps the same arithmetic onto y,
// the value growing upwards. UI thread of its window only (checked in test
// builds).
#include "uilib/controls/button.h"
#include "uilib/paint/image_handle.h"

#include <cstdint>

class CxSlider;

inline constexpr int kSliderDragPeriodMs = 20;

// Told about changes the user made.
class ISliderImpl {
public:
    virtual ~ISliderImpl() = default;
    virtual void OnPosChanged(CxSlider* slider, unsigned position) = 0;
    virtual void OnEnableChanged(CxSlider* slider, bool enabled) = 0;
};

class CxSlider : public CxButton {
public:
    CxSlider();
    ~CxSlider() override;

    using CxButton::Create;
    int Create(ui::HWND parent, const CxRect& rect, int extra = 0) override;

    // 2 (nothing stored) when the larger end is not above 0, else 0; the
    // position is not clamped again.
    int SetRange(int minimum, int maximum);
    // 2 when both are 0, else 0.
    int SetRangeU(unsigned minimum, unsigned maximum);
    unsigned GetMin() const { return m_min; }
    unsigned GetMax() const { return m_max; }
    void SetPos(unsigned value, int ignored = 0);
    unsigned GetPos() const { return m_pos; }
    void SetNotify(ISliderImpl* sink) { m_sink = sink; }
    // Tells the sink first, inside a user change only.
    void SetEnabledNotify(bool enabled);

    bool SetBarImage(int id, const std::wstring& type);
    void SetThumbImages(int normal, int hover, int pressed, int disabled);
    void SetClickToJump(bool jump) { m_clickToJump = jump; }
    void SetVertical(bool vertical) { m_vertical = vertical; }
    bool IsVertical() const { return m_vertical; }
    void SetStretchBar(bool stretch) { m_stretchBar = stretch; }
    void SetThumbOnHover(bool on);
    bool IsThumbOnHover() const { return m_thumbOnHover; }
    CxSlider* SetFillColor(uint32_t argb)
    {
        m_fillColor = argb;
        return this;
    }
    CxButton* GetThumb() { return &m_thumb; }
    bool IsDragging() const;
    void SetUserChange(bool user) { m_userChange = user; }
    bool IsUserChange() const { return m_userChange; }

    // CxAncestor
    void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra) override;
    void OnStateChange(int state) override;
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnTimer(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void Detach() override;
    // CxCtrlPosition
    void SetRect(const CxRect& rect, bool scale) override;
    void SetLayoutDirty(bool dirty, bool quiet) override;

private:
    // position / (maximum - minimum); 0 for an empty range.
    float Fraction() const;
    CxRect ThumbRect();
    void PlaceThumb();
    void JumpTo(CxPoint point);

    bool m_vertical { false };
    bool m_clickToJump { true };
    bool m_userChange { false };
    bool m_stretchBar { false };
    bool m_thumbOnHover { false };
    int m_dragDelta { 0 };
    int64_t m_dragStart { -1 };
    CxPoint m_press;
    uint32_t m_fillColor { 0x00FFFFFF };
    CxButton m_thumb;
    ISliderImpl* m_sink { nullptr };
    unsigned m_pos { 0 };
    unsigned m_min { 0 };
    unsigned m_max { 1 };
    CxUiImage m_bar;
};

// The scope of one change made by the user: the slider's sink hears of it.
class CxSliderUserChange {
public:
    explicit CxSliderUserChange(CxSlider* slider)
        : m_slider(slider)
    {
        m_slider->SetUserChange(true);
    }
    ~CxSliderUserChange() { m_slider->SetUserChange(false); }
    CxSliderUserChange(const CxSliderUserChange&) = delete;
    CxSliderUserChange& operator=(const CxSliderUserChange&) = delete;

private:
    CxSlider* m_slider;
};
