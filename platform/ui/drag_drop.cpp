// Drop target registry and the drag loop (see drag_drop.h).

#include "platform/ui/drag_drop.h"

#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <map>
#include <mutex>

namespace ui {
namespace {

using sys::ComPtr;
using sys::DWORD;
using sys::HRESULT;
using sys::IDropTarget;

// Holds one target per window, with a reference to each; the mutex lets windows of different
// threads register.
struct Registry {
    std::mutex mutex;
    std::map<HWND, ComPtr<IDropTarget>> targets;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// Returns a reference of the caller's own, so the target stays alive even if it is revoked while a
// drag is calling it.
ComPtr<IDropTarget> RegisteredFor(HWND hwnd)
{
    Registry& r = TheRegistry();
    // Declared before the lock, hence destroyed after it: releasing the target may run its
    // destructor, which must be free to call back into the registry.
    ComPtr<IDropTarget> stale;
    std::lock_guard lock(r.mutex);
    auto it = r.targets.find(hwnd);
    if (it == r.targets.end())
        return nullptr;
    if (!IsWindow(hwnd)) {
        // A window destroyed without revoking: its handle is never reused.
        stale = std::move(it->second);
        r.targets.erase(it);
        return nullptr;
    }
    return it->second;
}

constexpr wchar_t kTrackerClass[] = L"CorvanaDragTracker";

bool EnsureTrackerClass()
{
    // Registered once per process; a failure is remembered and not tried again.
    static bool ok = [] {
        WindowClass c;
        c.name = kTrackerClass;
        c.proc = &DefWindowProc;
        return RegisterWindowClass(c);
    }();
    return ok;
}

// Per thread, so drags on different threads do not block each other, while one started from inside
// a target's or source's callback is refused.
thread_local bool t_inDrag = false;

sys::POINTL PointOf(POINT p) { return sys::POINTL { p.x, p.y }; }

bool IsMouseMessage(UINT m)
{
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_NCMOUSEMOVE || m == WM_NCLBUTTONDOWN || m == WM_NCLBUTTONUP;
}
bool IsKeyMessage(UINT m) { return m >= WM_KEYDOWN && m <= 0x0109; } // keys, chars, system keys

// The MK_ modifier bits that the keyboard holds now.
DWORD ModifierFlags()
{
    DWORD flags = 0;
    // The high bit says the key is down; the low one is only its toggle state.
    if (GetKeyState(VK_SHIFT) & 0x8000)
        flags |= sys::MK_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        flags |= sys::MK_CONTROL;
    return flags;
}

// The MK_ flags a mouse message stands for. Client messages carry them; the
// frame's messages carry a hit code instead (input queued before the drag
// took the mouse), so their button is read from the message.
DWORD KeysOf(const MSG& m, DWORD before)
{
    if (m.message == WM_NCLBUTTONDOWN)
        return before | sys::MK_LBUTTON | ModifierFlags();
    if (m.message == WM_NCLBUTTONUP)
        return (before & ~DWORD(sys::MK_LBUTTON)) | ModifierFlags();
    // The buttons are kept and the modifiers read afresh: left button and Shift before (0x5), with
    // Shift now released, give 0x1.
    if (m.message == WM_NCMOUSEMOVE)
        return (before & ~DWORD(sys::MK_SHIFT | sys::MK_CONTROL)) | ModifierFlags();
    // The mask cuts off the high word, where a wheel message carries its distance.
    return static_cast<DWORD>(m.wParam & 0xFFFF) | ModifierFlags();
}

// One drag: the target under the cursor and the last effect reported.
class DragLoop {
public:
    DragLoop(sys::IDataObject* data, sys::IDropSource* source, DWORD allowed)
        : m_data(data), m_source(source), m_allowed(allowed), m_seam(CurrentBackend().DragAndDrop())
    {
    }

    HRESULT Run(DWORD* effect)
    {
        if (!EnsureTrackerClass())
            return sys::E_UNEXPECTED;
        // This popup is not shown; it exists to own the capture, so that mouse input comes to this
        // thread's queue wherever the cursor is.
        WindowDesc d;
        d.className = kTrackerClass;
        d.style = WS_POPUP;
        m_tracker = CreateWindow(d);
        if (!m_tracker)
            return sys::E_OUTOFMEMORY;
        SetCapture(m_tracker);
        if (m_seam)
            m_seam->DragStarted(m_data);
        // The source and the targets hear of the drag from its first input
        // on: input that waits in the queue already came before the state of
        // the buttons and the cursor now.
        DWORD keys = static_cast<DWORD>(CurrentMouseKeyFlags()) | sys::MK_LBUTTON;
        POINT at {};
        GetCursorPos(&at);
        HRESULT state = sys::S_OK;
        while (state == sys::S_OK) {
            MSG m;
            int got = GetMessage(&m, 0, 0, 0);
            if (got <= 0) {
                PostQuitMessage(static_cast<int>(m.wParam)); // for the loop that owns the quit
                state = sys::DRAGDROP_S_CANCEL;
                break;
            }
            if (IsMouseMessage(m.message)) {
                keys = KeysOf(m, keys);
                // The position comes from the message and not from the cursor now, so a drop lands
                // where the button was released even if the queue lags behind.
                at = m.pt;
                // The source decides when the drag ends. An answer other than S_OK leaves the
                // loop, and one that is not DRAGDROP_S_DROP counts as a cancel below.
                state = m_source->QueryContinueDrag(false, keys);
                if (state == sys::S_OK && (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE))
                    Track(at, keys);
            } else if (IsKeyMessage(m.message)) {
                // Other keys are put to the source too, but only Escape going down is reported as
                // escape.
                bool escape = m.message == WM_KEYDOWN && m.wParam == WPARAM(VK_ESCAPE);
                keys = (keys & ~DWORD(sys::MK_SHIFT | sys::MK_CONTROL)) | ModifierFlags();
                state = m_source->QueryContinueDrag(escape, keys);
                if (state == sys::S_OK)
                    Track(at, keys); // a modifier may change what the target offers
            } else if (m.message == WM_CAPTURECHANGED && m.hwnd == m_tracker) {
                // Without the capture the button release may go to another window, so the drag
                // could wait for it in vain.
                state = sys::DRAGDROP_S_CANCEL;
            } else {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        }
        HRESULT result = sys::DRAGDROP_S_CANCEL;
        *effect = sys::DROPEFFECT_NONE;
        // A release does not run Track, so the drop goes to the target and effect of the last one.
        // With no target, or one that refused, the drag ends as a cancel even though the source
        // said drop.
        if (state == sys::DRAGDROP_S_DROP && m_target && m_effect != sys::DROPEFFECT_NONE) {
            // Goes in as the effects allowed and comes out as the target's choice. The mask below
            // keeps a target from reporting more: copy (1) allowed and move (2) chosen gives 0.
            DWORD chosen = m_allowed;
            ComPtr<IDropTarget> target = std::move(m_target);
            target->Drop(m_data, keys, PointOf(at), &chosen);
            *effect = chosen & m_allowed;
            result = sys::DRAGDROP_S_DROP;
        } else if (m_target) {
            ComPtr<IDropTarget> target = std::move(m_target);
            target->DragLeave();
        }
        if (m_seam)
            m_seam->DragEnded();
        // Another window may have taken the capture meanwhile; it keeps it.
        if (GetCapture() == m_tracker)
            ReleaseCapture();
        DestroyWindow(m_tracker);
        return result;
    }

private:
    // Finds the target under the point, tells the old and new ones about the change, and stores
    // the effect that decides later whether a release may drop.
    void Track(POINT at, DWORD keys)
    {
        HWND window = 0;
        ComPtr<IDropTarget> target = DropTargetAt(at, &window);
        // The seam is asked only where no window of ours lies; one of ours without a target simply
        // takes no drop.
        if (!target && m_seam && !WindowFromPoint(at)) {
            target = m_seam->OutsideTargetAt(at);
            window = 0;
        }
        DWORD effect = m_allowed;
        // The window is compared as well, because one target object may serve two windows;
        // crossing between them must still give it a leave and an enter.
        if (target.Get() != m_target.Get() || window != m_window) {
            if (m_target)
                m_target->DragLeave();
            // Stored before DragEnter, so a target whose DragEnter fails is still the current one:
            // it gets DragOver on later moves and DragLeave at the end.
            m_target = target;
            m_window = window;
            if (m_target && sys::Failed(m_target->DragEnter(m_data, keys, PointOf(at), &effect)))
                effect = sys::DROPEFFECT_NONE;
        } else if (m_target && sys::Failed(m_target->DragOver(keys, PointOf(at), &effect))) {
            effect = sys::DROPEFFECT_NONE;
        }
        m_effect = m_target ? effect & m_allowed : sys::DROPEFFECT_NONE;
        m_source->GiveFeedback(m_effect);
    }

    sys::IDataObject* m_data;
    sys::IDropSource* m_source;
    DWORD m_allowed;
    std::shared_ptr<DragSeam> m_seam;
    HWND m_tracker { 0 };
    ComPtr<IDropTarget> m_target;
    HWND m_window { 0 };
    DWORD m_effect { sys::DROPEFFECT_NONE };
};

} // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target)
{
    if (!target)
        return sys::E_INVALIDARG;
    if (!IsWindow(hwnd))
        return DRAGDROP_E_INVALIDHWND;
    RegisteredFor(hwnd); // drops a stale entry
    Registry& r = TheRegistry();
    // RegisteredFor takes this same lock, which is not recursive, so its call has to come first.
    std::lock_guard lock(r.mutex);
    // An existing entry is left as it is, and the reference made for the new target is released
    // again.
    auto [it, added] = r.targets.emplace(hwnd, ComPtr<IDropTarget>(target));
    return added ? sys::S_OK : DRAGDROP_E_ALREADYREGISTERED;
}

HRESULT RevokeDragDrop(HWND hwnd)
{
    Registry& r = TheRegistry();
    // Outlives the lock, so the target's release runs with the registry unlocked.
    ComPtr<IDropTarget> gone;
    std::lock_guard lock(r.mutex);
    auto it = r.targets.find(hwnd);
    if (it == r.targets.end())
        return sys::DRAGDROP_E_NOTREGISTERED;
    gone = std::move(it->second);
    r.targets.erase(it);
    return sys::S_OK;
}

ComPtr<IDropTarget> DropTargetAt(POINT screen, HWND* window)
{
    if (window)
        *window = 0;
    // Walks from the innermost window outwards, so a child's target hides that of its parent.
    for (HWND h = WindowFromPoint(screen); h; h = GetParent(h)) {
        if (ComPtr<IDropTarget> target = RegisteredFor(h)) {
            if (window)
                *window = h;
            return target;
        }
    }
    return nullptr;
}

HRESULT DoDragDrop(sys::IDataObject* data, sys::IDropSource* source, DWORD allowed, DWORD* effect)
{
    // These refusals, and the one for a nested drag, leave *effect untouched.
    if (!data || !source || !effect)
        return sys::E_INVALIDARG;
    if (t_inDrag)
        return sys::E_UNEXPECTED;
    t_inDrag = true;
    HRESULT hr = DragLoop(data, source, allowed).Run(effect);
    t_inDrag = false;
    return hr;
}

} // namespace ui
