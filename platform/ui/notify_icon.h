#pragma once
// The desktop's notification area: one icon per program, with a tip, whose
// clicks come back to a window as its callback message (wParam the icon's
// uID, lParam the mouse message: WM_LBUTTONUP for a click, WM_RBUTTONUP for
// the context request, WM_MBUTTONUP for the secondary one).
//
// NotifyIcon goes to the process's area. The x11 back-end's default is a
// StatusNotifierItem on the D-Bus session bus of $DBUS_SESSION_BUS_ADDRESS
// (never an auto-launched bus); headless, and whenever a test installs one,
// it is a recording fake. Any thread may call; the bus has a thread of its
// own, which only posts to windows and never waits for one.

#include "platform/sys/resources.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

inline constexpr uint32_t NIM_ADD = 0;
inline constexpr uint32_t NIM_MODIFY = 1;
inline constexpr uint32_t NIM_DELETE = 2;

inline constexpr uint32_t NIF_MESSAGE = 0x1;
inline constexpr uint32_t NIF_ICON = 0x2;
inline constexpr uint32_t NIF_TIP = 0x4;

inline constexpr size_t kNotifyTipUnits = 128; // UTF-16 units, the terminator included

// One image of an icon: straight (not premultiplied) ARGB words, rows top first.
struct IconImage {
    int width { 0 };
    int height { 0 };
    std::vector<uint32_t> argb;
};

// Every size an icon resource holds, smallest first.
struct IconObject {
    std::vector<IconImage> images;
};
using HICON = const IconObject*;

// The icon resource of that id ("ICON", an icon file) with all its sizes,
// decoded once and kept for the process (as the system keeps shared icons);
// null when the resource is missing or unreadable, or for id 0.
HICON LoadIcon(sys::ModuleHandle module, int id);

// The fields of the notify record that callers use; the Windows record's
// size and its balloon and version fields are not kept.
struct NOTIFYICONDATAW {
    uint32_t cbSize { sizeof(NOTIFYICONDATAW) };
    HWND hWnd { 0 };
    uint32_t uID { 0 };
    uint32_t uFlags { 0 };
    uint32_t uCallbackMessage { 0 };
    HICON hIcon { nullptr };
    char16_t szTip[kNotifyTipUnits] {};
};

class NotifyArea {
public:
    virtual ~NotifyArea() = default;
    // True when the area took the operation.
    virtual bool Notify(uint32_t operation, const NOTIFYICONDATAW& data) = 0;
    // False when there is no area to reach at all (no session bus): every
    // operation is refused at once, so trying again later is pointless.
    virtual bool Reachable() const { return true; }
};

// Adds, changes or deletes the icon; true or false as the area answers.
bool NotifyIcon(uint32_t operation, const NOTIFYICONDATAW* data);

// Whether the process's area can be reached (NotifyArea::Reachable).
bool NotifyAreaReachable();

// Replaces the process's area (null goes back to the back-end's default);
// returns the one installed before.
std::shared_ptr<NotifyArea> SetNotifyArea(std::shared_ptr<NotifyArea> area);

// The StatusNotifierItem area over GDBus.
std::shared_ptr<NotifyArea> MakeStatusNotifierArea();

// What tests install: keeps every call and answers from a queue of answers
// (true once the queue is empty).
class RecordingNotifyArea : public NotifyArea {
public:
    struct Call {
        uint32_t operation { 0 };
        NOTIFYICONDATAW data;
    };

    bool Notify(uint32_t operation, const NOTIFYICONDATAW& data) override;
    bool Reachable() const override;
    void QueueAnswers(std::vector<bool> answers);
    // An unreachable area stands for a desktop without a session bus.
    void SetReachable(bool reachable);
    std::vector<Call> Calls() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::deque<bool> m_answers;
    bool m_reachable { true };
};

} // namespace ui
