// The CLIPBOARD selection (see x11_clipboard.h). Text goes out as UTF-8
// (UTF8_STRING and text/plain;charset=utf-8) and comes in from those or
// Latin-1 STRING; formats with registered names travel under atoms of the
// same name, as they are; beside that, "HTML Format" goes as text/html (the
// fragment without our header), CF_DIB as image/png and CF_HDROP as
// text/uri-list, and comes back from those. Another program's bytes are outside input: their
// size is what the answers carry, invalid UTF-8 becomes U+FFFD, and more
// than kMaxOutsideClipboardBytes is refused.

#include "platform/ui/x11_clipboard.h"

#include "platform/ui/clipboard_formats.h"
#include "platform/ui/internal.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ui {
namespace {

// Answers above this go in INCR steps of kIncrChunk bytes.
constexpr size_t kIncrThreshold = 256 * 1024;
constexpr size_t kIncrChunk = 64 * 1024;
// An INCR transfer whose reader stopped taking steps is dropped after this.
constexpr uint64_t kStaleTransferMs = 10000;
// Targets of another program looked at.
constexpr size_t kMaxTargets = 256;

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void PutUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void PutUtf16(ClipboardBlock& out, char32_t c)
{
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    if (c < 0x10000) {
        unit(c);
    } else {
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
    }
}

// UTF-16LE up to its 0 (or the end) as UTF-8; lone surrogates become U+FFFD.
ClipboardBlock Utf16ToUtf8(const ClipboardBlock& in)
{
    std::string out;
    size_t units = in.size() / 2;
    auto at = [&](size_t i) { return static_cast<uint32_t>(in[2 * i] | (in[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = at(i);
        if (u == 0)
            break;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && at(i + 1) >= 0xDC00 && at(i + 1) < 0xE000) {
            PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (at(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            PutUtf8(out, 0xFFFD);
        } else {
            PutUtf8(out, u);
        }
    }
    return ClipboardBlock(out.begin(), out.end());
}

// UTF-8 as UTF-16LE with its 0. A byte that does not start a well-formed
// sequence (overlong, surrogate, beyond U+10FFFF, cut short) becomes U+FFFD.
ClipboardBlock Utf8ToUtf16(const uint8_t* p, size_t n)
{
    ClipboardBlock out;
    out.reserve(n * 2 + 2);
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            PutUtf16(out, b);
            ++i;
            continue;
        }
        int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        if (b >= 0xF5)
            len = 0;
        char32_t c = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool ok = len != 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        if (!ok) {
            PutUtf16(out, 0xFFFD);
            ++i;
            continue;
        }
        PutUtf16(out, c);
        i += len;
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

ClipboardBlock Latin1ToUtf16(const uint8_t* p, size_t n)
{
    ClipboardBlock out;
    out.reserve(n * 2 + 2);
    for (size_t i = 0; i < n; ++i)
        PutUtf16(out, p[i]);
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::wstring Widen(const char* name)
{
    std::wstring out;
    for (const char* c = name; *c; ++c)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return out;
}

std::string Narrow(const std::wstring& name)
{
    std::string out;
    for (wchar_t c : name)
        PutUtf8(out, static_cast<char32_t>(c));
    return out;
}

} // namespace

std::shared_ptr<X11Clipboard> X11Clipboard::Make(Display* events, const char* display, std::string* error,
                                                 const char* selection)
{
    std::shared_ptr<X11Clipboard> c(new X11Clipboard);
    c->m_ev = events;
    c->m_read = XOpenDisplay(display);
    if (!c->m_read) {
        if (error)
            *error = "cannot open a connection for reading the clipboard";
        return nullptr;
    }
    Display* d = events;
    c->m_clipboard = XInternAtom(d, selection, False);
    c->m_targets = XInternAtom(d, "TARGETS", False);
    c->m_incr = XInternAtom(d, "INCR", False);
    c->m_utf8 = XInternAtom(d, "UTF8_STRING", False);
    c->m_textPlain = XInternAtom(d, "text/plain;charset=utf-8", False);
    c->m_string = XA_STRING;
    c->m_property = XInternAtom(d, "VELMORA_CLIPBOARD", False);
    c->m_timestamp = XInternAtom(d, "TIMESTAMP", False);
    c->m_multiple = XInternAtom(d, "MULTIPLE", False);
    c->m_html = XInternAtom(d, "text/html", False);
    c->m_png = XInternAtom(d, "image/png", False);
    c->m_uriList = XInternAtom(d, "text/uri-list", False);
    Window root = DefaultRootWindow(d);
    XSetWindowAttributes attrs {};
    attrs.override_redirect = True;
    c->m_owner = XCreateWindow(d, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect, &attrs);
    int base = 0;
    int errorBase = 0;
    if (std::strcmp(selection, "CLIPBOARD") == 0 && XFixesQueryExtension(d, &base, &errorBase)) {
        XFixesSelectSelectionInput(d, root, c->m_clipboard,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
    }
    XFlush(d);
    c->m_requestor = XCreateWindow(c->m_read, DefaultRootWindow(c->m_read), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                   CWOverrideRedirect, &attrs);
    XSelectInput(c->m_read, c->m_requestor, PropertyChangeMask);
    XSync(c->m_read, False);
    return c;
}

X11Clipboard::~X11Clipboard()
{
    if (m_read)
        XCloseDisplay(m_read);
}

void X11Clipboard::Offer(std::vector<ClipboardItem> items)
{
    bool any = !items.empty();
    // Converted here, so that the event thread only hands out bytes.
    std::vector<Converted> converted;
    uint32_t html = RegisterClipboardFormat(L"HTML Format");
    for (const auto& item : items) {
        std::optional<ClipboardBlock> bytes;
        Atom target = None;
        if (item.format == html) {
            bytes = formats::HtmlFragmentOf(*item.block);
            target = m_html;
        } else if (item.format == CF_DIB) {
            bytes = formats::PngOfDib(*item.block);
            target = m_png;
        } else if (item.format == CF_HDROP) {
            bytes = formats::UriListOfDrop(*item.block);
            target = m_uriList;
        }
        if (bytes)
            converted.push_back(Converted { target, std::make_shared<const ClipboardBlock>(std::move(*bytes)) });
    }
    {
        std::lock_guard lock(m_offerMutex);
        m_offered = std::move(items);
        m_converted = std::move(converted);
    }
    XSetSelectionOwner(m_ev, m_clipboard, any ? m_owner : None, CurrentTime);
    XFlush(m_ev);
}

std::vector<Atom> X11Clipboard::OfferedTargetsLocked()
{
    std::vector<Atom> atoms;
    // Other programs' types first: a drag target that looks at only the
    // first few takes these.
    for (const auto& c : m_converted)
        atoms.push_back(c.target);
    for (const auto& item : m_offered) {
        if (item.format == CF_UNICODETEXT) {
            atoms.push_back(m_textPlain);
            atoms.push_back(m_utf8);
        } else if (item.format >= kFirstRegisteredFormat) {
            std::string name = Narrow(GetClipboardFormatName(item.format));
            if (!name.empty())
                atoms.push_back(XInternAtom(m_ev, name.c_str(), False));
        }
    }
    return atoms;
}

std::vector<Atom> X11Clipboard::OfferedTargets()
{
    std::lock_guard lock(m_offerMutex);
    return OfferedTargetsLocked();
}

bool X11Clipboard::AnswerFor(Atom target, Answer* out)
{
    std::lock_guard lock(m_offerMutex);
    auto find = [&](uint32_t format) -> std::shared_ptr<const ClipboardBlock> {
        for (const auto& item : m_offered) {
            if (item.format == format)
                return item.block;
        }
        return nullptr;
    };
    if (target == m_targets) {
        std::vector<Atom> atoms { m_targets };
        for (Atom a : OfferedTargetsLocked())
            atoms.push_back(a);
        // Atoms travel as 32-bit items, which Xlib takes as longs.
        std::vector<long> longs(atoms.begin(), atoms.end());
        out->type = XA_ATOM;
        out->own.resize(longs.size() * sizeof(long));
        std::memcpy(out->own.data(), longs.data(), out->own.size());
        return true;
    }
    if (target == m_utf8 || target == m_textPlain) {
        auto text = find(CF_UNICODETEXT);
        if (!text)
            return false;
        out->type = target;
        out->own = Utf16ToUtf8(*text);
        return true;
    }
    if (target == None)
        return false;
    for (const auto& c : m_converted) {
        if (c.target == target) {
            out->type = target;
            out->bytes = c.bytes;
            return true;
        }
    }
    char* name = XGetAtomName(m_ev, target);
    if (!name)
        return false;
    uint32_t format = internal::FindClipboardFormat(Widen(name));
    XFree(name);
    if (format == 0)
        return false;
    auto block = find(format);
    if (!block)
        return false;
    out->type = target;
    out->bytes = block;
    return true;
}

void X11Clipboard::Serve(const XSelectionRequestEvent& r)
{
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = r.display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // Obsolete readers name no property: the target is used.
    Atom property = r.property == None ? r.target : r.property;
    Answer answer;
    if (r.selection == m_clipboard && r.owner == m_owner && AnswerFor(r.target, &answer)) {
        std::shared_ptr<const ClipboardBlock> data
            = answer.bytes ? answer.bytes : std::make_shared<const ClipboardBlock>(std::move(answer.own));
        if (answer.type == XA_ATOM) {
            XChangeProperty(m_ev, r.requestor, property, XA_ATOM, 32, PropModeReplace, data->data(),
                            static_cast<int>(data->size() / sizeof(long)));
        } else if (data->size() > kIncrThreshold) {
            long size = static_cast<long>(data->size());
            XSelectInput(m_ev, r.requestor, PropertyChangeMask);
            XChangeProperty(m_ev, r.requestor, property, m_incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
            m_transfers[{ r.requestor, property }] = Transfer { r.requestor, property, answer.type, data, 0, NowMs() };
        } else {
            XChangeProperty(m_ev, r.requestor, property, answer.type, 8, PropModeReplace, data->data(),
                            static_cast<int>(data->size()));
        }
        reply.xselection.property = property;
    }
    XSendEvent(m_ev, r.requestor, False, NoEventMask, &reply);
    XFlush(m_ev);
}

void X11Clipboard::DropStaleTransfers(uint64_t nowMs)
{
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        if (nowMs - it->second.lastMs > kStaleTransferMs)
            it = m_transfers.erase(it);
        else
            ++it;
    }
}

bool X11Clipboard::HandleEvent(const XEvent& e)
{
    switch (e.type) {
    case SelectionRequest:
        if (e.xselectionrequest.owner != m_owner)
            return false;
        DropStaleTransfers(NowMs());
        Serve(e.xselectionrequest);
        return true;
    case SelectionClear:
        if (e.xselectionclear.window != m_owner)
            return false;
        {
            std::lock_guard lock(m_offerMutex);
            m_offered.clear();
            m_converted.clear();
        }
        return true;
    case PropertyNotify: {
        if (e.xproperty.state != PropertyDelete)
            return false;
        auto it = m_transfers.find({ e.xproperty.window, e.xproperty.atom });
        if (it == m_transfers.end())
            return false;
        Transfer& t = it->second;
        size_t n = std::min(kIncrChunk, t.data->size() - t.offset);
        XChangeProperty(m_ev, t.requestor, t.property, t.type, 8, PropModeReplace, t.data->data() + t.offset, static_cast<int>(n));
        t.offset += n;
        t.lastMs = NowMs();
        if (n == 0) {
            // The empty step ends it.
            XSelectInput(m_ev, t.requestor, NoEventMask);
            m_transfers.erase(it);
        }
        XFlush(m_ev);
        return true;
    }
    default:
        return false;
    }
}

bool X11Clipboard::WaitForEvent(int type, Window w, Atom atom, uint64_t deadlineMs, XEvent* out)
{
    for (;;) {
        while (XPending(m_read) > 0) {
            XNextEvent(m_read, out);
            if (out->type != type)
                continue;
            if (type == SelectionNotify && out->xselection.requestor == w && out->xselection.selection == m_clipboard)
                return true;
            if (type == PropertyNotify && out->xproperty.window == w && out->xproperty.atom == atom
                && out->xproperty.state == PropertyNewValue)
                return true;
        }
        uint64_t now = NowMs();
        if (now >= deadlineMs)
            return false;
        pollfd p { ConnectionNumber(m_read), POLLIN, 0 };
        poll(&p, 1, static_cast<int>(deadlineMs - now));
    }
}

// Reads the property whole and deletes it; nullopt when it is missing or too big.
static std::optional<ClipboardBlock> TakeProperty(Display* d, Window w, Atom property, Atom* type, int* format, std::string* error)
{
    unsigned char* data = nullptr;
    unsigned long count = 0;
    unsigned long after = 0;
    if (XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, type, format, &count, &after, &data) != Success) {
        *error = "the clipboard's answer could not be read";
        return std::nullopt;
    }
    if (data)
        XFree(data);
    data = nullptr;
    if (*type == None) {
        *error = "the clipboard's answer is missing";
        return std::nullopt;
    }
    if (after > kMaxOutsideClipboardBytes) {
        XDeleteProperty(d, w, property);
        *error = "the clipboard's data is larger than " + std::to_string(kMaxOutsideClipboardBytes) + " bytes";
        return std::nullopt;
    }
    long longs = static_cast<long>((after + 3) / 4);
    if (XGetWindowProperty(d, w, property, 0, longs, True, AnyPropertyType, type, format, &count, &after, &data) != Success) {
        *error = "the clipboard's answer could not be read";
        return std::nullopt;
    }
    ClipboardBlock out;
    if (data) {
        // 32-bit items come as longs; 8 and 16-bit ones packed.
        size_t unit = *format == 32 ? sizeof(long) : static_cast<size_t>(*format / 8);
        out.assign(data, data + count * unit);
        XFree(data);
    }
    return out;
}

std::optional<ClipboardBlock> X11Clipboard::ReadTarget(Atom target, Atom* type, std::string* error, bool* refused)
{
    if (refused)
        *refused = false;
    m_timedOut = false;
    // Answers of an earlier read given up on are of no use now.
    XSync(m_read, False);
    XEvent e;
    while (XPending(m_read) > 0)
        XNextEvent(m_read, &e);
    XDeleteProperty(m_read, m_requestor, m_property);
    XConvertSelection(m_read, m_clipboard, target, m_property, m_requestor, CurrentTime);
    XFlush(m_read);
    uint64_t deadline = NowMs() + kOutsideClipboardWaitMs;
    if (!WaitForEvent(SelectionNotify, m_requestor, None, deadline, &e)) {
        m_timedOut = true;
        *error = "the clipboard's owner did not answer within " + std::to_string(kOutsideClipboardWaitMs) + " ms";
        return std::nullopt;
    }
    if (e.xselection.property == None) {
        *error = "the clipboard's owner refused the format";
        if (refused)
            *refused = true;
        return std::nullopt;
    }
    int format = 0;
    std::optional<ClipboardBlock> first = TakeProperty(m_read, m_requestor, m_property, type, &format, error);
    if (!first || *type != m_incr)
        return first;
    // INCR: each step is a new value of the property, taken by deleting it,
    // until an empty one.
    size_t announced = 0;
    if (first->size() >= sizeof(long)) {
        long size = 0;
        std::memcpy(&size, first->data(), sizeof size);
        announced = size > 0 ? static_cast<size_t>(size) : 0;
    }
    if (announced > kMaxOutsideClipboardBytes) {
        *error = "the clipboard's data is larger than " + std::to_string(kMaxOutsideClipboardBytes) + " bytes";
        return std::nullopt;
    }
    ClipboardBlock all;
    all.reserve(announced);
    for (;;) {
        deadline = NowMs() + kOutsideClipboardWaitMs;
        if (!WaitForEvent(PropertyNotify, m_requestor, m_property, deadline, &e)) {
            m_timedOut = true;
            *error = "the clipboard's owner stopped sending after " + std::to_string(all.size()) + " bytes";
            return std::nullopt;
        }
        std::optional<ClipboardBlock> step = TakeProperty(m_read, m_requestor, m_property, type, &format, error);
        if (!step)
            return std::nullopt;
        if (step->empty())
            return all;
        if (all.size() + step->size() > kMaxOutsideClipboardBytes) {
            *error = "the clipboard's data is larger than " + std::to_string(kMaxOutsideClipboardBytes) + " bytes";
            return std::nullopt;
        }
        all.insert(all.end(), step->begin(), step->end());
    }
}

uint32_t X11Clipboard::FormatOfTarget(Atom target)
{
    if (target == m_utf8 || target == m_textPlain || target == m_string)
        return CF_UNICODETEXT;
    if (target == m_targets || target == m_timestamp || target == m_multiple || target == m_incr || target == None)
        return 0;
    if (target == m_html)
        return RegisterClipboardFormat(L"HTML Format");
    if (target == m_png)
        return CF_DIB;
    if (target == m_uriList)
        return CF_HDROP;
    char* name = XGetAtomName(m_read, target);
    if (!name)
        return 0;
    uint32_t format = internal::FindClipboardFormat(Widen(name));
    XFree(name);
    return format;
}

std::optional<ClipboardSeam::Outside> X11Clipboard::OutsideFormats()
{
    std::lock_guard lock(m_readMutex);
    Window owner = XGetSelectionOwner(m_read, m_clipboard);
    if (owner == None || owner == m_owner)
        return std::nullopt;
    Outside out;
    out.stamp = (static_cast<uint64_t>(owner) << 24) ^ m_generation.load();
    Atom type = None;
    std::string error;
    std::optional<ClipboardBlock> targets = ReadTarget(m_targets, &type, &error);
    if (!targets || type != XA_ATOM) {
        // A silent owner: text is what it most likely holds; reading it
        // fails at once instead of waiting once more.
        m_mutedStamp = out.stamp;
        out.formats.push_back(CF_UNICODETEXT);
        return out;
    }
    m_mutedStamp = ~uint64_t { 0 };
    m_outsideTargets.clear();
    const long* atoms = reinterpret_cast<const long*>(targets->data());
    // Each unknown target costs a round trip for its name: a list longer
    // than any program offers is cut.
    size_t n = std::min(targets->size() / sizeof(long), kMaxTargets);
    for (size_t i = 0; i < n; ++i) {
        m_outsideTargets.push_back(static_cast<Atom>(atoms[i]));
        uint32_t format = FormatOfTarget(static_cast<Atom>(atoms[i]));
        if (format && std::find(out.formats.begin(), out.formats.end(), format) == out.formats.end())
            out.formats.push_back(format);
    }
    return out;
}

std::vector<uint32_t> X11Clipboard::FormatsOfTargets(const std::vector<Atom>& targets)
{
    std::lock_guard lock(m_readMutex);
    std::vector<uint32_t> formats;
    for (size_t i = 0; i < targets.size() && i < kMaxTargets; ++i) {
        uint32_t format = FormatOfTarget(targets[i]);
        if (format && std::find(formats.begin(), formats.end(), format) == formats.end())
            formats.push_back(format);
    }
    return formats;
}

std::optional<ClipboardBlock> X11Clipboard::FetchFrom(const std::vector<Atom>& targets, uint32_t format, std::string* error,
                                                      bool* silent)
{
    std::lock_guard lock(m_readMutex);
    m_outsideTargets.assign(targets.begin(), targets.begin() + static_cast<ptrdiff_t>(std::min(targets.size(), kMaxTargets)));
    m_timedOut = false;
    std::optional<ClipboardBlock> out = FetchLocked(format, error);
    if (silent)
        *silent = !out && m_timedOut;
    return out;
}

std::optional<ClipboardBlock> X11Clipboard::Fetch(uint32_t format, std::string* error)
{
    std::lock_guard lock(m_readMutex);
    return FetchLocked(format, error);
}

std::optional<ClipboardBlock> X11Clipboard::FetchLocked(uint32_t format, std::string* error)
{
    Window owner = XGetSelectionOwner(m_read, m_clipboard);
    if (owner == None) {
        *error = "the clipboard has no owner any more";
        return std::nullopt;
    }
    uint64_t stamp = (static_cast<uint64_t>(owner) << 24) ^ m_generation.load();
    if (stamp == m_mutedStamp) {
        *error = "the clipboard's owner did not answer within " + std::to_string(kOutsideClipboardWaitMs) + " ms";
        return std::nullopt;
    }
    Atom type = None;
    if (format == CF_UNICODETEXT) {
        for (Atom target : { m_utf8, m_textPlain, m_string }) {
            bool refused = false;
            std::optional<ClipboardBlock> bytes = ReadTarget(target, &type, error, &refused);
            if (!bytes) {
                if (refused)
                    continue; // the next text target
                return std::nullopt;
            }
            if (target == m_string)
                return Latin1ToUtf16(bytes->data(), bytes->size());
            return Utf8ToUtf16(bytes->data(), bytes->size());
        }
        return std::nullopt;
    }
    auto offered = [&](Atom a) { return std::find(m_outsideTargets.begin(), m_outsideTargets.end(), a) != m_outsideTargets.end(); };
    std::string name = Narrow(GetClipboardFormatName(format));
    Atom own = name.empty() ? None : XInternAtom(m_read, name.c_str(), False);
    // Another program's types, when it does not offer ours by name.
    Atom theirs = format == CF_DIB ? m_png : format == CF_HDROP ? m_uriList : name == "HTML Format" ? m_html : None;
    if (theirs != None && !(own != None && offered(own))) {
        std::optional<ClipboardBlock> bytes = ReadTarget(theirs, &type, error);
        if (!bytes)
            return std::nullopt;
        std::optional<ClipboardBlock> ours = theirs == m_html ? std::optional(formats::CfHtmlOf(*bytes))
            : theirs == m_png                                 ? formats::DibOfPng(*bytes)
                                                              : formats::DropOfUriList(*bytes);
        if (!ours)
            *error = "the clipboard's data of format " + std::to_string(format) + " could not be converted";
        return ours;
    }
    if (name.empty()) {
        *error = "format " + std::to_string(format) + " has no name to ask the clipboard for";
        return std::nullopt;
    }
    return ReadTarget(own, &type, error);
}

} // namespace ui
