#pragma once
// CxPoPupMenu: the small pop-up card with a line of text, up to four choice
// buttons under it and a close button in its corner; every control's tooltip
// is one (text only, no buttons). A choice reports the button's text and
// closes the card, a click on the card itself reports an empty text and keeps
// it; it can close itself when the mouse leaves. Closing plays the hide
// animation, for which the card paints itself on WM_PRINTCLIENT through a
// subclass procedure of its own. The creator creates the window (and usually
// sets its self-delete flag). UI thread of the window.

#include "uilib/controls/button.h"
#include "uilib/controls/static_text.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/gdi.h"

#include <functional>
#include <string>

// Bits of parts.
inline constexpr int kCardLayered = 2;
inline constexpr int kCardText = 4;
inline constexpr int kCardCloseButton = 8;
inline constexpr int kCardButtons = 4;
inline constexpr uint32_t kCardHideMs = 100;

class CxPoPupMenu : public CxUiHost {
public:
    CxPoPupMenu();
    ~CxPoPupMenu() override;

    // The chosen button's text, or empty for a click on the card.
    std::function<void(const std::wstring&)> onChoice;
    std::function<void()> onDestroy;
    int parts { 1 };

    // Sets the text; a text with a line feed goes multi-line, and an existing
    // window takes the text's width (plus the text's left on both sides) and height.
    void SetText(const std::wstring& text);
    // The text only; the window keeps its size.
    void SetTextOnly(const std::wstring& text);
    void SetTextFormat(int flags);
    // Scaled for the DPI: left and top of the text, bottom of the text line.
    void SetTextRect(int left, int top, int right, int bottom);
    const CxRect& GetTextRect() const { return m_textRect; }
    // index 1 to 4.
    void SetButtonText(const std::wstring& text, int index);
    // mask: bit 1 the first button, ..., bit 8 the fourth; "PNG" resources.
    void SetButtonImages(int mask, int id0, int id1, int id2, int id3);
    void SetButtonBkImages(int mask, int id0, int id1, int id2, int id3);
    void SetButtonImageAlphas(int mask, float a0, float a1, float a2, float a3);
    void SetButtonBkImageAlphas(int mask, float a0, float a1, float a2, float a3);
    void SetCloseImages(int id0, int id1, int id2, int id3);
    void SetCloseOffset(int x, int y);
    void SetButtonOrigin(int x, int y);
    // All four, shown or not.
    int GetButtonsWidth() const;
    void SetButtonMask(int mask) { m_buttonMask = mask; }
    int GetButtonMask() const { return m_buttonMask; }
    void SetBkColor(gfx::ColorRef colour) { m_bkColor = colour; }
    gfx::ColorRef GetBkColor() const { return m_bkColor; }
    void SetBorderColor(gfx::ColorRef colour) { m_borderColor = colour; }
    gfx::ColorRef GetBorderColor() const { return m_borderColor; }
    void SetCloseOnLeave(bool close) { m_closeOnLeave = close; }
    bool IsCloseOnLeave() const { return m_closeOnLeave; }
    void SetUserString(const std::wstring& text) { m_userString = text; }
    std::wstring GetUserString() const { return m_userString; }
    // Fill, one-pixel frame, then the controls; the window's own paint does not use it.
    void PaintFramed(gfx::HDC dc, const ui::RECT& rect);

    CxButton& Button(int index) { return m_buttons[(index - 1) & 3]; }
    CxButton& CloseButton() { return m_close; }
    CxStatic& TextLine() { return m_text; }

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
    void OnFinalMessage(ui::HWND hwnd) override;

private:
    static ui::LRESULT CardProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    void LayOut();
    void PaintContent(gfx::HDC dc, const ui::RECT& rect);
    void OnPaint();
    void OnChoice(CxAncestor* button);
    void PostClose();

    ui::WNDPROC m_previousProc { nullptr };
    CxButton m_buttons[kCardButtons];
    CxButton m_close;
    int m_buttonMask { 15 };
    gfx::ColorRef m_bkColor { 0xFFFFFF };
    gfx::ColorRef m_borderColor { 0xE6CA95 };
    CxStatic m_text;
    CxRect m_textRect;
    bool m_closeOnLeave { true };
    std::wstring m_userString;
    CxPoint m_closeOffset { 5, 10 };
    CxPoint m_buttonOrigin { 0, 0 };
};

namespace UiLib {
// The background image of tooltips (0 = none).
void SetToolTipBkImage(int imageId);
int GetToolTipBkImage();
} // namespace UiLib
