/*
 * Offers data for OLE drag and drop and shows an image near the cursor meanwhile. SetFileDrop and
 * SetSingleData store their media through SetData, FindEntry keeps one entry per format, aspect
 * and index, and GetData and EnumFormatEtc serve the entries to a drop target. DoDragDrop blocks
 * in the OLE loop while a worker thread moves the pop-up by its window handle; the worker must end
 * before the pop-up closes. StartSimulatedDrag returns at once instead: it puts its own window
 * procedure on the window, which moves the pop-up and ends the drag from an entry in a shared map.
 */
#include "uilib/richedit/drag_drop_source.h"

#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/com_classes.h"
#include "platform/sys/event.h"
#include "platform/sys/format_list.h"
#include "platform/sys/thread.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <new>
#include <thread>

using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::STGMEDIUM;

namespace {

constexpr uint32_t kPopupExStyle = ui::WS_EX_TOOLWINDOW | ui::WS_EX_TRANSPARENT | ui::WS_EX_TOPMOST; // 0xA8
constexpr auto kPopupIdleWait = std::chrono::milliseconds(10);

// COM identity: pointers to two interfaces of one object may differ, so both sides are asked for
// IUnknown and those answers are compared. Null equals nothing, not even null.
bool SameObject(sys::IUnknown* a, sys::IUnknown* b)
{
    if (!a || !b)
        return false;
    sys::ComPtr<sys::IUnknown> ua, ub;
    a->QueryInterface(sys::IID_IUnknown, ua.PutVoid());
    b->QueryInterface(sys::IID_IUnknown, ub.PutVoid());
    return ua && ua.Get() == ub.Get();
}

// The pop-up that shows the drag image.
class DragPopup final : public CxUiHost {
public:
    bool Open(const CxDragOptions& options)
    {
        m_width = options.image->GetWidth();
        m_height = options.image->GetHeight();
        if (!Create(0, CxRect(0, 0, m_width, m_height), L"", ui::WS_POPUP, kPopupExStyle))
            return false;
        // The bitmap handle is a new one that belongs to the caller, so it is deleted once the
        // image is loaded. A failure here leaves the pop-up without a picture, but Open still
        // succeeds.
        gfx::HBITMAP bitmap = nullptr;
        if (options.image->GetHBITMAP(gfx::Argb(0u), &bitmap) == gfx::Ok && bitmap) {
            m_image.LoadBitmapHandle(bitmap, L"DragDrop");
            gfx::DeleteObject(bitmap);
        }
        // Clamped before the narrowing: 256 would otherwise wrap to 0 and make the pop-up
        // invisible.
        uint8_t alpha = uint8_t(std::min<uint32_t>(options.alpha, 255));
        if (options.systemLayered) {
            SetLayered(false);
            // SetLayeredWindowAttributes works only on a window that already has WS_EX_LAYERED, so
            // the style goes on first.
            ui::SetWindowExStyle(GetHwnd(), ui::GetWindowExStyle(GetHwnd()) | ui::WS_EX_LAYERED);
            ui::SetLayeredWindowAttributes(GetHwnd(), 0, alpha, ui::LWA_ALPHA);
        } else {
            SetLayered(true);
            SetAlpha(alpha);
        }
        Redraw();
        // Placed before it is shown, so it does not flash at 0,0. Showing it without activation
        // leaves the focus with the window the drag started from.
        Follow(options.mode, options.offsetX, options.offsetY);
        ui::ShowWindow(GetHwnd(), ui::SW_SHOWNOACTIVATE);
        return true;
    }
    void Follow(int32_t mode, int32_t offsetX, int32_t offsetY)
    {
        ui::POINT cursor {};
        ui::GetCursorPos(&cursor);
        MoveTo(GetHwnd(), cursor, mode, offsetX, offsetY, m_width, m_height);
    }
    // Static because the worker thread calls it with a handle and copied numbers, without touching
    // the DragPopup object, which belongs to the UI thread.
    static void MoveTo(ui::HWND popup, ui::POINT cursor, int32_t mode, int32_t offsetX, int32_t offsetY, int32_t w, int32_t h)
    {
        ui::POINT at = DragPopupOrigin(cursor, mode, offsetX, offsetY, w, h);
        ui::MoveWindow(popup, at.x, at.y, w, h, false);
    }
    void Shut()
    {
        if (ui::IsWindow(GetHwnd()))
            ui::SendMessage(GetHwnd(), ui::WM_CLOSE, 0, 0);
        Destroy();
    }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

protected:
    void OnPrePaint(CxGraphics* graphics) override
    {
        if (graphics && m_image.IsLoaded())
            m_image.Draw(graphics, CxRect(0, 0, m_width, m_height));
    }

private:
    CxUiImage m_image;
    int32_t m_width { 0 };
    int32_t m_height { 0 };
};

// Moves the pop-up after the cursor until told to stop or the pop-up is gone.
// The moves are sends to the UI thread, so that thread answers sends while
// it waits for the worker's end.
class PopupWorker {
public:
    PopupWorker(ui::HWND popup, const CxDragOptions& o, int32_t w, int32_t h)
    {
        // The drag settings are captured by value, so the thread does not depend on the caller's
        // options. It does use this object's members, which is why the destructor must join it.
        m_thread = std::thread([this, popup, mode = o.mode, ox = o.offsetX, oy = o.offsetY, w, h] {
            sys::SetThreadName(sys::CurrentThreadId(), kPopupThreadName);
            // A position the cursor will not have, so the first pass always moves the pop-up.
            ui::POINT last { INT32_MIN, INT32_MIN };
            while (!m_stop.load() && ui::IsWindow(popup)) {
                ui::POINT now {};
                ui::GetCursorPos(&now);
                // After a move the loop looks again at once, to keep up with the cursor; it sleeps
                // only when the cursor has not moved.
                if (now.x != last.x || now.y != last.y) {
                    DragPopup::MoveTo(popup, now, mode, ox, oy, w, h);
                    last = now;
                    m_moves.fetch_add(1);
                } else {
                    std::this_thread::sleep_for(kPopupIdleWait);
                }
            }
            m_done.Set();
        });
    }
    ~PopupWorker()
    {
        m_stop.store(true);
        // A plain join could hang: MoveWindow on the worker waits for this thread to handle the
        // sent messages. PM_NOREMOVE leaves posted messages in the queue for the normal loop.
        while (m_done.Wait(0) != sys::kWaitObject0) {
            ui::MSG m;
            ui::PeekMessage(&m, 0, ui::WM_NULL, ui::WM_NULL, ui::PM_NOREMOVE); // answers the worker's sends
            m_done.Wait(1);
        }
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_moves { 0 };
    // Must stay set once it is set: the destructor drops the result of Wait(1) and asks again with
    // Wait(0), so a signal consumed by the first wait would be lost.
    sys::Event m_done { true, false };
    std::thread m_thread;
};

// The window-only drags in progress, by window.
struct SimulatedDrag {
    std::unique_ptr<DragPopup> popup;
    // The window's own procedure, called for each message and put back when the drag ends.
    ui::WNDPROC previous { nullptr };
    CxDragOptions options;
    bool reported { false };
};

std::map<ui::HWND, SimulatedDrag>& SimulatedDrags()
{
    // Never freed, so window messages that arrive during process exit still find a valid map.
    // There is no lock; only the UI thread may use it.
    static auto* drags = new std::map<ui::HWND, SimulatedDrag>;
    return *drags;
}

ui::LRESULT SimulatedDragProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    auto& drags = SimulatedDrags();
    auto it = drags.find(hwnd);
    if (it == drags.end())
        return 0;
    // Copied out because both ending branches erase the entry before the call at the bottom needs
    // it.
    ui::WNDPROC previous = it->second.previous;
    if (msg == ui::WM_NCDESTROY) {
        // The window is going away: the entry is removed before the pop-up closes, onDrop is not
        // called, and the previous procedure still gets the message below.
        SimulatedDrag drag = std::move(it->second);
        drags.erase(it);
        if (drag.popup)
            drag.popup->Shut();
    } else if (msg == ui::WM_MOUSEMOVE && it->second.popup) {
        it->second.popup->Follow(it->second.options.mode, it->second.options.offsetX, it->second.options.offsetY);
    } else if (msg == ui::WM_LBUTTONUP) {
        // The two halves are signed, since under mouse capture the release may lie left of or
        // above the client area: a low word of 0xFFF6 is -10, not 65526.
        ui::POINT at { int16_t(uint16_t(lParam & 0xFFFF)), int16_t(uint16_t((lParam >> 16) & 0xFFFF)) };
        // Everything is undone before onDrop runs: entry erased, procedure restored, capture
        // released, pop-up closed. The callback can therefore start a new drag on the same window
        // without meeting remains of this one.
        SimulatedDrag drag = std::move(it->second);
        drags.erase(it);
        ui::SetWindowProc(hwnd, previous);
        if (ui::GetCapture() == hwnd)
            ui::ReleaseCapture();
        if (drag.popup)
            drag.popup->Shut();
        if (drag.options.onDrop)
            drag.options.onDrop(at);
    }
    return previous ? ui::CallWindowProc(previous, hwnd, msg, wParam, lParam) : 0;
}

// Null when the window could not be created; both kinds of drag then go on without an image.
std::unique_ptr<DragPopup> CreateDragPopup(const CxDragOptions& options)
{
    auto popup = std::make_unique<DragPopup>();
    if (!popup->Open(options))
        return nullptr;
    return popup;
}

} // namespace

ui::POINT DragPopupOrigin(ui::POINT cursor, int32_t mode, int32_t offsetX, int32_t offsetY, int32_t width, int32_t height)
{
    // For a 100 x 40 image and the cursor at 500,300, zero offsets give 450,280, and offsetX 10
    // alone gives 490,280, as each axis chooses for itself. Any other mode ignores the offsets and
    // gives 399,259, which keeps the pop-up clear of the cursor.
    if (mode == 1)
        return ui::POINT { cursor.x - (offsetX ? offsetX : width / 2), cursor.y - (offsetY ? offsetY : height / 2) };
    return ui::POINT { cursor.x - width - 1, cursor.y - height - 1 };
}

CxDragDropSource::~CxDragDropSource() { ReleaseAll(); }

void CxDragDropSource::ReleaseAll()
{
    for (Entry& e : m_entries) {
        sys::ReleaseStgMedium(&e.medium);
        // FindEntry stores a null ptd, for which CoTaskMemFree does nothing.
        sys::CoTaskMemFree(e.format.ptd);
    }
    m_entries.clear();
}

HRESULT CxDragDropSource::QueryInterface(sys::REFIID iid, void** out)
{
    if (!out)
        return sys::E_POINTER;
    *out = nullptr;
    // The class has an IUnknown in each of its two bases. IUnknown is always answered through
    // IDataObject, so its address stays the same, which SameObject relies on.
    if (iid == sys::IID_IUnknown || iid == sys::IID_IDataObject)
        *out = static_cast<sys::IDataObject*>(this);
    else if (iid == sys::IID_IDropSource)
        *out = static_cast<sys::IDropSource*>(this);
    else
        return sys::E_NOINTERFACE;
    static_cast<sys::IUnknown*>(*out)->AddRef();
    return sys::S_OK;
}

// Finds the entry for a format, aspect and index, or appends one when add is set. The pointer in
// *out points into m_entries and is good only until the next entry is added or ReleaseAll runs.
HRESULT CxDragDropSource::FindEntry(const FORMATETC& request, bool add, Entry** out)
{
    *out = nullptr;
    if (request.ptd)
        return sys::DV_E_DVTARGETDEVICE;
    for (Entry& e : m_entries) {
        if (e.format.cfFormat == request.cfFormat && e.format.dwAspect == request.dwAspect
            && e.format.lindex == request.lindex) {
            // A shared bit is enough: an HGLOBAL entry serves a request for HGLOBAL or ISTREAM,
            // while ISTREAM alone gets DV_E_TYMED. When adding, the old type does not matter,
            // since SetData overwrites it.
            if (add || (e.format.tymed & request.tymed)) {
                *out = &e;
                return sys::S_OK;
            }
            return sys::DV_E_TYMED;
        }
    }
    if (!add)
        return sys::DV_E_FORMATETC;
    try {
        Entry e { request, STGMEDIUM {} };
        e.format.ptd = nullptr;
        m_entries.push_back(e);
    } catch (const std::bad_alloc&) {
        // Turned into a result code, as an exception must not leave a COM method.
        return sys::E_OUTOFMEMORY;
    }
    *out = &m_entries.back();
    return sys::S_OK;
}

HRESULT CxDragDropSource::QueryGetData(FORMATETC* format)
{
    if (!format)
        return sys::E_INVALIDARG;
    Entry* e = nullptr;
    return FindEntry(*format, false, &e);
}

// Takes ownership of the medium only when it returns S_OK. After a failure the caller still owns
// it and must release it, as SetFileDrop and SetSingleData do.
HRESULT CxDragDropSource::SetData(FORMATETC* format, STGMEDIUM* medium, sys::BOOL release)
{
    if (!format || !medium)
        return sys::E_INVALIDARG;
    if (!release)
        return sys::E_NOTIMPL; // only media it may own
    Entry* e = nullptr;
    HRESULT hr = FindEntry(*format, true, &e);
    if (sys::Failed(hr))
        return hr;
    if (e->medium.tymed != sys::TYMED_NULL)
        sys::ReleaseStgMedium(&e->medium);
    e->medium = *medium;
    // The entry records what the medium really is, not all the types the caller's format named, so
    // that later requests are matched against the actual medium.
    e->format.tymed = medium->tymed;
    if (SameObject(e->medium.pUnkForRelease, static_cast<sys::IDataObject*>(this))) {
        // No reference of the object on itself.
        e->medium.pUnkForRelease->Release();
        // Otherwise the object would hold a count on itself and might never reach its destructor.
        // With null here, ReleaseStgMedium frees the medium itself.
        e->medium.pUnkForRelease = nullptr;
    }
    return sys::S_OK;
}

HRESULT CxDragDropSource::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    if (!format || !medium)
        return sys::E_INVALIDARG;
    Entry* e = nullptr;
    HRESULT hr = FindEntry(*format, false, &e);
    if (sys::Failed(hr))
        return hr;
    const STGMEDIUM& held = e->medium;
    // These media can be shared: the receiver's ReleaseStgMedium drops references instead of
    // freeing the data. A stream or storage with a pUnkForRelease gives up both, so both are
    // counted up here.
    if (held.pUnkForRelease || held.tymed == sys::TYMED_ISTREAM || held.tymed == sys::TYMED_ISTORAGE) {
        *medium = held;
        if (held.tymed == sys::TYMED_ISTREAM && held.pstm)
            reinterpret_cast<sys::IUnknown*>(held.pstm)->AddRef();
        if (held.tymed == sys::TYMED_ISTORAGE && held.pstg)
            reinterpret_cast<sys::IUnknown*>(held.pstg)->AddRef();
        if (held.pUnkForRelease)
            held.pUnkForRelease->AddRef();
        return sys::S_OK;
    }
    if (held.tymed != sys::TYMED_HGLOBAL)
        return sys::DV_E_TYMED;
    // Without pUnkForRelease the receiver frees the block, so it gets a duplicate; handing out the
    // held handle would destroy the entry's data.
    sys::HGLOBAL copy = sys::GlobalCopy(held.hGlobal, sys::GMEM_FIXED);
    if (!copy)
        return sys::E_OUTOFMEMORY;
    *medium = STGMEDIUM {};
    medium->tymed = sys::TYMED_HGLOBAL;
    medium->hGlobal = copy;
    return sys::S_OK;
}

HRESULT CxDragDropSource::EnumFormatEtc(DWORD, sys::IEnumFORMATETC** out)
{
    if (!out)
        return sys::E_INVALIDARG;
    // A snapshot: later SetData calls do not alter a list already handed out. The direction is
    // ignored. Copying the structs is enough because their ptd is null.
    std::vector<FORMATETC> formats;
    for (const Entry& e : m_entries)
        formats.push_back(e.format);
    *out = sys::MakeFormatList(std::move(formats));
    return *out ? sys::S_OK : sys::E_UNEXPECTED;
}

// Escape wins over the buttons, and only the left button keeps the drag going. On release it is a
// drop if the last GiveFeedback reported an effect; with none reported yet, m_lastEffect is 0 and
// the drag is cancelled.
HRESULT CxDragDropSource::QueryContinueDrag(sys::BOOL escapePressed, DWORD keyState)
{
    if (escapePressed)
        return sys::DRAGDROP_S_CANCEL;
    if (keyState & sys::MK_LBUTTON)
        return sys::S_OK;
    return m_lastEffect ? sys::DRAGDROP_S_DROP : sys::DRAGDROP_S_CANCEL;
}

HRESULT CxDragDropSource::GiveFeedback(DWORD effect)
{
    m_lastEffect = effect;
    return sys::DRAGDROP_S_USEDEFAULTCURSORS;
}

bool CxDragDropSource::SetFileDrop(const std::wstring& path)
{
    // DROPFILES { pFiles, pt.x, pt.y, fNC, fWide }, then UTF-16 names, then 0.
    constexpr size_t kHeader = 20;
    std::u16string units;
    for (wchar_t c : path) {
        char32_t cp = char32_t(c);
        // Where wchar_t has 32 bits, characters above U+FFFF need a surrogate pair: U+1F600 less
        // 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units += char16_t(0xD800 + (cp >> 10));
            units += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            units += char16_t(cp);
        }
    }
    // One unit ends the name and two more bytes end the list: "a.txt" takes 20 + 2 * 6 + 2 = 34
    // bytes. Zeroed memory supplies both ends and the header fields not written below.
    size_t bytes = kHeader + 2 * (units.size() + 1) + 2;
    sys::HGLOBAL block = sys::GlobalAlloc(sys::GMEM_MOVEABLE | sys::GMEM_ZEROINIT, bytes);
    if (!block)
        return false;
    auto* p = static_cast<uint8_t*>(sys::GlobalLock(block));
    if (!p) {
        sys::GlobalFree(block);
        return false;
    }
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The names start right behind the header, so their offset is the header's size.
    put32(0, uint32_t(kHeader));
    put32(16, 1); // wide names
    for (size_t i = 0; i < units.size(); ++i) {
        p[kHeader + 2 * i] = uint8_t(units[i] & 0xFF);
        p[kHeader + 2 * i + 1] = uint8_t(units[i] >> 8);
    }
    sys::GlobalUnlock(block);
    FORMATETC format { sys::CF_HDROP, nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
    STGMEDIUM medium;
    medium.tymed = sys::TYMED_HGLOBAL;
    medium.hGlobal = block;
    if (sys::Failed(SetData(&format, &medium, 1))) {
        sys::GlobalFree(block);
        return false;
    }
    return true;
}

bool CxDragDropSource::SetSingleData(uint32_t format, sys::HGLOBAL block)
{
    // Emptied before the new block is checked, so a refused block leaves the object empty. The
    // block must not be one already held here, or it would be freed first.
    ReleaseAll();
    FORMATETC f { sys::CLIPFORMAT(format), nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
    STGMEDIUM medium;
    medium.tymed = sys::TYMED_HGLOBAL;
    medium.hGlobal = block;
    if (format == 0 || !sys::IsGlobalHandle(block) || sys::Failed(SetData(&f, &medium, 1))) {
        sys::GlobalFree(block);
        return false;
    }
    return true;
}

HRESULT CxDragDropSource::DoDragDrop(DWORD allowed, DWORD* effect, CxDragOptions& options)
{
    // The order of these two matters: the worker is destroyed first, so it ends before the pop-up
    // even when an exception unwinds.
    std::unique_ptr<DragPopup> popup;
    std::unique_ptr<PopupWorker> worker;
    if (options.image) {
        bool shown = false;
        if (options.shellImage) {
            sys::ComPtr<ui::IDragSourceHelper2> helper;
            if (sys::Succeeded(sys::CoCreateInstance(ui::CLSID_DragDropHelper, nullptr, sys::CLSCTX_INPROC_SERVER,
                                                     ui::IID_IDragSourceHelper2, helper.PutVoid()))
                && helper) {
                helper->SetFlags(1);
                ui::SHDRAGIMAGE image;
                image.sizeDragImage = ui::SIZE { options.image->GetWidth(), options.image->GetHeight() };
                // Puts the cursor at the image's bottom right corner, so a 64 x 48 image lies up
                // and left of it. The mode and offsets in options apply only to the pop-up.
                image.ptOffset = ui::POINT { image.sizeDragImage.cx, image.sizeDragImage.cy };
                gfx::HBITMAP bitmap = nullptr;
                options.image->GetHBITMAP(gfx::Argb(0u), &bitmap);
                image.hbmpDragImage = bitmap;
                shown = sys::Succeeded(helper->InitializeFromBitmap(&image, static_cast<sys::IDataObject*>(this)));
                if (!shown && bitmap)
                    gfx::DeleteObject(bitmap); // the helper owns it only once it took it
            }
        }
        // Without the shell's helper the pop-up shows the image instead.
        if (!shown) {
            popup = CreateDragPopup(options);
            if (popup)
                worker = std::make_unique<PopupWorker>(popup->GetHwnd(), options, popup->Width(), popup->Height());
        }
        // The pop-up or the shell has its own picture by now, so this reference need not last
        // through the drag.
        options.image.reset();
    }
    HRESULT hr = ui::DoDragDrop(static_cast<sys::IDataObject*>(this), static_cast<sys::IDropSource*>(this), allowed, effect);
    worker.reset(); // ends before the pop-up goes
    if (popup)
        popup->Shut();
    return hr;
}

void CxDragDropSource::StartSimulatedDrag(ui::HWND window, CxDragOptions& options)
{
    if (!options.image || !ui::IsWindow(window))
        return;
    auto& drags = SimulatedDrags();
    auto old = drags.find(window);
    if (old != drags.end()) {
        // The own procedure goes back before GetWindowProc reads it below. Otherwise
        // SimulatedDragProc would be saved as its own predecessor and call itself without end. The
        // replaced drag's onDrop is not called.
        ui::SetWindowProc(window, old->second.previous);
        if (old->second.popup)
            old->second.popup->Shut();
        drags.erase(old);
    }
    SimulatedDrag drag;
    drag.popup = CreateDragPopup(options);
    drag.previous = ui::GetWindowProc(window);
    drag.options = options;
    drag.options.image.reset();
    options.image.reset();
    // The entry must exist before the procedure is installed, since SimulatedDragProc swallows
    // messages for a window it has no entry for.
    drags[window] = std::move(drag);
    ui::SetWindowProc(window, &SimulatedDragProc);
    // Capture brings the moves and the release to this window even when the cursor is outside it.
    ui::SetCapture(window);
}
