#pragma once
// Drag and drop with other programs of an X display (the XDND protocol,
// version 5); private to the x11 back-end. The data travels in the
// XdndSelection, served and read by the clipboard's selection code, so the
// same types, conversions and limits for outside data hold.
//
// As a source: when our drag loop is over another program's window that
// takes drops, that window is spoken to through a target object of its own;
// the loop's thread sends the messages and waits (bounded) for each answer,
// which the event thread hands over.
// As a target: our top-level windows say they take drops; the event thread
// passes another program's messages as jobs to the window's thread, which
// asks the drop target registered under the point and answers the source.

#include "platform/ui/drag_drop.h"
#include "platform/ui/x11_clipboard.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

inline constexpr long kXdndVersion = 5;

class X11Drag : public DragSeam, public std::enable_shared_from_this<X11Drag> {
public:
    // `events` is the event thread's connection; `display` names the display.
    static std::shared_ptr<X11Drag> Make(Display* events, const char* display, std::string* error);
    ~X11Drag() override;

    // DragSeam, on the drag's thread.
    sys::ComPtr<sys::IDropTarget> OutsideTargetAt(POINT screen) override;
    void DragStarted(sys::IDataObject* data) override;
    void DragEnded() override;

    // Tells our own windows apart (they are the drag loop's, never spoken to).
    void SetOwnWindowTest(std::function<bool(Window)> isOurs);
    // Event thread: true when the event was the drag's. `threadOf` gives
    // the thread of our top-level window (0 for none).
    bool HandleEvent(const XEvent& e, const std::function<uint32_t(Window)>& threadOf);

    // Bounds of the waits for another program's answers.
    static constexpr int kStatusWaitMs = 500;
    static constexpr int kFinishWaitMs = 3000;

    // Used by the objects that speak for the other side.
    struct Atoms {
        Atom aware, enter, position, status, leave, drop, finished, typeList, selection, actionCopy, actionMove,
            actionLink, actionAsk, actionPrivate;
    };
    const Atoms& Names() const { return m_atoms; }
    X11Clipboard& Selection() { return *m_selection; }
    // Sends a client message of the protocol to `to` (any thread).
    void Send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    Atom ActionOf(sys::DWORD effects, sys::DWORD keys) const;
    sys::DWORD EffectOf(Atom action) const;

    // The source side's view of the answers (the loop's thread waits on it).
    struct Answers {
        uint64_t statusCount { 0 };
        Window statusFrom { 0 };
        bool accepted { false };
        Atom action { None };
        uint64_t finishedCount { 0 };
        Window finishedFrom { 0 };
        bool succeeded { false };
        Atom finishedAction { None };
    };
    // Waits until `done(answers)` holds or the time is up; the answers then.
    Answers WaitFor(const std::function<bool(const Answers&)>& done, int ms);
    Answers Current();
    // Offers the drag's data in the selection at its first use outside.
    void EnsureOffered();
    const std::vector<Atom>& OfferedTypes() const { return m_types; } // the drag's thread

private:
    X11Drag() = default;
    struct Incoming;
    void HandleOutside(const XClientMessageEvent& m, uint32_t thread);
    void IncomingPosition(Incoming& in, POINT at, Atom proposed);
    void IncomingDrop(Incoming& in);
    // The protocol's action for what a target took, the proposed one first.
    Atom ActionWithin(sys::DWORD effect, Atom proposed) const;

    Display* m_ev { nullptr };
    Display* m_q { nullptr }; // the drag's thread's own queries and sends
    std::mutex m_sendMutex;   // guards m_q
    Atoms m_atoms {};
    std::shared_ptr<X11Clipboard> m_selection;
    std::function<bool(Window)> m_isOurs;

    // Source side (the drag's thread).
    sys::ComPtr<sys::IDataObject> m_data;
    bool m_offered { false };
    std::vector<Atom> m_types;
    sys::ComPtr<sys::IDropTarget> m_outside; // the target object of the window under the cursor
    Window m_outsideWindow { 0 };

    std::mutex m_answerMutex;
    std::condition_variable m_answered;
    Answers m_answers;

    // Target side: one drag of another program per top-level window of ours,
    // created by its enter (event thread), used by the window's thread.
    std::mutex m_incomingMutex;
    std::map<Window, std::shared_ptr<Incoming>> m_incoming;
};

} // namespace ui
