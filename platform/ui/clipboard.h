#pragma once
// The clipboard of the window layer: one process-wide store of global memory
// blocks by format, in the order they were set; a block set is the
// clipboard's from then on (freed when it is emptied or replaced). One thread at a time holds it open; a
// second open by that thread succeeds, an open by another thread fails until
// it is closed. Emptying makes the opener the owner; blocks set after it are
// offered to other programs when the clipboard is closed. When another
// program owns the display's clipboard, its formats show here and its data
// is fetched on the first get, on the caller's thread (bounded in time and
// size, see ClipboardSeam); a block handed out by a get is lent: it stays
// valid until the clipboard is emptied next (or the other program's data
// changed twice), and the caller neither frees nor keeps it locked.
//
// CF_UNICODETEXT is UTF-16LE with its terminating 0. Formats with names get
// numbers from 0xC000 up, the same name (in any case) the same number, kept
// for the process.

#include "platform/ui/types.h"

#include "platform/sys/global_memory.h"
#include "platform/sys/ole_transfer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

using sys::CF_BITMAP;
using sys::CF_DIB;
using sys::CF_ENHMETAFILE;
using sys::CF_HDROP;
using sys::CF_METAFILEPICT;
using sys::CF_TEXT;
using sys::CF_UNICODETEXT;
using sys::HGLOBAL;
inline constexpr uint32_t kFirstRegisteredFormat = 0xC000;
inline constexpr uint32_t kLastRegisteredFormat = 0xFFFF;

using ClipboardBlock = std::vector<uint8_t>;

bool OpenClipboard(HWND owner);
bool CloseClipboard();
// Frees every block; the opener's window becomes the owner. Needs the clipboard open.
bool EmptyClipboard();
// Takes the block (replacing one of the same format) and returns it; null
// when refused (the clipboard is not open here, the format is 0 or the block
// is not live), and then the block stays the caller's.
HGLOBAL SetClipboardData(uint32_t format, HGLOBAL block);
// The block of the format, lent; null when there is none or fetching it
// failed (ClipboardError() says why). Needs the clipboard open.
HGLOBAL GetClipboardData(uint32_t format);
bool IsClipboardFormatAvailable(uint32_t format);
// The format after `format` in the order set (0 starts, 0 ends). Needs the clipboard open.
uint32_t EnumClipboardFormats(uint32_t format);
int CountClipboardFormats();
HWND GetClipboardOwner();
// Changes whenever the contents change (emptied, set, or taken by another
// program); never 0.
uint32_t GetClipboardSequenceNumber();
HWND GetOpenClipboardWindow();
// 0 for an empty name or when the numbers are used up.
uint32_t RegisterClipboardFormat(const std::wstring& name);
// The registered name of a number, empty for others.
std::wstring GetClipboardFormatName(uint32_t format);
// Why the calling thread's last get failed; empty after a get that succeeded.
std::string ClipboardError();

// Largest block taken from another program, and how long one answer of its
// may take before the read is given up.
inline constexpr size_t kMaxOutsideClipboardBytes = size_t { 64 } << 20;
inline constexpr int kOutsideClipboardWaitMs = 1000;

// The display's clipboard between programs, given by the back-end (and by
// tests), with the bytes of the blocks. Offer and Fetch run on the thread
// that uses the clipboard; an offer keeps the formats until another program
// takes the clipboard.
struct ClipboardItem {
    uint32_t format { 0 };
    std::shared_ptr<const ClipboardBlock> block;
};

class ClipboardSeam {
public:
    virtual ~ClipboardSeam() = default;
    // Our blocks, in order, now the clipboard's; an empty list gives it up.
    virtual void Offer(std::vector<ClipboardItem> items) = 0;
    // Another program's formats; nullopt while we own the clipboard or no one
    // does. The stamp changes whenever the clipboard changes hands.
    struct Outside {
        uint64_t stamp { 0 };
        std::vector<uint32_t> formats;
    };
    virtual std::optional<Outside> OutsideFormats() = 0;
    // Another program's data for a format it listed, or nullopt with *error set.
    virtual std::optional<ClipboardBlock> Fetch(uint32_t format, std::string* error) = 0;
};

// Replaces the seam (null: the back-end's own, none for headless). Blocks
// held by the store stay.
void SetClipboardSeam(std::shared_ptr<ClipboardSeam> seam);

} // namespace ui
