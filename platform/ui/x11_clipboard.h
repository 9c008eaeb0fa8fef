#pragma once
// The CLIPBOARD selection of an X display behind the clipboard seam; private
// to the x11 back-end. Our data is served by the back-end's event thread
// from the blocks offered last (large answers in INCR steps), never waiting
// for anyone. Another program's data is read on the caller's thread over a
// connection of its own, one read at a time, each answer awaited at most
// kOutsideClipboardWaitMs. The same code serves any selection that carries
// data the clipboard's way (the drag and drop selection as well).

#include "platform/ui/clipboard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

class X11Clipboard : public ClipboardSeam {
public:
    // `events` is the event thread's connection; `display` names the display
    // for the reading connection. Null with *error when it cannot be made.
    // `selection` names the selection (CLIPBOARD unless told); only the
    // clipboard follows its owner changes.
    static std::shared_ptr<X11Clipboard> Make(Display* events, const char* display, std::string* error,
                                              const char* selection = "CLIPBOARD");
    ~X11Clipboard() override;

    void Offer(std::vector<ClipboardItem> items) override;
    std::optional<Outside> OutsideFormats() override;
    std::optional<ClipboardBlock> Fetch(uint32_t format, std::string* error) override;

    // Event thread: true when the event was the clipboard's.
    bool HandleEvent(const XEvent& e);
    // Event thread: the CLIPBOARD changed hands (an XFixes notice).
    void NoteOwnerChange() { ++m_generation; }
    Atom Selection() const { return m_clipboard; }
    // The window that owns the selection while we offer data.
    Window OwnerWindow() const { return m_owner; }
    // The targets the last offer answers to (TARGETS left out), in order.
    std::vector<Atom> OfferedTargets();
    // Another program's data where its targets are known already (a drag
    // source lists them in its messages): the formats they come in, and a
    // fetch that asks for them.
    std::vector<uint32_t> FormatsOfTargets(const std::vector<Atom>& targets);
    // *silent tells a failure because the owner stopped answering.
    std::optional<ClipboardBlock> FetchFrom(const std::vector<Atom>& targets, uint32_t format, std::string* error,
                                            bool* silent = nullptr);

private:
    X11Clipboard() = default;
    struct Answer {
        Atom type { None };
        std::shared_ptr<const ClipboardBlock> bytes;
        ClipboardBlock own; // converted text
    };
    struct Transfer {
        Window requestor { 0 };
        Atom property { None };
        Atom type { None };
        std::shared_ptr<const ClipboardBlock> data;
        size_t offset { 0 };
        uint64_t lastMs { 0 };
    };
    bool AnswerFor(Atom target, Answer* out);
    std::vector<Atom> OfferedTargetsLocked(); // m_offerMutex held
    std::optional<ClipboardBlock> FetchLocked(uint32_t format, std::string* error); // m_readMutex held
    void Serve(const XSelectionRequestEvent& r);
    void DropStaleTransfers(uint64_t nowMs);
    // The reading side (m_readMutex held).
    bool WaitForEvent(int type, Window w, Atom atom, uint64_t deadlineMs, XEvent* out);
    std::optional<ClipboardBlock> ReadTarget(Atom target, Atom* type, std::string* error, bool* refused = nullptr);
    uint32_t FormatOfTarget(Atom target);

    Display* m_ev { nullptr };
    Window m_owner { 0 };
    Atom m_clipboard { None }, m_targets { None }, m_incr { None }, m_utf8 { None }, m_textPlain { None },
        m_string { None }, m_property { None }, m_timestamp { None }, m_multiple { None }, m_html { None }, m_png { None },
        m_uriList { None };

    // Offered blocks in the types other programs use.
    struct Converted {
        Atom target { None };
        std::shared_ptr<const ClipboardBlock> bytes;
    };
    std::mutex m_offerMutex; // guards m_offered and m_converted
    std::vector<ClipboardItem> m_offered;
    std::vector<Converted> m_converted;
    std::atomic<uint64_t> m_generation { 0 };

    std::map<std::pair<Window, Atom>, Transfer> m_transfers; // event thread only

    std::mutex m_readMutex; // one read at a time; guards the members below
    Display* m_read { nullptr };
    Window m_requestor { 0 };
    uint64_t m_mutedStamp { ~uint64_t { 0 } }; // an owner that let TARGETS go unanswered
    std::vector<Atom> m_outsideTargets;        // what the owner listed last
    bool m_timedOut { false };                 // the last read waited in vain
};

} // namespace ui
