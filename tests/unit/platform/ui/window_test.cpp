/*
 * Checks the window table: handle lifetime, creation and destruction messages, class registration,
 * parent and owner links, geometry, showing and subclassing. Most tests make windows with a
 * Recorder, act on them and compare the exact message order. The last two tests put a logging
 * Backend under the table to see which native calls follow. A backend can be swapped only while no
 * window exists, so tests here have to destroy the windows they make.
 */
#include "test_window.h"

#include "platform/ui/backend.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ui;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

TEST(WindowTable, HandlesAreSmallAndAStaleHandleIsRefused)
{
    Recorder rec;
    HWND a = MakeWindow(&rec);
    ASSERT_NE(a, 0u);
    EXPECT_TRUE(IsWindow(a));
    // A handle survives the trip through int that callers make.
    EXPECT_GT(static_cast<int>(a), 0);
    EXPECT_EQ(static_cast<HWND>(static_cast<int>(a)), a);
    EXPECT_EQ(GetWindowThreadId(a), sys::CurrentThreadId());
    ASSERT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(DestroyWindow(a));

    // The slot comes back with a new generation: the old handle stays dead.
    HWND b = MakeWindow(&rec);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_FALSE(IsWindow(a));
    // The live window b carries the same recorder pointer, so a non-zero answer would mean the
    // stale handle had reached a live slot.
    EXPECT_EQ(GetWindowUserData(a), 0);
    EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
    DestroyWindow(b);
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(IsWindow(0xFFFFFFFFu));
}

TEST(WindowTable, CreationSendsItsMessagesAndMayBeRefused)
{
    Recorder rec;
    HWND h = MakeWindow(&rec, 0, WS_VISIBLE, 10, 20, 300, 200);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(rec.Messages(h),
              (std::vector<UINT> { WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW }));
    auto seen = rec.All();
    // Entries 2 and 3 are WM_SIZE and WM_MOVE in the order checked above; they carry the size 300
    // by 200 and the position 10, 20.
    EXPECT_EQ(seen[2].lParam, MakeLParam(300, 200));
    EXPECT_EQ(seen[3].lParam, MakeLParam(10, 20));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetShowState(h), ShowState::Normal);
    DestroyWindow(h);

    struct Case {
        UINT refusing;
        LRESULT answer;
        std::vector<UINT> expected;
    };
    // Refusing at WM_NCCREATE is followed by WM_NCDESTROY alone. Refusing at WM_CREATE, with -1,
    // brings WM_DESTROY as well, so a procedure can undo in each handler what its counterpart set
    // up.
    const Case cases[] = {
        { WM_NCCREATE, 0, { WM_NCCREATE, WM_NCDESTROY } },
        { WM_CREATE, -1, { WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY } },
    };
    for (const Case& c : cases) {
        Recorder refusing;
        refusing.answer = [&](HWND hw, UINT m, WPARAM w, LPARAM l) {
            return m == c.refusing ? c.answer : DefWindowProc(hw, m, w, l);
        };
        EXPECT_EQ(MakeWindow(&refusing), 0u);
        // A refused window returns no handle to filter by, so the recorder's whole list is
        // compared.
        EXPECT_EQ(refusing.Messages(), c.expected);
    }

    WindowDesc unknown;
    unknown.className = L"NoSuchClass";
    EXPECT_EQ(CreateWindow(unknown), 0u);
    EXPECT_EQ(MakeWindow(&rec, 0x1234, WS_CHILD), 0u); // a child needs a live parent
}

TEST(WindowTable, ClassesRegisterOnceAndStayWhileInUse)
{
    auto proc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
    // A class needs both a name and a procedure; lacking either, it is refused.
    EXPECT_FALSE(RegisterWindowClass({ L"", proc, 0 }));
    EXPECT_FALSE(RegisterWindowClass({ L"NoProc", nullptr, 0 }));
    ASSERT_TRUE(RegisterWindowClass({ L"Once", proc, 0 }));
    EXPECT_FALSE(RegisterWindowClass({ L"Once", proc, 0 }));
    WindowDesc d;
    d.className = L"Once";
    HWND h = CreateWindow(d);
    ASSERT_NE(h, 0u);
    // Refused while a window of the class lives. After DestroyWindow the same call succeeds, and a
    // repeat fails because the name is gone.
    EXPECT_FALSE(UnregisterWindowClass(L"Once"));
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterWindowClass(L"Once"));
    EXPECT_FALSE(UnregisterWindowClass(L"Once"));
}

TEST(WindowTable, ParentOwnerAndGeometry)
{
    Recorder rec;
    HWND top = MakeWindow(&rec, 0, 0, 100, 200, 400, 300);
    HWND child = MakeWindow(&rec, top, WS_CHILD, 10, 20, 50, 40);
    HWND grandchild = MakeWindow(&rec, child, WS_CHILD, 1, 2, 5, 5);
    // Without WS_CHILD the parent argument names an owner, not a parent. The owner asked for here
    // is a grandchild, and the table goes up from it to top.
    HWND popup = MakeWindow(&rec, grandchild, WS_POPUP, 0, 0, 10, 10);
    HWND owned = MakeWindow(&rec, top, 0, 0, 0, 10, 10);
    ASSERT_TRUE(top && child && grandchild && popup && owned);

    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(grandchild), child);
    // An owner is always the top-level window; GetParent names it for a pop-up only.
    EXPECT_EQ(GetOwner(popup), top);
    EXPECT_EQ(GetParent(popup), top);
    EXPECT_EQ(GetOwner(owned), top);
    EXPECT_EQ(GetParent(owned), 0u);
    EXPECT_EQ(GetParent(top), 0u);
    EXPECT_TRUE(IsChild(top, grandchild));
    // An owned window is not a descendant, although GetParent names top for it.
    EXPECT_FALSE(IsChild(top, popup));
    EXPECT_FALSE(IsChild(grandchild, top));

    RECT r;
    ASSERT_TRUE(GetClientRect(child, &r));
    EXPECT_EQ(r, (RECT { 0, 0, 50, 40 }));
    ASSERT_TRUE(GetWindowRect(grandchild, &r));
    // Child positions add up along the parents: 100 + 10 + 1 = 111 and 200 + 20 + 2 = 222. The
    // size of 5 by 5 then gives 116 and 227.
    EXPECT_EQ(r, (RECT { 111, 222, 116, 227 }));
    EXPECT_FALSE(GetClientRect(0, &r));

    // No cycles: a window cannot move under itself or its descendants.
    EXPECT_EQ(SetParent(top, grandchild), 0u);
    EXPECT_EQ(SetParent(child, child), 0u);
    // The refused moves left the old link in place.
    EXPECT_EQ(GetParent(child), top);
    // Takes the children, at every depth, and the owned windows along.
    DestroyWindow(top);
    for (HWND h : { top, child, grandchild, popup, owned })
        EXPECT_FALSE(IsWindow(h));
}

TEST(WindowTable, MoveAndShowSendWhatChanged)
{
    Recorder rec;
    HWND h = MakeWindow(&rec, 0, 0, 0, 0, 100, 50);
    HWND child = MakeWindow(&rec, h, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10);
    rec.Clear();

    struct Step {
        std::function<void()> act;
        std::vector<UINT> expected;
    };
    // The steps build on each other, so their order matters. SWP_NOMOVE ignores the position 0, 0
    // and resizes to 7 by 8; SWP_NOSIZE then ignores the size and moves to 1, 1. Maximizing from
    // there changes both position and size, but sends no WM_SHOWWINDOW as the window is already
    // visible. ShowWindow returns whether the window was visible before the call.
    const Step steps[] = {
        { [&] { MoveWindow(h, 5, 6, 100, 50); }, { WM_MOVE } },
        { [&] { MoveWindow(h, 5, 6, 120, 60); }, { WM_SIZE } },
        { [&] { MoveWindow(h, 5, 6, 120, 60); }, {} },
        { [&] { SetWindowPos(h, HWND_TOP, 0, 0, 7, 8, SWP_NOMOVE); }, { WM_SIZE } },
        { [&] { SetWindowPos(h, HWND_TOP, 1, 1, 0, 0, SWP_NOSIZE); }, { WM_MOVE } },
        { [&] { EXPECT_FALSE(ShowWindow(h, SW_SHOW)); }, { WM_SHOWWINDOW } },
        { [&] { EXPECT_TRUE(ShowWindow(h, SW_SHOW)); }, {} },
        // Maximizing asks the window, then places it on the work area.
        { [&] { ShowWindow(h, SW_SHOWMAXIMIZED); }, { WM_GETMINMAXINFO, WM_MOVE, WM_SIZE } },
        { [&] { EXPECT_TRUE(ShowWindow(h, SW_HIDE)); }, { WM_SHOWWINDOW } },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        rec.Clear();
        steps[i].act();
        // Filtered by h, since the child records into the same list.
        EXPECT_EQ(rec.Messages(h), steps[i].expected) << "step " << i;
    }
    RECT r;
    GetWindowRect(h, &r);
    // Hiding keeps the maximized rectangle, here the work area of 1920 by 1040.
    EXPECT_EQ(r, (RECT { 0, 0, 1920, 1040 }));
    EXPECT_EQ(GetShowState(h), ShowState::Hidden);
    // A visible child of a hidden window is not visible.
    EXPECT_TRUE(GetWindowStyle(child) & WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(child));
    // Showing it again brings back the maximized state that hiding had covered.
    ShowWindow(h, SW_SHOWNA);
    EXPECT_EQ(GetShowState(h), ShowState::Maximized);
    EXPECT_TRUE(IsWindowVisible(child));
    DestroyWindow(h);
}

TEST(WindowTable, DestroyOrderAndOwnerThread)
{
    Recorder rec;
    HWND top = MakeWindow(&rec);
    HWND child = MakeWindow(&rec, top, WS_CHILD);
    HWND owned = MakeWindow(&rec, top);
    // Drops the creation messages, so the list below holds the destruction alone.
    rec.Clear();

    // Only the owner thread may destroy a window.
    bool fromOther = true;
    std::thread([&] { fromOther = DestroyWindow(top); }).join();
    EXPECT_FALSE(fromOther);
    EXPECT_TRUE(IsWindow(top));

    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& s : rec.All())
        order.emplace_back(s.hwnd, s.msg);
    // Owned windows go first and completely. Then WM_DESTROY runs from parent to child, while the
    // children still exist, and WM_NCDESTROY runs back from child to parent.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>> {
                         { owned, WM_DESTROY }, { owned, WM_NCDESTROY },
                         { top, WM_DESTROY }, { child, WM_DESTROY },
                         { child, WM_NCDESTROY }, { top, WM_NCDESTROY } }));
}

TEST(WindowTable, CloseDestroysThroughTheDefaultHandling)
{
    Recorder rec;
    HWND h = MakeWindow(&rec);
    // No answer is set, so WM_CLOSE reaches DefWindowProc, which destroys the window before
    // SendMessage returns.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
}

// Subclassing: a procedure put in front sees each message first and passes it on.
std::vector<UINT>* g_subclassSeen = nullptr;
// A window procedure gets no test data, so the log and the next procedure are globals. Both must
// be set before a message reaches SubclassProc.
WNDPROC g_previous = nullptr;

// Logs each message, then either answers it alone or hands it to the previous procedure, whose
// result it may change.
LRESULT SubclassProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    g_subclassSeen->push_back(m);
    if (m == WM_USER + 1)
        return 99; // swallowed
    LRESULT r = CallWindowProc(g_previous, h, m, w, l);
    return m == WM_USER + 2 ? r + 1 : r;
}

TEST(WindowTable, SubclassSeesMessagesFirstAndPassesThemOn)
{
    Recorder rec;
    rec.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m >= WM_USER ? 10 : DefWindowProc(h, m, w, l);
    };
    HWND h = MakeWindow(&rec);
    std::vector<UINT> seen;
    g_subclassSeen = &seen;
    // The new procedure is in place before g_previous is assigned, so no message may arrive
    // between the two.
    g_previous = SetWindowProc(h, &SubclassProc);
    ASSERT_EQ(g_previous, &uitest::RecordingProc);
    EXPECT_EQ(GetWindowProc(h), &SubclassProc);
    rec.Clear();

    EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 99);
    // The recorder answers 10 and SubclassProc adds 1 for this message.
    EXPECT_EQ(SendMessage(h, WM_USER + 2, 0, 0), 11);
    // A posted message takes the same road through DispatchMessage.
    PostMessage(h, WM_USER + 3, 0, 0);
    auto msgs = uitest::Drain(h);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(DispatchMessage(&msgs[0]), 10);
    EXPECT_EQ(seen, (std::vector<UINT> { WM_USER + 1, WM_USER + 2, WM_USER + 3 }));
    // WM_USER + 1 is missing because SubclassProc answered 99 without passing it on.
    EXPECT_EQ(rec.Messages(h), (std::vector<UINT> { WM_USER + 2, WM_USER + 3 }));

    // A null procedure is refused and changes nothing: the next call still gets SubclassProc back
    // as the one it replaces.
    EXPECT_EQ(SetWindowProc(h, nullptr), nullptr);
    EXPECT_EQ(SetWindowProc(h, g_previous), &SubclassProc);
    DestroyWindow(h);
    EXPECT_EQ(SetWindowProc(h, g_previous), nullptr);
    // Cleared only after the window is gone, as SubclassProc uses the pointer without a check.
    g_subclassSeen = nullptr;
}

TEST(WindowTable, WindowsOfAnEndedThreadAreGone)
{
    HWND h = 0;
    // With no recorder RecordingProc falls back to the default handling. The thread ends without
    // destroying its window, and the table does it instead.
    std::thread([&] { h = MakeWindow(nullptr); }).join();
    EXPECT_NE(h, 0u);
    EXPECT_FALSE(IsWindow(h));
}

TEST(WindowTable, HeadlessIsTheDefaultBackend)
{
    // Holds in any test order because the backend tests end with SetBackend(nullptr), which brings
    // the headless one back.
    EXPECT_STREQ(CurrentBackend().Name(), "headless");
}

} // namespace

namespace {

// The native half sees every window's life; a refusal there refuses the window.
class RecordingBackend : public Backend {
public:
    // The log is borrowed and must outlive the backend, so the tests take the backend out before
    // their log goes out of scope.
    explicit RecordingBackend(std::vector<std::string>* log)
        : m_log(log)
    {
    }
    const char* Name() const override { return "recording"; }
    bool CreateNative(const NativeWindowDesc& d) override
    {
        m_log->push_back("create " + std::to_string(d.rect.Width()) + "x" + std::to_string(d.rect.Height()));
        // Width 13 is this backend's agreed signal to refuse a window. The attempt is logged
        // first, so it still shows in the log.
        return d.rect.Width() != 13;
    }
    void DestroyNative(HWND) override { m_log->push_back("destroy"); }
    void ShowNative(HWND, bool visible) override { m_log->push_back(visible ? "show" : "hide"); }
    void MoveNative(HWND, const RECT& r) override
    {
        m_log->push_back("move " + std::to_string(r.left) + "," + std::to_string(r.top));
    }
    void SetParentNative(HWND, HWND parent) override { m_log->push_back(parent ? "parent" : "top-level"); }

private:
    std::vector<std::string>* m_log;
};

TEST(WindowBackend, NativeCallsFollowTheTable)
{
    std::vector<std::string> log;
    // Has to come before the first window, as a live one blocks the swap.
    ASSERT_TRUE(SetBackend(std::make_unique<RecordingBackend>(&log)));
    Recorder rec;
    EXPECT_EQ(MakeWindow(&rec, 0, 0, 0, 0, 13, 10), 0u);
    EXPECT_TRUE(rec.All().empty()); // refused before any message
    HWND h = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 20, 10);
    HWND other = MakeWindow(&rec, 0, 0, 0, 0, 5, 5);
    ASSERT_TRUE(h && other);
    MoveWindow(h, 3, 4, 20, 10);
    SetParent(other, h);
    // Back to top level, so destroying h does not take this window along.
    SetParent(other, 0);
    ShowWindow(h, SW_HIDE);
    DestroyWindow(h);
    DestroyWindow(other);
    EXPECT_TRUE(SetBackend(nullptr));
    EXPECT_STREQ(CurrentBackend().Name(), "headless");
    // The refused 13x10 window has a create but no destroy. The 5x5 window is never shown, so the
    // one show and the one hide belong to h.
    EXPECT_EQ(log, (std::vector<std::string> { "create 13x10", "create 20x10", "show", "create 5x5", "move 3,4",
                                               "parent", "top-level", "hide", "destroy", "destroy" }));
}

TEST(WindowBackend, IsNotReplacedWhileAWindowExists)
{
    std::vector<std::string> log;
    Recorder rec;
    HWND h = MakeWindow(&rec);
    ASSERT_TRUE(h);
    // Refused for as long as h lives, as is the return to the default below.
    EXPECT_FALSE(SetBackend(std::make_unique<RecordingBackend>(&log)));
    EXPECT_FALSE(SetBackend(nullptr));
    EXPECT_STREQ(CurrentBackend().Name(), "headless");
    DestroyWindow(h);
    // The refused backend was not called, not even for the DestroyWindow above.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(SetBackend(std::make_unique<RecordingBackend>(&log)));
    EXPECT_TRUE(SetBackend(nullptr));
}

} // namespace
