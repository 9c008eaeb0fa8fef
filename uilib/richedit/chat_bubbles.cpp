/*
 * Keeps a list of message ranges and draws a control behind each, with positions taken from the
 * edit's character coordinates. FullLayout reads the paragraph format through the selection and
 * LayoutAligned turns it into a position and size; painting repeats only the second step. The two
 * scope classes bracket an insertion: they note selection and text length at the start, and their
 * destructors add a bubble or shift the existing ones by the difference. Character ranges must
 * match the edit's text whenever a layout runs.
 */
#include "uilib/richedit/chat_bubbles.h"

#include "uilib/base/dpi.h"
#include "uilib/richedit/rich_edit.h"

#include "platform/richedit/messages.h"

#include <algorithm>

using namespace richedit;

namespace {

// 1440 twips to the inch over 96 pixels to the inch; an indent of 300 twips is 20 pixels.
constexpr int kTwipsPerPixel = 15;

} // namespace

const CxRect& CxBubbleCtrl::UpdateRect(const CxRect& parent)
{
    CxRect r;
    CalcRect(this, parent, r, true);
    SetRect(r, false);
    SetLayoutDirty(false, false);
    return GetRect();
}

// Written out because the owned control cannot be copied; the copy's bubble starts null. A field
// added to the struct has to be added here too.
CxBubbleItem::CxBubbleItem(const CxBubbleItem& other)
    : start(other.start)
    , end(other.end)
    , alignment(other.alignment)
    , startIndent(other.startIndent)
    , rightIndent(other.rightIndent)
    , spare1(other.spare1)
    , spare2(other.spare2)
    , spare3(other.spare3)
    , notifyOnPaint(other.notifyOnPaint)
    , margins(other.margins)
{
}

// Searches from the back, so where two ranges share a position the later item wins: with 0 to 10
// and 10 to 20, position 10 finds the second. The list keeps ownership of the result.
CxBubbleItem* CxRichEx::FindBubble(int position)
{
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        CxBubbleItem& item = **it;
        if (item.bubble && item.start <= position && position <= item.end)
            return &item;
    }
    return nullptr;
}

CxBubbleCtrl* CxRichEx::FindBubbleCtrl(int position)
{
    CxBubbleItem* item = FindBubble(position);
    return item ? item->bubble.get() : nullptr;
}

void CxRichEx::SetBubbleMargins(const CxRect& margins)
{
    m_margins = CxRect(UiLib::ScaleByDpi(margins.left), UiLib::ScaleByDpi(margins.top), UiLib::ScaleByDpi(margins.right),
                       UiLib::ScaleByDpi(margins.bottom), true);
}

// The text must already be in the edit, because the layout at the end reads its positions and
// format. The margins in the passed item are replaced by the layer's current ones, and the
// returned pointer belongs to the list.
CxBubbleItem* CxRichEx::AddBubble(const CxBubbleItem& item, bool ordered)
{
    auto bubble = std::make_unique<CxBubbleCtrl>();
    bubble->Attach(m_edit.GetHostWindow(), m_edit.GetWndContext());
    auto copy = std::make_unique<CxBubbleItem>(item);
    copy->margins = m_margins;
    copy->bubble = std::move(bubble);
    CxBubbleItem* added = copy.get();
    if (!ordered) {
        m_items.push_back(std::move(copy));
    } else {
        // After the last item that starts at or before the new one's end.
        auto at = m_items.begin();
        // With items starting at 0, 10 and 20, a new one from 12 to 15 goes behind the item at 10.
        // If none qualifies it goes to the front.
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if ((*it)->start <= added->end)
                at = std::next(it);
        m_items.insert(at, std::move(copy));
    }
    FullLayout(*added, m_edit.GetHostClientRect());
    return added;
}

// The paragraph format is read for the current selection, so the selection is moved to the message
// and put back afterwards. Call it when the text or its format may have changed.
void CxRichEx::FullLayout(CxBubbleItem& item, const ui::RECT& rect)
{
    int selStart = 0, selEnd = 0;
    m_edit.GetSel(&selStart, &selEnd);
    m_edit.SetSel(item.start, item.end);
    PARAFORMAT2 pf {};
    pf.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_ALIGNMENT;
    m_edit.GetParaFormat2(&pf);
    item.alignment = uint8_t(pf.wAlignment);
    item.startIndent = pf.dxStartIndent;
    item.rightIndent = pf.dxRightIndent;
    LayoutAligned(item, rect);
    m_edit.SetSel(selStart, selEnd);
}

// Works from the stored alignment and indents and leaves the selection alone, which lets
// PaintBubbles call it on each paint. An alignment outside 1 to 3 leaves the bubble as it was.
void CxRichEx::LayoutAligned(CxBubbleItem& item, const ui::RECT& rect)
{
    CxBubbleCtrl* bubble = item.bubble.get();
    if (!bubble || item.alignment < kBubbleAlignLeft || item.alignment > kBubbleAlignCenter)
        return;
    CxRichEdit& e = m_edit;
    const CxRect& m = item.margins;
    const int rectWidth = rect.right - rect.left;
    ui::POINT p0 = e.PosFromChar(item.start);
    // The end is the closing paragraph mark, so one further is the start of the next paragraph.
    // Its y less that of the start is the height of all lines: 160 - 100 = 60 for three lines of
    // 20.
    ui::POINT p1 = e.PosFromChar(item.end + 1);
    const int textHeight = p1.y - p0.y;
    const int firstLine = e.LineFromChar(item.start), lastLine = e.LineFromChar(item.end);
    const bool oneLine = firstLine == lastLine;
    int w = 0;
    int margin = 0;
    int x = 0;
    int width = 0; // W, known only after w
    // Sets width as a side effect, so each case calls it after w and margin are known and before x
    // needs the width. The minimum size wins over the limit of the edit's width.
    auto finish = [&] {
        const CxPoint& minSize = bubble->GetMinSize();
        width = std::max(minSize.x, std::min(rectWidth, w + margin));
        return std::max(minSize.y, textHeight + m.top + m.bottom);
    };
    int height = 0;
    switch (item.alignment) {
    case kBubbleAlignLeft:
        // The bubble starts at the left edge of the rectangle, so w already covers the indent and
        // only the far margin is added.
        margin = m.right;
        if (oneLine) {
            w = e.PosFromChar(item.end).x - rect.left;
        } else {
            for (int line = firstLine; line <= lastLine; ++line) {
                int index = e.LineIndex(line), length = e.LineLength(index);
                // An empty line ends where it begins, and the test below would take that for a
                // wrapped line.
                if (length == 0)
                    continue;
                // On a line that wraps, the character after its last one already stands on the
                // next line, so its x falls back to the line start.
                int lineEnd = e.PosFromChar(index + length).x;
                if (lineEnd <= p0.x) {
                    // The message wraps back under its start: it fills the line.
                    w = rectWidth - item.rightIndent / kTwipsPerPixel;
                    break;
                }
                w = std::max(w, lineEnd - rect.left);
            }
        }
        height = finish();
        x = 0;
        break;
    case kBubbleAlignRight:
        margin = m.left;
        if (oneLine) {
            w = rect.right - p0.x;
        } else {
            // The line that begins furthest left decides the width, as all lines reach towards the
            // right edge.
            for (int line = firstLine; line <= lastLine; ++line)
                w = std::max(w, int(rect.right - e.PosFromChar(e.LineIndex(line)).x));
        }
        height = finish();
        // With a rectangle from 0 to 400, text from 300 and a left margin of 10, width is 110 and
        // x is 290, unless the minimum size is larger.
        x = rect.right - width - rect.left;
        break;
    default: {
        margin = m.left + m.right;
        int x0 = p0.x;
        if (oneLine) {
            w = e.PosFromChar(item.end).x - p0.x;
        } else {
            for (int line = firstLine; line <= lastLine; ++line) {
                int index = e.LineIndex(line), length = e.LineLength(index);
                if (length == 0)
                    continue;
                int a = e.PosFromChar(index).x, b = e.PosFromChar(index + length).x;
                // Lines may begin at different places, so the leftmost start is tracked as the
                // bubble's origin.
                x0 = std::min(x0, a);
                if (x0 >= b) {
                    w = rectWidth - item.startIndent / kTwipsPerPixel - item.rightIndent / kTwipsPerPixel;
                    x0 = std::min(x0, b);
                    break;
                }
                w = std::max(w, b - x0);
            }
        }
        height = finish();
        x = x0 - rect.left - m.left;
        break;
    }
    }
    const int y = p0.y - rect.top - m.top;
    // Only the position goes in here; the size is set separately as a fixed size below.
    UiLib::SetScaledRect(bubble, CxRect(x, y, 0, 0), false);
    bubble->SetData(y);
    bubble->ClearRect();
    bubble->SetFixedSize(CxPoint(width, height));
}

void CxRichEx::PaintBubbles(CxGraphics* graphics, const CxRect& hostRect, const CxRect& dirty)
{
    if (m_items.empty())
        return;
    CxRichEdit& e = m_edit;
    const int firstLine = e.GetFirstVisibleLine();
    const int firstVisible = e.LineIndex(firstLine);
    const int lineCount = e.GetLineCount();
    const int bottom = e.GetRect().bottom;
    int lastVisible = firstVisible;
    for (int line = firstLine; line < lineCount; ++line) {
        lastVisible = e.LineIndex(line);
        // The first line at or below the bottom edge ends the search but still counts as visible,
        // so the range errs towards one line too many.
        if (e.PosFromChar(lastVisible).y >= bottom)
            break;
    }
    const ui::RECT rect = e.GetHostClientRect();
    bool seenVisible = false;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        CxBubbleItem& item = **it;
        if (!item.bubble)
            continue;
        bool visible = item.end >= firstVisible && item.start <= lastVisible;
        if (!visible) {
            // Text order: nothing before the visible run can be in view.
            if (seenVisible)
                break;
            continue;
        }
        seenVisible = true;
        // Scrolling moves the character positions, so the place is worked out afresh for each
        // paint.
        LayoutAligned(item, rect);
        item.bubble->SetLayoutDirty(true, true);
        item.bubble->Paint(graphics, hostRect, dirty, 0);
        // The pointer leads into the list being walked, so the receiver must not remove the bubble
        // during the call.
        if (item.notifyOnPaint)
            e.NotifyBubble(&item);
    }
}

void CxRichEx::RelayoutSelection()
{
    int selStart = 0, selEnd = 0;
    m_edit.GetSel(&selStart, &selEnd);
    const ui::RECT rect = m_edit.GetHostClientRect();
    // Both ends count: a caret at 10 touches an item ending at 10 and one starting at 10.
    for (auto& item : m_items)
        if (item->bubble && selEnd >= item->start && item->end >= selStart)
            FullLayout(*item, rect);
}

// For position 10 and delta 3, an item from 0 to 9 stays, 5 to 12 becomes 5 to 15, and 10 to 20
// becomes 13 to 23. A negative delta moves them back. Ranges are corrected before each layout,
// which reads the text after the change.
void CxRichEx::ShiftBubbles(int position, int, int delta)
{
    const ui::RECT rect = m_edit.GetHostClientRect();
    for (auto& item : m_items) {
        if (!item->bubble || item->end <= position)
            continue;
        if (item->start >= position)
            item->start += delta;
        item->end += delta;
        FullLayout(*item, rect);
    }
}

void CxRichEx::SetBubblesLayoutDirty(bool dirty, bool deferred)
{
    for (auto& item : m_items)
        if (item->bubble)
            item->bubble->SetLayoutDirty(dirty, deferred);
}

void CxRichEx::AttachBubbles(ui::HWND window, CxWndContext* context)
{
    for (auto& item : m_items)
        if (item->bubble)
            item->bubble->Attach(window, context);
}

void CxRichEx::DeleteAllBubbles()
{
    // Controls are detached from the window first; clearing the list then destroys them with their
    // items.
    for (auto& item : m_items)
        if (item->bubble)
            item->bubble->Detach();
    m_items.clear();
}

BubbleTextInsertScope::BubbleTextInsertScope(CxRichEdit& edit, CxRichEx& layer, bool active, bool atSelection)
    : m_edit(edit)
    , m_layer(layer)
    , m_active(active)
    , m_atSelection(atSelection)
{
    if (!m_active)
        return;
    // Has to be taken before the insertion, as the destructor gets the inserted length from the
    // difference.
    m_length = m_edit.GetTextLength();
    int end = 0;
    if (m_atSelection)
        m_edit.GetSel(&m_start, &end);
    else
        m_start = m_length;
}

BubbleTextInsertScope::~BubbleTextInsertScope()
{
    if (!m_active)
        return;
    CxBubbleItem item;
    // With 100 characters before and 105 now, appended text runs from 100 and its mark lands at
    // 105. The length is read before the mark goes in, and the bubble is added after it, so that
    // the layout finds the following paragraph.
    item.start = m_start;
    // The closing "\r\n" is stored as one mark, at this position.
    item.end = m_start + (m_edit.GetTextLength() - m_length);
    m_edit.InsertText(item.end, L"\r\n", true, false);
    m_layer.AddBubble(item, m_atSelection);
}

ObjectInsertScope::ObjectInsertScope(CxRichEdit& edit, CxRichEx& layer, bool active)
    : m_edit(edit)
    , m_layer(layer)
    , m_active(active)
{
    if (!m_active)
        return;
    m_edit.GetSel(&m_start, &m_end);
    m_length = m_edit.GetTextLength();
}

ObjectInsertScope::~ObjectInsertScope()
{
    // Replacing three selected characters by one object gives a delta of -2, so later bubbles move
    // forward.
    if (m_active)
        m_layer.ShiftBubbles(m_start, m_end, m_edit.GetTextLength() - m_length);
}
