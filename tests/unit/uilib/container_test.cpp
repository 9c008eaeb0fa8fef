// The control list of a window: z-order of paint and hit tests, insertion
// positions, owned and unowned removal, the visibility and enable filters,
// and the hover changes of mouse routing.
#include "ctrl_test_support.h"

#include "uilib/paint/container.h"
#include "uilib/paint/paint_context.h"

#include "platform/gfx/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// Records the messages, paints and leaves that reach it, in one shared log.
class Rec : public CxAncestor {
public:
    // The log and the type name are kept as bare pointers: the log must outlive the control, and
    // the type should be a string literal.
    Rec(std::string name, std::vector<std::string>* log, const char* type = "Ancestor")
        : m_tag(std::move(name))
        , m_log(log)
        , m_type(type)
    {
    }
    // Reports the deletion through the caller's flag, which must still exist at that moment; null
    // means that no one is watching.
    ~Rec() override
    {
        if (deleted)
            *deleted = true;
    }
    // Lets a test pose as another control type, as the "Static" one does to be left out of the
    // active controls.
    const char* GetTypeName() const override { return m_type; }
    // Logs before the base class acts, so entries the base causes come after this one. The base's
    // return value is dropped, and consume alone decides what the caller gets.
    int HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        m_log->push_back(m_tag + ":" + std::to_string(msg));
        CxAncestor::HandleMessage(msg, w, l, r);
        return consume;
    }
    // Draws nothing and doesn't call the base, since the tests compare only the order in which
    // controls are asked to paint.
    void Paint(CxGraphics*, const CxRect&, const CxRect&, int) override { m_log->push_back(m_tag + ":paint"); }
    int OnMouseLeave(ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        m_log->push_back(m_tag + ":leave");
        return CxAncestor::OnMouseLeave(w, l, r);
    }
    int OnDestroy(ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        m_log->push_back(m_tag + ":destroy");
        return CxAncestor::OnDestroy(w, l, r);
    }
    // A child, when set, is what the point finds inside its rectangle.
    CxAncestor* HitTest(const ui::POINT* p, int enabledOnly) override
    {
        // The child is tried first, because the point usually lies in the parent as well and the
        // base would answer with the parent. enabledOnly plays no part in finding the child.
        if (child && child->IsVisibleInTree() && child->GetRect().ContainsPoint(p->x, p->y))
            return child;
        return CxAncestor::HitTest(p, enabledOnly);
    }

    int consume { 1 };
    bool* deleted { nullptr };
    // Not owned; whoever sets it keeps the child alive for as long as this control may be
    // hit-tested.
    CxAncestor* child { nullptr };

private:
    std::string m_tag;
    std::vector<std::string>* m_log;
    const char* m_type;
};

class Container : public CtrlHostFixture {
protected:
    // The fixture owns the control, so tests add it to the host as unowned; handing it over as
    // owned would have it deleted twice.
    Rec& Place(const std::string& name, const CxRect& r, const char* type = "Ancestor")
    {
        // Each control is a separate heap object, so references returned earlier stay valid when
        // the vector grows.
        m_recs.push_back(std::make_unique<Rec>(name, &log, type));
        Rec& c = *m_recs.back();
        c.SetRect(r, false);
        c.SetLayoutRect(r, false);
        return c;
    }
    // Clears the log first, so entries gathered before the call are lost, and returns all that was
    // logged while painting. An exact comparison therefore also catches unexpected messages.
    std::vector<std::string> Paints()
    {
        log.clear();
        gfx::Bitmap bitmap(kHostWidth, kHostHeight);
        CxGraphics g(&bitmap, CxRect(0, 0, kHostWidth, kHostHeight));
        host.PaintCtrls(&g);
        return log;
    }
    static ui::LPARAM At(int x, int y) { return ui::MakeLParam(x, y); }
    // Declared before m_recs and so destroyed after it, which keeps the log alive while the
    // controls that point to it go away.
    std::vector<std::string> log;

private:
    std::vector<std::unique_ptr<Rec>> m_recs;
};

TEST_F(Container, LaterControlsPaintOverAndWinHitTestsAndPositionsInsert)
{
    Rec& a = Place("a", CxRect(0, 0, 100, 100));
    Rec& b = Place("b", CxRect(50, 50, 150, 150));
    host.AddCtrl(&a, false);
    host.AddCtrl(&b, false);
    EXPECT_EQ(Paints(), (std::vector<std::string> { "a:paint", "b:paint" }));
    // The point lies in both rectangles, and b wins because it was added later; the next one, at
    // 10,10, lies in a alone.
    EXPECT_EQ(host.FindCtrlAt({ 60, 60 }, true, true), &b);
    EXPECT_EQ(host.FindCtrlAt({ 10, 10 }, true, true), &a);
    EXPECT_EQ(host.FindCtrlAt({ 100, 50 }, true, true), &b) << "right and bottom edges are outside";

    struct Row {
        const char* name;
        // Holds either a constant such as kCtrlBottom or the address of a control in the list,
        // cast to an integer, before which the new one goes.
        int64_t position;
        std::vector<std::string> order;
    };
    Rec& c = Place("c", CxRect(0, 0, 320, 200));
    Rec& d = Place("d", CxRect(0, 0, 10, 10));
    Rec& e = Place("e", CxRect(0, 0, 10, 10));
    Rec stranger("x", &log);
    // The rows build on each other, so their order counts: c goes to the bottom, d just before b,
    // and e lands on top because its position names a control that is not in the list.
    const Row rows[] = {
        { "c", kCtrlBottom, { "c:paint", "a:paint", "b:paint" } },
        { "d", static_cast<int64_t>(reinterpret_cast<intptr_t>(&b)), { "c:paint", "a:paint", "d:paint", "b:paint" } },
        { "e", static_cast<int64_t>(reinterpret_cast<intptr_t>(&stranger)),
          { "c:paint", "a:paint", "d:paint", "b:paint", "e:paint" } },
    };
    Rec* byName[] = { &c, &d, &e };
    for (size_t i = 0; i < std::size(rows); ++i) {
        host.AddCtrl(byName[i], false, rows[i].position);
        EXPECT_EQ(Paints(), rows[i].order) << rows[i].name;
    }
    EXPECT_EQ(host.FindCtrlAt({ 200, 180 }, true, true), &c) << "the bottom control where nothing lies over it";
}

TEST_F(Container, AddingAgainAttachesAgainAndKeepsTheFirstOwnedFlag)
{
    bool deleted = false;
    // Created with plain new because the host takes ownership below; the test must not delete it
    // or touch it after the removal.
    auto* owned = new Rec("o", &log);
    owned->deleted = &deleted;
    owned->SetRect(CxRect(0, 0, 10, 10), false);
    host.AddCtrl(owned, true);
    // Takes the window away, so that the check below can only pass if the second AddCtrl attaches
    // the control again.
    owned->Attach(0, nullptr);
    host.AddCtrl(owned, false, kCtrlBottom);
    EXPECT_EQ(owned->GetHostWindow(), host.GetHwnd()) << "attached again";
    EXPECT_EQ(host.Controls().size(), 1u);
    // The second call passed false and a bottom position, yet there is still one entry and it is
    // still owned.
    EXPECT_TRUE(host.IsOwned(owned));
    // The deletion happens within this call, even with notify off; only the local flag may be read
    // afterwards.
    host.RemoveCtrl(owned, false);
    EXPECT_TRUE(deleted) << "an owned control is deleted when removed";
}

TEST_F(Container, RemovingUnownedOnesOnlyTellsThemAndOnesNotInTheListAreToldAnyway)
{
    struct Row {
        bool inList;
        bool notify;
        bool told;
    };
    // For a control in the list, told follows notify; for one outside it, the destroy call comes
    // with either value.
    const Row rows[] = { { true, true, true }, { true, false, false }, { false, false, true }, { false, true, true } };
    for (const Row& r : rows) {
        bool deleted = false;
        Rec c("c", &log);
        c.deleted = &deleted;
        if (r.inList)
            host.AddCtrl(&c, false);
        log.clear();
        host.RemoveCtrl(&c, r.notify);
        // The whole log is compared, so an extra entry would count as not told.
        EXPECT_EQ(log == std::vector<std::string> { "c:destroy" }, r.told) << r.inList << r.notify;
        EXPECT_TRUE(host.Controls().empty());
        EXPECT_FALSE(deleted);
        c.deleted = nullptr;
    }
}

TEST_F(Container, HiddenOrDisabledControlsAndParentsAreNotFoundAndGetNoInput)
{
    struct Row {
        const char* what;
        bool hideSelf, hideParent, disableSelf, disableParent;
        bool found, buttons, wheel, painted;
    };
    // In the hidden parent row only the wheel gets through: it goes to the hover control, which
    // hiding the parent leaves in place, while clicks search by point and find nothing. Disabled
    // controls get no input but are still painted.
    const Row rows[] = {
        { "plain", false, false, false, false, true, true, true, true },
        { "hidden", true, false, false, false, false, false, false, false }, // hiding ends its hover
        { "hidden parent", false, true, false, false, false, false, true, false },
        { "disabled", false, false, true, false, false, false, false, true },
        { "disabled parent", false, false, false, true, false, false, false, true },
    };
    for (const Row& r : rows) {
        // This parent lives for one row and is never added to the host; only the parent link makes
        // its visibility and enabled state count.
        Rec parent("p", &log);
        Rec& c = Place("c", CxRect(10, 10, 60, 60));
        c.SetId(7);
        c.SetParent(&parent);
        host.AddCtrl(&c, false);
        // The hover control as the wheel finds it, set before the change.
        host.RouteMouse(ui::WM_MOUSEMOVE, 0, At(20, 20));
        if (r.hideSelf)
            c.SetVisible(false);
        if (r.hideParent)
            parent.SetVisible(false);
        if (r.disableSelf)
            c.SetEnabled(false);
        if (r.disableParent)
            parent.SetEnabled(false);
        EXPECT_EQ(host.FindCtrlAt({ 20, 20 }, true, true) == &c, r.found) << r.what;
        EXPECT_EQ(host.FindCtrlById(7, false, true) == &c, r.found) << r.what;
        // With the last argument false the filter is off, so c is found in each row; this proves
        // that it was filtered above, not missing from the list.
        EXPECT_EQ(host.FindCtrlById(7, false, false), &c) << r.what;
        log.clear();
        host.RouteMouse(ui::WM_MOUSEWHEEL, 0, At(20, 20));
        EXPECT_EQ(!log.empty(), r.wheel) << r.what;
        log.clear();
        host.RouteMouse(ui::WM_LBUTTONDOWN, 0, At(20, 20));
        host.RouteMouse(ui::WM_MOUSEMOVE, 0, At(21, 21));
        // Looks for the button message alone, as the move sent after it may log entries of its
        // own.
        bool gotButtons = std::find(log.begin(), log.end(), "c:" + std::to_string(ui::WM_LBUTTONDOWN)) != log.end();
        EXPECT_EQ(gotButtons, r.buttons) << r.what;
        EXPECT_EQ(Paints() == std::vector<std::string> { "c:paint" }, r.painted) << r.what;
        // Empties the list for the next row, whose control has the same id 7 and the same
        // rectangle.
        host.DetachCtrl(&c);
        // The parent is destroyed at the end of this pass while c lives on in the fixture, so the
        // link has to be cut first.
        c.SetParent(nullptr);
    }
    // A control without a window is not painted.
    Rec& loose = Place("l", CxRect(0, 0, 10, 10));
    host.AddCtrl(&loose, false);
    loose.Attach(0, nullptr);
    EXPECT_TRUE(Paints().empty());
}

TEST_F(Container, MovingOntoOwnChildSendsNoLeaveButMovingAwayDoes)
{
    Rec& p = Place("p", CxRect(0, 0, 200, 100));
    Rec& q = Place("q", CxRect(200, 0, 300, 100));
    Rec kid("k", &log);
    kid.SetRect(CxRect(50, 20, 100, 60), false);
    kid.SetParent(&p);
    // The kid never joins the host's list, so the test attaches it by hand; the mouse reaches it
    // only through the HitTest of p.
    kid.Attach(host.GetHwnd(), host.GetHostState());
    p.child = &kid;
    host.AddCtrl(&p, false);
    host.AddCtrl(&q, false);
    struct Step {
        int x, y;
        std::vector<std::string> leaves;
    };
    // Each step starts from the hover the last one left. At 60,30 the kid is hit but p is not told
    // to leave, so p gets its leave only in the fourth step, when the mouse reaches q.
    const Step steps[] = {
        { 10, 10, {} },        // onto the parent
        { 60, 30, {} },        // onto its child: the parent stays
        { 10, 10, { "k:leave" } }, // back onto the parent
        { 250, 10, { "p:leave" } }, // onto an unrelated control
        { 250, 150, { "q:leave" } }, // empty space
    };
    for (const Step& s : steps) {
        log.clear();
        host.RouteMouse(ui::WM_MOUSEMOVE, 0, At(s.x, s.y));
        std::vector<std::string> leaves;
        // Mouse moves are logged as well, so only the leave entries are picked out, in the order
        // they came.
        for (const std::string& entry : log)
            if (entry.ends_with(":leave"))
                leaves.push_back(entry);
        EXPECT_EQ(leaves, s.leaves) << s.x << "," << s.y;
    }
    // Undoes the manual attach before the kid goes out of scope, since the host does not do it for
    // a control outside its list.
    kid.Attach(0, nullptr);
}

TEST_F(Container, ActiveControlsAtAPointLeaveStaticTextsOut)
{
    Rec& text = Place("s", CxRect(0, 0, 100, 100), "Static");
    Rec& other = Place("b", CxRect(100, 0, 200, 100));
    host.AddCtrl(&text, false);
    host.AddCtrl(&other, false);
    // The point lies inside a visible, enabled control, so its type name is what rules it out.
    EXPECT_FALSE(host.HasActiveCtrlAt(50, 50));
    EXPECT_TRUE(host.HasActiveCtrlAt(150, 50));
    other.SetVisible(false);
    EXPECT_FALSE(host.HasActiveCtrlAt(150, 50));
    EXPECT_FALSE(host.HasActiveCtrlAt(250, 50));
    EXPECT_EQ(host.FindCtrlByName(L"", false), &text) << "names are compared exactly, visibility aside";
}

TEST_F(Container, RemoveAllHandsOwnedControlsToDeferredDeletion)
{
    bool deleted = false;
    auto* owned = new Rec("o", &log);
    owned->deleted = &deleted;
    host.AddCtrl(owned, true);
    Rec& mine = Place("m", CxRect(0, 0, 5, 5));
    host.AddCtrl(&mine, false);
    log.clear();
    host.RemoveAllCtrls();
    // Both controls are told, in list order, whether owned or not.
    EXPECT_EQ(log, (std::vector<std::string> { "o:destroy", "m:destroy" }));
    EXPECT_TRUE(host.Controls().empty());
    EXPECT_FALSE(deleted) << "not at once";
    // Deferred deletion needs the clock to run. This differs from RemoveCtrl, which deletes an
    // owned control at once; the pointer must not be used from here on.
    RunFor(clock, 60, 10);
    EXPECT_TRUE(deleted);
}

} // namespace
