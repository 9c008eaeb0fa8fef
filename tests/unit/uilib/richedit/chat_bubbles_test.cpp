/*
 * Checks that the message bubbles behind a rich edit's text stay tied to that text: where they sit
 * by alignment, how their ranges shift when characters go in, which one a position finds and which
 * ones are painted. Every test takes its edit from MakeEdit, which turns bubble mode on and sets
 * known margins. Where messages are needed, Message appends a line and returns its bubble, and the
 * expected rectangles are worked out from PosFromChar and those margins.
 */
#include "uilib/richedit/chat_bubbles.h"
#include "uilib/richedit/rich_edit.h"

#include "tests/support/ctrl_host.h"
#include "tests/unit/uilib/richedit/owner_log.h"

#include "platform/richedit/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace richedit;
using richedittest::OwnerLog;

namespace {

// Margins in pixels, sideways and then vertical. MakeEdit and the expected rectangles share them,
// so a changed value moves both sides of each comparison.
constexpr int kMargin = 15;
constexpr int kMarginY = 8;

class ChatBubblesFixture : public ctrltest::CtrlHostFixture {
protected:
    CxRichEdit& MakeEdit(CxRect rect = CxRect(10, 10, 210, 190))
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), rect, int(ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL)), 1);
        Add(&edit, rect);
        SetRichEditFont(&edit, 12, 0, L"");
        edit.SetNotifySink(&owner);
        edit.SetBubbleMode(true);
        edit.GetRichEx()->SetBubbleMargins(CxRect(kMargin, kMarginY, kMargin, kMarginY));
        return edit;
    }
    // Picks the new bubble up from the back of the list, so it relies on the text having been
    // appended. The list holds pointers, so the returned reference stays good while later messages
    // are added.
    static CxBubbleItem& Message(CxRichEdit& edit, const std::wstring& text, uint16_t alignment = 0,
                                 int rightIndent = 0)
    {
        edit.InsertTextLimited(text, false, false, true);
        CxBubbleItem& item = *edit.GetRichEx()->GetBubbles().back();
        // The mask covers alignment and indent together, so an indent given without an alignment
        // has to write left explicitly; otherwise a zero alignment would go in with it.
        if (alignment || rightIndent) {
            edit.SetSel(item.start, item.end);
            PARAFORMAT2 pf {};
            pf.dwMask = PFM_ALIGNMENT | PFM_RIGHTINDENT;
            pf.wAlignment = alignment ? alignment : kBubbleAlignLeft;
            pf.dxRightIndent = rightIndent;
            edit.SetParaFormat2(pf);
        }
        return item;
    }
    static CxRect Host(CxRichEdit& edit)
    {
        ui::RECT r = edit.GetHostClientRect();
        return CxRect(r.left, r.top, r.right, r.bottom);
    }
    static CxRect Placed(CxRichEdit& edit, CxBubbleItem& item)
    {
        return item.bubble->UpdateRect(Host(edit));
    }
    // Receives the notifications of the edits made here; the paint test reads from it which
    // bubbles were drawn.
    OwnerLog owner;
};

TEST_F(ChatBubblesFixture, BubblesFollowTheirTextByAlignment)
{
    struct Row {
        const char* what;
        const wchar_t* text;
        uint16_t alignment;
        CxPoint minSize;
        bool wraps;
        int rightIndent; // twips
    };
    const wchar_t* longText = L"a message long enough to wrap over more than one line of this edit";
    const Row rows[] = {
        { "left, one line", L"hello there", 0, CxPoint(), false, 0 },
        { "left, below the minimum size", L"hi", 0, CxPoint(80, 40), false, 0 },
        { "left, one line reaching the right edge", L"abcdefghijklmnopqrstuvwxyzab", 0, CxPoint(), false, 0 },
        { "left, wrapped", longText, 0, CxPoint(), true, 0 },
        { "left, wrapped, with a right indent", longText, 0, CxPoint(), true, 300 },
        { "right, one line", L"from me", 2, CxPoint(), false, 0 },
        { "right, wrapped", L"my own message that is long enough to wrap over two lines", 2, CxPoint(), true, 0 },
        { "centred, one line", L"joined", 3, CxPoint(), false, 0 },
    };
    // The opening message "first" and its mark take positions 0 to 5, so the message under test
    // starts at 6. For "hi" the range is 6 to 8, where 8 is the position of its own paragraph
    // mark.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CxRichEdit& edit = MakeEdit();
        Message(edit, L"first");
        CxBubbleItem& item = Message(edit, row.text, row.alignment, row.rightIndent);
        EXPECT_EQ(edit.GetText(), std::wstring(L"first\r") + row.text + L"\r");
        ASSERT_EQ(edit.GetRichEx()->GetBubbles().size(), 2u);
        EXPECT_EQ(item.start, 6);
        EXPECT_EQ(item.end, 6 + int(std::wstring(row.text).size()));
        EXPECT_EQ(item.alignment, row.alignment ? row.alignment : kBubbleAlignLeft);
        EXPECT_EQ(item.rightIndent, row.rightIndent);
        if (row.minSize.x) {
            item.bubble->SetMinSize(row.minSize, false);
            edit.GetRichEx()->ShiftBubbles(item.start - 1, item.start - 1, 0); // lays it out again
        }
        const CxRect host = Host(edit);
        const CxRect r = Placed(edit, item);
        // The second point lies just past the paragraph mark, at the start of the following line.
        // Its y less that of the first is therefore the height of all the message's lines, wrapped
        // ones included.
        const ui::POINT p0 = edit.PosFromChar(item.start), p1 = edit.PosFromChar(item.end + 1);
        const bool wrapped = edit.LineFromChar(item.start) != edit.LineFromChar(item.end);
        ASSERT_EQ(wrapped, row.wraps);
        EXPECT_EQ(r.top, p0.y - kMarginY);
        EXPECT_EQ(r.Height(), std::max(row.minSize.y, p1.y - p0.y + 2 * kMarginY));
        EXPECT_LE(r.Width(), host.Width());
        switch (row.alignment) {
        case 0: {
            EXPECT_EQ(r.left, host.left);
            // Fifteen twips make a pixel here, so an indent of 300 takes off 20. A wrapped message
            // then gets the host width - 20 + 15, which is 5 less than the host; without an indent
            // it would be 15 more and is cut to the host width.
            int width = (wrapped ? host.Width() - row.rightIndent / 15 : edit.PosFromChar(item.end).x - host.left) + kMargin;
            EXPECT_EQ(r.Width(), std::max(row.minSize.x, std::min(host.Width(), width)));
            // Proves that this row really reaches the limit: its unlimited width must exceed the
            // host's, or the comparison above would pass without the cut.
            if (std::string(row.what).find("right edge") != std::string::npos) {
                EXPECT_GT(width, host.Width());
            }
            break;
        }
        case 2: {
            EXPECT_EQ(r.right, host.right);
            if (!wrapped) {
                // The right edge is pinned to the host, so the bubble runs from one margin left of
                // the text to that edge.
                EXPECT_EQ(r.Width(), std::min(host.Width(), host.right - p0.x + kMargin));
            } else {
                EXPECT_GT(r.Width(), host.Width() / 2);
            }
            break;
        }
        default:
            // A centred bubble has a margin on both sides of its text, hence 30 pixels more than
            // the text width.
            EXPECT_EQ(r.left, p0.x - kMargin);
            EXPECT_EQ(r.Width(), edit.PosFromChar(item.end).x - p0.x + 2 * kMargin);
            break;
        }
        // Found by any position of its range, its ends included.
        EXPECT_EQ(edit.GetRichEx()->FindBubble(item.start), &item);
        EXPECT_EQ(edit.GetRichEx()->FindBubbleCtrl(item.end), item.bubble.get());
    }
}

TEST_F(ChatBubblesFixture, InsertionsMoveAndGrowTheBubblesBehindThem)
{
    // Two messages: A holds 0-5 ("hello" and its mark), B 6-11.
    struct Row {
        const char* what;
        int at;
        int aStart, aEnd, bStart, bEnd;
    };
    // Three characters go in, so whatever moves does so by 3: at position 2, A's end goes from 5
    // to 8 and B from 6-11 to 9-14. An insertion at a bubble's start pushes it along, while one at
    // its end leaves it as it was.
    const Row rows[] = {
        { "inside A: A grows, B moves", 2, 0, 8, 9, 14 },
        { "at A's end: A stays, B moves", 5, 0, 5, 9, 14 },
        { "at B's start: A stays, B moves", 6, 0, 5, 9, 14 },
        { "at the very start: both move", 0, 3, 8, 9, 14 },
        { "at B's end: both stay", 11, 0, 5, 6, 11 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CxRichEdit& edit = MakeEdit();
        CxBubbleItem& a = Message(edit, L"hello");
        CxBubbleItem& b = Message(edit, L"world");
        ASSERT_EQ(a.end, 5);
        ASSERT_EQ(b.start, 6);
        ASSERT_EQ(b.end, 11);
        const int bTop = Placed(edit, b).top;
        edit.SetSel(row.at, row.at);
        edit.ReplaceSel(L"xyz", false);
        EXPECT_EQ(a.start, row.aStart);
        EXPECT_EQ(a.end, row.aEnd);
        EXPECT_EQ(b.start, row.bStart);
        EXPECT_EQ(b.end, row.bEnd);
        // A moved bubble is laid out at its new place.
        EXPECT_EQ(Placed(edit, b).top, edit.PosFromChar(b.start).y - kMarginY);
        // Only the row inserting at B's end leaves B's start at 6, and there the top must equal
        // the one taken before the insertion.
        if (row.bStart == 6) {
            EXPECT_EQ(Placed(edit, b).top, bTop);
        }
    }
}

TEST_F(ChatBubblesFixture, OverlappingRangesGiveTheLaterBubble)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"0123456789abcdefghij");
    CxRichEx& layer = *edit.GetRichEx();
    CxBubbleItem first;
    first.start = 0;
    first.end = 10;
    CxBubbleItem second;
    second.start = 5;
    second.end = 15;
    // The ranges 0-10 and 5-15 share 5 to 10, ends included. Position 3 lies in the first alone, 7
    // and 10 in both, and 16 is past the two of them.
    CxBubbleItem* a = layer.AddBubble(first, false);
    CxBubbleItem* b = layer.AddBubble(second, false);
    EXPECT_EQ(layer.FindBubble(3), a);
    EXPECT_EQ(layer.FindBubble(7), b);
    EXPECT_EQ(layer.FindBubbleCtrl(10), b->bubble.get());
    EXPECT_EQ(layer.FindBubble(16), nullptr);
    EXPECT_EQ(layer.FindBubbleCtrl(16), nullptr);
    // An ordered insertion keeps the text order.
    CxBubbleItem early;
    // Added last but starting at 1, so it has to land between the bubbles starting at 0 and 5.
    early.start = 1;
    early.end = 2;
    layer.AddBubble(early, true);
    std::vector<int> starts;
    for (const auto& item : layer.GetBubbles())
        starts.push_back(item->start);
    EXPECT_EQ(starts, (std::vector<int> { 0, 1, 5 }));
    // Clearing the edit from its menu forgets them.
    layer.DeleteAllBubbles();
    EXPECT_TRUE(layer.GetBubbles().empty());
    EXPECT_EQ(layer.FindBubble(3), nullptr);
}

TEST_F(ChatBubblesFixture, OnlyBubblesInViewAreLaidOutAndPainted)
{
    CxRichEdit& edit = MakeEdit(CxRect(10, 10, 210, 110));
    for (int i = 0; i < 30; ++i)
        Message(edit, L"message " + std::to_wstring(i));
    edit.SendMessage(ui::WM_VSCROLL, SB_TOP, 0);
    // A marker put into each bubble's data before the paint. A bubble that still holds it
    // afterwards was not laid out for that paint.
    constexpr int kUntouched = -12345;
    for (const auto& item : edit.GetRichEx()->GetBubbles()) {
        item->notifyOnPaint = true;
        item->bubble->SetData(kUntouched);
        constexpr uint32_t kBubbleColour = 0xFED0E4FF;
        item->bubble->SetStateColors(kBubbleColour, kBubbleColour, kBubbleColour, kBubbleColour);
    }
    // Drops the notes gathered while the messages were added and scrolled, so that those read
    // below come from the snapshot's paint.
    owner.notes.clear();
    Keep(*Snapshot(), "chat_bubbles");
    const auto painted = owner.DataOf(kRichNotifyBubble);
    EXPECT_GT(painted.size(), 0u);
    EXPECT_LT(painted.size(), 10u);
    int index = 0;
    for (const auto& item : edit.GetRichEx()->GetBubbles()) {
        SCOPED_TRACE(index);
        // The notification carries the item's address as its data, which is how a note is matched
        // to its bubble.
        bool wasPainted =
            std::find(painted.begin(), painted.end(), reinterpret_cast<intptr_t>(item.get())) != painted.end();
        // Painted bubbles are the first ones, each laid out for the paint.
        EXPECT_EQ(wasPainted, index < int(painted.size()));
        EXPECT_EQ(item->bubble->GetData() != kUntouched, wasPainted);
        ++index;
    }
}

} // namespace
