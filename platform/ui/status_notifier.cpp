// The notification area as a StatusNotifierItem on the session bus. The item
// is named "org.kde.StatusNotifierItem-<pid>-<uID>" with its object at
// /StatusNotifierItem, and registers with org.kde.StatusNotifierWatcher
// whenever a watcher is there (the panels' watchers use the "org.kde" names).
// It has no menu of its own: clicks come back to the icon's window as its
// callback message, and the window opens its own menu.
//
// All bus work runs on one thread with its own GLib main context; a caller's
// operation is handed to it and waited for (the bus thread never waits for a
// window, it only posts to them). The bus is the one $DBUS_SESSION_BUS_ADDRESS
// names: without it an add fails at once, and no bus is ever launched.

#include "platform/ui/notify_icon.h"

#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace ui {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kBusCallTimeoutMs = 5000;

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

std::string TipUtf8(const NOTIFYICONDATAW& data)
{
    size_t units = 0;
    while (units < kNotifyTipUnits && data.szTip[units])
        ++units;
    static_assert(sizeof(char16_t) == sizeof(gunichar2));
    gchar* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(data.szTip), glong(units), nullptr, nullptr,
        nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string ProgramId()
{
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return "program";
    path.resize(size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Network byte order: A, R, G, B.
GVariant* PixmapVariant(HICON icon)
{
    GVariantBuilder images;
    g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
    if (icon) {
        for (const IconImage& image : icon->images) {
            std::string bytes;
            bytes.reserve(image.argb.size() * 4);
            for (uint32_t word : image.argb) {
                bytes.push_back(char(word >> 24));
                bytes.push_back(char(word >> 16));
                bytes.push_back(char(word >> 8));
                bytes.push_back(char(word));
            }
            GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
            g_variant_builder_add(&images, "(ii@ay)", image.width, image.height, data);
        }
    }
    return g_variant_builder_end(&images);
}

class StatusNotifierArea final : public NotifyArea {
public:
    StatusNotifierArea();
    ~StatusNotifierArea() override;

    bool Notify(uint32_t operation, const NOTIFYICONDATAW& data) override;
    bool Reachable() const override;

private:
    // What the item shows and where its clicks go; bus thread only.
    struct Item {
        std::string busName;
        HWND window { 0 };
        uint32_t uid { 0 };
        uint32_t message { 0 };
        std::string tip;
        HICON icon { nullptr };
    };

    bool Add(const NOTIFYICONDATAW& data);
    bool Modify(const NOTIFYICONDATAW& data);
    bool Delete();
    void Update(const NOTIFYICONDATAW& data);
    void RegisterWithWatcher();
    void Disconnect();
    void PostClick(LPARAM mouseMessage) const;
    GVariant* Property(const char* name) const;
    void Emit(const char* signal) const;

    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
        GError**, gpointer self);
    static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);

    GMainContext* m_context { nullptr };
    GMainLoop* m_loop { nullptr };
    std::thread m_thread;
    GDBusNodeInfo* m_node { nullptr };
    GDBusConnection* m_connection { nullptr };
    guint m_object { 0 };
    guint m_watch { 0 };
    bool m_shown { false };
    // The address a connection failed on (a stale address, a forwarded
    // session): it would fail again. Read from callers' threads.
    mutable std::mutex m_failedMutex;
    std::string m_failedAddress;
    Item m_item;
};

StatusNotifierArea::StatusNotifierArea()
{
    m_node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        Disconnect();
        g_main_context_pop_thread_default(m_context);
    });
}

StatusNotifierArea::~StatusNotifierArea()
{
    g_main_context_invoke(m_context, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, m_loop);
    m_thread.join();
    // Sources the connection left behind on the context go with it.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    g_dbus_node_info_unref(m_node);
}

bool StatusNotifierArea::Notify(uint32_t operation, const NOTIFYICONDATAW& data)
{
    struct Job {
        StatusNotifierArea* area;
        uint32_t operation;
        NOTIFYICONDATAW data;
        std::promise<bool> done;
    } job { this, operation, data, {} };
    std::future<bool> result = job.done.get_future();
    g_main_context_invoke(m_context, [](gpointer raw) -> gboolean {
        auto* job = static_cast<Job*>(raw);
        bool ok = false;
        if (job->operation == NIM_ADD)
            ok = job->area->Add(job->data);
        else if (job->operation == NIM_MODIFY)
            ok = job->area->Modify(job->data);
        else if (job->operation == NIM_DELETE)
            ok = job->area->Delete();
        job->done.set_value(ok);
        return G_SOURCE_REMOVE;
    }, &job);
    return result.get();
}

bool StatusNotifierArea::Reachable() const
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address || !m_node)
        return false;
    std::lock_guard lock(m_failedMutex);
    return m_failedAddress != address;
}

bool StatusNotifierArea::Add(const NOTIFYICONDATAW& data)
{
    if (m_shown)
        return false;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address || !m_node)
        return false;
    if (!m_connection) {
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_connection) {
            g_clear_error(&error);
            std::lock_guard lock(m_failedMutex);
            m_failedAddress = address;
            return false;
        }
    }
    Update(data);
    static const GDBusInterfaceVTable vtable { &StatusNotifierArea::OnMethod, &StatusNotifierArea::OnGetProperty,
        nullptr, {} };
    GError* error = nullptr;
    m_object = g_dbus_connection_register_object(m_connection, kItemPath, m_node->interfaces[0], &vtable, this,
        nullptr, &error);
    if (!m_object) {
        g_clear_error(&error);
        Disconnect();
        return false;
    }
    m_item.busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(data.uID);
    GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", m_item.busName.c_str(), 4u /* no queueing */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
    guint32 answer = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    if (answer != 1) { // primary owner
        Disconnect();
        return false;
    }
    m_shown = true;
    // Appears at once when a watcher runs already, and again whenever one starts.
    m_watch = g_bus_watch_name_on_connection(m_connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        &StatusNotifierArea::OnWatcherAppeared, nullptr, this, nullptr);
    return true;
}

bool StatusNotifierArea::Modify(const NOTIFYICONDATAW& data)
{
    if (!m_shown)
        return false;
    Update(data);
    Emit("NewTitle");
    Emit("NewIcon");
    Emit("NewToolTip");
    return true;
}

bool StatusNotifierArea::Delete()
{
    if (!m_shown)
        return false;
    Disconnect();
    return true;
}

void StatusNotifierArea::Update(const NOTIFYICONDATAW& data)
{
    m_item.window = data.hWnd;
    m_item.uid = data.uID;
    if (data.uFlags & NIF_MESSAGE)
        m_item.message = data.uCallbackMessage;
    if (data.uFlags & NIF_TIP)
        m_item.tip = TipUtf8(data);
    if (data.uFlags & NIF_ICON)
        m_item.icon = data.hIcon;
}

void StatusNotifierArea::RegisterWithWatcher()
{
    if (!m_connection || !m_shown)
        return;
    // Fire and forget: a watcher that refuses leaves the item on the bus.
    g_dbus_connection_call(m_connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_item.busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr,
        nullptr, nullptr);
}

void StatusNotifierArea::Disconnect()
{
    if (!m_connection)
        return;
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    m_watch = 0;
    if (m_object)
        g_dbus_connection_unregister_object(m_connection, m_object);
    m_object = 0;
    if (m_shown) {
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", m_item.busName.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    }
    m_shown = false;
    g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
    m_connection = nullptr;
    m_item = Item {};
}

void StatusNotifierArea::PostClick(LPARAM mouseMessage) const
{
    if (!m_item.window || !m_item.message)
        return;
    // The click happened on the panel, another program's window, so the
    // layer has not seen the pointer get there; the window reads it next.
    POINT pointer;
    if (CurrentBackend().QueryPointer(&pointer))
        SetCursorPos(pointer.x, pointer.y);
    PostMessage(m_item.window, m_item.message, m_item.uid, mouseMessage);
}

GVariant* StatusNotifierArea::Property(const char* name) const
{
    std::string_view property(name);
    if (property == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (property == "Id")
        return g_variant_new_string(ProgramId().c_str());
    if (property == "Title")
        return g_variant_new_string(m_item.tip.c_str());
    if (property == "Status")
        return g_variant_new_string("Active");
    if (property == "ToolTip") {
        GVariantBuilder noImages;
        g_variant_builder_init(&noImages, G_VARIANT_TYPE("a(iiay)"));
        return g_variant_new("(sa(iiay)ss)", "", &noImages, m_item.tip.c_str(), "");
    }
    if (property == "IconPixmap")
        return PixmapVariant(m_item.icon);
    if (property == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    return nullptr;
}

void StatusNotifierArea::Emit(const char* signal) const
{
    if (m_connection)
        g_dbus_connection_emit_signal(m_connection, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
}

void StatusNotifierArea::OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
    GVariant*, GDBusMethodInvocation* invocation, gpointer self)
{
    auto* area = static_cast<StatusNotifierArea*>(self);
    std::string_view name(method);
    if (name == "Activate")
        area->PostClick(WM_LBUTTONUP);
    else if (name == "ContextMenu")
        area->PostClick(WM_RBUTTONUP);
    else if (name == "SecondaryActivate")
        area->PostClick(WM_MBUTTONUP);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierArea::OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
    const gchar* name, GError** error, gpointer self)
{
    GVariant* value = static_cast<StatusNotifierArea*>(self)->Property(name);
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

void StatusNotifierArea::OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
{
    static_cast<StatusNotifierArea*>(self)->RegisterWithWatcher();
}

} // namespace

std::shared_ptr<NotifyArea> MakeStatusNotifierArea()
{
    return std::make_shared<StatusNotifierArea>();
}

} // namespace ui
