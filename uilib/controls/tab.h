#pragma once
// CxTab: a list item that arranges its children itself: a row that fills the
// width, a row that flows and wraps (optionally justified so the columns of
// all rows line up), or a vertical stack. A child takes part when it is
// visible and not positioned; positioned children are only moved right by the
// indent. The layouts write the children's offsets (and, in the fill row,
// their rectangles). UI thread of its window only.

#include "uilib/controls/list_item.h"

class CxTab : public CxListItem {
public:
    CxTab() = default;
    ~CxTab() override = default;

    const char* GetTypeName() const override { return "Tab"; }
    int GetIndent() const override { return m_indent; }
    void SetIndent(int indent) override;
    int GetPreferredHeight(const CxRect& available) override;

    // CxCtrlPosition
    void SetRect(const CxRect& rect, bool scale) override;
    void MeasureRect(const CxRect& parent, CxRect& out, bool apply) override;
    using CxListItem::Layout;

    // Places the children in area; with measured given, measures into it
    // and places them only when apply is set.
    void Layout(const CxRect& area, CxRect* measured, bool apply);

    // gap, top, (stored only), bottom; DPI-scaled.
    void SetPadding(int gap, int top, int third, int bottom);
    void SetPaddingXY(int x, int y) { SetPadding(x, y, x, y); }
    const CxRect& GetPadding() const { return m_padding; }
    void SetSpacing(int start, int end);
    CxPoint GetSpacing() const { return CxPoint(m_spacingStart, m_spacingEnd); }
    void SetOrientation(int orientation) { m_orientation = orientation; }
    void SetArrangeMode(int mode) { m_arrangeMode = mode; }
    void SetFromStart(bool fromStart) { m_fromStart = fromStart; }
    // Low word: wrap on; high word: the gap between rows (DPI-scaled).
    void SetWrap(int packed);
    void SetJustify(bool justify) { m_justify = justify; }
    void SetCenterVertically(bool centre) { m_centerVertically = centre; }
    bool IsCenterVertically() const { return m_centerVertically; }

private:
    std::vector<CxAncestor*> Participants();
    void FillRow(const CxRect& area, CxRect* measured, bool place);
    void FlowRow(const CxRect& area, CxRect* measured, bool place);
    void Stack(const CxRect& area, CxRect* measured, bool place);

    bool m_fromStart { true };
    int m_orientation { 0 };
    CxRect m_padding;
    int m_spacingStart { 0 };
    int m_spacingEnd { 0 };
    bool m_wrap { false };
    int m_rowGap { 0 };
    bool m_justify { false };
    int m_arrangeMode { 0 };
    int m_indent { 0 };
    bool m_centerVertically { false };
};
