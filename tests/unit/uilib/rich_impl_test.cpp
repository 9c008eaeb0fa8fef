/*
 * Checks the interface through which an edit's implementation is called: first the position of its
 * operations in the virtual table, then that calls through a base pointer reach an implementing
 * class. The second test drives an implementation that appends the name of each call to a list,
 * and compares the whole list at the end, so a call that lands in another method shows up as a
 * wrong name. The queries made inside assertions are recorded too, and take their place in the
 * expected order.
 */
#include "uilib/windows/rich_impl.h"

#include "uilib/paint/ancestor.h"

#include "tests/support/vtable_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each call by name, as the edit's implementation will be reached.
class RecordingImpl final : public IRichImpl {
public:
    void ShowScrollBar(int bar, bool show) override { Note("ShowScrollBar", bar, show); }
    void EnableScrollBar(int flags, int arrows) override { Note("EnableScrollBar", flags, arrows); }
    void SetScrollRange(int bar, int min, int max, bool) override { Note("SetScrollRange", bar, max - min); }
    void SetScrollPos(int bar, int pos, bool) override { Note("SetScrollPos", bar, pos); }
    void CreateCaret(gfx::HBITMAP, int width, int height) override { Note("CreateCaret", width, height); }
    void ShowCaret(bool show) override { Note("ShowCaret", show, 0); }
    void SetCaretPos(int x, int y) override { Note("SetCaretPos", x, y); }
    void GetViewRect(ui::RECT* out) override
    {
        *out = ui::RECT { 0, 0, 200, 100 };
        Note("GetViewRect", 0, 0);
    }
    void GetObjectRect(ui::RECT* out, int position, richedit::IOleObject*) override
    {
        *out = ui::RECT { 1, 2, 3, 4 };
        Note("GetObjectRect", position, 0);
    }
    void OnNotify(int code, void*, int value) override { Note("OnNotify", code, value); }
    void SetCaptureOwner(intptr_t id, bool set) override
    {
        // A claim with a nonzero id replaces whatever owner there was. A release counts only when
        // its id equals the current owner, and a claim with id 0 matches neither branch, so it
        // leaves the owner alone.
        if (set && id)
            m_owner = id;
        else if (!set && m_owner == id)
            m_owner = 0;
        Note("SetCaptureOwner", set, 0);
    }
    bool IsLayeredHost() override
    {
        Note("IsLayeredHost", 0, 0);
        return false;
    }
    CxAncestor* GetControl() override
    {
        Note("GetControl", 0, 0);
        return &m_control;
    }

    std::vector<std::string> calls;
    intptr_t m_owner { 0 };
    CxAncestor m_control;

private:
    // Keeps the name alone and drops both numbers, so the final comparison proves the order of
    // calls but not their arguments.
    void Note(const char* name, int, int) { calls.push_back(name); }
};

} // namespace

TEST(RichImpl, SlotsAreInTheOrderTheHostAndTheObjectsCallThem)
{
    const int slots[] = {
        VtableSlot(&IRichImpl::ShowScrollBar), VtableSlot(&IRichImpl::EnableScrollBar),
        VtableSlot(&IRichImpl::SetScrollRange), VtableSlot(&IRichImpl::SetScrollPos),
        VtableSlot(&IRichImpl::CreateCaret), VtableSlot(&IRichImpl::ShowCaret),
        VtableSlot(&IRichImpl::SetCaretPos), VtableSlot(&IRichImpl::GetViewRect),
        VtableSlot(&IRichImpl::GetObjectRect), VtableSlot(&IRichImpl::OnNotify),
        VtableSlot(&IRichImpl::SetCaptureOwner), VtableSlot(&IRichImpl::IsLayeredHost),
        VtableSlot(&IRichImpl::GetControl),
    };
    // The bound goes with the table above: 13 entries for slots 0 to 12. A new operation needs an
    // entry and a higher bound, or its slot goes unchecked.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(slots[i], i) << "operation " << i + 1 << " has no destructor slot before it";
}

TEST(RichImpl, ATestImplementationIsReachedThroughTheInterface)
{
    RecordingImpl impl;
    IRichImpl* edit = &impl;
    ui::RECT rc;
    edit->ShowScrollBar(1, true);
    edit->EnableScrollBar(3, 0);
    edit->SetScrollRange(1, 0, 50, true);
    edit->SetScrollPos(1, 10, true);
    edit->CreateCaret(nullptr, 1, 16);
    edit->ShowCaret(true);
    edit->SetCaretPos(4, 5);
    edit->GetViewRect(&rc);
    EXPECT_EQ(rc.Width(), 200);
    edit->GetObjectRect(&rc, 3, nullptr);
    edit->OnNotify(0x40000008, nullptr, 0);

    // An object claims the capture with its address, which is wider than int.
    int objectA = 0, objectB = 0;
    auto a = reinterpret_cast<intptr_t>(&objectA), b = reinterpret_cast<intptr_t>(&objectB);
    edit->SetCaptureOwner(a, true);
    EXPECT_EQ(impl.m_owner, a);
    edit->SetCaptureOwner(b, false);
    EXPECT_EQ(impl.m_owner, a) << "only the owner clears it";
    edit->SetCaptureOwner(a, false);
    EXPECT_EQ(impl.m_owner, 0);

    EXPECT_FALSE(edit->IsLayeredHost());
    EXPECT_EQ(edit->GetControl(), &impl.m_control);

    // Holds 15 names for 13 operations, because SetCaptureOwner was called three times: claim by
    // a, refused release by b, release by a.
    const std::vector<std::string> order = {
        "ShowScrollBar", "EnableScrollBar", "SetScrollRange", "SetScrollPos", "CreateCaret", "ShowCaret",
        "SetCaretPos", "GetViewRect", "GetObjectRect", "OnNotify", "SetCaptureOwner", "SetCaptureOwner",
        "SetCaptureOwner", "IsLayeredHost", "GetControl",
    };
    EXPECT_EQ(impl.calls, order);
}
