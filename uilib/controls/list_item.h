#pragma once
// CxListItem: a button that carries child controls inside its rectangle: the
// row of every list and menu, and the base of the self-arranging rows. It
// owns its children (deleted through the deferred deletion), routes the mouse
// to the child under it (the hot child; static texts and disabled children are
// never hot) and posts the row messages below to its window, so a list needs
// no event handler per row. UI thread of its window only.
//
// Drags between rows carry no addresses: the drag source registers the
// dragged control and its row in a table of live drags and the drop record
// holds the two tokens; a token the table does not know is ignored.

#include "uilib/controls/button.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Posted to the host window; wParam the item.
inline constexpr ui::UINT kMsgItemClicked = 1234;      // lParam the parent
inline constexpr ui::UINT kMsgItemActivated = 1235;    // lParam the "List" ancestor, else the parent
inline constexpr ui::UINT kMsgItemRightClicked = 1236; // lParam the parent
inline constexpr ui::UINT kMsgItemHovered = 1237;      // lParam 0

inline constexpr uint32_t kListDragFormat = 0xEB67;
inline constexpr int kListItemMinHeight = 10;

// The drop record of a drag between rows: two tokens of the live-drag table.
struct StListDragRecord {
    uint32_t control { 0 };
    uint32_t item { 0 };
};
static_assert(sizeof(StListDragRecord) == 8);

class CxListItem;

namespace UiLib {
// Registers a drag of control out of item; the record is what the drop carries.
StListDragRecord BeginListDrag(CxAncestor* control, CxListItem* from);
// The drag ended (dropped or cancelled): its tokens mean nothing from now on.
void EndListDrag(const StListDragRecord& record);
} // namespace UiLib

class CxListItem : public CxButton {
public:
    CxListItem();
    ~CxListItem() override;

    // The button's event registrations stay reachable beside the handlers.
    using CxButton::OnLButtonDown;
    using CxButton::OnLButtonUp;
    using CxButton::OnRButtonUp;
    using CxButton::OnMouseLeave;
    using CxButton::OnMouseHover;

    // CxAncestor
    const char* GetTypeName() const override { return "LItem"; }
    int HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void Paint(CxGraphics* graphics, const CxRect& parent, const CxRect& dirty, int extra) override;
    void OnStateChange(int value) override;
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonDblClk(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseWheel(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void AddChild(CxAncestor* child, bool atEnd) override;
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void Detach() override;
    void SetChildrenParent(CxAncestor* parent) override;
    CxAncestor* HitTest(const ui::POINT* point, int enabledOnly) override;
    CxAncestor* FindByName(const std::wstring& name, int flags) override;
    CxAncestor* FindById(int id) override;
    CxAncestor* HitTest(const ui::POINT* point) override;
    CxAncestor* FindByName(const std::wstring& name) override;
    // As the window host offers a drop: format is the clipboard format's value,
    // medium a sys::STGMEDIUM, x and y the drop point (client coordinates).
    // Always false.
    bool DealDropDrag(void* format, void* medium, void* x, void* y) override;
    void OnNotify(int code, bool value) override;
    void DeleteAllChildren(bool) override;
    virtual int GetIndent() const { return 0; }
    virtual void SetIndent(int) {}
    virtual bool RemoveChild(CxAncestor* child);
    virtual bool DeleteChild(CxAncestor* child);
    virtual int MeasureHeight(const CxRect* available);
    virtual CxAncestor* GetChild(int index) const;
    virtual int OnEnterKey(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);

    // CxCtrlPosition
    const CxRect& Layout(const CxRect& parent) override;
    void MeasureRect(const CxRect& parent, CxRect& out, bool apply) override;
    void SetLayoutDirty(bool dirty, bool quiet) override;
    void SetVisible(bool visible) override;

    // Makes a child at the end of the list, which the item owns from then on
    // (it goes with DeleteChild, DeleteAllChildren or the item).
    template <class T, class... A>
    T& Add(A&&... args)
    {
        auto child = std::make_unique<T>(std::forward<A>(args)...);
        T& made = *child;
        AddChild(child.release(), true);
        return made;
    }
    // Takes over a child made and set up beforehand; the same ownership.
    template <class T>
    T& Add(std::unique_ptr<T> child)
    {
        T& made = *child;
        AddChild(child.release(), true);
        return made;
    }
    void InsertChild(CxAncestor* child, CxAncestor* reference, bool after);
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    int GetVisibleChildCount() const;
    void SetShortcutKey(int key) { m_shortcutKey = key; }
    int GetShortcutKey() const { return m_shortcutKey; }
    void SetMinHeight(int height) { m_minHeight = height; }
    CxAncestor* GetHotChild() const { return m_hotChild; }
    CxAncestor* ChildFromPoint(int x, int y) const;
    int RouteToHotChild(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
    void UpdateHotChild(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
    bool IsPressNotConsumed() const { return m_pressNotConsumed; }

    // Other names of these operations used by the sliders and check items.
    void AddItem(CxAncestor* child, bool atEnd) { AddChild(child, atEnd); }
    // Empties the child list without deleting the children.
    void ClearItems();
    const CxRect& GetTextPadding() const { return GetTextMargins(); }

private:
    void AdoptChild(CxAncestor* child);
    bool Post(ui::UINT msg, ui::LPARAM lParam);
    CxAncestor* ActivationTarget() const;
    // Where a child lies inside the item by its layout rectangle (vertically).
    void PlaceChildVertically(const CxAncestor* child, const CxRect* available, int* top, int* bottom) const;

    std::vector<CxAncestor*> m_children;
    int m_shortcutKey { 0 };
    int m_minHeight { kListItemMinHeight };
    bool m_pressNotConsumed { false };
    CxAncestor* m_hotChild { nullptr };
};
