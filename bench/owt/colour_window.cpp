/*
 * Opens an X connection of its own for one window and repaints that window in a given colour,
 * waiting for the server after each change.
 */
#include "colour_window.h"

#include <X11/Xlib.h>

namespace {

class XColourWindow final : public ColourWindow {
public:
    XColourWindow(Display* display, Window window) : m_display(display), m_window(window) {}
    // Closing the connection also makes the server destroy the window.
    ~XColourWindow() override { XCloseDisplay(m_display); }
    void SetColour(uint32_t rgb) override
    {
        XSetWindowBackground(m_display, m_window, rgb);
        // A new background shows only when the window is next painted, so it is cleared at once.
        XClearWindow(m_display, m_window);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    Window m_window;
};

} // namespace

std::unique_ptr<ColourWindow> ColourWindow::Open(const std::string& name, int width, int height)
{
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return nullptr;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XSetWindowAttributes a {};
    // Set before mapping, so a window manager does not place or frame the window.
    a.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &a);
    XMapRaised(display, window);
    XSync(display, False);
    return std::make_unique<XColourWindow>(display, window);
}
