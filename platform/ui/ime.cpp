// Input method contexts (see ime.h). One lock guards the context table; the
// messages of a composition are sent on the window's thread without it.

#include "platform/ui/ime.h"

#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace ui {
namespace {

// One context's settings plus the text of its last finished composition. The result stays after
// the composition ends, so ImmGetCompositionString and DefImeProc can both read it until the next
// one replaces it.
struct Context {
    CompositionFont font;
    COMPOSITIONFORM composition;
    std::array<CANDIDATEFORM, 4> candidates {};
    std::u16string result;
};

// A null context means two things, told apart by associated: with false ImmGetContext still makes
// a default one, with true the window was given none and takes no composition.
struct WindowIme {
    HIMC context { nullptr };
    bool associated { false }; // false: the default context is made on demand
    bool composing { false };
    bool haveSpot { false };
    POINT spot;
};

struct ImeTable {
    std::mutex mutex;
    // Counts from 1, so no handle made from it is null.
    uintptr_t next { 1 };
    std::unordered_map<HIMC, Context> contexts;
    std::unordered_map<HWND, WindowIme> windows;
};

ImeTable& T()
{
    // Allocated once and never deleted, so calls made while the process shuts down still find a
    // live table and mutex.
    static ImeTable* t = new ImeTable;
    return *t;
}

HWND TopLevelOf(HWND hwnd)
{
    HWND top = hwnd;
    while (HWND parent = GetParent(top)) {
        // The climb stops at the first window without WS_CHILD, even when GetParent names another
        // window above it.
        if (!(GetWindowLong(top, GWL_STYLE) & WS_CHILD))
            break;
        top = parent;
    }
    return top;
}

// Which window a context serves now (0 when none does).
HWND WindowOfLocked(HIMC himc)
{
    // Several windows may share one context through ImmAssociateContext; the scan then answers
    // with whichever the map yields first.
    for (const auto& [hwnd, w] : T().windows) {
        if (w.context == himc)
            return hwnd;
    }
    return 0;
}

// The spot moved: the display's input method follows it.
void SetSpot(HIMC himc, POINT client)
{
    HWND hwnd = 0;
    {
        // The lock covers only the table. It is released before the coordinates are converted and
        // the backend is called.
        std::lock_guard lock(T().mutex);
        hwnd = WindowOfLocked(himc);
        if (!hwnd)
            return;
        WindowIme& w = T().windows[hwnd];
        w.spot = client;
        w.haveSpot = true;
    }
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    CurrentBackend().SetImeSpotNative(TopLevelOf(hwnd), screen);
}

// Characters from 0x10000 up become a surrogate pair: U+1F600 leaves 0xF600 after the subtraction,
// whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
std::u16string Utf16Of(const std::u32string& text)
{
    std::u16string out;
    for (char32_t c : text) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// On the window's thread.
void StartOn(HWND hwnd)
{
    {
        // The flag is tested and set under one lock, so an open composition gets a single start
        // message. The message goes out after the lock is released because its handler may call
        // the Imm functions, which take the same non-recursive mutex.
        std::lock_guard lock(T().mutex);
        WindowIme& w = T().windows[hwnd];
        if (w.composing)
            return;
        w.composing = true;
    }
    SendMessage(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
}

// Plays a whole composition to the window: start, result, end. The text must be in the context
// before WM_IME_COMPOSITION is sent, since the message carries only its last unit and the handler
// fetches the rest.
void ResultOn(HWND hwnd, const std::u16string& text)
{
    HIMC himc = ImmGetContext(hwnd);
    if (!himc) {
        // No input method for this window: the text is typed as it is.
        for (char16_t unit : text)
            PostMessage(hwnd, WM_CHAR, unit, 1);
        return;
    }
    // Does nothing if SendCompositionStart already opened the composition, so the window sees one
    // start message either way.
    StartOn(hwnd);
    {
        std::lock_guard lock(T().mutex);
        T().contexts[himc].result = text;
    }
    SendMessage(hwnd, WM_IME_COMPOSITION, text.empty() ? 0 : text.back(), GCS_RESULTSTR);
    {
        std::lock_guard lock(T().mutex);
        // Cleared before the end message, so IsComposing already answers false inside its handler.
        T().windows[hwnd].composing = false;
    }
    SendMessage(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
}

// Picks the focus window now but runs the job later on that window's thread, hence the second
// check that the window still exists. Without a focus window, or with a disabled one, the input is
// dropped.
void OnFocusThread(std::function<void(HWND)> job)
{
    HWND target = GetFocus();
    if (!target || !IsWindowEnabled(target))
        return;
    internal::PostJob(GetWindowThreadId(target), [target, job = std::move(job)] {
        if (IsWindow(target))
            job(target);
    });
}

} // namespace

HIMC ImmGetContext(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return 0;
    std::lock_guard lock(T().mutex);
    WindowIme& w = T().windows[hwnd];
    if (!w.associated) {
        w.context = reinterpret_cast<HIMC>(T().next++);
        w.associated = true;
        // The lookup itself creates the entry; without it the setters would refuse the new handle
        // as unknown.
        T().contexts[w.context];
    }
    return w.context;
}

// Frees nothing: a context lives in the table until ForgetImeOf removes it.
bool ImmReleaseContext(HWND hwnd, HIMC himc) { return IsWindow(hwnd) && himc != nullptr; }

HIMC ImmAssociateContext(HWND hwnd, HIMC himc)
{
    if (!IsWindow(hwnd))
        return 0;
    HIMC old = nullptr;
    {
        std::lock_guard lock(T().mutex);
        // An unknown handle is refused before the window's entry is touched, so the old
        // association stays.
        if (himc && !T().contexts.count(himc))
            return 0;
        WindowIme& w = T().windows[hwnd];
        old = w.associated ? w.context : nullptr;
        w.context = himc;
        // Set for a null context too; otherwise the next ImmGetContext would make a default one
        // and undo the choice.
        w.associated = true;
    }
    return old;
}

bool ImmNotifyIME(HIMC himc, uint32_t action, uint32_t index, uint32_t /*value*/)
{
    if (action != NI_COMPOSITIONSTR || (index != CPS_CANCEL && index != CPS_COMPLETE))
        return false;
    HWND hwnd = 0;
    bool composing = false;
    {
        std::lock_guard lock(T().mutex);
        if (!T().contexts.count(himc))
            return false;
        hwnd = WindowOfLocked(himc);
        if (hwnd) {
            composing = T().windows[hwnd].composing;
            // Clearing the flag together with reading it means a second cancel sends no second end
            // message.
            T().windows[hwnd].composing = false;
        }
    }
    // A known context that serves no window has nothing to cancel, which counts as success.
    if (!hwnd)
        return true;
    CurrentBackend().CancelCompositionNative(TopLevelOf(hwnd));
    if (composing)
        SendMessage(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
    return true;
}

bool ImmSetCompositionFont(HIMC himc, const CompositionFont& font)
{
    std::lock_guard lock(T().mutex);
    auto it = T().contexts.find(himc);
    if (it == T().contexts.end())
        return false;
    it->second.font = font;
    return true;
}

bool ImmGetCompositionFont(HIMC himc, CompositionFont* font)
{
    std::lock_guard lock(T().mutex);
    auto it = T().contexts.find(himc);
    if (it == T().contexts.end() || !font)
        return false;
    *font = it->second.font;
    return true;
}

bool ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form)
{
    if (!form)
        return false;
    {
        std::lock_guard lock(T().mutex);
        auto it = T().contexts.find(himc);
        if (it == T().contexts.end())
            return false;
        it->second.composition = *form;
    }
    // Other styles are stored for ImmGetCompositionWindow but leave the spot alone. A CFS_RECT
    // form also moves it by ptCurrentPos; its rcArea is only kept.
    if (form->dwStyle & (CFS_POINT | CFS_RECT | CFS_FORCE_POSITION))
        SetSpot(himc, form->ptCurrentPos);
    return true;
}

bool ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form)
{
    std::lock_guard lock(T().mutex);
    auto it = T().contexts.find(himc);
    if (it == T().contexts.end() || !form)
        return false;
    *form = it->second.composition;
    return true;
}

bool ImmSetCandidateWindow(HIMC himc, const CANDIDATEFORM* form)
{
    // The index is checked before it is used on the array of four forms.
    if (!form || form->dwIndex > 3)
        return false;
    {
        std::lock_guard lock(T().mutex);
        auto it = T().contexts.find(himc);
        if (it == T().contexts.end())
            return false;
        it->second.candidates[form->dwIndex] = *form;
    }
    // The candidate list opens at its position (the text's caret bottom).
    if (form->dwStyle & (CFS_CANDIDATEPOS | CFS_EXCLUDE | CFS_FORCE_POSITION))
        SetSpot(himc, form->ptCurrentPos);
    return true;
}

bool ImmGetCandidateWindow(HIMC himc, uint32_t index, CANDIDATEFORM* form)
{
    std::lock_guard lock(T().mutex);
    auto it = T().contexts.find(himc);
    if (it == T().contexts.end() || !form || index > 3)
        return false;
    *form = it->second.candidates[index];
    return true;
}

// The size comes back whether or not anything was copied, so a caller can ask with a null buffer
// first and allocate. Two units need 4 bytes: a buffer of 3 stays untouched and 4 is returned.
// Units are written low byte first, 0x20AC as AC 20.
int32_t ImmGetCompositionString(HIMC himc, uint32_t kind, void* buffer, uint32_t bytes)
{
    if (kind != GCS_RESULTSTR)
        return -1;
    std::lock_guard lock(T().mutex);
    auto it = T().contexts.find(himc);
    if (it == T().contexts.end())
        return -1;
    const std::u16string& r = it->second.result;
    uint32_t size = static_cast<uint32_t>(r.size() * 2);
    if (buffer && bytes >= size) {
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < r.size(); ++i) {
            out[2 * i] = static_cast<uint8_t>(r[i] & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(r[i] >> 8);
        }
    }
    return static_cast<int32_t>(size);
}

bool GetImeSpot(HWND hwnd, POINT* spot)
{
    std::lock_guard lock(T().mutex);
    // Uses find, as operator[] would add an entry for a window that was merely asked about.
    auto it = T().windows.find(hwnd);
    if (it == T().windows.end() || !it->second.haveSpot || !spot)
        return false;
    *spot = it->second.spot;
    return true;
}

bool IsComposing(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    auto it = T().windows.find(hwnd);
    return it != T().windows.end() && it->second.composing;
}

void SendCompositionStart()
{
    OnFocusThread([](HWND hwnd) {
        // Makes the default context if the window has none yet; null means the window takes no
        // composition, so none is opened.
        if (ImmGetContext(hwnd))
            StartOn(hwnd);
    });
}

void SendCompositionResult(const std::u32string& text)
{
    // Converted before the job is queued and captured by value, since the caller's string may be
    // gone when the job runs.
    std::u16string units = Utf16Of(text);
    OnFocusThread([units](HWND hwnd) { ResultOn(hwnd, units); });
}

namespace internal {

// True means the message is dealt with. A composition message without a result is swallowed; with
// one, the text is copied under the lock and posted after it.
bool DefImeProc(HWND hwnd, UINT msg, WPARAM /*wParam*/, LPARAM lParam)
{
    if (msg != WM_IME_COMPOSITION)
        return false;
    if (!(static_cast<uint32_t>(lParam) & GCS_RESULTSTR))
        return true;
    std::u16string text;
    {
        std::lock_guard lock(T().mutex);
        auto w = T().windows.find(hwnd);
        if (w == T().windows.end())
            return true;
        auto c = T().contexts.find(w->second.context);
        if (c == T().contexts.end())
            return true;
        text = c->second.result;
    }
    for (char16_t unit : text)
        PostMessage(hwnd, WM_CHAR, unit, 1);
    return true;
}

bool HasImeContext(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    auto it = T().windows.find(hwnd);
    // A window not seen yet, or not associated yet, counts as having a context because
    // ImmGetContext would make one. Asking creates nothing.
    return it == T().windows.end() || !it->second.associated || it->second.context != nullptr;
}

void ForgetImeOf(HWND hwnd)
{
    std::lock_guard lock(T().mutex);
    auto it = T().windows.find(hwnd);
    if (it == T().windows.end())
        return;
    HIMC himc = it->second.context;
    // The window must leave the table before the search below, or it would be found as a holder of
    // its own context and the context would never be erased.
    T().windows.erase(it);
    // A context no other window holds goes with its window.
    if (himc && !WindowOfLocked(himc))
        T().contexts.erase(himc);
}

} // namespace internal

} // namespace ui
