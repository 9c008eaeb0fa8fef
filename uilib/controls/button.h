#pragma once
// CxButton: the clickable control. Toolbar and dialog buttons, tabs, list
// rows, scroll-bar parts and drop-down arrows are buttons. On top of the
// control base it draws a background image and an icon per state, a text per
// state with a colour per state, sets a cursor per state, and turns mouse
// input into the control events "id/lbutton/up/s" and the rest, which reach
// their handlers through the control-event registry after the mouse handler
// returned (at once in windows with synchronous events).
//
// UI thread of its window only (checked in test builds). It keeps no toggle
// state: its state moves only through its mouse handling and the base's
// SetEnabled, SetState and ResetState.

#include "uilib/paint/ancestor.h"
#include "uilib/paint/containers.h"
#include "uilib/paint/text_block.h"

#include <functional>
#include <memory>
#include <string>

class CxUiImage;

inline constexpr const char* kEventLButtonDown = "id/lbutton/down/s";
inline constexpr const char* kEventLButtonUp = "id/lbutton/up/s";
inline constexpr const char* kEventIconDown = "id/icon/down/s";
inline constexpr const char* kEventIconUp = "id/icon/up/s";
inline constexpr const char* kEventRButtonUp = "id/rbutton/up/s";
inline constexpr const char* kEventMouseHover = "id/mouse/hover/s";
inline constexpr const char* kEventDragCtrl = "id/drag/ctrl/s";

// The default text format: vertically centred, word break, single line.
inline constexpr int kButtonTextFormat = 52;
// A press becomes a drag only after this long.
inline constexpr uint64_t kDragDelayMs = 100;

class CxButton : public CxAncestor {
public:
    CxButton();
    ~CxButton() override;

    // CxAncestor
    const char* GetTypeName() const override { return "Button"; }
    void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra) override;
    int Create(ui::HWND window, const CxRect& rect, int extra) override;
    using CxAncestor::Create;
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnSetCursor(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override { return 1; }
    CxRect CopyRect() const override;
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void Detach() override;
    std::wstring GetText() const override { return m_text.texts[0]; }
    void SetTextFormat(int format) override { m_textFormat = format; }
    void SetText(const std::wstring& text, bool fit) override;
    void SetTextPadding(const CxRect& margins) override;
    void SetTextOffset(int left, int top) override;
    void SetTextColors(uint32_t normal, uint32_t hover, uint32_t pressed, uint32_t disabled, bool perState) override;
    virtual void SetIconImage(int index, const StImageSource& source);
    virtual void SetStateImage(int index, const StImageSource& source);
    virtual void SetIconAlpha(float a0, float a1, float a2, float a3);
    virtual void SetStateAlpha(float a0, float a1, float a2, float a3);
    virtual void SetStateGray(bool g0, bool g1, bool g2, bool g3);
    // Sizes the button to its text within the minimum and maximum sizes.
    virtual void FitToText(CxGraphics* graphics);

    // CxCtrlPosition: places the text again for icon alignments 6 and 7.
    void SetRect(const CxRect& rect, bool scale) override;

    // Background images, one per state (normal, hover, pressed, disabled);
    // id -1 frees a state's image. A load that fails leaves the slot empty.
    void SetStateImages(int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                        const std::wstring& type2, int id3, const std::wstring& type3);
    void SetStateImageResource(int index, int id, const std::wstring& type);
    void SetStateImageFiles(const std::wstring& normal, const std::wstring& hover, const std::wstring& pressed,
                            const std::wstring& disabled);
    void SetImageFile(const std::wstring& path, bool fit);
    void SetImageMemory(const uint8_t* data, int size, int spare, const std::wstring& key);
    void SetStateImageMargins(int index, const CxRect& margins);
    void SetStateImageOrientations(int o0, int o1, int o2, int o3);
    CxButton* SetImageDrawMode(int mode);
    int GetImageDrawMode() const { return m_imageDrawMode; }
    void SetImageMargins(int left, int top, int right, int bottom);
    CxRect GetImageMargins() const;
    void SetImageBrightness(float value);
    void ApplyStateImage(int state);
    void StopStateAnimation(int state);
    std::wstring GetStateImageKey(int index) const;
    StImageSlot* GetStateImageSlot(int index) const { return m_backgrounds[index].get(); }
    CxSize GetImageSize(bool background) const;
    // The largest image size, DPI-scaled; exact false only grows the button.
    void SizeToImages(bool exact);

    // Icons, one per state, placed by the alignment (0-7) and offsets.
    void SetIconImages(int align, int id0, std::wstring type0, int id1, std::wstring type1, int id2,
                       std::wstring type2, int id3, std::wstring type3);
    void SetIconImageResource(int index, int id, const std::wstring& type);
    void SetIconOffset(int x, int y);
    void ScaleIconRect(const CxRect& rect);
    CxRect* GetIconRect() { return &m_iconRect; }
    void SetIconAlign(int align) { m_iconAlign = align; }
    int GetIconAlign() const { return m_iconAlign; }
    void SetIconDrawMode(int mode) { m_iconDrawMode = mode; }
    ui::RECT GetIconArea() const;
    CxUiImage* GetIcon(int index) const { return index >= 0 && index < 4 ? m_icons[index].get() : nullptr; }

    // Text.
    void SetStateTexts(const std::wstring& normal, const std::wstring& hover, const std::wstring& pressed,
                       const std::wstring& disabled);
    const std::wstring& GetStateText(int index) const { return m_text.texts[index & 3]; }
    int GetTextFormat() const { return m_textFormat; }
    const CxRect& GetTextMargins() const { return m_text.textMargins; }
    void SetLineSpacing(int pixels) { m_text.lineSpacing = pixels; }
    void SetRunGap(int pixels) { m_text.runGap = pixels; }
    void SetTextRotation(int rotateFlip, int rotateParam)
    {
        m_text.rotateFlip = rotateFlip;
        m_text.rotateParam = rotateParam;
    }
    CxArgb GetTextColor(int index) const { return m_text.colors[index & 3]; }
    const CxTextBlock& TextBlock() const { return m_text; }
    // The size of the state's text as the paint would lay it out.
    CxSize MeasureStateText(CxGraphics* graphics);

    // Cursor and links.
    void SetHoverEffect(bool on) { m_handCursor = on; }
    void SetCursors(int hover, int pressed, int disabled);
    void SetLinkCallback(std::function<void(StLinkArea)> callback) { m_linkCallback = std::move(callback); }
    int LinkCount() const { return m_linkCount; }
    const StLinkArea& Link(int index) const { return m_links[index]; }

    // Event registrations: one handler per event; a second one replaces the first.
    void OnLButtonDown(std::function<void()> handler);
    void OnLButtonUp(std::function<void()> handler);
    void OnLButtonUp(std::function<void(CxAncestor*)> handler);
    void OnIconUp(std::function<void()> handler);
    void OnIconUp(std::function<void(CxAncestor*)> handler);
    void OnRButtonUp(std::function<void(CxAncestor*)> handler);
    void OnDragCtrl(std::function<void(CxAncestor*, const CxPoint&)> handler);
    void OnMouseEnter(std::function<void()> handler);
    void OnMouseLeave(std::function<void()> handler);
    void OnMouseHover(std::function<void()> handler);

    // Other names of these operations used by the sliders and check items.
    void SetBkImageAlphas(float a0, float a1, float a2, float a3) { SetStateAlpha(a0, a1, a2, a3); }
    void SizeFromImages(bool exact) { SizeToImages(exact); }

protected:
    // The paint rectangle of this paint: the rectangle brought up to date
    // against the parent, clipped to the window's paint rectangle and the
    // dirty one; false when nothing is to be drawn.
    bool PaintRectOf(const CxRect& parent, const CxRect& dirty, CxRect* out);
    void PaintBody(CxGraphics* graphics, const CxRect& paintRect);
    void DrawText(CxGraphics* graphics, const CxRect& paintRect);
    void ReFitIfRendererChanged(CxGraphics* graphics);

private:
    struct Press {
        bool pressed { false };
        uint64_t time { 0 };
        CxPoint point;
    };

    template <class Load>
    bool LoadBackground(int index, bool animate, Load load);
    template <class Load>
    bool LoadIcon(int index, Load load);
    void FreeAllImages();
    bool Fires(const char* event);
    bool FiresWithButton(const char* event);
    void ApplyCursor(int stateIndex);
    CxRect CalcIconRect(int align, CxUiImage* icon, bool fullHeight) const;
    bool InIconArea(CxPoint p) const;
    int LinkAt(CxPoint p) const;
    void MeasureTextWidth();
    void PlaceText();
    CxSize LayoutStateText(CxGraphics* graphics, const CxRect* drawArea);
    void DrawBackgroundImage(CxGraphics* graphics, CxUiImage* image, const CxRect& nineGrid);
    void DrawIcon(CxGraphics* graphics, CxUiImage* icon);
    int TextColorIndex() const;
    const std::wstring& StateText() const;

    int m_textFormat { kButtonTextFormat };
    std::unique_ptr<StImageSlot> m_backgrounds[4];
    std::unique_ptr<CxUiImage> m_icons[4];
    CxL::CxVector<wchar_t*> m_cursors;
    bool m_handCursor { true };
    CxRect m_iconRect;
    int m_iconAlign { 2 };
    CxRect m_imageMargins;
    int m_imageDrawMode { 0 };
    int m_iconDrawMode { 0 };
    CxTextBlock m_text;
    int m_linkCount { 0 };
    StLinkArea m_links[kLinkAreaCapacity];
    Press m_press;
    std::function<void(StLinkArea)> m_linkCallback;
};
