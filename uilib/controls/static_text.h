#pragma once
// CxStatic: a label. It draws a text (plain or markup with links) or its state
// images inside its rectangle and can size itself to its text or images. The
// links the markup paint records (at most 10; later ones are drawn only) are
// click targets with a hand cursor. UI thread of its window only (checked in
// test builds).

#include "uilib/paint/ancestor.h"
#include "uilib/paint/text_block.h"

#include <functional>
#include <string>

// Centred both ways on one line.
inline constexpr int kStaticTextFormat = 37;
// What SizeToText adds below a text of several lines.
inline constexpr int kStaticLinesExtra = 6;

class CxStatic : public CxAncestor {
public:
    CxStatic() = default;
    ~CxStatic() override = default;

    // CxAncestor
    const char* GetTypeName() const override { return "Static"; }
    bool HasContent() override { return m_linkCount > 0; }
    void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra) override;
    int Create(ui::HWND window, const CxRect& rect, int extra) override;
    using CxAncestor::Create;
    std::wstring GetText() const override { return m_text.texts[0]; }
    void SetTextFormat(int format) override { m_format = format; }
    void SetText(const std::wstring& text, bool fit) override;
    void SetTextOffset(int x, int y) override
    {
        m_offsetX = x;
        m_offsetY = y;
    }
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;

    // Largest of the four state images, DPI-scaled, from the current left and top.
    void SizeToImages();
    // Width between the minimum and maximum sizes; a text of several lines
    // takes its height plus 6, a one-line text only when the height is 0.
    void SizeToText();
    void SetTextColor(uint32_t argb) { m_text.colors[0] = CxArgb(argb); }
    CxArgb GetTextColor() const { return m_text.colors[0]; }
    int GetTextFormat() const { return m_format; }
    void SetLinkCallback(std::function<void(StLinkArea)> callback) { m_linkCallback = std::move(callback); }
    int LinkCount() const { return m_linkCount; }
    const StLinkArea& Link(int index) const { return m_links[index]; }
    // The text's size as the paint lays it out in an unbounded rectangle.
    CxSize MeasureText(CxGraphics* graphics);

private:
    int LinkAt(CxPoint p) const;

    int m_offsetX { 0 };
    int m_offsetY { 0 };
    int m_format { kStaticTextFormat };
    CxTextBlock m_text;
    int m_linkCount { 0 };
    StLinkArea m_links[kLinkAreaCapacity];
    std::function<void(StLinkArea)> m_linkCallback;
};
