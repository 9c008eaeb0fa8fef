#pragma once
// CxCtrlPosition: where a control sits and how its rectangle follows its
// parent's. Layout is lazy: setters mark the control dirty, and the next
// paint or Layout recomputes the rectangle with CalcRect. Edge offsets are
// signed (a negative left or top counts from the parent's right or bottom, a
// positive right or bottom is an offset from the parent's left or top, 0 is the
// natural size); 100000 is the unlimited size. UI thread only, no locks.

#include "uilib/base/geometry.h"

#include <cstdint>

class CxAncestor;
class CxWndContext;

inline constexpr int32_t kLayoutUnlimited = 100000;

// Anchor bits of SetAnchors.
inline constexpr int32_t kAnchorCenterH = 0x1;
inline constexpr int32_t kAnchorCenterV = 0x2;
inline constexpr int32_t kAnchorStretchRight = 0x4;
inline constexpr int32_t kAnchorStretchBottom = 0x8;

class CxCtrlPosition {
public:
    virtual ~CxCtrlPosition() = default;

    virtual void SetPositioned(bool positioned) { m_positioned = positioned; }
    virtual bool IsPositioned() const { return m_positioned; }
    virtual void SetLayoutRect(const CxRect& rect, bool scale);
    virtual const CxRect& GetLayoutRect() const { return m_layoutRect; }
    virtual void SetAnchors(int flags);
    virtual int GetAnchors() const { return m_anchors; }
    virtual void SetMargins(const CxRect& margins, bool scale) { m_margins = Scaled(margins, scale); }
    virtual void SetAuxRect(const CxRect& rect, bool scale) { m_auxRect = Scaled(rect, scale); }
    virtual void SetInset(const CxRect&, bool) {}
    virtual const CxRect& GetMargins() const { return m_margins; }
    virtual const CxRect& GetAuxRect() const { return m_auxRect; }
    virtual void SetMaxSize(const CxPoint& size, bool scale) { m_maxSize = Scaled(size, scale); }
    virtual const CxPoint& GetMaxSize() const { return m_maxSize; }
    virtual void SetMinSize(const CxPoint& size, bool scale) { m_minSize = Scaled(size, scale); }
    virtual const CxPoint& GetMinSize() const { return m_minSize; }
    virtual void SetRect(const CxRect& rect, bool scale) { m_rect = Scaled(rect, scale); }
    virtual const CxRect& GetRect() const { return m_rect; }
    virtual const CxRect& UpdateRect(const CxRect& parent);
    virtual const CxRect& Layout(const CxRect& parent);
    virtual void MeasureRect(const CxRect& parent, CxRect& out, bool apply);
    virtual int GetLayoutWidth() const;
    virtual int GetLayoutHeight(const CxRect& available) const;
    virtual const CxRect& GetOffset() const { return m_offset; }
    virtual void ClearRect() { m_rect.Clear(); }
    virtual void SetFixedWidth(int width) { m_fixedSize.x = width; }
    virtual void SetFixedHeight(int height) { m_fixedSize.y = height; }
    virtual void SetFixedSize(const CxPoint& size) { m_fixedSize = size; }
    virtual const CxPoint& GetFixedSize() const { return m_fixedSize; }
    virtual void Resize(int width, int height);
    virtual void SetLayoutDirty(bool dirty, bool quiet);
    virtual bool IsLayoutDirty() const;
    virtual void Invalidate() {}
    virtual void RefreshParent();
    virtual void MarkParentDirty(bool quiet);
    virtual void SetVisible(bool visible) { m_visible = visible; }
    virtual bool IsVisibleInTree() const;
    // The own flag only; IsVisibleInTree asks the parents too.
    virtual bool IsVisible() const { return m_visible; }
    virtual void SetParent(CxAncestor* parent) { m_parent = parent; }
    virtual CxAncestor* GetParent() const { return m_parent; }
    virtual CxWndContext* GetWndContext() const { return nullptr; }

    void SetOffset(const CxRect& offset, bool scale);
    bool NeedsLayout() const;

    // The rectangle the layout would give, into out; stores nothing. A null
    // position leaves out untouched.
    static void CalcRect(CxCtrlPosition* position, const CxRect& parent, CxRect& out, bool measure);

protected:
    static CxRect Scaled(const CxRect& rect, bool scale);
    static CxPoint Scaled(const CxPoint& point, bool scale);
    static CxCtrlPosition* PositionOf(CxAncestor* control);
    static const CxCtrlPosition* PositionOf(const CxAncestor* control);
    // Direct access for the control base, which stores the flag itself.
    void StoreVisible(bool visible) { m_visible = visible; }

private:
    CxAncestor* m_parent { nullptr };
    bool m_visible { true };
    bool m_positioned { false };
    bool m_layoutDirty { true };
    CxRect m_layoutRect;
    int32_t m_anchors { 0 };
    CxRect m_margins;
    CxRect m_auxRect;
    CxPoint m_maxSize { kLayoutUnlimited, kLayoutUnlimited };
    CxPoint m_minSize;
    CxPoint m_fixedSize;
    CxRect m_offset;
    CxRect m_rect;
};

namespace UiLib {
// Another name of CxCtrlPosition::SetOffset used by callers of the window code.
inline void SetScaledRect(CxCtrlPosition* position, const CxRect& offset, bool scale)
{
    if (position)
        position->SetOffset(offset, scale);
}
} // namespace UiLib
