#pragma once
// The chat bubbles of a rich edit in bubble mode. Each inserted message is a
// CxBubbleItem (its character range, the alignment and indents read from its
// paragraph, its margins) with a CxBubbleCtrl that is drawn behind the
// message's text. CxRichEx lays the bubbles out from the edit's character
// positions, paints only those in view (before the edit draws its text) and
// moves them when text or objects go in before them. How a bubble looks
// (images, colours, children) is its owner's business, not this layer's.
// UI thread of the edit only.

#include "uilib/controls/tab.h"

#include "platform/ui/types.h"

#include <cstdint>
#include <list>
#include <memory>

class CxRichEdit;
class CxGraphics;
class CxWndContext;

inline constexpr uint8_t kBubbleAlignLeft = 1;
inline constexpr uint8_t kBubbleAlignRight = 2;
inline constexpr uint8_t kBubbleAlignCenter = 3;

// A bubble is laid out from the anchors it was given, visible or not.
class CxBubbleCtrl : public CxTab {
public:
    const char* GetTypeName() const override { return "Bubble"; }
    const CxRect& UpdateRect(const CxRect& parent) override;
};

struct CxBubbleItem {
    CxBubbleItem() = default;
    // A copy carries the record's values, never the control.
    CxBubbleItem(const CxBubbleItem& other);
    CxBubbleItem& operator=(const CxBubbleItem&) = delete;

    int32_t start { 0 };
    int32_t end { 0 }; // the paragraph mark that closes the message
    uint8_t alignment { kBubbleAlignLeft };
    int32_t startIndent { 0 }; // twips
    int32_t rightIndent { 0 };
    int32_t spare1 { 0 };
    int32_t spare2 { 0 };
    uint8_t spare3 { 0 };
    bool notifyOnPaint { false };
    CxRect margins;
    std::unique_ptr<CxBubbleCtrl> bubble;
};

using CxBubbleList = std::list<std::unique_ptr<CxBubbleItem>>;

// What the edit's owner reaches through CxRichEdit::GetRichEx.
class IRichEx {
public:
    virtual ~IRichEx() = default;
    // The last item whose range holds the position (ends included); null for none.
    virtual CxBubbleCtrl* FindBubbleCtrl(int position) = 0;
    virtual CxBubbleItem* FindBubble(int position) = 0;
    // DPI-scaled here; bubbles added later take them.
    virtual void SetBubbleMargins(const CxRect& margins) = 0;
    virtual const CxBubbleList& GetBubbles() const = 0;
};

class CxRichEx final : public IRichEx {
public:
    explicit CxRichEx(CxRichEdit& edit)
        : m_edit(edit)
    {
    }
    ~CxRichEx() override { DeleteAllBubbles(); }
    CxRichEx(const CxRichEx&) = delete;
    CxRichEx& operator=(const CxRichEx&) = delete;

    // IRichEx
    CxBubbleCtrl* FindBubbleCtrl(int position) override;
    CxBubbleItem* FindBubble(int position) override;
    void SetBubbleMargins(const CxRect& margins) override;
    const CxBubbleList& GetBubbles() const override { return m_items; }

    // ordered: keeps the list in text order (an insertion at the selection);
    // otherwise the bubble goes last (appended text).
    CxBubbleItem* AddBubble(const CxBubbleItem& item, bool ordered);
    void PaintBubbles(CxGraphics* graphics, const CxRect& hostRect, const CxRect& dirty);
    void RelayoutSelection();
    // A change of delta characters at position: later bubbles move, the one
    // that holds the position grows.
    void ShiftBubbles(int position, int end, int delta);
    void SetBubblesLayoutDirty(bool dirty, bool deferred);
    void AttachBubbles(ui::HWND window, CxWndContext* context);
    void DeleteAllBubbles();
    void OnEditResized() {}
    void OnEditScrolled() {}

private:
    void FullLayout(CxBubbleItem& item, const ui::RECT& rect);
    void LayoutAligned(CxBubbleItem& item, const ui::RECT& rect);

    CxRect m_margins;
    CxBubbleList m_items;
    CxRichEdit& m_edit;
};

// Makes the run inserted during its life a bubble: it closes the run with a
// paragraph mark and adds the bubble. Does nothing unless active.
class BubbleTextInsertScope {
public:
    BubbleTextInsertScope(CxRichEdit& edit, CxRichEx& layer, bool active, bool atSelection);
    ~BubbleTextInsertScope();
    BubbleTextInsertScope(const BubbleTextInsertScope&) = delete;
    BubbleTextInsertScope& operator=(const BubbleTextInsertScope&) = delete;

private:
    CxRichEdit& m_edit;
    CxRichEx& m_layer;
    bool m_active;
    bool m_atSelection;
    int m_length { 0 };
    int m_start { 0 };
};

// Shifts the bubbles behind the selection by what its life changed of the text length.
class ObjectInsertScope {
public:
    ObjectInsertScope(CxRichEdit& edit, CxRichEx& layer, bool active);
    ~ObjectInsertScope();
    ObjectInsertScope(const ObjectInsertScope&) = delete;
    ObjectInsertScope& operator=(const ObjectInsertScope&) = delete;

private:
    CxRichEdit& m_edit;
    CxRichEx& m_layer;
    bool m_active;
    int m_start { 0 };
    int m_end { 0 };
    int m_length { 0 };
};
