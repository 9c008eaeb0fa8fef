/*
 * Captures the X11 desktop, one monitor or one window into 32-bit frames, and adds a monotonic
 * clock and an ARGB to I420 conversion. The factories go through Make, which asks an installed
 * maker first and otherwise opens a new X connection that the capturer owns and closes. X errors
 * on such a connection are counted instead of ending the process, so code compares ErrorCount
 * before and after a request to learn whether it failed. Start has to come before CaptureFrame,
 * which grabs, copies the XImage through CopyImage and reports to the callback before it returns.
 */
#include "platform/rtc/desktop_capture.h"

#include "platform/rtc/logging.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <libyuv/convert.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace webrtc {
inline namespace corvana {

// A negative size becomes 0 and gives an empty buffer. Each initialiser reads the members before
// it, so the class has to declare them in this order. The cast widens before the multiplication,
// so the byte count is not computed in int.
DesktopFrame::DesktopFrame(int width, int height)
    : m_width(width > 0 ? width : 0)
    , m_height(height > 0 ? height : 0)
    , m_stride(m_width * kBytesPerPixel)
    , m_data(static_cast<size_t>(m_stride) * m_height)
{
}

// Counts from an arbitrary start and ignores changes of the wall clock, so only differences
// between two values mean something. 5 s and 250000000 ns give 5250.
int64_t MultimediaTimeMillis()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Any failure is -1, whatever libyuv returned. libyuv would take a negative height as a request to
// flip the picture; here it is refused. ARGB names the 32-bit little-endian word, the layout that
// CopyImage writes.
int ARGBToI420(const uint8_t* argb, int argb_stride, uint8_t* y, int stride_y, uint8_t* u, int stride_u, uint8_t* v,
    int stride_v, int width, int height)
{
    if (!argb || !y || !u || !v || width <= 0 || height <= 0)
        return -1;
    return libyuv::ARGBToI420(argb, argb_stride, y, stride_y, u, stride_u, v, stride_v, width, height) == 0 ? 0 : -1;
}

namespace {

std::mutex g_makerMutex; // g_maker
DesktopCapturer::Maker g_maker;

// Xlib's default handler ends the process on any error, and a window may go
// between two requests. Errors on our own connections are counted; others go
// to the handler that was there before.
std::mutex g_errorsMutex; // the two fields below
// A display is in the map exactly while its errors are ours to count. Counts are never reset while
// it is open, so callers compare two readings.
std::map<Display*, unsigned long> g_errorCounts;
XErrorHandler g_previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event)
{
    // Copied out under the lock and called after it: the earlier handler is foreign code that may
    // not return, as Xlib's default one does not.
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_errorsMutex);
        // A lookup with find, since operator[] would add foreign displays and swallow their errors
        // from then on.
        auto it = g_errorCounts.find(display);
        if (it != g_errorCounts.end()) {
            ++it->second;
            return 0;
        }
        previous = g_previousHandler;
    }
    return previous ? previous(display, event) : 0;
}

Display* OpenDisplay()
{
    // The error handler belongs to the whole process, so it is installed once. A second
    // installation would get OnXError back as the previous handler, and a foreign error would then
    // recurse without end. XInitThreads has to precede the other Xlib calls made here.
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XErrorHandler previous = XSetErrorHandler(&OnXError);
        std::lock_guard lock(g_errorsMutex);
        g_previousHandler = previous;
    });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        RTC_LOG(LS_ERROR) << "Cannot open the X display " << (name ? name : "(none)") << " for desktop capture.";
        return nullptr;
    }
    std::lock_guard lock(g_errorsMutex);
    // From here on errors on this connection are counted and no longer passed on.
    g_errorCounts[display] = 0;
    return display;
}

void CloseDisplay(Display* display)
{
    if (!display)
        return;
    // Closed before the entry goes, because XCloseDisplay still processes outstanding errors, and
    // without an entry these would reach the previous handler. The lock is taken only afterwards,
    // since OnXError takes the same one.
    XCloseDisplay(display);
    std::lock_guard lock(g_errorsMutex);
    g_errorCounts.erase(display);
}

// Requests are buffered and their errors arrive later, so XSync first waits until the server has
// handled all that was sent. It has to run without the lock, which OnXError needs. With a count of
// 3 before a request and 4 after it, the request failed. Each call costs a round trip.
unsigned long ErrorCount(Display* display)
{
    XSync(display, False);
    std::lock_guard lock(g_errorsMutex);
    auto it = g_errorCounts.find(display);
    return it == g_errorCounts.end() ? 0 : it->second;
}

// An XImage of 24 or 32 bits depth into the frame's ARGB rows, alpha opaque.
bool CopyImage(XImage* image, DesktopFrame& frame, int source_x, int source_y)
{
    // A null image is refused here, so callers can pass the result of XGetImage unchecked. That
    // the source rectangle lies inside the image is up to the caller.
    if (!image || frame.width() <= 0 || frame.height() <= 0)
        return false;
    // When the image already has the frame's pixel layout, a row is copied word by word and only
    // the alpha byte is set. Anything else takes the slower path through XGetPixel.
    bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
        && image->blue_mask == 0xff && image->byte_order == LSBFirst;
    for (int y = 0; y < frame.height(); ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(frame.row(y));
        if (direct) {
            // Rows may be padded, so the row is found in bytes by bytes_per_line, and source_x is
            // then added in whole pixels.
            const uint32_t* in = reinterpret_cast<const uint32_t*>(
                image->data + static_cast<size_t>(source_y + y) * image->bytes_per_line) + source_x;
            for (int x = 0; x < frame.width(); ++x)
                out[x] = in[x] | 0xff000000u;
            continue;
        }
        for (int x = 0; x < frame.width(); ++x) {
            unsigned long pixel = XGetPixel(image, source_x + x, source_y + y);
            // Scales a channel of any width to 0..255. For the mask 0xf800 the shift is 11 and max
            // is 31, so a value of 31 becomes 255 and 16 becomes 131. An empty mask returns early:
            // counting its trailing zeros is undefined and max would be 0.
            auto channel = [pixel](unsigned long mask) -> uint32_t {
                if (!mask)
                    return 0;
                int shift = __builtin_ctzl(mask);
                unsigned long max = mask >> shift;
                return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
            };
            out[x] = 0xff000000u | channel(image->red_mask) << 16 | channel(image->green_mask) << 8
                | channel(image->blue_mask);
        }
    }
    return true;
}

// Empty when the property is absent, has another type or the window is gone. The length limit
// counts 32-bit units, so 1 << 16 reads at most 256 KiB and longer text is cut.
std::string TextProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual, &format, &count, &after,
            &data)
            != Success
        || !data)
        return {};
    std::string text;
    if (format == 8 && actual != None)
        text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// `present` tells a missing property from an empty list: Candidates falls back to the window tree
// only for the former.
std::vector<Window> WindowListProperty(Display* display, Window root, Atom property, bool* present)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    *present = false;
    if (XGetWindowProperty(display, root, property, 0, 1 << 16, False, XA_WINDOW, &actual, &format, &count, &after,
            &data)
            == Success
        && data) {
        *present = actual == XA_WINDOW && format == 32;
        if (*present) {
            // Xlib hands out items of format 32 as longs, which take 8 bytes on 64-bit Linux;
            // reading them as 32-bit integers would give wrong ids.
            const long* ids = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                windows.push_back(static_cast<Window>(ids[i]));
        }
        XFree(data);
    }
    return windows;
}

// Grabs the root window or a monitor's part of it, through shared memory while that works and
// through XGetImage otherwise. Monitors and the root's size are asked for again at each grab, so a
// changed layout is picked up. No lock guards the members, so calls must not overlap.
class ScreenCapturerX11 final : public DesktopCapturer {
public:
    explicit ScreenCapturerX11(Display* display) : m_display(display), m_root(DefaultRootWindow(display))
    {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        // Tells only that the server has the extension. Whether it can attach our segment, which a
        // server on another host cannot, shows in ShmFor.
        m_shmAvailable = XShmQueryVersion(m_display, &major, &minor, &pixmaps);
        int event = 0, error = 0;
        m_randrAvailable = XRRQueryExtension(m_display, &event, &error);
    }

    ~ScreenCapturerX11() override
    {
        // Detaching still needs the connection, so it comes before the close.
        ReleaseShm();
        CloseDisplay(m_display);
    }

    void Start(Callback* callback) override { m_callback = callback; }
    void SetUseCache(bool use_cache) override { m_useCache = use_cache; }
    void SetExcludedWindow(WindowId) override {}

    bool GetSourceList(SourceList* sources) override
    {
        if (!sources)
            return false;
        sources->clear();
        for (const Monitor& m : Monitors())
            sources->push_back({ m.id, m.name });
        return true;
    }

    // The full desktop is accepted without asking the server. An unknown id returns false and
    // leaves the earlier selection in place.
    bool SelectSource(SourceId id) override
    {
        if (id == kFullDesktopScreenId) {
            m_selected = id;
            return true;
        }
        for (const Monitor& m : Monitors())
            if (m.id == id) {
                m_selected = id;
                return true;
            }
        return false;
    }

    bool FocusOnSelectedSource() override { return false; }

    void CaptureFrame() override
    {
        if (!m_callback)
            return;
        std::unique_ptr<DesktopFrame> frame = Grab();
        // Read before the frame is moved away in the next line. With a callback set, each call
        // reports once, on failure with a null frame. The failure is called temporary, as a later
        // grab looks at the monitors anew.
        Result result = frame ? Result::SUCCESS : Result::ERROR_TEMPORARY;
        m_callback->OnCaptureResult(result, std::move(frame));
    }

private:
    // Position and size are in pixels of the root window. The id is the place in the server's
    // reply, or kFullDesktopScreenId for the fallback entry.
    struct Monitor {
        SourceId id;
        std::string name;
        int x, y, width, height;
    };

    std::vector<Monitor> Monitors()
    {
        std::vector<Monitor> list;
        if (m_randrAvailable) {
            int count = 0;
            XRRMonitorInfo* monitors = XRRGetMonitors(m_display, m_root, True, &count);
            for (int i = 0; monitors && i < count; ++i) {
                std::string name;
                // A monitor may have no name atom; asking for the name of atom 0 would be an X
                // error.
                if (char* atom = monitors[i].name ? XGetAtomName(m_display, monitors[i].name) : nullptr) {
                    name = atom;
                    XFree(atom);
                }
                list.push_back({ i, name, monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height });
            }
            if (monitors)
                XRRFreeMonitors(monitors);
        }
        // Without RandR or monitors the whole root is the one entry. Its id is
        // kFullDesktopScreenId, so choosing it makes Grab skip the monitor lookup.
        if (list.empty()) {
            XWindowAttributes a {};
            if (XGetWindowAttributes(m_display, m_root, &a))
                list.push_back({ kFullDesktopScreenId, "", 0, 0, a.width, a.height });
        }
        return list;
    }

    std::unique_ptr<DesktopFrame> Grab()
    {
        XWindowAttributes root {};
        if (!XGetWindowAttributes(m_display, m_root, &root))
            return nullptr;
        int x = 0, y = 0, width = root.width, height = root.height;
        if (m_selected != kFullDesktopScreenId) {
            bool found = false;
            for (const Monitor& m : Monitors())
                if (m.id == m_selected) {
                    x = m.x, y = m.y, width = m.width, height = m.height;
                    found = true;
                }
            // The chosen monitor is gone: no frame, rather than a picture of something else.
            if (!found)
                return nullptr;
        }
        // The monitor's part of the root, inside the root.
        width = std::min(width, root.width - x);
        // XGetImage fails for a rectangle that leaves the root, and CopyImage does not check its
        // source. A monitor at x 1920 with width 1920 on a root 3000 wide is cut to 1080; one that
        // starts past the edge gets a width of 0 or less and no frame.
        height = std::min(height, root.height - y);
        if (width <= 0 || height <= 0)
            return nullptr;
        auto frame = std::make_unique<DesktopFrame>(width, height);
        if (m_shmAvailable && ShmFor(root)) {
            // The shared image covers the whole root, so the grab starts at 0, 0 and CopyImage
            // cuts out the monitor at x, y.
            if (XShmGetImage(m_display, m_root, m_shmImage, 0, 0, AllPlanes) && CopyImage(m_shmImage, *frame, x, y))
                return frame;
            // A server that refuses the segment: plain requests from now on.
            RTC_LOG(LS_WARNING) << "Shared-memory grab of the root failed; using XGetImage.";
            ReleaseShm();
            m_shmAvailable = false;
        }
        // Here the server cuts out the rectangle, so the copy starts at 0, 0.
        XImage* image = XGetImage(m_display, m_root, x, y, width, height, AllPlanes, ZPixmap);
        bool ok = CopyImage(image, *frame, 0, 0);
        if (image)
            XDestroyImage(image);
        return ok ? std::move(frame) : nullptr;
    }

    // One segment the size of the root, made again when the root's size changes.
    bool ShmFor(const XWindowAttributes& root)
    {
        if (m_shmImage && m_shmImage->width == root.width && m_shmImage->height == root.height)
            return true;
        ReleaseShm();
        m_shmImage = XShmCreateImage(m_display, root.visual, root.depth, ZPixmap, nullptr, &m_shmInfo,
            root.width, root.height);
        if (!m_shmImage)
            return false;
        // XShmCreateImage has only laid out the image; its bytes_per_line, padding included, gives
        // the size of the segment.
        m_shmInfo.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(m_shmImage->bytes_per_line) * m_shmImage->height,
            IPC_CREAT | 0600);
        // m_shmAvailable stays true here, so the next grab tries again. A failed attach below
        // turns shared memory off.
        if (m_shmInfo.shmid < 0) {
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
            return false;
        }
        // shmat reports failure as -1, not null, hence the comparisons below.
        m_shmInfo.shmaddr = m_shmImage->data = static_cast<char*>(shmat(m_shmInfo.shmid, nullptr, 0));
        m_shmInfo.readOnly = False;
        // XShmAttach succeeds locally even when the server refuses, so only the error count tells.
        // Its XSync also makes sure the server has attached before the segment is marked for
        // removal; some systems refuse an attach after that.
        unsigned long before = ErrorCount(m_display);
        bool attached = m_shmInfo.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(m_display, &m_shmInfo);
        attached = attached && ErrorCount(m_display) == before;
        // Marked for removal now, so the segment goes with the last detach
        // even when the process dies.
        shmctl(m_shmInfo.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (m_shmInfo.shmaddr != reinterpret_cast<char*>(-1))
                shmdt(m_shmInfo.shmaddr);
            // The memory is already unmapped, so the image must not keep a pointer to it.
            m_shmImage->data = nullptr;
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
            m_shmAvailable = false;
            return false;
        }
        m_shmAttached = true;
        return true;
    }

    // Does nothing without an image, so it can be called at any time. XSync lets the server finish
    // its detach before our mapping goes; with both gone, the system frees the segment marked in
    // ShmFor.
    void ReleaseShm()
    {
        if (!m_shmImage)
            return;
        if (m_shmAttached) {
            XShmDetach(m_display, &m_shmInfo);
            XSync(m_display, False);
            shmdt(m_shmInfo.shmaddr);
            m_shmAttached = false;
        }
        m_shmImage->data = nullptr;
        XDestroyImage(m_shmImage);
        m_shmImage = nullptr;
    }

    Display* m_display;
    Window m_root;
    Callback* m_callback { nullptr };
    bool m_useCache { true };
    // Once false it stays false for the life of the capturer.
    bool m_shmAvailable { false };
    bool m_randrAvailable { false };
    SourceId m_selected { kFullDesktopScreenId };
    XImage* m_shmImage { nullptr };
    // The shared image keeps a pointer to this struct, so it has to stay in place as long as
    // m_shmImage exists.
    XShmSegmentInfo m_shmInfo {};
    bool m_shmAttached { false };
};

// Captures one window by its X id. With a compositor running it reads the off-screen pixmap of the
// enclosing top-level window, otherwise the window itself. A window can vanish between two
// requests, so each step copes with failure. As with the screen, calls must not overlap.
class WindowCapturerX11 final : public DesktopCapturer {
public:
    explicit WindowCapturerX11(Display* display) : m_display(display), m_root(DefaultRootWindow(display))
    {
        int event = 0, error = 0;
        m_compositeAvailable = XCompositeQueryExtension(m_display, &event, &error);
        m_clientList = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        m_wmName = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_activeWindow = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        m_supported = XInternAtom(m_display, "_NET_SUPPORTED", False);
        // Each screen has its own selection, such as _NET_WM_CM_S0 for screen 0, and a running
        // compositor owns it. Grab looks for that owner.
        std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m_display));
        m_compositorSelection = XInternAtom(m_display, selection.c_str(), False);
    }

    ~WindowCapturerX11() override { CloseDisplay(m_display); }

    void Start(Callback* callback) override { m_callback = callback; }
    void SetUseCache(bool use_cache) override { m_useCache = use_cache; }
    void SetExcludedWindow(WindowId window) override { m_excluded = window; }

    bool GetSourceList(SourceList* sources) override
    {
        if (!sources)
            return false;
        sources->clear();
        for (Window w : Candidates()) {
            if (static_cast<WindowId>(w) == m_excluded)
                continue;
            std::string title = Title(w);
            // Untitled windows are left out, and so are those that closed since they were listed,
            // as their title reads as empty.
            if (!title.empty())
                sources->push_back({ static_cast<SourceId>(w), title });
        }
        return true;
    }

    bool SelectSource(SourceId id) override
    {
        if (id <= 0)
            return false;
        // Reading the attributes proves that the window exists now. Grab checks again, as it may
        // close later.
        unsigned long before = ErrorCount(m_display);
        XWindowAttributes a {};
        if (!XGetWindowAttributes(m_display, static_cast<Window>(id), &a) || ErrorCount(m_display) != before)
            return false;
        m_selected = static_cast<Window>(id);
        return true;
    }

    // True means that the requests raised no X error, not that the window has the focus: a window
    // manager may still decline.
    bool FocusOnSelectedSource() override
    {
        if (!m_selected)
            return false;
        unsigned long before = ErrorCount(m_display);
        if (Supports(m_activeWindow)) {
            XEvent e {};
            e.xclient.type = ClientMessage;
            e.xclient.window = m_selected;
            e.xclient.message_type = m_activeWindow;
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2; // from a pager: the window manager obeys
            e.xclient.data.l[1] = CurrentTime;
            // Sent to the root with these masks, since that is where a window manager listens for
            // such requests.
            XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        } else {
            // With no window manager to ask, the window is raised and focused directly. Focusing
            // one that is not viewable is an X error and makes the result false.
            XRaiseWindow(m_display, m_selected);
            XSetInputFocus(m_display, m_selected, RevertToParent, CurrentTime);
        }
        return ErrorCount(m_display) == before;
    }

    void CaptureFrame() override
    {
        if (!m_callback)
            return;
        std::unique_ptr<DesktopFrame> frame = m_selected ? Grab() : nullptr;
        Result result = frame ? Result::SUCCESS : Result::ERROR_TEMPORARY;
        m_callback->OnCaptureResult(result, std::move(frame));
    }

private:
    std::vector<Window> Candidates()
    {
        bool managed = false;
        std::vector<Window> windows = WindowListProperty(m_display, m_root, m_clientList, &managed);
        // A list that is present but empty is still the answer.
        if (managed)
            return windows;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, m_root, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a {};
                // Unmapped windows show nothing, and override-redirect ones are typically menus
                // and tooltips. A child that closed meanwhile fails the first test and is skipped.
                if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable
                    && !a.override_redirect)
                    windows.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        return windows;
    }

    // Prefers the UTF-8 name and falls back to the older WM_NAME, converted to UTF-8.
    std::string Title(Window w)
    {
        std::string title = TextProperty(m_display, w, m_wmName, m_utf8);
        if (!title.empty())
            return title;
        XTextProperty text {};
        if (XGetWMName(m_display, w, &text) && text.value) {
            char** list = nullptr;
            int count = 0;
            // A positive result counts the characters that could not be converted; the text is
            // still usable, so only negative results are refused.
            if (Xutf8TextPropertyToTextList(m_display, &text, &list, &count) >= Success && list && count > 0)
                title = list[0];
            if (list)
                XFreeStringList(list);
            XFree(text.value);
        }
        return title;
    }

    // The child of the root that holds the window; 0 when it is gone.
    Window TopLevel(Window w)
    {
        // Climbs one parent at a time: from a client to its frame, whose parent is the root, so
        // the frame is returned. The limit ends the walk should windows be reparented meanwhile.
        // XQueryTree allocates the child list on each step, so it is freed though unused.
        for (int depth = 0; depth < 64; ++depth) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, w, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                return w;
            w = parent;
        }
        return 0;
    }

    // Asks the root for the window manager's list each time, as the manager may start, stop or
    // change. No list counts as no support.
    bool Supports(Atom atom)
    {
        bool present = false;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_root, m_supported, 0, 1 << 16, False, XA_ATOM, &actual, &format, &count,
                &after, &data)
                == Success
            && data) {
            const long* atoms = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count && format == 32; ++i)
                present = present || static_cast<Atom>(atoms[i]) == atom;
            XFree(data);
        }
        return present;
    }

    std::unique_ptr<DesktopFrame> Grab()
    {
        unsigned long before = ErrorCount(m_display);
        XWindowAttributes a {};
        if (!XGetWindowAttributes(m_display, m_selected, &a) || ErrorCount(m_display) != before)
            return nullptr;
        // A minimised or otherwise unmapped window has no picture to read; the caller reports a
        // temporary error.
        if (a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
            return nullptr;
        // Reading the window itself is the fallback. Where other windows cover it, the pixels are
        // then not reliably its own.
        Drawable source = m_selected;
        int offset_x = 0, offset_y = 0;
        Pixmap pixmap = None;
        if (m_compositeAvailable && XGetSelectionOwner(m_display, m_compositorSelection) != None) {
            // The compositor keeps each top-level window (the window manager's
            // frame) off screen; the client's part of it is whole even where
            // other windows cover it.
            Window top = TopLevel(m_selected);
            Window child = None;
            // For a window directly under the root the offsets stay 0 and need no translation;
            // else they become the client's position inside its frame.
            if (top && (top == m_selected
                    || XTranslateCoordinates(m_display, m_selected, top, 0, 0, &offset_x, &offset_y, &child))) {
                pixmap = XCompositeNameWindowPixmap(m_display, top);
                // The pixmap id is returned at once, even when the server refuses it. After a
                // refusal there is nothing to free, and the offsets go back to 0 for a read from
                // the window.
                if (ErrorCount(m_display) != before) {
                    pixmap = None;
                    offset_x = offset_y = 0;
                    before = ErrorCount(m_display);
                } else {
                    XWindowAttributes ta {};
                    if (XGetWindowAttributes(m_display, top, &ta)) {
                        // The pixmap includes the frame's border.
                        offset_x += ta.border_width;
                        offset_y += ta.border_width;
                    }
                    source = pixmap;
                }
            }
        }
        XImage* image = XGetImage(m_display, source, offset_x, offset_y, a.width, a.height, AllPlanes, ZPixmap);
        // The image is already a copy on our side, so the pixmap can go whether or not the read
        // worked.
        if (pixmap != None)
            XFreePixmap(m_display, pixmap);
        std::unique_ptr<DesktopFrame> frame;
        if (image) {
            // A pixmap has no visual: its image comes without colour masks.
            if (!image->red_mask && a.visual) {
                // Without masks CopyImage would turn every channel into 0 and the frame black.
                image->red_mask = a.visual->red_mask;
                image->green_mask = a.visual->green_mask;
                image->blue_mask = a.visual->blue_mask;
            }
            frame = std::make_unique<DesktopFrame>(a.width, a.height);
            if (!CopyImage(image, *frame, 0, 0))
                frame.reset();
            XDestroyImage(image);
        }
        ErrorCount(m_display); // a vanished window's errors belong to this grab
        return frame;
    }

    Display* m_display;
    Window m_root;
    Callback* m_callback { nullptr };
    bool m_useCache { true };
    bool m_compositeAvailable { false };
    Window m_selected { 0 };
    // 0 is no window's id, so by default none is left out.
    WindowId m_excluded { 0 };
    Atom m_clientList { None };
    Atom m_wmName { None };
    Atom m_utf8 { None };
    Atom m_activeWindow { None };
    Atom m_supported { None };
    Atom m_compositorSelection { None };
};

std::unique_ptr<DesktopCapturer> Make(bool screen, const DesktopCaptureOptions& options)
{
    {
        // The maker runs under the lock, so it must not create capturers through these factories
        // or call SetMakerForTesting. Its result is returned as it is, even null.
        std::lock_guard lock(g_makerMutex);
        if (g_maker)
            return g_maker(screen, options);
    }
    Display* display = OpenDisplay();
    if (!display)
        return nullptr;
    // The capturer takes over the connection and closes it in its destructor.
    if (screen)
        return std::make_unique<ScreenCapturerX11>(display);
    return std::make_unique<WindowCapturerX11>(display);
}

} // namespace

std::unique_ptr<DesktopCapturer> DesktopCapturer::CreateScreenCapturer(const DesktopCaptureOptions& options)
{
    return Make(true, options);
}

std::unique_ptr<DesktopCapturer> DesktopCapturer::CreateWindowCapturer(const DesktopCaptureOptions& options)
{
    return Make(false, options);
}

// An empty maker brings the X11 capturers back. Capturers that already exist are not affected.
void DesktopCapturer::SetMakerForTesting(Maker maker)
{
    std::lock_guard lock(g_makerMutex);
    g_maker = std::move(maker);
}

} // namespace corvana
} // namespace webrtc
