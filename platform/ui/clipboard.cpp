// The clipboard store. One lock guards the store's state; the seam (which
// may wait for another program) is called without it.

#include "platform/ui/clipboard.h"

#include "platform/ui/backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/window.h"

#include "platform/sys/thread.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>

namespace ui {
namespace {

// A block of the store: the handle it owns, and (for ours) its bytes as offered.
struct Held {
    uint32_t format { 0 };
    HGLOBAL block { nullptr };
};

// Ends the store's ownership: handles that GetClipboardData returned from this list are dead
// afterwards.
void Free(std::vector<Held>& held)
{
    for (Held& h : held)
        sys::GlobalFree(h.block);
    held.clear();
}

// A copy, so the bytes offered to the seam do not depend on the handle, which the store may free
// or replace later.
std::shared_ptr<const ClipboardBlock> BytesOf(HGLOBAL block)
{
    auto out = std::make_shared<ClipboardBlock>(sys::GlobalSize(block));
    if (void* p = sys::GlobalLock(block)) {
        std::memcpy(out->data(), p, out->size());
        sys::GlobalUnlock(block);
    }
    return out;
}

// The new block belongs to the caller; null when it cannot be allocated.
HGLOBAL BlockOf(const ClipboardBlock& bytes)
{
    HGLOBAL block = sys::GlobalAlloc(sys::GMEM_MOVEABLE, bytes.size());
    if (!block)
        return nullptr;
    if (void* p = sys::GlobalLock(block)) {
        std::memcpy(p, bytes.data(), bytes.size());
        sys::GlobalUnlock(block);
    }
    return block;
}

// The flag outside decides what items means: our own data, or a cache of blocks fetched from
// another program. Handles lent from that cache move to retired when the data changes, so a reader
// keeps them over one change; the next change or EmptyClipboard frees them.
struct Store {
    std::mutex mutex;
    // 0 while the clipboard is closed.
    uint32_t openThread { 0 };
    HWND openWindow { 0 };
    HWND owner { 0 };
    bool changed { false };   // emptied or set since it was opened
    bool outside { false };   // the formats are another program's
    std::vector<uint32_t> outsideFormats;
    uint64_t outsideStamp { 0 };
    std::vector<Held> items;   // ours in order set, or outside blocks fetched so far
    std::vector<Held> retired; // outside blocks lent before its data changed
    std::shared_ptr<ClipboardSeam> seam; // set by SetClipboardSeam
    bool seamSet { false };
    uint32_t sequence { 1 };
};

Store& TheStore()
{
    static Store* store = new Store; // outlives threads that close it late
    return *store;
}

struct Names {
    std::mutex mutex;
    std::vector<std::wstring> names; // index + kFirstRegisteredFormat
};

Names& TheNames()
{
    static Names* names = new Names;
    return *names;
}

// Written by GetClipboardData alone, which clears it on entry, so it tells of this thread's latest
// read.
thread_local std::string t_error;

// Needs the store's mutex. The returned pointer shares ownership, so the seam stays alive for a
// call made after unlocking.
std::shared_ptr<ClipboardSeam> SeamLocked(Store& s)
{
    return s.seamSet ? s.seam : CurrentBackend().Clipboard();
}

bool HeldByCaller(const Store& s) { return s.openThread != 0 && s.openThread == sys::CurrentThreadId(); }

// Takes what another program offers now (nothing changes while we own it).
void SyncWithOutside(Store& s, std::unique_lock<std::mutex>& lock)
{
    auto seam = SeamLocked(s);
    if (!seam)
        return;
    // The seam may wait for another program, so it is asked without the lock. The tests below look
    // at the store afresh, since other threads may have changed it meanwhile.
    lock.unlock();
    std::optional<ClipboardSeam::Outside> now = seam->OutsideFormats();
    lock.lock();
    if (!now) {
        if (s.outside) {
            // The other program gave it up.
            ++s.sequence;
            s.outside = false;
            s.outsideFormats.clear();
            Free(s.retired);
            s.retired = std::move(s.items);
            s.items.clear();
        }
        return;
    }
    // The same stamp means the same offer: fetched blocks and the sequence number stay. If stamp 7
    // was seen and 8 arrives, the number goes up by one and the cached blocks retire.
    if (s.outside && s.outsideStamp == now->stamp)
        return;
    ++s.sequence;
    s.outside = true;
    s.owner = 0;
    s.outsideStamp = now->stamp;
    s.outsideFormats = std::move(now->formats);
    Free(s.retired);
    s.retired = std::move(s.items);
    s.items.clear();
}

std::vector<uint32_t> FormatsLocked(const Store& s)
{
    // The full offer, not just the formats fetched into items so far.
    if (s.outside)
        return s.outsideFormats;
    std::vector<uint32_t> out;
    for (const Held& h : s.items)
        out.push_back(h.format);
    return out;
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    // The sizes are compared first, so std::equal cannot run past the end of b.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

} // namespace

bool OpenClipboard(HWND owner)
{
    Store& s = TheStore();
    std::unique_lock lock(s.mutex);
    uint32_t me = sys::CurrentThreadId();
    // The same thread may open again, which just replaces the window. Opens are not counted: a
    // single CloseClipboard ends them all.
    if (s.openThread && s.openThread != me)
        return false;
    bool again = s.openThread == me;
    // Set before SyncWithOutside, which releases the lock for a while; another thread trying to
    // open in that time is refused.
    s.openThread = me;
    s.openWindow = owner;
    if (!again) {
        s.changed = false;
        SyncWithOutside(s, lock);
    }
    return true;
}

bool CloseClipboard()
{
    Store& s = TheStore();
    std::unique_lock lock(s.mutex);
    if (!HeldByCaller(s))
        return false;
    s.openThread = 0;
    s.openWindow = 0;
    // Opening just to read offers nothing, so it does not take the display's clipboard from the
    // program that owns it.
    if (!s.changed)
        return true;
    s.changed = false;
    std::vector<ClipboardItem> offer;
    // Bytes are copied under the lock and offered after it is released, since Offer may wait.
    // After a bare EmptyClipboard the offer is an empty list.
    for (const Held& h : s.items)
        offer.push_back(ClipboardItem { h.format, BytesOf(h.block) });
    auto seam = SeamLocked(s);
    lock.unlock();
    if (seam)
        seam->Offer(std::move(offer));
    return true;
}

bool EmptyClipboard()
{
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (!HeldByCaller(s))
        return false;
    Free(s.items);
    Free(s.retired);
    s.outside = false;
    s.outsideFormats.clear();
    // Ownership goes to the window named in OpenClipboard, so opening with 0 leaves no owner.
    s.owner = s.openWindow;
    s.changed = true;
    ++s.sequence;
    return true;
}

// On success the block belongs to the store and the caller must not free it; on null it remains
// the caller's.
HGLOBAL SetClipboardData(uint32_t format, HGLOBAL block)
{
    if (format == 0 || !sys::IsGlobalHandle(block))
        return nullptr;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (!HeldByCaller(s))
        return nullptr;
    if (s.outside) {
        // Setting without emptying first still makes the data ours.
        s.outside = false;
        s.outsideFormats.clear();
        Free(s.retired);
        // Fetched blocks are retired rather than kept as ours, so the clipboard then holds just
        // the format being set.
        s.retired = std::move(s.items);
        s.items.clear();
    }
    auto it = std::find_if(s.items.begin(), s.items.end(), [&](const Held& h) { return h.format == format; });
    if (it != s.items.end()) {
        // Setting the same handle again must not free the block that is about to be kept. A
        // replaced format keeps its place: 13, 1 and then 13 again still lists 13, 1.
        if (it->block != block)
            sys::GlobalFree(it->block);
        it->block = block;
    } else {
        s.items.push_back(Held { format, block });
    }
    s.changed = true;
    ++s.sequence;
    return block;
}

HGLOBAL GetClipboardData(uint32_t format)
{
    t_error.clear();
    Store& s = TheStore();
    std::unique_lock lock(s.mutex);
    if (!HeldByCaller(s)) {
        t_error = "the clipboard is not open on this thread";
        return nullptr;
    }
    // Serves our own data and also blocks fetched earlier, so a second read of one format returns
    // the same handle without asking the other program.
    for (const Held& h : s.items) {
        if (h.format == format)
            return h.block;
    }
    if (!s.outside || std::find(s.outsideFormats.begin(), s.outsideFormats.end(), format) == s.outsideFormats.end()) {
        t_error = "the clipboard holds no data of format " + std::to_string(format);
        return nullptr;
    }
    auto seam = SeamLocked(s);
    if (!seam) {
        t_error = "no display clipboard";
        return nullptr;
    }
    // Fetch may wait for the other program, so other threads can use the store meanwhile.
    lock.unlock();
    std::string error;
    std::optional<ClipboardBlock> data = seam->Fetch(format, &error);
    lock.lock();
    if (!data) {
        t_error = error.empty() ? "reading the clipboard failed" : error;
        return nullptr;
    }
    // Checked again after the unlocked fetch: if the data is no longer another program's, adding
    // the block would mix foreign bytes into our own items.
    if (!s.outside) {
        t_error = "the clipboard changed while it was read";
        return nullptr;
    }
    HGLOBAL lent = BlockOf(*data);
    if (!lent) {
        t_error = "no memory for " + std::to_string(data->size()) + " bytes of clipboard data";
        return nullptr;
    }
    // The store keeps ownership of the lent block; the caller must not free it.
    s.items.push_back(Held { format, lent });
    return lent;
}

bool IsClipboardFormatAvailable(uint32_t format)
{
    Store& s = TheStore();
    std::unique_lock lock(s.mutex);
    // While some thread has the clipboard open, its contents are not refreshed, so the formats do
    // not change under that thread.
    if (!s.openThread)
        SyncWithOutside(s, lock);
    std::vector<uint32_t> formats = FormatsLocked(s);
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

uint32_t EnumClipboardFormats(uint32_t format)
{
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (!HeldByCaller(s))
        return 0;
    std::vector<uint32_t> formats = FormatsLocked(s);
    // Start with 0 and pass back each result: with formats 13 and 1 the answers are 13, then 1,
    // then 0. A format not in the list, or a clipboard this thread has not opened, also gives 0.
    if (format == 0)
        return formats.empty() ? 0 : formats.front();
    auto it = std::find(formats.begin(), formats.end(), format);
    if (it == formats.end() || ++it == formats.end())
        return 0;
    return *it;
}

int CountClipboardFormats()
{
    Store& s = TheStore();
    std::unique_lock lock(s.mutex);
    if (!s.openThread)
        SyncWithOutside(s, lock);
    return static_cast<int>(FormatsLocked(s).size());
}

HWND GetClipboardOwner()
{
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    return s.outside ? 0 : s.owner;
}

uint32_t GetClipboardSequenceNumber()
{
    Store& s = TheStore();
    std::unique_lock lock(s.mutex);
    if (!s.openThread)
        SyncWithOutside(s, lock);
    // The counter can wrap from 0xFFFFFFFF to 0; 0 is skipped so that callers do not see it as a
    // number.
    if (s.sequence == 0)
        s.sequence = 1;
    return s.sequence;
}

HWND GetOpenClipboardWindow()
{
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    // 0 when closed, and also when opened without a window.
    return s.openWindow;
}

uint32_t RegisterClipboardFormat(const std::wstring& name)
{
    if (name.empty())
        return 0;
    Names& n = TheNames();
    std::lock_guard lock(n.mutex);
    // Names are not removed from the list, so a number once given stays valid and a name in other
    // letter case gets the same one.
    for (size_t i = 0; i < n.names.size(); ++i) {
        if (SameName(n.names[i], name))
            return kFirstRegisteredFormat + static_cast<uint32_t>(i);
    }
    // Both ends of the range are usable: with 100 to 102, a third name passes (2 > 2 is false) and
    // a fourth is refused (3 > 2).
    if (n.names.size() > kLastRegisteredFormat - kFirstRegisteredFormat)
        return 0;
    n.names.push_back(name);
    return kFirstRegisteredFormat + static_cast<uint32_t>(n.names.size() - 1);
}

std::wstring GetClipboardFormatName(uint32_t format)
{
    Names& n = TheNames();
    std::lock_guard lock(n.mutex);
    // The first test must come first: below the range the unsigned subtraction would wrap to a
    // huge index.
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= n.names.size())
        return {};
    return n.names[format - kFirstRegisteredFormat];
}

std::string ClipboardError() { return t_error; }

// Looks a name up without registering it; 0 when it is unknown.
uint32_t internal::FindClipboardFormat(const std::wstring& name)
{
    Names& n = TheNames();
    std::lock_guard lock(n.mutex);
    for (size_t i = 0; i < n.names.size(); ++i) {
        if (SameName(n.names[i], name))
            return kFirstRegisteredFormat + static_cast<uint32_t>(i);
    }
    return 0;
}

void SetClipboardSeam(std::shared_ptr<ClipboardSeam> seam)
{
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    s.seam = std::move(seam);
    // Passing null hands the choice back to the current back-end's clipboard.
    s.seamSet = s.seam != nullptr;
}

} // namespace ui
