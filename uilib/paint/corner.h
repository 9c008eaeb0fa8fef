#pragma once
// CxCorner: the frame of a borderless top-level window, a base of the window
// classes: the resize grips with their hit-test codes, whether the window may
// be dragged or sized, the window region with cut corners (2 px at the top,
// 3 px at the bottom), the zero-width non-client frame and the one-pixel
// border line. The window calls it in a fixed order: region, grips and
// SetResizable on WM_CREATE; region and grips after WM_SIZE; OnNcCalcSize for
// WM_NCCALCSIZE; HitTest for WM_NCHITTEST while resizable; SetInSizeMove
// around size-move loops; DrawBorder at the end of each paint. UI thread of
// its window only.

#include "uilib/paint/argb.h"
#include "uilib/base/geometry.h"

#include "platform/ui/types.h"

#include <cstdint>
#include <vector>

class CxGraphics;

// The three rectangles of WM_NCCALCSIZE with wParam TRUE: the proposed window
// rectangle (which becomes the client rectangle), the old window rectangle
// and the old client rectangle.
struct StNcCalcSizeParams {
    ui::RECT rects[3] {};
    void* windowPos { nullptr };
};

struct StGripArea {
    CxRect rect;
    int code { 0 };
};

inline constexpr int kGripCorner = 10;
inline constexpr int kGripBand = 5;
inline constexpr uint32_t kCornerBorderColor = 0xFEAFAFAF;

class CxCorner {
public:
    virtual ~CxCorner() = default;
    virtual ui::HWND GetHwnd() const = 0;

    void SetMovable(bool movable) { m_movable = movable; }
    bool IsMovable() const { return m_movable; }
    // Mirrors WS_THICKFRAME in the window's style, written only on a change.
    void SetResizable(bool resizable);
    bool IsResizable() const { return m_resizable; }
    void SetInSizeMove(bool inSizeMove) { m_inSizeMove = inSizeMove; }
    bool IsInSizeMove() const { return m_inSizeMove; }
    CxCorner* SetDrawBorder(bool draw)
    {
        m_drawBorder = draw;
        return this;
    }
    bool IsDrawBorder() const { return m_drawBorder; }
    // Off removes the window region at once; on takes effect at the next size.
    void SetRoundCorner(bool round);
    bool IsRoundCorner() const { return m_roundCorner; }
    void SetBorderColor(uint32_t argb) { m_borderColor = argb; }
    uint32_t GetBorderColor() const { return m_borderColor; }
    void SetGripInsets(const CxRect& insets);

    void RebuildGrips();
    const std::vector<StGripArea>& Grips() const { return m_grips; }
    // Client coordinates; the code of the first grip holding the point, or 0.
    int HitTest(ui::POINT client) const;
    // rect null: the client rectangle. Only with round corners.
    void ApplyWindowRegion(ui::HWND window, const ui::RECT* rect);
    void DrawBorder(CxGraphics* graphics, const CxRect& rect);
    ui::LRESULT OnNcCalcSize(ui::WPARAM wParam, ui::LPARAM lParam);

    // Other names used by the window code.
    void ApplyRegion(ui::HWND window, const ui::RECT* rect) { ApplyWindowRegion(window, rect); }
    void RecalcGrips() { RebuildGrips(); }
    void SetSizeMove(bool inSizeMove) { SetInSizeMove(inSizeMove); }

private:
    std::vector<StGripArea> m_grips;
    bool m_movable { true };
    bool m_resizable { false };
    bool m_inSizeMove { false };
    bool m_drawBorder { true };
    bool m_roundCorner { true };
    CxRect m_gripInsets;
    uint32_t m_borderColor { kCornerBorderColor };
};
