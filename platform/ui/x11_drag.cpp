// Drag and drop with other programs (see x11_drag.h). The protocol's
// messages: the source sends enter (its window, version and first three
// types), position (root point, time, proposed action), leave and drop to
// the window that says it takes drops; the target answers each position
// with status (accepted, action) and the drop with finished (done, action),
// after reading the data from the XdndSelection.

#include "platform/ui/x11_drag.h"

#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/window.h"

#include "platform/sys/com_object.h"
#include "platform/sys/format_list.h"
#include "platform/sys/global_memory.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <cstring>

namespace ui {
namespace {

using sys::ComPtr;
using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::IDataObject;
using sys::IDropTarget;
using sys::STGMEDIUM;
using sys::ULONG;

// Types looked at in a source's list.
constexpr unsigned long kMaxTypes = 256;
// The oldest protocol version whose messages are these.
constexpr long kOldestXdndVersion = 3;

FORMATETC FormatOf(uint32_t format)
{
    FORMATETC f;
    f.cfFormat = sys::CLIPFORMAT(format);
    f.tymed = sys::TYMED_HGLOBAL;
    return f;
}

// The formats another program can take from our drags.
std::vector<uint32_t> OutgoingFormats()
{
    return { CF_UNICODETEXT, RegisterClipboardFormat(L"HTML Format"), CF_HDROP, CF_DIB };
}

std::optional<ClipboardBlock> BytesOf(IDataObject* data, uint32_t format)
{
    FORMATETC f = FormatOf(format);
    STGMEDIUM m {};
    if (data->GetData(&f, &m) != sys::S_OK)
        return std::nullopt;
    std::optional<ClipboardBlock> out;
    if (m.tymed == sys::TYMED_HGLOBAL && m.hGlobal) {
        size_t n = sys::GlobalSize(m.hGlobal);
        if (const void* p = sys::GlobalLock(m.hGlobal)) {
            const auto* b = static_cast<const uint8_t*>(p);
            out = ClipboardBlock(b, b + n);
            sys::GlobalUnlock(m.hGlobal);
        }
    }
    sys::ReleaseStgMedium(&m);
    return out;
}

// Another program's dragged data, read from the selection at the first get
// of each format (on the caller's thread, bounded as the clipboard's reads).
class IncomingData final : public sys::ComObject<IDataObject, sys::IID_IDataObject> {
public:
    IncomingData(std::weak_ptr<X11Drag> drag, std::vector<Atom> types) : m_drag(std::move(drag)), m_types(std::move(types)) {}

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return sys::E_INVALIDARG;
        *medium = STGMEDIUM {};
        if (HRESULT hr = QueryGetData(format); hr != sys::S_OK)
            return hr;
        auto cached = m_fetched.find(format->cfFormat);
        if (cached == m_fetched.end()) {
            // A source that let one read go unanswered is not waited for again.
            if (m_silent)
                return sys::E_FAIL;
            std::shared_ptr<X11Drag> drag = m_drag.lock();
            if (!drag)
                return sys::E_UNEXPECTED;
            std::string error;
            std::optional<ClipboardBlock> bytes = drag->Selection().FetchFrom(m_types, format->cfFormat, &error, &m_silent);
            if (!bytes)
                return sys::E_FAIL; // the source went away, refused, or sent too much
            cached = m_fetched.emplace(format->cfFormat, std::move(*bytes)).first;
        }
        HGLOBAL block = sys::GlobalAlloc(sys::GMEM_MOVEABLE, cached->second.size());
        if (!block)
            return sys::E_OUTOFMEMORY;
        if (void* p = sys::GlobalLock(block)) {
            if (!cached->second.empty())
                std::memcpy(p, cached->second.data(), cached->second.size());
            sys::GlobalUnlock(block);
        }
        medium->tymed = sys::TYMED_HGLOBAL;
        medium->hGlobal = block;
        return sys::S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return sys::E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        if (!format)
            return sys::E_INVALIDARG;
        if (format->ptd)
            return sys::DV_E_DVTARGETDEVICE;
        if (!(format->tymed & sys::TYMED_HGLOBAL))
            return sys::DV_E_TYMED;
        const std::vector<uint32_t>& formats = Formats();
        return std::find(formats.begin(), formats.end(), format->cfFormat) != formats.end() ? sys::S_OK : sys::DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        if (out)
            out->ptd = nullptr;
        return sys::E_NOTIMPL;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, sys::BOOL) override { return sys::E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, sys::IEnumFORMATETC** out) override
    {
        if (!out)
            return sys::E_INVALIDARG;
        *out = nullptr;
        if (direction != sys::DATADIR_GET)
            return sys::E_NOTIMPL;
        std::vector<FORMATETC> list;
        for (uint32_t f : Formats())
            list.push_back(FormatOf(f));
        *out = sys::MakeFormatList(std::move(list));
        return *out ? sys::S_OK : sys::E_OUTOFMEMORY;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, sys::IAdviseSink*, DWORD*) override { return sys::OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return sys::OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(sys::IEnumSTATDATA**) override { return sys::OLE_E_ADVISENOTSUPPORTED; }

private:
    const std::vector<uint32_t>& Formats()
    {
        if (!m_formatsKnown) {
            if (std::shared_ptr<X11Drag> drag = m_drag.lock())
                m_formats = drag->Selection().FormatsOfTargets(m_types);
            m_formatsKnown = true;
        }
        return m_formats;
    }

    std::weak_ptr<X11Drag> m_drag;
    std::vector<Atom> m_types;
    bool m_formatsKnown { false };
    std::vector<uint32_t> m_formats;
    std::map<uint32_t, ClipboardBlock> m_fetched;
    bool m_silent { false };
};

// Another program's window under our drag, as a drop target. Each position
// waits for the answer to the one before (the protocol sends no second one
// before it), then for its own, each at most kStatusWaitMs; an answer that
// is late leaves the last one in force.
class OutsideTarget final : public sys::ComObject<IDropTarget, sys::IID_IDropTarget> {
public:
    OutsideTarget(std::weak_ptr<X11Drag> drag, Window window, long version)
        : m_drag(std::move(drag)), m_window(window), m_version(version)
    {
    }

    HRESULT DragEnter(IDataObject*, DWORD keys, sys::POINTL point, DWORD* effect) override
    {
        std::shared_ptr<X11Drag> drag = m_drag.lock();
        if (!effect)
            return sys::E_INVALIDARG;
        if (!drag) {
            *effect = sys::DROPEFFECT_NONE;
            return sys::S_OK;
        }
        drag->EnsureOffered();
        const std::vector<Atom>& types = drag->OfferedTypes();
        if (types.empty()) {
            *effect = sys::DROPEFFECT_NONE;
            return sys::S_OK;
        }
        auto type = [&](size_t i) { return i < types.size() ? static_cast<long>(types[i]) : 0L; };
        long flags = (m_version << 24) | (types.size() > 3 ? 1 : 0);
        drag->Send(m_window, drag->Names().enter, static_cast<long>(Source(*drag)), flags, type(0), type(1), type(2));
        m_entered = true;
        m_accepted = false;
        return Position(*drag, keys, point, effect);
    }
    HRESULT DragOver(DWORD keys, sys::POINTL point, DWORD* effect) override
    {
        std::shared_ptr<X11Drag> drag = m_drag.lock();
        if (!effect)
            return sys::E_INVALIDARG;
        if (!drag || !m_entered) {
            *effect = sys::DROPEFFECT_NONE;
            return sys::S_OK;
        }
        return Position(*drag, keys, point, effect);
    }
    HRESULT DragLeave() override
    {
        std::shared_ptr<X11Drag> drag = m_drag.lock();
        if (drag && m_entered)
            drag->Send(m_window, drag->Names().leave, static_cast<long>(Source(*drag)), 0, 0, 0, 0);
        m_entered = false;
        return sys::S_OK;
    }
    HRESULT Drop(IDataObject*, DWORD, sys::POINTL, DWORD* effect) override
    {
        std::shared_ptr<X11Drag> drag = m_drag.lock();
        if (!effect)
            return sys::E_INVALIDARG;
        if (!drag || !m_entered || !m_accepted) {
            DragLeave();
            *effect = sys::DROPEFFECT_NONE;
            return sys::S_OK;
        }
        uint64_t before = drag->Current().finishedCount;
        drag->Send(m_window, drag->Names().drop, static_cast<long>(Source(*drag)), 0, CurrentTime, 0, 0);
        m_entered = false;
        X11Drag::Answers a
            = drag->WaitFor([&](const X11Drag::Answers& x) { return x.finishedCount > before; }, X11Drag::kFinishWaitMs);
        if (a.finishedCount <= before) {
            // Nothing is known to have been taken: a move must not delete the source.
            *effect = sys::DROPEFFECT_NONE;
            return sys::S_OK;
        }
        if (m_version >= 5 && !a.succeeded) {
            *effect = sys::DROPEFFECT_NONE;
            return sys::S_OK;
        }
        Atom action = m_version >= 5 && a.finishedAction != None ? a.finishedAction : m_action;
        *effect = EffectWithin(*drag, action, *effect);
        return sys::S_OK;
    }

private:
    static Window Source(X11Drag& drag) { return drag.Selection().OwnerWindow(); }

    static DWORD EffectWithin(const X11Drag& drag, Atom action, DWORD allowed)
    {
        DWORD e = drag.EffectOf(action) & allowed;
        // A target's own action (ask, private) takes the data as a copy.
        if (!e)
            e = allowed & sys::DROPEFFECT_COPY;
        return e;
    }

    HRESULT Position(X11Drag& drag, DWORD keys, sys::POINTL point, DWORD* effect)
    {
        uint64_t sent = m_sentStatus;
        X11Drag::Answers a = drag.WaitFor([&](const X11Drag::Answers& x) { return x.statusCount >= sent; },
                                          m_sentStatus > drag.Current().statusCount ? X11Drag::kStatusWaitMs : 0);
        uint64_t before = a.statusCount;
        long xy = (static_cast<long>(point.x & 0xFFFF) << 16) | static_cast<long>(point.y & 0xFFFF);
        drag.Send(m_window, drag.Names().position, static_cast<long>(Source(drag)), 0, xy, CurrentTime,
                  static_cast<long>(drag.ActionOf(*effect, keys)));
        m_sentStatus = before + 1;
        a = drag.WaitFor([&](const X11Drag::Answers& x) { return x.statusCount > before; }, X11Drag::kStatusWaitMs);
        if (a.statusCount > before) {
            m_accepted = a.accepted;
            m_action = a.action;
        }
        *effect = m_accepted ? EffectWithin(drag, m_action, *effect) : sys::DROPEFFECT_NONE;
        return sys::S_OK;
    }

    std::weak_ptr<X11Drag> m_drag;
    Window m_window;
    long m_version;
    bool m_entered { false };
    bool m_accepted { false };
    Atom m_action { None };
    uint64_t m_sentStatus { 0 }; // the answer count the last position waits for
};

} // namespace

// Another program's drag over one of our top-level windows. Made by its
// enter on the event thread; the rest is the window thread's.
struct X11Drag::Incoming {
    Window top { 0 };
    Window source { 0 };
    long version { 0 };
    std::vector<Atom> types;
    uint32_t thread { 0 };
    // The window thread's.
    ComPtr<IDataObject> data;
    ComPtr<IDropTarget> target;
    HWND window { 0 };
    DWORD allowed { sys::DROPEFFECT_NONE };
    DWORD effect { sys::DROPEFFECT_NONE };
    Atom action { None };
    POINT at {};
};

std::shared_ptr<X11Drag> X11Drag::Make(Display* events, const char* display, std::string* error)
{
    std::shared_ptr<X11Drag> d(new X11Drag);
    d->m_ev = events;
    d->m_q = XOpenDisplay(display);
    if (!d->m_q) {
        if (error)
            *error = "cannot open a connection for drag and drop";
        return nullptr;
    }
    d->m_selection = X11Clipboard::Make(events, display, error, "XdndSelection");
    if (!d->m_selection)
        return nullptr;
    auto atom = [&](const char* name) { return XInternAtom(events, name, False); };
    d->m_atoms = Atoms { atom("XdndAware"),         atom("XdndEnter"),         atom("XdndPosition"),
                         atom("XdndStatus"),        atom("XdndLeave"),         atom("XdndDrop"),
                         atom("XdndFinished"),      atom("XdndTypeList"),      atom("XdndSelection"),
                         atom("XdndActionCopy"),    atom("XdndActionMove"),    atom("XdndActionLink"),
                         atom("XdndActionAsk"),     atom("XdndActionPrivate") };
    return d;
}

X11Drag::~X11Drag()
{
    if (m_q)
        XCloseDisplay(m_q);
}

void X11Drag::SetOwnWindowTest(std::function<bool(Window)> isOurs) { m_isOurs = std::move(isOurs); }

void X11Drag::Send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    std::lock_guard lock(m_sendMutex);
    XSendEvent(m_q, to, False, NoEventMask, &e);
    XFlush(m_q);
}

Atom X11Drag::ActionOf(DWORD effects, DWORD keys) const
{
    // The usual modifiers: Shift moves, Control copies; copying first otherwise.
    if ((keys & sys::MK_SHIFT) && !(keys & sys::MK_CONTROL) && (effects & sys::DROPEFFECT_MOVE))
        return m_atoms.actionMove;
    if (effects & sys::DROPEFFECT_COPY)
        return m_atoms.actionCopy;
    if (effects & sys::DROPEFFECT_MOVE)
        return m_atoms.actionMove;
    if (effects & sys::DROPEFFECT_LINK)
        return m_atoms.actionLink;
    return m_atoms.actionCopy;
}

DWORD X11Drag::EffectOf(Atom action) const
{
    if (action == m_atoms.actionMove)
        return sys::DROPEFFECT_MOVE;
    if (action == m_atoms.actionLink)
        return sys::DROPEFFECT_LINK;
    if (action == None)
        return sys::DROPEFFECT_NONE;
    return sys::DROPEFFECT_COPY; // copy, ask, private and unknown ones
}

X11Drag::Answers X11Drag::Current()
{
    std::lock_guard lock(m_answerMutex);
    return m_answers;
}

X11Drag::Answers X11Drag::WaitFor(const std::function<bool(const Answers&)>& done, int ms)
{
    std::unique_lock lock(m_answerMutex);
    m_answered.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(m_answers); });
    return m_answers;
}

void X11Drag::DragStarted(IDataObject* data)
{
    m_data = ComPtr<IDataObject>(data);
    m_offered = false;
    m_types.clear();
}

void X11Drag::DragEnded()
{
    // The offer stays in the selection: a target may still be reading it.
    m_data.Reset();
    m_outside.Reset();
    m_outsideWindow = 0;
}

void X11Drag::EnsureOffered()
{
    if (m_offered || !m_data)
        return;
    m_offered = true;
    std::vector<ClipboardItem> items;
    for (uint32_t format : OutgoingFormats()) {
        if (std::optional<ClipboardBlock> bytes = BytesOf(m_data.Get(), format))
            items.push_back(ClipboardItem { format, std::make_shared<const ClipboardBlock>(std::move(*bytes)) });
    }
    m_selection->Offer(std::move(items));
    m_types = m_selection->OfferedTargets();
    std::vector<long> longs(m_types.begin(), m_types.end());
    std::lock_guard lock(m_sendMutex);
    XChangeProperty(m_q, m_selection->OwnerWindow(), m_atoms.typeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(longs.data()), static_cast<int>(longs.size()));
    XFlush(m_q);
}

ComPtr<IDropTarget> X11Drag::OutsideTargetAt(POINT screen)
{
    Window found = 0;
    long version = 0;
    {
        std::lock_guard lock(m_sendMutex);
        Window root = DefaultRootWindow(m_q);
        Window at = root;
        // Down from the root to the first window that says it takes drops
        // (a window manager's frame lies around the program's own window).
        for (int depth = 0; depth < 16 && !found; ++depth) {
            Window child = None;
            int x = 0;
            int y = 0;
            if (!XTranslateCoordinates(m_q, root, at, screen.x, screen.y, &x, &y, &child) || child == None)
                break;
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_q, child, m_atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data)
                    == Success
                && data && type == XA_ATOM && format == 32 && count == 1) {
                found = child;
                version = *reinterpret_cast<const long*>(data);
            }
            if (data)
                XFree(data);
            at = child;
        }
    }
    if (!found || version < kOldestXdndVersion || (m_isOurs && m_isOurs(found)))
        return nullptr;
    if (found != m_outsideWindow || !m_outside) {
        m_outsideWindow = found;
        m_outside = ComPtr<IDropTarget>::Adopt(new OutsideTarget(weak_from_this(), found, std::min(version, kXdndVersion)));
    }
    return m_outside;
}

bool X11Drag::HandleEvent(const XEvent& e, const std::function<uint32_t(Window)>& threadOf)
{
    if (e.type == SelectionRequest || e.type == SelectionClear || e.type == PropertyNotify)
        return m_selection->HandleEvent(e);
    if (e.type != ClientMessage || e.xclient.format != 32)
        return false;
    const XClientMessageEvent& m = e.xclient;
    if (m.message_type == m_atoms.status || m.message_type == m_atoms.finished) {
        if (m.window != m_selection->OwnerWindow())
            return true;
        {
            std::lock_guard lock(m_answerMutex);
            if (m.message_type == m_atoms.status) {
                ++m_answers.statusCount;
                m_answers.statusFrom = static_cast<Window>(m.data.l[0]);
                m_answers.accepted = (m.data.l[1] & 1) != 0;
                m_answers.action = m_answers.accepted ? static_cast<Atom>(m.data.l[4]) : None;
            } else {
                ++m_answers.finishedCount;
                m_answers.finishedFrom = static_cast<Window>(m.data.l[0]);
                m_answers.succeeded = (m.data.l[1] & 1) != 0;
                m_answers.finishedAction = m_answers.succeeded ? static_cast<Atom>(m.data.l[2]) : None;
            }
        }
        m_answered.notify_all();
        return true;
    }
    if (m.message_type != m_atoms.enter && m.message_type != m_atoms.position && m.message_type != m_atoms.leave
        && m.message_type != m_atoms.drop)
        return false;
    uint32_t thread = threadOf(m.window);
    if (thread)
        HandleOutside(m, thread);
    return true;
}

// Another program's message to our top-level window `m.window`: the
// enter is kept here; the others run on the window's thread, in order.
void X11Drag::HandleOutside(const XClientMessageEvent& m, uint32_t thread)
{
    Window source = static_cast<Window>(m.data.l[0]);
    std::shared_ptr<Incoming> drag;
    if (m.message_type == m_atoms.enter) {
        auto in = std::make_shared<Incoming>();
        in->top = m.window;
        in->source = source;
        in->version = (m.data.l[1] >> 24) & 0xFF;
        in->thread = thread;
        if (m.data.l[1] & 1) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_ev, source, m_atoms.typeList, 0, kMaxTypes, False, XA_ATOM, &type, &format, &count,
                                   &after, &data)
                    == Success
                && data && format == 32) {
                const long* atoms = reinterpret_cast<const long*>(data);
                for (unsigned long i = 0; i < count; ++i)
                    in->types.push_back(static_cast<Atom>(atoms[i]));
            }
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i < 5; ++i) {
                if (m.data.l[i])
                    in->types.push_back(static_cast<Atom>(m.data.l[i]));
            }
        }
        std::shared_ptr<Incoming> old;
        {
            std::lock_guard lock(m_incomingMutex);
            old = std::exchange(m_incoming[m.window], in);
        }
        if (old) { // a source that never said leave
            internal::PostJob(old->thread, [old] {
                if (ComPtr<IDropTarget> target = std::move(old->target))
                    target->DragLeave();
                old->data.Reset();
            });
        }
        return;
    }
    {
        std::lock_guard lock(m_incomingMutex);
        auto it = m_incoming.find(m.window);
        if (it == m_incoming.end() || it->second->source != source)
            return; // no enter of that source came first
        drag = it->second;
        if (m.message_type != m_atoms.position)
            m_incoming.erase(it);
    }
    std::weak_ptr<X11Drag> self = weak_from_this();
    if (m.message_type == m_atoms.position) {
        POINT at { static_cast<int16_t>((m.data.l[2] >> 16) & 0xFFFF), static_cast<int16_t>(m.data.l[2] & 0xFFFF) };
        Atom proposed = static_cast<Atom>(m.data.l[4]);
        internal::PostJob(thread, [self, drag, at, proposed] {
            if (std::shared_ptr<X11Drag> d = self.lock())
                d->IncomingPosition(*drag, at, proposed);
        });
    } else if (m.message_type == m_atoms.leave) {
        internal::PostJob(thread, [drag] {
            if (ComPtr<IDropTarget> target = std::move(drag->target))
                target->DragLeave();
            drag->data.Reset();
        });
    } else {
        internal::PostJob(thread, [self, drag] {
            if (std::shared_ptr<X11Drag> d = self.lock())
                d->IncomingDrop(*drag);
        });
    }
}

Atom X11Drag::ActionWithin(DWORD effect, Atom proposed) const
{
    if (EffectOf(proposed) & effect)
        return proposed;
    if (effect & sys::DROPEFFECT_COPY)
        return m_atoms.actionCopy;
    if (effect & sys::DROPEFFECT_MOVE)
        return m_atoms.actionMove;
    if (effect & sys::DROPEFFECT_LINK)
        return m_atoms.actionLink;
    return None;
}

// The window thread: the target under the point hears of the drag, and the
// source of what it would do.
void X11Drag::IncomingPosition(Incoming& in, POINT at, Atom proposed)
{
    HWND window = 0;
    ComPtr<IDropTarget> target = DropTargetAt(at, &window);
    // What the source proposes, or else a copy: the source keeps its data.
    DWORD allowed = (EffectOf(proposed) | sys::DROPEFFECT_COPY) & (sys::DROPEFFECT_COPY | sys::DROPEFFECT_MOVE | sys::DROPEFFECT_LINK);
    DWORD keys = sys::MK_LBUTTON;
    DWORD effect = allowed;
    sys::POINTL p { at.x, at.y };
    if (target.Get() != in.target.Get() || window != in.window) {
        if (in.target)
            in.target->DragLeave();
        in.target = target;
        in.window = window;
        if (in.target) {
            if (!in.data)
                in.data = ComPtr<IDataObject>::Adopt(new IncomingData(weak_from_this(), in.types));
            if (sys::Failed(in.target->DragEnter(in.data.Get(), keys, p, &effect)))
                effect = sys::DROPEFFECT_NONE;
        }
    } else if (in.target && sys::Failed(in.target->DragOver(keys, p, &effect))) {
        effect = sys::DROPEFFECT_NONE;
    }
    in.allowed = allowed;
    in.effect = in.target ? effect & allowed : sys::DROPEFFECT_NONE;
    in.action = proposed;
    in.at = at;
    Atom action = in.effect ? ActionWithin(in.effect, proposed) : None;
    // Bit 1: positions are wanted everywhere (the rectangle is empty).
    Send(in.source, m_atoms.status, static_cast<long>(in.top), (in.effect ? 1 : 0) | 2, 0, 0, static_cast<long>(action));
}

void X11Drag::IncomingDrop(Incoming& in)
{
    DWORD effect = sys::DROPEFFECT_NONE;
    if (ComPtr<IDropTarget> target = std::move(in.target)) {
        if (in.effect) {
            // Targets look up the point of the drop where the cursor is;
            // the source held the pointer until now.
            SetCursorPos(in.at.x, in.at.y);
            DWORD chosen = in.allowed;
            if (sys::Succeeded(target->Drop(in.data.Get(), sys::MK_LBUTTON, sys::POINTL { in.at.x, in.at.y }, &chosen)))
                effect = chosen & in.allowed;
        } else {
            target->DragLeave();
        }
    }
    in.data.Reset();
    Atom action = effect ? ActionWithin(effect, in.action) : None;
    Send(in.source, m_atoms.finished, static_cast<long>(in.top), effect ? 1 : 0, static_cast<long>(action), 0, 0);
}

} // namespace ui
