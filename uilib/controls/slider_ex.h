#pragma once
// CxSliderEx: a row with an on/off button in front of a slider (the volume
// rows of the settings and meeting windows). A press on the button flips the
// toggled state, swaps the button's image set and disables or enables the
// slider, telling the slider's sink; SetToggled from code tells nobody.
// Everything else goes to the embedded slider. The button and the slider are
// members, never handed to the deferred deletion. UI thread of its window.
#include "uilib/controls/list_item.h"
#include "uilib/controls/slider.h"

class CxSliderEx : public CxListItem {
public:
    CxSliderEx();
    ~CxSliderEx() override;

    void SetToggled(bool toggled);
    bool IsToggled() const { return m_toggled; }
    // set 0 is shown while not toggled, set 1 while toggled; other sets
    // are taken modulo 2.
    void SetToggleImages(int set, int normal, int hover, int pressed, int disabled);
    void SetPos(unsigned value);
    void SetNotify(ISliderImpl* sink) { m_slider.SetNotify(sink); }
    int SetRange(unsigned minimum, unsigned maximum) { return m_slider.SetRangeU(minimum, maximum); }
    void SetThumbImages(int normal, int hover, int pressed, int disabled)
    {
        m_slider.SetThumbImages(normal, hover, pressed, disabled);
    }
    void SetBarImage(int id, const std::wstring& type);
    void SetTrackImage(int id, const std::wstring& type);
    // left: the button's x in the row; right: the gap between button and slider.
    void SetMargins(const CxRect& margins);
    void SetChildRect(bool slider, const CxRect& rect);
    void SetThumbVisible(bool visible);
    void EnableThumbOnHover() { m_slider.SetThumbOnHover(true); }
    bool IsThumbOnHover() const { return m_slider.IsThumbOnHover(); }
    CxSlider* GetSlider() { return &m_slider; }
    CxButton* GetToggleButton() { return &m_toggle; }

    // ICtrlData: the slider carries the row's id too.
    void SetId(int id) override;

    // CxAncestor: the row, then the button and the slider as its children.
    int Create(ui::HWND parent, const CxRect& rect, int extra = 0) override;
    using CxAncestor::Create;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    // The row takes the mouse and hands it to the child under it.
    CxAncestor* HitTest(const ui::POINT* point, int enabledOnly) override;
    CxAncestor* HitTest(const ui::POINT* point) override { return HitTest(point, 0); }
    // CxCtrlPosition
    void SetRect(const CxRect& rect, bool scale) override;
    void SetLayoutDirty(bool dirty, bool quiet) override;

private:
    void ApplyToggleImages();

    bool m_toggled { false };
    CxSlider m_slider;
    CxButton m_toggle;
    int m_images[2][4] {};
    CxRect m_margins;
};
