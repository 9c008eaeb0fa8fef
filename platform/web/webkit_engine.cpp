// The engine behind "CxWke.dll": WebKitGTK 4.1. Each view is a web view in a
// GtkOffscreenWindow on the UI thread that initialised the engine (GTK is set
// up there; its main context runs from that thread's message loop on a
// thread timer). The offscreen window's surface is copied into the view's DC
// when it is damaged, and the damage is reported as a paint. Input arrives
// as synthesized GDK events; page script reaches native code through one
// script message handler, fed by a small script in the top frame that stands
// for the bound objects, `value` and the bound functions. Hardware
// acceleration is off: the surface is drawn by the CPU.

#include "platform/web/engine_module.h"
#include "platform/web/engine_view.h"

#include "platform/gfx/surface.h"
#include "platform/sys/output.h"
#include "platform/sys/thread.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>

namespace web {
namespace {

// Milliseconds between calls of Pump, which runs the GTK main context and flushes the views.
constexpr uint32_t kPumpMs = 5;
constexpr int kPumpSlice = 200; // main-context iterations per tick at most
// The signal name, the handler registration and the bridge script all take the name from here. The
// "__corvana" marker inside the bridge script is a separate literal.
constexpr char kHandlerName[] = "corvana";
// Windows' virtual keys and mouse messages, as the control passes them.
constexpr uint32_t kMouseMove = 0x200, kLDown = 0x201, kLUp = 0x202, kLDbl = 0x203, kRDown = 0x204, kRUp = 0x205,
                   kRDbl = 0x206, kMDown = 0x207, kMUp = 0x208, kMDbl = 0x209, kMouseLeave = 0x2A3;
// GDK numbers the buttons differently: the middle one is 2 and the right one is 3, so Modifiers
// translates bit by bit.
constexpr uint32_t kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8, kMkMButton = 0x10;

class WebKitView;

// Shared by all views. ready is set once, after GTK has started, and thread then names the one
// thread Create accepts. views lists the live views, which lets Pump notice one destroyed during
// its loop.
struct EngineState {
    bool ready { false };
    uint32_t thread { 0 };
    uintptr_t pump { 0 };
    std::set<WebKitView*> views;
};
EngineState& State()
{
    // Allocated once and not freed, so it stays valid while static objects are destroyed at exit.
    static EngineState* s = new EngineState;
    return *s;
}

// Builds a script array literal; the JSON library escapes quotes and backslashes, so a name cannot
// end the literal early.
std::string Json(const std::vector<std::string>& names)
{
    nlohmann::json a = nlohmann::json::array();
    for (const std::string& n : names)
        a.push_back(n);
    return a.dump();
}

// The result goes into script source, not into a JSON parser, which is why undefined is a legal
// answer. Kinds other than Int, String and Null all become undefined.
std::string JsonValue(const ScriptValue& v)
{
    using K = ScriptValue::Kind;
    switch (v.kind) {
    case K::Int: return std::to_string(v.number);
    case K::String: return nlohmann::json(Utf8FromWide(v.text)).dump();
    case K::Null: return "null";
    default: return "undefined";
    }
}

// Builds a lookup that gives undefined where a parent is missing, instead of throwing. { "a" }
// gives (window==null?undefined:window["a"]), and an empty path gives plain window. Each further
// name repeats the expression so far twice, so the text roughly doubles per level.
std::string PathScript(const std::vector<std::string>& path)
{
    std::string s = "window";
    for (const std::string& p : path)
        s = "(" + s + "==null?undefined:" + s + "[" + nlohmann::json(p).dump() + "])";
    return s;
}

// Four 32-bit values of eight padded hex digits each give 32 characters.
std::string RandomToken()
{
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 4; ++i) {
        char buf[16];
        snprintf(buf, sizeof buf, "%08x", unsigned(rd()));
        t += buf;
    }
    return t;
}

// Maps keys that carry no text of their own. Zero means no mapping, and Key then sends nothing and
// returns false; characters arrive through FireKeyPressEvent instead.
guint KeyvalForVirtualKey(uint32_t vk)
{
    switch (vk) {
    case 0x08: return GDK_KEY_BackSpace;
    case 0x09: return GDK_KEY_Tab;
    case 0x0D: return GDK_KEY_Return;
    case 0x1B: return GDK_KEY_Escape;
    case 0x21: return GDK_KEY_Page_Up;
    case 0x22: return GDK_KEY_Page_Down;
    case 0x23: return GDK_KEY_End;
    case 0x24: return GDK_KEY_Home;
    case 0x25: return GDK_KEY_Left;
    case 0x26: return GDK_KEY_Up;
    case 0x27: return GDK_KEY_Right;
    case 0x28: return GDK_KEY_Down;
    case 0x2E: return GDK_KEY_Delete;
    case 0x10: return GDK_KEY_Shift_L;
    case 0x11: return GDK_KEY_Control_L;
    default:
        // The function keys are consecutive in both numberings: 0x74 gives GDK_KEY_F1 + 4, which
        // is F5.
        if (vk >= 0x70 && vk <= 0x7B)
            return GDK_KEY_F1 + (vk - 0x70);
        return 0;
    }
}

// Pixels travel from the damage signal through Damage, which merges areas, to Flush, which copies
// them into m_bits and reports a paint. Signal handlers are static and get the view as user data,
// so they must be disconnected before the view goes. Script calls travel in by OnScriptMessage and
// out by Evaluate; both are asynchronous, so neither side can wait for the other's result.
class WebKitView : public EngineView {
public:
    WebKitView();
    ~WebKitView() override;

    void SetTransparent(bool on) override
    {
        // White in both cases; only the alpha changes, 0 for transparent and 1 for opaque.
        GdkRGBA c { 1, 1, 1, on ? 0.0 : 1.0 };
        webkit_web_view_set_background_color(m_web, &c);
    }
    void LoadURL(const std::wstring& url) override
    {
        std::string u = Utf8FromWide(url);
        // The origin is admitted and the bridge installed before the load starts, because the
        // page's first scripts may already call native code.
        AllowOrigin(u);
        PrepareLoad();
        webkit_web_view_load_uri(m_web, u.c_str());
    }
    void LoadHTML(const std::wstring& html) override
    {
        AllowOrigin(kHtmlTextUrl);
        PrepareLoad();
        // With no base address WebKit shows the text as about:blank, which is the address admitted
        // above.
        webkit_web_view_load_html(m_web, Utf8FromWide(html).c_str(), nullptr);
    }
    void LoadFile(const std::wstring& path) override
    {
        // GLib converts absolute paths only. On failure the view returns before PrepareLoad, so
        // the page shown and its ready state stay as they are.
        gchar* uri = g_filename_to_uri(Utf8FromWide(path).c_str(), nullptr, nullptr);
        if (!uri)
            return;
        AllowOrigin(uri);
        PrepareLoad();
        webkit_web_view_load_uri(m_web, uri);
        g_free(uri);
    }
    void Resize(int width, int height) override;
    int Width() override { return m_width; }
    int Height() override { return m_height; }
    // Only marks the area; the copy and the paint notice come with the next Flush.
    void AddDirtyArea(int x, int y, int width, int height) override { Damage(x, y, width, height); }
    bool FireMouseEvent(uint32_t message, int x, int y, uint32_t flags) override;
    bool FireContextMenuEvent(int, int, uint32_t) override { return true; }
    bool FireMouseWheelEvent(int x, int y, int delta, uint32_t flags) override;
    bool FireKeyUpEvent(uint32_t code, uint32_t flags, bool) override { return Key(false, KeyvalForVirtualKey(code), flags); }
    bool FireKeyDownEvent(uint32_t code, uint32_t flags, bool) override { return Key(true, KeyvalForVirtualKey(code), flags); }
    bool FireKeyPressEvent(uint32_t code, uint32_t flags, bool) override;
    void SetFocus() override;
    void KillFocus() override;
    CaretRect GetCaret() override { return m_caret; }
    // The script runs later in the page and its result is dropped, so the returned 0 says nothing
    // about it.
    jsValue RunJS(const std::wstring& script) override
    {
        Evaluate(Utf8FromWide(script));
        return 0;
    }
    void SetZoomFactor(float factor) override { webkit_web_view_set_zoom_level(m_web, factor); }
    float ZoomFactor() override { return float(webkit_web_view_get_zoom_level(m_web)); }
    bool IsDocumentReady() override { return m_ready; }
    // The position is ignored: the answer is what OnContextMenu stored when the page last asked
    // for a menu, or empty strings before that.
    void GetElementInfo(int, int, jsValue out[kElementInfoValues]) override
    {
        for (int i = 0; i < kElementInfoValues; ++i)
            out[i] = Text(m_element[size_t(i)]);
    }
    void GetPageInfo(jsValue out[kPageInfoValues]) override
    {
        const char* uri = webkit_web_view_get_uri(m_web);
        const char* title = webkit_web_view_get_title(m_web);
        out[0] = Text(uri ? uri : "");
        out[1] = Text(title ? title : "");
        // Slots 0 and 1 hold address and title and the element values follow from slot 2, so
        // kPageInfoValues must be at least kElementInfoValues + 2.
        for (int i = 0; i < kElementInfoValues; ++i)
            out[2 + i] = Text(m_element[size_t(i)]);
    }
    void PaintInto(void* bits, int pitch, int paintMode) override;
    bool CanGoBack() override { return webkit_web_view_can_go_back(m_web); }
    bool CanGoForward() override { return webkit_web_view_can_go_forward(m_web); }
    void GoBack() override { webkit_web_view_go_back(m_web); }
    void GoForward() override { webkit_web_view_go_forward(m_web); }
    void Reload() override { webkit_web_view_reload(m_web); }
    void StopLoading() override { webkit_web_view_stop_loading(m_web); }

    gfx::HDC ViewDC() override { return m_dc; }
    void RepaintIfNeeded() override { Flush(); }
    int CursorType() override;
    // Evaluate brings no answer back, so the kind of a path cannot be known here; CallPage tests
    // it inside the page instead.
    PageKind PageKindOf(const std::vector<std::string>&) override { return PageKind::Unknown; }
    void CallPage(const std::vector<std::string>& function, const std::vector<std::string>& thisObject,
                  const std::vector<ScriptValue>& args) override;
    void OnGlobalNativeObject(const std::string& name) override;
    void OnBoundFunction(const std::string& name) override { OnGlobalNativeObject(name); }

    // Copies damaged parts of the window into the DC and reports them.
    void Flush();

private:
    static void OnTitle(GObject*, GParamSpec*, gpointer self);
    static void OnUri(GObject*, GParamSpec*, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer self);
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean OnDamage(GtkWidget*, GdkEventExpose* event, gpointer self);

    void Title(const std::string& title);
    void DocumentReady();
    jsValue Text(const std::string& utf8)
    {
        ScriptValue v;
        v.kind = ScriptValue::Kind::String;
        v.text = WideFromUtf8(utf8);
        return GlobalExec()->Add(v);
    }
    void PrepareLoad();
    void InstallBridge();
    std::string BridgeScript() const;
    void Evaluate(const std::string& script)
    {
        // The length -1 means the text ends at its null byte. No callback is given, so script
        // errors and results go unreported.
        webkit_web_view_evaluate_javascript(m_web, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void Damage(int x, int y, int w, int h);
    void MakeBitmap();
    GdkEvent* NewEvent(GdkEventType type);
    void Send(GdkEvent* event);
    bool Key(bool down, guint keyval, uint32_t flags, const std::string& text = {});
    GdkModifierType Modifiers(uint32_t flags) const;
    void FocusWindow(bool in);

    GtkWidget* m_window { nullptr };
    WebKitWebView* m_web { nullptr };
    WebKitUserContentManager* m_content { nullptr };
    gfx::HDC m_dc { nullptr };
    gfx::HBITMAP m_bitmap { nullptr };
    // Points into the memory of m_bitmap, so it changes whenever MakeBitmap replaces that bitmap.
    void* m_bits { nullptr };
    int m_width { 1 };
    int m_height { 1 };
    // Set once per load by DocumentReady and cleared when a load is prepared or starts.
    bool m_ready { false };
    // Remembers a failure until the finish signal that follows it, so that no load end is reported
    // for a failed load.
    bool m_failed { false };
    // Tells a title not yet reported from an empty one, so that a first empty title still goes
    // out.
    bool m_titleKnown { false };
    std::string m_title;
    bool m_damaged { false };
    // Has meaning only while m_damaged is set; after a flush it still holds the old area.
    GdkRectangle m_damage {};
    CaretRect m_caret;
    std::array<std::string, kElementInfoValues> m_element;
    // Made once per view and kept across loads, so a bridge script installed earlier still
    // matches.
    std::string m_token { RandomToken() };
    uint32_t m_buttons { 0 };
};

void Pump(ui::HWND, ui::UINT, uintptr_t, uint32_t)
{
    // Pointer queries for the offscreen window reach the X server with no
    // window of its own behind them; the refusal is harmless.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    // Does not block: FALSE makes an iteration return at once when nothing is pending, which ends
    // the loop. The cap hands control back to the message loop even when the page keeps producing
    // events.
    for (int i = 0; i < kPumpSlice && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    // A paint handler run by Flush may create or destroy views, which would upset iteration over
    // the set itself. The loop walks a copy and looks each pointer up again before using it, so a
    // view destroyed by an earlier handler is skipped.
    std::vector<WebKitView*> views(State().views.begin(), State().views.end());
    for (WebKitView* v : views)
        if (State().views.count(v))
            v->Flush();
}

// Does nothing once it has succeeded. After a failure ready stays false, so Create returns null
// and a later call tries again.
void Initialize(const void*)
{
    EngineState& s = State();
    if (s.ready)
        return;
    // No GPU: the page is composited and drawn by the CPU into the surface.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    // These variables must be in place before WebKit starts, as it and its child processes read
    // them from the environment. The last argument 0 keeps a value the user has already set.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // Must come before GTK starts. The X11 backend is required because the error traps in this
    // code are X11 calls.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        sys::OutputDebugText("web engine: GTK cannot open the display\n");
        return;
    }
    s.ready = true;
    s.thread = sys::CurrentThreadId();
    // Started on the thread just recorded, so the GTK context runs where the views are made.
    s.pump = ui::SetTimer(0, 0, kPumpMs, Pump);
}

wkeWebView Create()
{
    // Returns null when GTK did not start or when called from another thread than the one that
    // started it, since GTK objects belong to a single thread.
    EngineState& s = State();
    if (!s.ready || s.thread != sys::CurrentThreadId())
        return nullptr;
    auto* view = new WebKitView;
    s.views.insert(view);
    return view;
}

void Destroy(wkeWebView view)
{
    // Null, or a view of another engine, gives null here and is left alone.
    auto* v = dynamic_cast<WebKitView*>(view);
    if (!v)
        return;
    // Taken out of the set before the delete, so the pump cannot reach a view that is being torn
    // down.
    State().views.erase(v);
    delete v;
}

// ---- The view ----

WebKitView::WebKitView()
{
    m_content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive without a listener. The
    // part after "::" limits the signal to this one handler name.
    g_signal_connect(m_content, (std::string("script-message-received::") + kHandlerName).c_str(),
                     G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(m_content, kHandlerName);
    m_web = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(m_content));
    // Turns the widget's floating reference into one this view owns, so m_web stays valid after
    // the window is destroyed and until the destructor releases it.
    g_object_ref_sink(m_web);
    WebKitSettings* settings = webkit_web_view_get_settings(m_web);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    m_window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web));
    g_signal_connect(m_web, "notify::title", G_CALLBACK(OnTitle), this);
    g_signal_connect(m_web, "notify::uri", G_CALLBACK(OnUri), this);
    g_signal_connect(m_web, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(m_web, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(m_web, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(m_web, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(m_window, "damage-event", G_CALLBACK(OnDamage), this);
    // There is no DC yet, so this sets the widget sizes only; the bitmap is made by the call at
    // the end.
    Resize(1, 1);
    gtk_widget_show_all(m_window);
    MakeBitmap();
}

WebKitView::~WebKitView()
{
    // Disconnecting comes first because destroying the widgets can emit signals, and their
    // handlers would get a view that is half gone.
    g_signal_handlers_disconnect_by_data(m_web, this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_content, this);
    webkit_user_content_manager_unregister_script_message_handler(m_content, kHandlerName);
    // Destroying the window drops the container's reference to the web view; the view's own
    // references are released after it.
    gtk_widget_destroy(m_window);
    g_object_unref(m_web);
    g_object_unref(m_content);
    if (m_dc)
        gfx::DeleteDC(m_dc);
    if (m_bitmap)
        gfx::DeleteObject(m_bitmap);
}

void WebKitView::MakeBitmap()
{
    if (!m_dc)
        m_dc = gfx::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    gfx::HBITMAP fresh = gfx::CreateDIBSection(m_width, -m_height, &bits);
    if (fresh)
        gfx::SelectObject(m_dc, fresh);
    if (m_bitmap)
        gfx::DeleteObject(m_bitmap);
    m_bitmap = fresh;
    m_bits = bits;
    // Bytes of 0xFF are opaque white, shown until the first copy from the window arrives.
    if (m_bits)
        std::memset(m_bits, 0xFF, size_t(m_width) * size_t(m_height) * 4);
    // The new bitmap holds nothing of the page, so the whole view is marked for the next flush.
    Damage(0, 0, m_width, m_height);
}

void WebKitView::Resize(int width, int height)
{
    // At least 1 by 1, because a bitmap and an offscreen window need a real size even when the
    // control is collapsed.
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    gtk_widget_set_size_request(GTK_WIDGET(m_web), m_width, m_height);
    gtk_window_resize(GTK_WINDOW(m_window), m_width, m_height);
    if (m_dc)
        MakeBitmap();
}

// Keeps one bounding rectangle, not a list: areas of 10 by 10 at (0,0) and at (90,90) merge into
// 100 by 100 at (0,0). The first area after a flush replaces the old one, since a union with it
// would bring back parts already copied.
void WebKitView::Damage(int x, int y, int w, int h)
{
    GdkRectangle r { x, y, w, h };
    if (m_damaged)
        gdk_rectangle_union(&m_damage, &r, &m_damage);
    else
        m_damage = r;
    m_damaged = true;
}

void WebKitView::Flush()
{
    // Runs before the damage test, so it happens on each tick even when nothing needs drawing.
    GlobalExec()->Collect();
    if (!m_damaged || !m_bits)
        return;
    // Cleared before the notice below, so damage added by a paint handler survives for the next
    // flush.
    m_damaged = false;
    cairo_surface_t* source = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(m_window));
    if (!source)
        return;
    GdkRectangle bounds { 0, 0, m_width, m_height };
    GdkRectangle area;
    // Cuts the area to the bitmap: at width 100, damage from x 90 with width 30 becomes width 10.
    // Damage wholly outside reports no paint.
    if (!gdk_rectangle_intersect(&m_damage, &bounds, &area))
        return;
    // Wraps the bitmap's own memory, so cairo draws straight into it without a second copy. The
    // row length of m_width * 4 fits 32-bit pixels with no padding.
    cairo_surface_t* target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m_bits),
                                                                  CAIRO_FORMAT_ARGB32, m_width, m_height, m_width * 4);
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    // Replaces pixels, alpha included. The default operator would blend, and old content would
    // show through the transparent parts of the page.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo must finish its writes before others read the memory it borrowed.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    // The pixels changed behind the DC's back, so its surface has to be told.
    if (auto s = gfx::DcSurface(m_dc))
        s->MarkDirty();
    NotifyPaint(m_dc, area.x, area.y, area.width, area.height);
}

// Copies the bitmap as of the last flush, not the live window. Each row is cut to the shorter of
// the two row lengths: at width 100 and pitch 300, 300 of 400 bytes are copied, which is 75
// pixels.
void WebKitView::PaintInto(void* bits, int pitch, int)
{
    if (!bits || !m_bits)
        return;
    const auto* src = static_cast<const uint8_t*>(m_bits);
    for (int y = 0; y < m_height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch), src + size_t(y) * size_t(m_width) * 4,
                    size_t(std::min(pitch, m_width * 4)));
}

// Flags 0x9, control with the left button, become GDK_CONTROL_MASK and GDK_BUTTON1_MASK together.
GdkModifierType WebKitView::Modifiers(uint32_t flags) const
{
    int m = 0;
    if (flags & kMkShift) m |= GDK_SHIFT_MASK;
    if (flags & kMkControl) m |= GDK_CONTROL_MASK;
    if (flags & kMkLButton) m |= GDK_BUTTON1_MASK;
    if (flags & kMkMButton) m |= GDK_BUTTON2_MASK;
    if (flags & kMkRButton) m |= GDK_BUTTON3_MASK;
    return GdkModifierType(m);
}

// Fills in what all input events share. The caller owns the event and hands it to Send, which
// frees it.
GdkEvent* WebKitView::NewEvent(GdkEventType type)
{
    GdkEvent* e = gdk_event_new(type);
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(m_web));
    // gdk_event_free releases the window, so the event needs a reference of its own. The window is
    // null while the widget is not realized.
    e->any.window = w ? GDK_WINDOW(g_object_ref(w)) : nullptr;
    e->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (seat) {
        // Key and focus events must name the keyboard as their device, the others the pointer.
        GdkDevice* device = type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE || type == GDK_FOCUS_CHANGE
                                ? gdk_seat_get_keyboard(seat)
                                : gdk_seat_get_pointer(seat);
        if (device)
            gdk_event_set_device(e, device);
    }
    return e;
}

void WebKitView::Send(GdkEvent* e)
{
    // As in the pump: a pointer query for the offscreen window is refused.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    // Without a window the event is dropped, but it is still freed below.
    if (e->any.window)
        gtk_widget_event(GTK_WIDGET(m_web), e);
    gdk_x11_display_error_trap_pop_ignored(display);
    gdk_event_free(e);
}

bool WebKitView::FireMouseEvent(uint32_t message, int x, int y, uint32_t flags)
{
    GdkEventType type = GDK_MOTION_NOTIFY;
    guint button = 0;
    switch (message) {
    case kMouseMove: break;
    case kLDown: type = GDK_BUTTON_PRESS; button = 1; break;
    case kLUp: type = GDK_BUTTON_RELEASE; button = 1; break;
    case kLDbl: type = GDK_2BUTTON_PRESS; button = 1; break;
    case kMDown: type = GDK_BUTTON_PRESS; button = 2; break;
    case kMUp: type = GDK_BUTTON_RELEASE; button = 2; break;
    case kMDbl: type = GDK_2BUTTON_PRESS; button = 2; break;
    case kRDown: type = GDK_BUTTON_PRESS; button = 3; break;
    case kRUp: type = GDK_BUTTON_RELEASE; button = 3; break;
    case kRDbl: type = GDK_2BUTTON_PRESS; button = 3; break;
    case kMouseLeave: type = GDK_LEAVE_NOTIFY; break;
    // Leaves before an event is allocated, so there is nothing to free.
    default: return false;
    }
    GdkEvent* e = NewEvent(type);
    guint32 time = GDK_CURRENT_TIME;
    if (type == GDK_MOTION_NOTIFY) {
        e->motion.x = x;
        e->motion.y = y;
        // The offscreen window has no place on the screen, so view coordinates serve as root
        // coordinates too.
        e->motion.x_root = x;
        e->motion.y_root = y;
        e->motion.state = Modifiers(flags);
        e->motion.time = time;
    } else if (type == GDK_LEAVE_NOTIFY) {
        e->crossing.mode = GDK_CROSSING_NORMAL;
        e->crossing.detail = GDK_NOTIFY_ANCESTOR;
        e->crossing.time = time;
    } else {
        e->button.x = x;
        e->button.y = y;
        e->button.x_root = x;
        e->button.y_root = y;
        e->button.button = button;
        // A release carries the state from before it, with its own button still down.
        uint32_t state = flags;
        // A left release with flags 0 thus carries GDK_BUTTON1_MASK.
        if (type == GDK_BUTTON_RELEASE)
            state |= button == 1 ? kMkLButton : button == 2 ? kMkMButton : kMkRButton;
        e->button.state = Modifiers(state);
        e->button.time = time;
    }
    Send(e);
    // Means that the message was known, not that the page used it; Send does not pass that on.
    return true;
}

bool WebKitView::FireMouseWheelEvent(int x, int y, int delta, uint32_t flags)
{
    GdkEvent* e = NewEvent(GDK_SCROLL);
    e->scroll.x = x;
    e->scroll.y = y;
    e->scroll.x_root = x;
    e->scroll.y_root = y;
    // Only the sign of delta counts: 120 and 240 both give a single step up.
    e->scroll.direction = delta > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
    e->scroll.state = Modifiers(flags);
    e->scroll.time = GDK_CURRENT_TIME;
    Send(e);
    return true;
}

bool WebKitView::Key(bool down, guint keyval, uint32_t flags, const std::string& text)
{
    if (!keyval)
        return false;
    GdkEvent* e = NewEvent(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    e->key.keyval = keyval;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Looks up a physical key that can produce the symbol and takes the first one found. With
    // none, for instance a character missing from the layout, the code stays 0 and the event is
    // still sent.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
        count > 0)
        e->key.hardware_keycode = guint16(keys[0].keycode);
    g_free(keys);
    // Must be a GLib copy, because gdk_event_free frees the string with the event.
    e->key.string = g_strdup(text.c_str());
    e->key.length = gint(text.size());
    Send(e);
    return true;
}

bool WebKitView::FireKeyPressEvent(uint32_t code, uint32_t flags, bool)
{
    // Keys without text went as key-down already.
    if (code < 0x20 || code == 0x7F)
        return false;
    // One character notice becomes a full stroke: code 0x41 sends a press and a release of the
    // keyval for "A", both with the text "A".
    guint keyval = gdk_unicode_to_keyval(code);
    gchar utf8[8] {};
    // GLib writes at most 6 bytes and no terminator; the zeroed buffer of 8 supplies it.
    g_unichar_to_utf8(gunichar(code), utf8);
    Key(true, keyval, flags, utf8);
    return Key(false, keyval, flags, utf8);
}

void WebKitView::SetFocus()
{
    // Picks the web view as the focus widget inside the window; the event sent next makes the
    // window itself active. KillFocus undoes only the second part.
    gtk_widget_grab_focus(GTK_WIDGET(m_web));
    FocusWindow(true);
}

void WebKitView::KillFocus() { FocusWindow(false); }

// The offscreen window is active only when told so, and the page follows it.
void WebKitView::FocusWindow(bool in)
{
    // The focus event goes to the top window, not to the web view as in Send. Before the window is
    // realized there is nothing to notify.
    GdkWindow* w = gtk_widget_get_window(m_window);
    if (!w)
        return;
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(w));
    e->focus_change.send_event = TRUE;
    // One event type serves both directions: true for gaining focus, false for losing it.
    e->focus_change.in = in;
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default()))
        gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display); // see Send
    gtk_widget_event(m_window, e);
    gdk_x11_display_error_trap_pop_ignored(display);
    gdk_event_free(e);
}

int WebKitView::CursorType()
{
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(m_web));
    GdkCursor* cursor = w ? gdk_window_get_cursor(w) : nullptr;
    if (!cursor)
        return kCursorPointer;
    // GDK keeps one cursor per name and display, so the view's cursor is one of these.
    static const std::pair<const char*, int> names[] = {
        { "default", kCursorPointer },       { "crosshair", kCursorCross },     { "pointer", kCursorHand },
        { "text", kCursorIBeam },            { "wait", kCursorWait },           { "progress", kCursorWait },
        { "help", kCursorHelp },             { "e-resize", kCursorEastResize }, { "n-resize", kCursorNorthResize },
        { "ne-resize", kCursorNorthEastResize }, { "nw-resize", kCursorNorthWestResize },
        { "s-resize", kCursorSouthResize },  { "se-resize", kCursorSouthEastResize },
        { "sw-resize", kCursorSouthWestResize }, { "w-resize", kCursorWestResize },
        { "ns-resize", kCursorNorthSouthResize }, { "ew-resize", kCursorEastWestResize },
        { "move", kCursorMove },             { "vertical-text", kCursorVerticalText },
        { "not-allowed", kCursorNotAllowed }, { "grab", kCursorGrab },          { "grabbing", kCursorGrabbing },
    };
    GdkDisplay* display = gdk_window_get_display(w);
    // Compares pointers, not names. Each lookup returns a reference that is released at once; the
    // comparison comes first, and the pointer is not used afterwards. A cursor outside the table,
    // or none at all, counts as the plain pointer.
    for (auto [name, type] : names) {
        GdkCursor* c = gdk_cursor_new_from_name(display, name);
        bool same = c == cursor;
        if (c)
            g_object_unref(c);
        if (same)
            return type;
    }
    return kCursorPointer;
}

// Builds the page's half of the bridge from the names bound at this moment, so it has to be built
// again when a name is added. All messages are JSON text with a kind (method, set, function, caret
// or ready) and the view's token, which OnScriptMessage checks.
std::string WebKitView::BridgeScript() const
{
    std::vector<std::string> objects;
    // Only names are needed page-side; the objects stay native.
    for (const std::string& name : GlobalNativeObjectNames())
        objects.push_back(name);
    // Each object becomes a proxy whose properties are functions that post a message and return 0
    // at once, whatever native code does later. value lives in the page: a write is cut to a
    // 32-bit integer, so 3.7 is stored and sent as 3, and a read returns that copy. The __corvana
    // marker lets the script run again without replacing existing proxies and losing their value.
    // Arguments that are numbers or null pass as they are; others become strings.
    return "(function(){var m=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers." +
           std::string(kHandlerName) +
           ";if(!m)return;var t=" + nlohmann::json(m_token).dump() +
           ";function post(o){o.token=t;m.postMessage(JSON.stringify(o));}"
           "function args(a){return Array.prototype.map.call(a,function(v){return (typeof v==='number'||v==null)?v:String(v);});}"
           "var objs=" + Json(objects) + ",fns=" + Json(BoundFunctionNames()) + ";"
           "objs.forEach(function(n){if(window[n]&&window[n].__corvana)return;var value=0;"
           "window[n]=new Proxy({},{get:function(o,p){if(p==='__corvana')return true;if(p==='value')return value;"
           "if(typeof p!=='string')return undefined;return function(){post({kind:'method',object:n,name:p,args:args(arguments)});return 0;};},"
           "set:function(o,p,v){if(p!=='value')return false;value=v|0;post({kind:'set',object:n,value:value});return true;}});});"
           "fns.forEach(function(n){window[n]=function(){post({kind:'function',name:n,args:args(arguments)});return 0;};});"
           "function caret(){var s=window.getSelection();if(!s||!s.rangeCount)return;var r=s.getRangeAt(0).getBoundingClientRect();"
           "post({kind:'caret',x:Math.round(r.left),y:Math.round(r.top),w:Math.round(r.width),h:Math.round(r.height)});}"
           "document.addEventListener('selectionchange',caret);"
           "document.addEventListener('DOMContentLoaded',function(){post({kind:'ready',title:document.title});});})();";
}

void WebKitView::InstallBridge()
{
    // Without this each load would add one more copy of the bridge to those already installed.
    webkit_user_content_manager_remove_all_scripts(m_content);
    WebKitUserScript* script =
        webkit_user_script_new(BridgeScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    // The content manager holds its own reference from here on.
    webkit_user_script_unref(script);
}

// Runs before each load the program starts. Rebuilding the bridge here also picks up function
// names bound since the last load.
void WebKitView::PrepareLoad()
{
    m_ready = false;
    m_failed = false;
    InstallBridge();
}

void WebKitView::OnGlobalNativeObject(const std::string&)
{
    InstallBridge();
    // The page shown now gets the object too.
    if (m_ready)
        Evaluate(BridgeScript());
}

// Sends a guarded call: for function { "a", "f" }, object { "a" } and arguments 5 and "x" the page
// runs f.apply(o,[5,"x"]). A missing function or object makes it do nothing, and the caller is not
// told.
void WebKitView::CallPage(const std::vector<std::string>& function, const std::vector<std::string>& thisObject,
                          const std::vector<ScriptValue>& args)
{
    std::string list;
    // An empty list marks the first argument; this works because JsonValue returns at least one
    // character.
    for (const ScriptValue& a : args)
        list += (list.empty() ? "" : ",") + JsonValue(a);
    std::string self = PathScript(thisObject);
    // With no object given, PathScript yields window, which needs no check.
    std::string check = thisObject.empty() ? "true" : "(typeof o==='object'&&o!==null)";
    Evaluate("(function(){var o=" + self + ",f=" + PathScript(function) + ";if(" + check +
             "&&typeof f==='function')f.apply(o,[" + list + "]);})();");
}

// ---- Signals ----

void WebKitView::OnTitle(GObject*, GParamSpec*, gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    const char* title = webkit_web_view_get_title(v->m_web);
    v->Title(title ? title : "");
}

// Titles come from two sources, the property signal and the page's ready message, often with the
// same text; a repeat is dropped so the owner hears each change once.
void WebKitView::Title(const std::string& title)
{
    if (m_titleKnown && title == m_title)
        return;
    m_titleKnown = true;
    m_title = title;
    NotifyTitle(title);
}

// The page's ready message and the finish signal both end here, and the first one wins.
void WebKitView::DocumentReady()
{
    if (m_ready)
        return;
    m_ready = true;
    NotifyDocumentReady();
}

void WebKitView::OnUri(GObject*, GParamSpec*, gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    const char* uri = webkit_web_view_get_uri(v->m_web);
    v->NotifyUrl(uri ? uri : "");
}

void WebKitView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    // Loads the page starts by itself do not pass through PrepareLoad, so the state is reset here
    // as well.
    if (event == WEBKIT_LOAD_STARTED) {
        v->m_ready = false;
        v->m_failed = false;
        v->SetLoaded(false);
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // The loaded mark and the ready notice both come before the load end, so its handler finds the
    // document ready.
    v->SetLoaded(true);
    v->DocumentReady(); // when the page's own notice did not come
    // WebKit emits the finish signal after a failure too; this test leaves such a load with its
    // fail notice alone.
    if (!v->m_failed) {
        const char* uri = webkit_web_view_get_uri(v->m_web);
        v->NotifyLoadEnd(uri ? uri : "");
    }
}

gboolean WebKitView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    v->m_failed = true;
    v->NotifyLoadFail(uri ? uri : "");
    // Not claiming the signal lets WebKit show its stock error page.
    return FALSE;
}

gboolean WebKitView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // Kinds without a case below, such as a load started by the program, are reported as
        // other.
        wkeNavigationType kind = WKE_NAVIGATION_TYPE_OTHER;
        switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: kind = WKE_NAVIGATION_TYPE_LINKCLICK; break;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: kind = WKE_NAVIGATION_TYPE_FORMSUBMITTE; break;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: kind = WKE_NAVIGATION_TYPE_BACKFORWARD; break;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: kind = WKE_NAVIGATION_TYPE_RELOAD; break;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: kind = WKE_NAVIGATION_TYPE_FORMRESUBMITT; break;
        default: break;
        }
        // A request without an address is refused without asking the owner. TRUE tells WebKit that
        // the decision has been made here, in both outcomes.
        if (!uri || !v->NotifyNavigation(kind, uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A type WebKit can display falls through to the default at the end.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            // A download: the owner hears of it; nothing is fetched here.
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            v->NotifyDownload(uri ? uri : "");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // Leaves the other decisions, such as new windows, to WebKit's default.
    return FALSE;
}

gboolean WebKitView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                   gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    // The order is what GetElementInfo hands out: link address, link title, link label, image
    // address, media address. All values are replaced together, so nothing stays from an earlier
    // element.
    v->m_element = { text(webkit_hit_test_result_get_link_uri(hit)), text(webkit_hit_test_result_get_link_title(hit)),
                     text(webkit_hit_test_result_get_link_label(hit)), text(webkit_hit_test_result_get_image_uri(hit)),
                     text(webkit_hit_test_result_get_media_uri(hit)) };
    return TRUE; // the program shows its own menu, if any
}

void WebKitView::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value))
        return;
    gchar* text = jsc_value_to_string(value);
    // The false argument turns off exceptions: broken text gives a discarded value, which fails
    // the object test below.
    nlohmann::json m = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    // Frames below the top one cannot see the token, so they cannot speak for the page.
    if (!m.is_object() || m.value("token", std::string()) != v->m_token)
        return;
    // The address comes from WebKit, not from the message, so the base class judges the call by
    // the page really shown.
    const char* uri = webkit_web_view_get_uri(v->m_web);
    std::string page = uri ? uri : "";
    std::string kind = m.value("kind", std::string());
    // Turns the JSON arguments into script values: 5 becomes Int, "x" String and null Null, while
    // 2.5 arrives as the text "2.5". An undefined argument also ends as Null, since JSON writes it
    // as null inside an array.
    auto args = [&] {
        std::vector<ScriptValue> out;
        if (m.contains("args") && m["args"].is_array()) {
            for (auto& a : m["args"]) {
                ScriptValue s;
                if (a.is_number_integer()) {
                    s.kind = ScriptValue::Kind::Int;
                    s.number = a.get<int>();
                } else if (a.is_string()) {
                    s.kind = ScriptValue::Kind::String;
                    s.text = WideFromUtf8(a.get<std::string>());
                } else if (a.is_null()) {
                    s.kind = ScriptValue::Kind::Null;
                } else {
                    s.kind = ScriptValue::Kind::String;
                    s.text = WideFromUtf8(a.dump());
                }
                out.push_back(s);
            }
        }
        return out;
    };
    if (kind == "method")
        v->PageCallMethod(page, m.value("object", std::string()), m.value("name", std::string()), args());
    else if (kind == "function")
        v->PageCallFunction(page, m.value("name", std::string()), args());
    else if (kind == "set") {
        ScriptValue s;
        s.kind = ScriptValue::Kind::Int;
        // The bridge has already cut the number to 32 bits, so it fits an int.
        s.number = m.value("value", 0);
        v->PageWriteValue(page, m.value("object", std::string()), s);
    } else if (kind == "ready") {
        // The title the page has by now comes first, as the page set it.
        v->Title(m.value("title", std::string()));
        v->DocumentReady();
    } else if (kind == "caret") {
        // Kept for GetCaret, in whole pixels relative to the page's visible area.
        v->m_caret = CaretRect { m.value("x", 0), m.value("y", 0), m.value("w", 0), m.value("h", 0) };
    }
}

gboolean WebKitView::OnDamage(GtkWidget*, GdkEventExpose* event, gpointer self)
{
    auto* v = static_cast<WebKitView*>(self);
    // Only collects the area; drawing waits for the next pump, so a burst of damage costs a single
    // copy. FALSE lets other handlers see the event.
    v->Damage(event->area.x, event->area.y, event->area.width, event->area.height);
    return FALSE;
}

template <class F>
EngineEntry E(const char* name, F f)
{
    // The type is lost here, so whoever takes the pointer from the table must cast it back to
    // exactly the type given at registration.
    return { name, reinterpret_cast<void*>(f) };
}

} // namespace

std::vector<EngineEntry> WebKitEntries()
{
    // Starts from the entries that work on any view and adds the three that depend on this engine.
    // The static_casts below make a changed signature a compile error, not a bad call at run time.
    std::vector<EngineEntry> entries = SharedEntries();
    entries.push_back(E("wkeInitializeEx", static_cast<wkeInitializeExFn>(Initialize)));
    entries.push_back(E("wkeCreateWebView", static_cast<wkeCreateWebViewFn>(Create)));
    entries.push_back(E("wkeDestroyWebView", static_cast<wkeDestroyWebViewFn>(Destroy)));
    return entries;
}

} // namespace web
