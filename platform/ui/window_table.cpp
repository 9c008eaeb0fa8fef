#include "platform/ui/window.h"

#include "platform/ui/backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"

#include "platform/sys/thread.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ui {
namespace {

// Handle layout: low 16 bits the slot, bits 16-30 the slot's generation (1..0x7FFF),
// so a handle is never 0, stays positive as an int, and a stale one is refused.
constexpr uint32_t kSlotMask = 0xFFFF;
constexpr uint16_t kMaxGeneration = 0x7FFF;

struct WindowRec {
    bool used { false };
    uint16_t generation { 0 };
    bool destroying { false };
    std::wstring className;
    std::wstring title;
    WNDPROC proc { nullptr };
    uint32_t thread { 0 };
    HWND parent { 0 };
    HWND owner { 0 };
    uint32_t style { 0 };
    uint32_t exStyle { 0 };
    int32_t id { 0 };
    RECT rect;
    bool visible { false };
    ShowState show { ShowState::Hidden };
    intptr_t userData { 0 };
    int64_t zOrder { 0 }; // higher is nearer the top among siblings
    RECT restoreRect;     // the rectangle before it was maximized
    bool restoreToMaximized { false };
    std::optional<std::vector<RECT>> region;
    std::vector<std::pair<std::wstring, intptr_t>> props;
};

class HeadlessBackend : public Backend {
public:
    const char* Name() const override { return "headless"; }
    bool CreateNative(const NativeWindowDesc&) override { return true; }
    void DestroyNative(HWND) override {}
    void ShowNative(HWND, bool) override {}
    void MoveNative(HWND, const RECT&) override {}
    void SetParentNative(HWND, HWND) override {}
};

// One lock guards the table and the classes; no procedure or back-end call
// runs while it is held.
struct Table {
    std::mutex mutex;
    std::vector<WindowRec> slots = std::vector<WindowRec>(1); // slot 0 is never used
    std::vector<uint32_t> freeSlots;
    std::unordered_map<std::wstring, WindowClass> classes;
    std::unordered_map<std::wstring, UINT> registeredMessages;
    std::unique_ptr<Backend> backend = MakeHeadlessBackend();
    int64_t zTop { 0 };
};

Table& T()
{
    // Never destroyed: threads may still end and leave the table during exit.
    static Table* table = new Table;
    return *table;
}

WindowRec* FindLocked(HWND hwnd)
{
    Table& t = T();
    uint32_t slot = hwnd & kSlotMask;
    uint32_t generation = hwnd >> 16;
    if (slot == 0 || slot >= t.slots.size())
        return nullptr;
    WindowRec& rec = t.slots[slot];
    if (!rec.used || rec.generation != generation)
        return nullptr;
    return &rec;
}

HWND HandleOf(uint32_t slot) { return (uint32_t(T().slots[slot].generation) << 16) | slot; }

HWND TopLevelOfLocked(HWND hwnd)
{
    WindowRec* rec = FindLocked(hwnd);
    while (rec && (rec->style & WS_CHILD) && rec->parent) {
        hwnd = rec->parent;
        rec = FindLocked(hwnd);
    }
    return rec ? hwnd : 0;
}

bool IsDescendantLocked(HWND ancestor, HWND hwnd)
{
    for (WindowRec* rec = FindLocked(hwnd); rec && rec->parent; rec = FindLocked(rec->parent)) {
        if (rec->parent == ancestor)
            return true;
    }
    return false;
}

void FreeSlotLocked(HWND hwnd)
{
    Table& t = T();
    uint32_t slot = hwnd & kSlotMask;
    WindowRec& rec = t.slots[slot];
    uint16_t generation = rec.generation;
    rec = WindowRec {};
    rec.generation = generation;
    t.freeSlots.push_back(slot);
}

// Pre-order list of the window and its descendants.
void CollectTreeLocked(HWND hwnd, std::vector<HWND>& out)
{
    out.push_back(hwnd);
    Table& t = T();
    for (uint32_t slot = 1; slot < t.slots.size(); ++slot) {
        const WindowRec& rec = t.slots[slot];
        if (rec.used && rec.parent == hwnd && (rec.style & WS_CHILD))
            CollectTreeLocked(HandleOf(slot), out);
    }
}

bool SameSiblingsLocked(const WindowRec& a, const WindowRec& b)
{
    bool childA = (a.style & WS_CHILD) != 0;
    bool childB = (b.style & WS_CHILD) != 0;
    return childA == childB && (!childA || a.parent == b.parent);
}

// The siblings of hwnd (itself included), top first: the topmost band of
// top-level windows lies above the rest.
std::vector<HWND> SiblingsInZOrderLocked(const WindowRec& like)
{
    Table& t = T();
    std::vector<HWND> out;
    for (uint32_t slot = 1; slot < t.slots.size(); ++slot) {
        const WindowRec& r = t.slots[slot];
        if (r.used && SameSiblingsLocked(r, like))
            out.push_back(HandleOf(slot));
    }
    std::stable_sort(out.begin(), out.end(), [](HWND a, HWND b) {
        const WindowRec* ra = FindLocked(a);
        const WindowRec* rb = FindLocked(b);
        bool topA = !(ra->style & WS_CHILD) && (ra->exStyle & WS_EX_TOPMOST);
        bool topB = !(rb->style & WS_CHILD) && (rb->exStyle & WS_EX_TOPMOST);
        if (topA != topB)
            return topA;
        return ra->zOrder > rb->zOrder;
    });
    return out;
}

void PlaceInZOrderLocked(HWND hwnd, HWND insertAfter)
{
    WindowRec* rec = FindLocked(hwnd);
    if (!rec || insertAfter == hwnd)
        return;
    bool child = (rec->style & WS_CHILD) != 0;
    if (!child && insertAfter == HWND_TOPMOST)
        rec->exStyle |= WS_EX_TOPMOST;
    else if (!child && insertAfter == HWND_NOTOPMOST)
        rec->exStyle &= ~WS_EX_TOPMOST;
    std::vector<HWND> order = SiblingsInZOrderLocked(*rec);
    std::erase(order, hwnd);
    size_t at = 0;
    if (insertAfter == HWND_BOTTOM) {
        at = order.size();
    } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        auto it = std::find(order.begin(), order.end(), insertAfter);
        if (it == order.end())
            return; // not a sibling: the order stays
        at = static_cast<size_t>(it - order.begin()) + 1;
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), hwnd);
    // Renumber the siblings from the top; the band rule keeps topmost windows first.
    Table& t = T();
    int64_t value = t.zTop + static_cast<int64_t>(order.size());
    t.zTop = value;
    for (HWND h : order)
        FindLocked(h)->zOrder = value--;
}

// Position of the window's client origin on the screen.
bool ScreenOriginLocked(HWND hwnd, POINT* origin)
{
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return false;
    int32_t x = 0;
    int32_t y = 0;
    for (;;) {
        x += rec->rect.left;
        y += rec->rect.top;
        if (!(rec->style & WS_CHILD) || !rec->parent)
            break;
        rec = FindLocked(rec->parent);
        if (!rec)
            return false;
    }
    origin->x = x;
    origin->y = y;
    return true;
}

bool InRegionLocked(const WindowRec& rec, int32_t x, int32_t y)
{
    if (!rec.region)
        return true;
    for (const RECT& r : *rec.region) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    }
    return false;
}

// The styles a display back-end is told about.
constexpr uint32_t kKeptStyles = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kKeptExStyles = WS_EX_TOPMOST;

RECT MaximizedRect(HWND hwnd)
{
    std::vector<MonitorDesc> monitors = GetMonitors();
    int index = MonitorIndexOfWindow(hwnd);
    const RECT work = monitors.at(index < 0 || static_cast<size_t>(index) >= monitors.size() ? 0 : static_cast<size_t>(index)).workArea;
    MINMAXINFO info;
    info.ptMaxPosition = POINT { work.left, work.top };
    info.ptMaxSize = POINT { work.Width(), work.Height() };
    info.ptMinTrackSize = POINT { 0, 0 };
    info.ptMaxTrackSize = info.ptMaxSize;
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    int32_t cx = std::max(0, std::min(info.ptMaxSize.x, info.ptMaxTrackSize.x));
    int32_t cy = std::max(0, std::min(info.ptMaxSize.y, info.ptMaxTrackSize.y));
    return RECT { info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + cx, info.ptMaxPosition.y + cy };
}

uintptr_t SizeKind(ShowState s)
{
    return s == ShowState::Minimized ? SIZE_MINIMIZED : s == ShowState::Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

} // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

bool SetBackend(std::unique_ptr<Backend> backend)
{
    std::unique_ptr<Backend> old;
    {
        std::lock_guard lock(T().mutex);
        // A live window's native half belongs to the back-end that made it, and
        // its thread may be calling into that back-end right now.
        for (const WindowRec& rec : T().slots) {
            if (rec.used)
                return false;
        }
        old = std::move(T().backend);
        T().backend = backend ? std::move(backend) : MakeHeadlessBackend();
    }
    // Ends after the lock is released: a display back-end's event thread may
    // be waiting for it, and the old back-end joins that thread.
    old.reset();
    return true;
}

Backend& CurrentBackend() { return *T().backend; }

bool RegisterWindowClass(const WindowClass& cls)
{
    if (cls.name.empty() || !cls.proc)
        return false;
    std::lock_guard lock(T().mutex);
    return T().classes.emplace(cls.name, cls).second;
}

bool UnregisterWindowClass(const std::wstring& name)
{
    std::lock_guard lock(T().mutex);
    Table& t = T();
    for (const WindowRec& rec : t.slots) {
        if (rec.used && rec.className == name)
            return false;
    }
    return t.classes.erase(name) > 0;
}

bool GetClassInfo(const std::wstring& name, WindowClass* out)
{
    std::lock_guard lock(T().mutex);
    auto cls = T().classes.find(name);
    if (cls == T().classes.end())
        return false;
    if (out)
        *out = cls->second;
    return true;
}

intptr_t GetClassLongPtr(HWND hwnd, int index)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return 0;
    auto cls = T().classes.find(rec->className);
    if (cls == T().classes.end())
        return 0;
    if (index == GCL_HBRBACKGROUND)
        return cls->second.background;
    if (index == GCL_STYLE)
        return cls->second.style;
    return 0;
}

HWND CreateWindow(const WindowDesc& desc)
{
    internal::EnsureQueue();
    NativeWindowDesc native;
    HWND hwnd = 0;
    {
        std::lock_guard lock(T().mutex);
        Table& t = T();
        auto cls = t.classes.find(desc.className);
        if (cls == t.classes.end())
            return 0;
        HWND parent = 0;
        HWND owner = 0;
        if (desc.style & WS_CHILD) {
            if (!FindLocked(desc.parent))
                return 0;
            parent = desc.parent;
        } else if (desc.parent) {
            // An owner is always a top-level window.
            owner = TopLevelOfLocked(desc.parent);
            if (!owner)
                return 0;
        }
        uint32_t slot;
        if (!t.freeSlots.empty()) {
            slot = t.freeSlots.back();
            t.freeSlots.pop_back();
        } else {
            if (t.slots.size() > kSlotMask)
                return 0;
            slot = static_cast<uint32_t>(t.slots.size());
            t.slots.emplace_back();
        }
        WindowRec& rec = t.slots[slot];
        rec.used = true;
        rec.generation = static_cast<uint16_t>(rec.generation % kMaxGeneration + 1);
        rec.className = desc.className;
        rec.title = desc.title;
        rec.proc = cls->second.proc;
        rec.thread = sys::CurrentThreadId();
        rec.parent = parent;
        rec.owner = owner;
        rec.style = desc.style & ~WS_VISIBLE;
        rec.exStyle = desc.exStyle;
        rec.id = desc.id;
        rec.rect = RECT { desc.x, desc.y, desc.x + std::max(0, desc.cx), desc.y + std::max(0, desc.cy) };
        rec.zOrder = ++t.zTop;
        hwnd = HandleOf(slot);
        native = NativeWindowDesc { hwnd, parent, owner, rec.style, rec.exStyle, rec.rect, rec.title };
    }
    if (!CurrentBackend().CreateNative(native)) {
        std::lock_guard lock(T().mutex);
        FreeSlotLocked(hwnd);
        return 0;
    }
    CreateStruct cs;
    cs.param = desc.param;
    cs.parent = native.parent ? native.parent : native.owner;
    cs.id = desc.id;
    cs.x = native.rect.left;
    cs.y = native.rect.top;
    cs.cx = native.rect.Width();
    cs.cy = native.rect.Height();
    cs.style = desc.style;
    cs.exStyle = desc.exStyle;
    cs.title = desc.title.c_str();
    cs.className = desc.className.c_str();
    LPARAM lp = reinterpret_cast<LPARAM>(&cs);
    if (SendMessage(hwnd, WM_NCCREATE, 0, lp) == 0) {
        SendMessage(hwnd, WM_NCDESTROY, 0, 0);
        {
            std::lock_guard lock(T().mutex);
            FreeSlotLocked(hwnd);
        }
        CurrentBackend().DestroyNative(hwnd);
        return 0;
    }
    if (SendMessage(hwnd, WM_CREATE, 0, lp) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (!IsWindow(hwnd)) // destroyed by its own creation handler
        return 0;
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MakeLParam(cs.cx, cs.cy));
    SendMessage(hwnd, WM_MOVE, 0, MakeLParam(cs.x, cs.y));
    if (desc.style & WS_VISIBLE) {
        {
            std::lock_guard lock(T().mutex);
            if (WindowRec* rec = FindLocked(hwnd))
                rec->style |= WS_VISIBLE;
        }
        ShowWindow(hwnd, (desc.style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (desc.style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    }
    return IsWindow(hwnd) ? hwnd : 0;
}

bool DestroyWindow(HWND hwnd)
{
    uint32_t self = sys::CurrentThreadId();
    std::vector<HWND> owned;
    std::vector<HWND> tree;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec || rec->destroying || rec->thread != self)
            return false;
        Table& t = T();
        for (uint32_t slot = 1; slot < t.slots.size(); ++slot) {
            const WindowRec& r = t.slots[slot];
            if (r.used && r.owner == hwnd && !r.destroying)
                owned.push_back(HandleOf(slot));
        }
        CollectTreeLocked(hwnd, tree);
        for (HWND h : tree)
            FindLocked(h)->destroying = true;
    }
    for (HWND h : owned) {
        if (!DestroyWindow(h)) {
            // Owned by another thread: it stays, without an owner.
            std::lock_guard lock(T().mutex);
            if (WindowRec* rec = FindLocked(h))
                rec->owner = 0;
        }
    }
    // Windows of other threads in the tree leave without messages: their
    // procedures may run only on their own threads.
    for (HWND h : tree) {
        if (GetWindowThreadId(h) == self)
            SendMessage(h, WM_DESTROY, 0, 0);
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        uint32_t thread = GetWindowThreadId(*it);
        if (thread == self)
            SendMessage(*it, WM_NCDESTROY, 0, 0);
        internal::DropWindowTimers(thread, *it);
        {
            std::lock_guard lock(T().mutex);
            if (FindLocked(*it))
                FreeSlotLocked(*it);
        }
        internal::ForgetInputOf(*it);
        CurrentBackend().DestroyNative(*it);
    }
    return true;
}

bool IsWindow(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    return FindLocked(hwnd) != nullptr;
}

uint32_t GetWindowThreadId(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->thread : 0;
}

HWND GetParent(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return 0;
    if (rec->style & WS_CHILD)
        return rec->parent;
    return (rec->style & WS_POPUP) ? rec->owner : 0;
}

HWND GetOwner(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->owner : 0;
}

HWND SetParent(HWND hwnd, HWND parent)
{
    HWND previous;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec || (parent && !FindLocked(parent)) || parent == hwnd || (parent && IsDescendantLocked(hwnd, parent)))
            return 0;
        previous = rec->parent;
        rec->parent = parent;
        if (parent)
            rec->style |= WS_CHILD;
        else
            rec->style &= ~WS_CHILD;
    }
    CurrentBackend().SetParentNative(hwnd, parent);
    return previous;
}

bool IsChild(HWND parent, HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    for (WindowRec* rec = FindLocked(hwnd); rec && (rec->style & WS_CHILD) && rec->parent; rec = FindLocked(rec->parent)) {
        if (rec->parent == parent)
            return true;
    }
    return false;
}

uint32_t GetWindowStyle(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->style : 0;
}

int32_t GetWindowId(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->id : 0;
}

bool GetClientRect(HWND hwnd, RECT* rect)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec || !rect)
        return false;
    *rect = RECT { 0, 0, rec->rect.Width(), rec->rect.Height() };
    return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec || !rect)
        return false;
    RECT r = rec->rect;
    for (WindowRec* p = (rec->style & WS_CHILD) ? FindLocked(rec->parent) : nullptr; p;
         p = (p->style & WS_CHILD) ? FindLocked(p->parent) : nullptr) {
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
    }
    *rect = r;
    return true;
}

bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool)
{
    return SetWindowPos(hwnd, HWND_TOP, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags)
{
    std::vector<HWND> order;
    bool topmostChanged = false;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    if (!(flags & SWP_NOZORDER)) {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec)
            return false;
        uint32_t before = rec->exStyle;
        PlaceInZOrderLocked(hwnd, insertAfter);
        topmostChanged = ((before ^ rec->exStyle) & WS_EX_TOPMOST) != 0;
        style = rec->style;
        exStyle = rec->exStyle;
        order = SiblingsInZOrderLocked(*rec);
    }
    if (topmostChanged)
        CurrentBackend().SetStyleNative(hwnd, style, exStyle);
    if (!order.empty())
        CurrentBackend().RestackNative(hwnd, order);
    RECT now;
    bool moved = false;
    bool sized = false;
    ShowState show;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec)
            return false;
        RECT r = rec->rect;
        if (!(flags & SWP_NOMOVE)) {
            r = RECT { x, y, x + r.Width(), y + r.Height() };
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
        }
        moved = r.left != rec->rect.left || r.top != rec->rect.top;
        sized = r.Width() != rec->rect.Width() || r.Height() != rec->rect.Height();
        rec->rect = r;
        now = r;
        show = rec->show;
    }
    if (moved || sized)
        CurrentBackend().MoveNative(hwnd, now);
    if (moved)
        SendMessage(hwnd, WM_MOVE, 0, MakeLParam(now.left, now.top));
    if (sized)
        SendMessage(hwnd, WM_SIZE, SizeKind(show), MakeLParam(now.Width(), now.Height()));
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, SW_SHOWNA);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return true;
}

bool ShowWindow(HWND hwnd, int command)
{
    bool was;
    bool visible;
    bool topLevel;
    ShowState before;
    ShowState after;
    RECT rect;
    RECT restore;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec)
            return false;
        was = rec->visible;
        before = rec->show;
        switch (command) {
        case SW_HIDE:
            after = before;
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            after = ShowState::Minimized;
            break;
        case SW_SHOWMAXIMIZED:
            after = ShowState::Maximized;
            break;
        case SW_SHOWNORMAL:
            after = ShowState::Normal;
            break;
        case SW_RESTORE:
            after = before == ShowState::Minimized && rec->restoreToMaximized ? ShowState::Maximized : ShowState::Normal;
            break;
        default:
            after = before == ShowState::Hidden ? ShowState::Normal : before;
            break;
        }
        if (after == ShowState::Hidden)
            after = ShowState::Normal;
        if (after == ShowState::Minimized && before != ShowState::Minimized)
            rec->restoreToMaximized = before == ShowState::Maximized;
        topLevel = !(rec->style & WS_CHILD);
        // The rectangle to come back to, kept while maximized or minimized.
        if ((after == ShowState::Maximized || after == ShowState::Minimized)
            && (before == ShowState::Normal || before == ShowState::Hidden))
            rec->restoreRect = rec->rect;
        visible = command != SW_HIDE;
        rec->visible = visible;
        rec->show = after;
        if (visible)
            rec->style |= WS_VISIBLE;
        else
            rec->style &= ~WS_VISIBLE;
        rec->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        if (after == ShowState::Maximized)
            rec->style |= WS_MAXIMIZE;
        else if (after == ShowState::Minimized)
            rec->style |= WS_MINIMIZE;
        rect = rec->rect;
        restore = rec->restoreRect;
    }
    if (after != before && (after == ShowState::Maximized || after == ShowState::Minimized || before != ShowState::Hidden))
        CurrentBackend().SetShowStateNative(hwnd, after);
    if (visible != was) {
        CurrentBackend().ShowNative(hwnd, visible);
        SendMessage(hwnd, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    }
    RECT target = rect;
    if (topLevel && after == ShowState::Maximized && before != ShowState::Maximized)
        target = MaximizedRect(hwnd);
    else if (topLevel && after == ShowState::Normal && (before == ShowState::Maximized || before == ShowState::Minimized))
        target = restore;
    if (target != rect) {
        bool resized = target.Width() != rect.Width() || target.Height() != rect.Height();
        SetWindowPos(hwnd, HWND_TOP, target.left, target.top, target.Width(), target.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        if (resized)
            return was; // the placement sent WM_SIZE of the new state
        rect = target;
    }
    if (visible && SizeKind(after) != SizeKind(before))
        SendMessage(hwnd, WM_SIZE, SizeKind(after), MakeLParam(rect.Width(), rect.Height()));
    return was;
}

HWND FindWindow(const wchar_t* className, const wchar_t* title)
{
    std::lock_guard lock(T().mutex);
    const Table& t = T();
    HWND found = 0;
    int64_t foundZ = 0;
    for (uint32_t slot = 1; slot < t.slots.size(); ++slot) {
        const WindowRec& rec = t.slots[slot];
        if (!rec.used || rec.destroying || (rec.style & WS_CHILD))
            continue;
        if ((className && rec.className != className) || (title && rec.title != title))
            continue;
        if (!found || rec.zOrder > foundZ) {
            found = HandleOf(slot);
            foundZ = rec.zOrder;
        }
    }
    return found;
}

bool IsWindowVisible(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return false;
    for (; rec; rec = (rec->style & WS_CHILD) ? FindLocked(rec->parent) : nullptr) {
        if (!rec->visible)
            return false;
    }
    return true;
}

ShowState GetShowState(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec && rec->visible ? rec->show : ShowState::Hidden;
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc)
{
    if (!proc)
        return nullptr;
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return nullptr;
    WNDPROC previous = rec->proc;
    rec->proc = proc;
    return previous;
}

WNDPROC GetWindowProc(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->proc : nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT inputResult = 0;
    if (internal::DefInputProc(hwnd, msg, wParam, lParam, &inputResult))
        return inputResult;
    switch (msg) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT: {
        std::wstring text = lParam ? std::wstring(reinterpret_cast<const wchar_t*>(lParam)) : std::wstring();
        {
            std::lock_guard lock(T().mutex);
            WindowRec* rec = FindLocked(hwnd);
            if (!rec)
                return 0;
            rec->title = text;
        }
        CurrentBackend().SetTitleNative(hwnd, text);
        return 1;
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_CLOSE:
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

intptr_t SetWindowUserData(HWND hwnd, intptr_t data)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return 0;
    intptr_t previous = rec->userData;
    rec->userData = data;
    return previous;
}

intptr_t GetWindowUserData(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->userData : 0;
}

uint32_t GetWindowExStyle(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->exStyle : 0;
}

uint32_t GetClassStyle(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return 0;
    auto cls = T().classes.find(rec->className);
    return cls == T().classes.end() ? 0 : cls->second.style;
}

bool ClientToScreen(HWND hwnd, POINT* point)
{
    std::lock_guard lock(T().mutex);
    POINT o;
    if (!point || !ScreenOriginLocked(hwnd, &o))
        return false;
    point->x += o.x;
    point->y += o.y;
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* point)
{
    std::lock_guard lock(T().mutex);
    POINT o;
    if (!point || !ScreenOriginLocked(hwnd, &o))
        return false;
    point->x -= o.x;
    point->y -= o.y;
    return true;
}

std::vector<HWND> GetZOrder(HWND parent)
{
    std::lock_guard lock(T().mutex);
    WindowRec like;
    if (parent) {
        like.style = WS_CHILD;
        like.parent = parent;
    }
    return SiblingsInZOrderLocked(like);
}

HWND WindowFromPoint(POINT screen)
{
    std::lock_guard lock(T().mutex);
    auto hit = [](HWND h, POINT p) {
        WindowRec* rec = FindLocked(h);
        if (!rec || !rec->visible || (rec->exStyle & WS_EX_TRANSPARENT))
            return false;
        POINT o;
        if (!ScreenOriginLocked(h, &o))
            return false;
        int32_t x = p.x - o.x;
        int32_t y = p.y - o.y;
        if (x < 0 || x >= rec->rect.Width() || y < 0 || y >= rec->rect.Height() || !InRegionLocked(*rec, x, y))
            return false;
        // Clear and key-coloured pixels of a layered window let the mouse through.
        return !((rec->exStyle & WS_EX_LAYERED) && internal::IsLayeredHole(h, x, y));
    };
    HWND found = 0;
    for (HWND h : SiblingsInZOrderLocked(WindowRec {})) {
        if (hit(h, screen)) {
            found = h;
            break;
        }
    }
    // Down to the deepest visible child under the point.
    while (found) {
        WindowRec like;
        like.style = WS_CHILD;
        like.parent = found;
        HWND child = 0;
        for (HWND h : SiblingsInZOrderLocked(like)) {
            if (hit(h, screen)) {
                child = h;
                break;
            }
        }
        if (!child)
            break;
        found = child;
    }
    return found;
}

uint32_t SetWindowStyle(HWND hwnd, uint32_t style)
{
    uint32_t previous;
    uint32_t now;
    uint32_t exStyle;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec)
            return 0;
        previous = rec->style;
        rec->style = (style & ~kKeptStyles) | (previous & kKeptStyles);
        now = rec->style;
        exStyle = rec->exStyle;
    }
    if (now != previous)
        CurrentBackend().SetStyleNative(hwnd, now, exStyle);
    return previous;
}

uint32_t SetWindowExStyle(HWND hwnd, uint32_t exStyle)
{
    uint32_t previous;
    uint32_t now;
    uint32_t style;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec)
            return 0;
        previous = rec->exStyle;
        rec->exStyle = (exStyle & ~kKeptExStyles) | (previous & kKeptExStyles);
        now = rec->exStyle;
        style = rec->style;
    }
    if (now == previous)
        return previous;
    if ((now ^ previous) & WS_EX_LAYERED)
        internal::LayeredStyleChanged(hwnd, (now & WS_EX_LAYERED) != 0);
    CurrentBackend().SetStyleNative(hwnd, style, now);
    if ((now ^ previous) & WS_EX_LAYERED)
        internal::PresentCurrent(hwnd);
    return previous;
}

intptr_t GetWindowLong(HWND hwnd, int index)
{
    if (index == GWL_STYLE)
        return static_cast<int32_t>(GetWindowStyle(hwnd));
    if (index == GWL_EXSTYLE)
        return static_cast<int32_t>(GetWindowExStyle(hwnd));
    return 0;
}

intptr_t SetWindowLong(HWND hwnd, int index, intptr_t value)
{
    if (index == GWL_STYLE)
        return static_cast<int32_t>(SetWindowStyle(hwnd, static_cast<uint32_t>(value)));
    if (index == GWL_EXSTYLE)
        return static_cast<int32_t>(SetWindowExStyle(hwnd, static_cast<uint32_t>(value)));
    return 0;
}

bool SetWindowText(HWND hwnd, const std::wstring& text)
{
    if (!IsWindow(hwnd))
        return false;
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

std::wstring GetWindowText(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec ? rec->title : std::wstring();
}

bool SetProp(HWND hwnd, const std::wstring& name, intptr_t value)
{
    if (name.empty())
        return false;
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return false;
    for (auto& [key, v] : rec->props) {
        if (key == name) {
            v = value;
            return true;
        }
    }
    rec->props.emplace_back(name, value);
    return true;
}

intptr_t GetProp(HWND hwnd, const std::wstring& name)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return 0;
    for (const auto& [key, v] : rec->props) {
        if (key == name)
            return v;
    }
    return 0;
}

intptr_t RemoveProp(HWND hwnd, const std::wstring& name)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec)
        return 0;
    for (auto it = rec->props.begin(); it != rec->props.end(); ++it) {
        if (it->first == name) {
            intptr_t v = it->second;
            rec->props.erase(it);
            return v;
        }
    }
    return 0;
}

UINT RegisterWindowMessage(const std::wstring& name)
{
    if (name.empty())
        return 0;
    std::wstring key = name;
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    std::lock_guard lock(T().mutex);
    auto& ids = T().registeredMessages;
    auto it = ids.find(key);
    if (it != ids.end())
        return it->second;
    UINT id = kFirstRegisteredMessage + static_cast<UINT>(ids.size());
    if (id > kLastRegisteredMessage)
        return 0;
    ids.emplace(key, id);
    return id;
}

int32_t MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count)
{
    std::lock_guard lock(T().mutex);
    POINT a;
    POINT b;
    if (from && !ScreenOriginLocked(from, &a))
        return 0;
    if (to && !ScreenOriginLocked(to, &b))
        return 0;
    int32_t dx = (from ? a.x : 0) - (to ? b.x : 0);
    int32_t dy = (from ? a.y : 0) - (to ? b.y : 0);
    for (uint32_t i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int32_t>(MakeLong(static_cast<uint16_t>(dx), static_cast<uint16_t>(dy)));
}

bool IsZoomed(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec && rec->show == ShowState::Maximized;
}

bool IsIconic(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    return rec && rec->show == ShowState::Minimized;
}

bool SetWindowRgn(HWND hwnd, const std::vector<RECT>* rects, bool redraw)
{
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec)
            return false;
        if (rects) {
            std::vector<RECT> kept;
            for (const RECT& r : *rects) {
                if (r.right > r.left && r.bottom > r.top)
                    kept.push_back(r);
            }
            rec->region = std::move(kept);
        } else {
            rec->region.reset();
        }
    }
    CurrentBackend().SetRegionNative(hwnd, rects);
    internal::PresentCurrent(hwnd);
    if (redraw)
        InvalidateRect(hwnd, nullptr, true);
    return true;
}

bool GetWindowRgn(HWND hwnd, std::vector<RECT>* rects)
{
    std::lock_guard lock(T().mutex);
    WindowRec* rec = FindLocked(hwnd);
    if (!rec || !rec->region)
        return false;
    if (rects)
        *rects = *rec->region;
    return true;
}

namespace internal {

void ApplyOutsidePlacement(HWND hwnd, const RECT& rect)
{
    bool moved;
    bool sized;
    ShowState show;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec || rec->thread != sys::CurrentThreadId())
            return;
        moved = rect.left != rec->rect.left || rect.top != rec->rect.top;
        sized = rect.Width() != rec->rect.Width() || rect.Height() != rec->rect.Height();
        rec->rect = rect;
        show = rec->show;
    }
    if (moved)
        SendMessage(hwnd, WM_MOVE, 0, MakeLParam(rect.left, rect.top));
    if (sized)
        SendMessage(hwnd, WM_SIZE, SizeKind(show), MakeLParam(rect.Width(), rect.Height()));
}

void ApplyOutsideShowState(HWND hwnd, ShowState show)
{
    RECT rect;
    ShowState before;
    {
        std::lock_guard lock(T().mutex);
        WindowRec* rec = FindLocked(hwnd);
        if (!rec || rec->thread != sys::CurrentThreadId() || !rec->visible || rec->show == show || show == ShowState::Hidden)
            return;
        before = rec->show;
        if (before == ShowState::Normal)
            rec->restoreRect = rec->rect;
        rec->show = show;
        rec->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        if (show == ShowState::Maximized)
            rec->style |= WS_MAXIMIZE;
        else if (show == ShowState::Minimized)
            rec->style |= WS_MINIMIZE;
        rect = rec->rect;
    }
    if (SizeKind(show) != SizeKind(before))
        SendMessage(hwnd, WM_SIZE, SizeKind(show), MakeLParam(rect.Width(), rect.Height()));
}

void ForgetThreadWindows(uint32_t threadId)
{
    std::vector<HWND> gone;
    {
        std::lock_guard lock(T().mutex);
        Table& t = T();
        for (uint32_t slot = 1; slot < t.slots.size(); ++slot) {
            if (t.slots[slot].used && t.slots[slot].thread == threadId) {
                gone.push_back(HandleOf(slot));
                FreeSlotLocked(gone.back());
            }
        }
    }
    for (HWND h : gone) {
        internal::ForgetInputOf(h);
        CurrentBackend().DestroyNative(h);
    }
}

} // namespace internal

} // namespace ui
