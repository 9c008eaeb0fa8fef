/*
 * Answers file dialog requests with GTK's file chooser on an X11 display. The hook sets GTK up at
 * its first call; Show then builds the chooser, disables the owner and waits in RunUntilAnswered,
 * which serves GTK's events and the caller's message queue in turn. The answer travels through an
 * int on Show's stack that the response signal writes. GTK belongs to the thread that first used
 * it: a request from another thread, like a failed setup, is answered as cancelled.
 */
#include "platform/ui/gtk_file_dialog.h"

#include "platform/sys/output.h"
#include "platform/sys/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <mutex>
#include <vector>

namespace ui {
namespace {

// GTK's own events do not end the wait on the message queue, so this bounds how long they lie
// unserved while the queue is idle.
constexpr uint32_t kPumpSliceMs = 10;
constexpr int kNoResponse = 1; // GTK's responses are negative

struct GtkState {
    std::once_flag once;
    bool ready { false };
    uint32_t thread { 0 };
};

GtkState& State()
{
    static GtkState* state = new GtkState;
    return *state;
}

// Only the first call sets GTK up: a later one with another display gets the first display, and a
// failure is not retried.
bool EnsureGtk(const std::string& display)
{
    GtkState& s = State();
    std::call_once(s.once, [&] {
        s.thread = sys::CurrentThreadId();
        // Has to come before gtk_init_check; the link to the owner further down uses X11 window
        // ids.
        gdk_set_allowed_backends("x11");
        std::string program = "corvana";
        std::string flag = "--display";
        // GTK takes writable argument strings, so the display name is copied. The pointers in args
        // refer to these locals, which outlive the init call.
        std::string name = display;
        std::vector<char*> args { program.data() };
        if (!name.empty()) {
            args.push_back(flag.data());
            args.push_back(name.data());
        }
        args.push_back(nullptr);
        // The closing null is not counted: program, flag and name make argc 3.
        int argc = static_cast<int>(args.size()) - 1;
        char** argv = args.data();
        s.ready = gtk_init_check(&argc, &argv);
        if (!s.ready)
            sys::OutputDebugText("file dialog: GTK cannot open the display \"" + display + "\"\n");
    });
    return s.ready && s.thread == sys::CurrentThreadId();
}

std::string Utf8(const std::wstring& text)
{
    // A wchar_t holds a whole code point on this platform, so the text converts one to one. Text
    // that GLib rejects gives null and thus an empty string; g_free accepts null.
    std::u32string wide(text.begin(), text.end());
    gchar* out = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(wide.c_str()), static_cast<glong>(wide.size()),
                                nullptr, nullptr, nullptr);
    std::string result = out ? out : "";
    g_free(out);
    return result;
}

std::wstring Wide(const char* utf8)
{
    glong count = 0;
    gunichar* out = g_utf8_to_ucs4(utf8, -1, nullptr, &count, nullptr);
    std::wstring result;
    // Invalid UTF-8 leaves out null, and the result is then empty.
    for (glong i = 0; out && i < count; ++i)
        result.push_back(static_cast<wchar_t>(out[i]));
    g_free(out);
    return result;
}

void AddFilters(GtkFileChooser* chooser, const FileDialogRequest& request)
{
    int index = 0;
    for (const FileDialogFilter& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, Utf8(f.description).c_str());
        std::wstring pattern;
        // Ends one pattern of the list: "*.png; *.jpg" gives two, as spaces are dropped and empty
        // pieces skipped.
        auto add = [&] {
            if (!pattern.empty())
                gtk_file_filter_add_pattern(filter, Utf8(pattern).c_str());
            pattern.clear();
        };
        for (wchar_t c : f.pattern) {
            if (c == L';')
                add();
            else if (c != L' ')
                pattern.push_back(c);
        }
        // The last pattern has no semicolon after it to end it.
        add();
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
        // The index counts from 1, hence the increment before the comparison; a value outside the
        // list selects no filter here.
        if (++index == request.filterIndex)
            gtk_file_chooser_set_filter(chooser, filter);
    }
}

void OnResponse(GtkDialog*, gint response, gpointer data) { *static_cast<int*>(data) = response; }
// A close from the window manager answers like Cancel; the dialog stays ours to destroy.
gboolean KeepOnDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// GTK's events and the caller's queue until the dialog answers.
bool RunUntilAnswered(const int& response)
{
    bool quit = false;
    int quitCode = 0;
    // The response changes behind this loop's back, in a signal handler run by GTK's iteration or
    // by a dispatched message, so it is tested again at each stage.
    while (response == kNoResponse && !quit) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        MSG m;
        // Once the dialog is answered, the remaining messages stay queued for the caller's own
        // loop.
        while (response == kNoResponse && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(m.wParam);
                break;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (response == kNoResponse && !quit)
            MsgWaitForMultipleObjects({}, kPumpSliceMs, QS_ALLINPUT);
    }
    // The quit was taken from the queue here, so it is posted again for the outer loop, and the
    // dialog counts as cancelled.
    if (quit)
        PostQuitMessage(quitCode);
    return !quit;
}

std::optional<std::wstring> Show(const FileDialogRequest& request)
{
    bool save = request.kind == FileDialogKind::Save;
    std::string title = request.title.empty() ? (save ? "Save" : "Open") : Utf8(request.title);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The request names no folder: the working folder, not GTK's list of recent files.
    if (gchar* here = g_get_current_dir()) {
        gtk_file_chooser_set_current_folder(chooser, here);
        g_free(here);
    }
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.fileName.empty())
            gtk_file_chooser_set_current_name(chooser, Utf8(request.fileName).c_str());
    }
    AddFilters(chooser, request);
    int response = kNoResponse;
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &response);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
    // Our own reference keeps the object valid through gtk_widget_destroy, until the unref below.
    g_object_ref(dialog);
    // Realizing creates the dialog's X11 window without showing it, so the owner can be set before
    // the window manager first sees it.
    gtk_widget_realize(dialog);

    // A handle whose window is gone is treated as no owner.
    HWND owner = request.owner && IsWindow(request.owner) ? request.owner : 0;
    GdkWindow* foreign = nullptr;
    if (owner) {
        if (uint64_t xid = CurrentBackend().NativeHandle(owner)) {
            foreign = gdk_x11_window_foreign_new_for_display(gtk_widget_get_display(dialog), static_cast<Window>(xid));
            if (foreign)
                gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
        }
    }
    // An owner that was disabled already must not be enabled by this dialog.
    bool disabled = owner && IsWindowEnabled(owner);
    if (disabled)
        EnableWindow(owner, false);
    gtk_widget_show(dialog);
    bool answered = RunUntilAnswered(response);
    if (disabled)
        EnableWindow(owner, true);

    std::optional<std::wstring> path;
    // The path is read while the chooser still exists; a quit during the run leaves it empty.
    if (answered && response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(chooser)) {
            path = Wide(chosen);
            g_free(chosen);
        }
    }
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    if (foreign)
        g_object_unref(foreign);
    // Nobody may serve GTK after the return, so its pending events are handled now for the dialog
    // to vanish from the screen.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    if (path && save && !request.defaultExtension.empty()) {
        // Only the part after the last slash is searched, so a dot in a folder does not count:
        // "/a.b/report" with "png" becomes "/a.b/report.png", while "notes.txt" stays.
        size_t slash = path->rfind(L'/');
        std::wstring name = path->substr(slash == std::wstring::npos ? 0 : slash + 1);
        if (name.find(L'.') == std::wstring::npos)
            *path += L"." + request.defaultExtension;
    }
    return path;
}

} // namespace

FileDialogHook MakeGtkFileDialogHook(const std::string& display)
{
    // The display name is captured by value, since the hook outlives the argument.
    return [display](const FileDialogRequest& request) -> std::optional<std::wstring> {
        if (!EnsureGtk(display))
            return std::nullopt;
        return Show(request);
    };
}

} // namespace ui
