// The edit's clipboard, undo and drag and drop: what a copy puts on the
// clipboard and in which order, the paste chain (HTML with pictures, text,
// then pictures and file lists), the data a drag out of the edit carries,
// drops into it, and the entry points that insert a picture by its source.
// Objects are found through the services' OLE interface at their position.

#include "uilib/richedit/rich_edit.h"

#include "uilib/base/auto_trace.h"
#include "uilib/paint/image_handle.h"
#include "uilib/windows/active_control.h"
#include "uilib/windows/drop_target.h"
#include "uilib/richedit/html_format.h"
#include "uilib/base/text.h"

#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/sys/com_automation.h"
#include "platform/sys/resources.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "platform/ui/ole_clipboard.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>

using namespace richedit;
using sys::ComPtr;

namespace {

constexpr size_t kImageKeyLength = 36; // a GUID text: the key of a picture
constexpr wchar_t kResScheme[] = L"res://";
constexpr size_t kResSchemeLength = 6;
constexpr int kPngFormat = 3;
constexpr unsigned kPngQuality = 100;
constexpr int kMetafileMaxWidth = 1023;
constexpr int kMetafileMaxHeight = 767;
constexpr int kMetafileWidth = 600;

// Takes over the string and frees it, so a caller must not use it again. Null gives an empty text,
// and the stored length is used, so a 0 inside does not end it.
std::wstring TakeBstr(sys::BSTR text)
{
    std::wstring out = text ? UiLib::FromUtf16(std::u16string_view(text, sys::SysStringLen(text))) : std::wstring();
    sys::SysFreeString(text);
    return out;
}

// The services count positions in UTF-16 units, while a wchar_t here can hold a whole code point:
// U+1F600 counts 2, a plain letter 1.
int Units(wchar_t c) { return uint32_t(c) > 0xFFFF ? 2 : 1; }

// The image control at a character position, or null.
ComPtr<IActiveControl> ObjectAt(IRichEditOle* ole, int cp)
{
    ComPtr<IActiveControl> control;
    if (!ole)
        return control;
    REOBJECT record;
    // GetObject checks the structure size, so it is set before the call; the position is the other
    // input, used because of REO_IOB_USE_CP.
    record.cbStruct = sizeof(REOBJECT);
    record.cp = cp;
    if (ole->GetObject(REO_IOB_USE_CP, &record, REO_GETOBJ_POLEOBJ) != sys::S_OK || !record.poleobj)
        return control;
    // The reference that GetObject handed out is adopted, not added to, so it is released once. An
    // object without our interface leaves the control null and passes for an ordinary character.
    auto object = ComPtr<IOleObject>::Adopt(record.poleobj);
    object->QueryInterface(IID_IActiveControl, control.PutVoid());
    return control;
}

std::wstring KeyOf(IActiveControl* control)
{
    sys::BSTR key = nullptr;
    control->GetShortKey(&key);
    return TakeBstr(key);
}

std::wstring DragTextOf(IActiveControl* control)
{
    sys::BSTR text = nullptr;
    control->GetTextForDrag(&text);
    return TakeBstr(text);
}

// CF_UNICODETEXT: UTF-16LE and a terminating 0, zeroed first. The services
// end paragraphs with a lone "\r"; other programs read "\r\n" as the break.
sys::HGLOBAL TextBlock(const std::wstring& text)
{
    // "a\rb" becomes "a\r\nb" and a final "\r" gets its "\n" too; an existing "\r\n" stays as it
    // is.
    std::wstring lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        lines += text[i];
        if (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n'))
            lines += L'\n';
    }
    std::string bytes = UiLib::EncodeUtf16LE(lines);
    // The two extra bytes are the terminating 0, which the zeroed allocation supplies. The caller
    // owns the block until it hands it on.
    sys::HGLOBAL block = sys::GlobalAlloc(sys::GMEM_DDESHARE | sys::GMEM_MOVEABLE | sys::GMEM_ZEROINIT, bytes.size() + 2);
    if (!block)
        return nullptr;
    if (void* p = sys::GlobalLock(block)) {
        std::memcpy(p, bytes.data(), bytes.size());
        sys::GlobalUnlock(block);
    }
    return block;
}

// A block's bytes, at most its size; nothing when it cannot be read.
std::optional<std::string> BlockBytes(sys::HGLOBAL block)
{
    if (!block)
        return std::nullopt;
    const void* p = sys::GlobalLock(block);
    if (!p)
        return std::nullopt;
    // GlobalSize may report more than was asked for at allocation, so the bytes can end in
    // padding; readers of text must look for the 0.
    std::string bytes(static_cast<const char*>(p), sys::GlobalSize(block));
    sys::GlobalUnlock(block);
    return bytes;
}

// UTF-16LE text up to its first 0 (or the block's end).
std::optional<std::wstring> BlockText(sys::HGLOBAL block)
{
    std::optional<std::string> bytes = BlockBytes(block);
    if (!bytes)
        return std::nullopt;
    size_t end = 0;
    // Steps by whole 16-bit units, so the zero high byte of "A" (41 00) does not end the text. An
    // odd last byte is left out.
    while (end + 1 < bytes->size() && ((*bytes)[end] != 0 || (*bytes)[end + 1] != 0))
        end += 2;
    return UiLib::DecodeUtf16LE(std::string_view(*bytes).substr(0, end));
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat st;
    return !path.empty() && ::stat(UiLib::WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A module named by content is looked for among the program's own bundles,
// by its name or by its Windows file name ("Velmora.exe" is "Velmora").
std::optional<sys::ModuleHandle> BundleNamed(const std::wstring& module)
{
    std::string name = UiLib::WideToUtf8(module);
    if (name.empty())
        return std::nullopt;
    if (auto found = sys::FindResourceModule(name))
        return found;
    for (const char* suffix : { ".exe", ".dll" }) {
        size_t n = std::strlen(suffix);
        // The suffix is compared without regard to case, and something must remain before it:
        // ".exe" alone finds nothing.
        if (name.size() > n && UiLib::ToLowerWide(module.substr(module.size() - n)) == UiLib::Utf8ToWide(suffix))
            return sys::FindResourceModule(std::string_view(name).substr(0, name.size() - n));
    }
    return std::nullopt;
}

// A picture's bytes as the PNG the object is made from; null on failure.
bool InsertDib(CxRichEdit& edit, sys::HGLOBAL block)
{
    std::optional<std::string> bytes = BlockBytes(block);
    if (!bytes)
        return false;
    gfx::HBITMAP bitmap = UiLib::DibToBitmap(bytes->data(), bytes->size());
    if (!bitmap)
        return false;
    gfx::Bitmap image(bitmap->Surface());
    uint8_t* png = nullptr;
    int size = 0;
    bool inserted = false;
    if (UiLib::EncodeImage(&image, &png, &size, kPngFormat, kPngQuality)) {
        // A pasted picture has no source to name it, so it gets a fresh GUID as its key;
        // GetDataToCopy recognises pictures by a key of that length.
        std::wstring key = UiLib::Utf8ToWide(UiLib::NewGuidString());
        inserted = edit.InsertMemoryObject(png, size, key, false, nullptr, L"");
    }
    // The encoder's buffer is ours to free, whether or not the insert worked; freeing null does
    // nothing.
    std::free(png);
    gfx::DeleteObject(bitmap);
    return inserted;
}

} // namespace

// Stops before the first character that does not fit whole: "a" followed by U+1F600 cut to 2 units
// gives "a", not half a surrogate pair.
std::wstring CutToUtf16Units(const std::wstring& text, size_t units)
{
    size_t used = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        size_t need = size_t(Units(text[i]));
        if (used + need > units)
            break;
        used += need;
    }
    return text.substr(0, i);
}

// Turns a metafile frame in hundredths of a millimetre into pixels by the device's resolution and
// its size in millimetres. A frame 10000 wide on a device of 1920 pixels and 500 mm gives 10000 *
// 1920 / 50000 = 384. A device size of zero or less gives 0 by 0 instead of a division by zero.
ui::SIZE MetafilePasteSize(const ui::RECT& frame, int horzRes, int vertRes, int horzSize, int vertSize)
{
    if (horzSize <= 0 || vertSize <= 0)
        return ui::SIZE { 0, 0 };
    const int64_t xDiv = int64_t(horzSize) * 100;
    const double yScale = double(vertRes) / (double(vertSize) * 100.0);
    // The products are taken in 64 bits, because a large frame times the resolution can pass the
    // range of 32.
    const int64_t left = int64_t(frame.left) * horzRes / xDiv, right = int64_t(frame.right) * horzRes / xDiv;
    const auto top = int64_t(std::trunc(frame.top * yScale)), bottom = int64_t(std::trunc(frame.bottom * yScale));
    int64_t width = std::llabs(left - right), height = std::llabs(top - bottom);
    // The height is worked out from the old width, so it has to come before the width is replaced:
    // 2000 by 1000 becomes 600 by 300. A width of 0 gives height 0 instead of dividing by it.
    if (width > kMetafileMaxWidth || height > kMetafileMaxHeight) {
        // 600 / (width / height) in floating point: a tall frame has a ratio below 1.
        height = width > 0 ? int64_t(std::trunc(double(kMetafileWidth) * double(height) / double(width))) : 0;
        width = kMetafileWidth;
    }
    return ui::SIZE { int(std::min<int64_t>(width, INT32_MAX)), int(std::min<int64_t>(height, INT32_MAX)) };
}

// ---- Entry points ----

void CxRichEdit::Undo() { SendMessage(ui::WM_UNDO, 0, 0); }
// Leaves the copy wholly to the services. Copy falls back on this for a password and when it has
// no block of its own to offer.
void CxRichEdit::CopyPlain() { SendMessage(ui::WM_COPY, 0, 0); }
void CxRichEdit::PastePlain() { SendMessage(ui::WM_PASTE, 0, 0); }
void CxRichEdit::DeleteSel() { ReplaceSel(L"", false); }

void CxRichEdit::Cut()
{
    // A password's text is not copied, so it is not cut away either.
    if (IsReadOnly() || IsPassword())
        return;
    // The copy reads the selection, so it must come before the replacement that empties it.
    Copy();
    ReplaceSel(L"", false);
}

std::wstring CxRichEdit::GetSelText()
{
    if (!HasServices())
        return {};
    int start = 0, end = 0;
    GetSel(&start, &end);
    if (end <= start)
        return {};
    // One unit more than the selection, for the 0 that EM_GETSELTEXT writes at the end; the buffer
    // is then shortened to what was really written.
    std::u16string buffer(size_t(end - start) + 1, u'\0');
    SendMessage(EM_GETSELTEXT, 0, ui::LPARAM(buffer.data()));
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    // A selection that is nothing but a GUID gets a trailing space. At 37 characters it no longer
    // has the length of a picture's key.
    std::u16string braced = u"{" + buffer + u"}";
    sys::CLSID clsid;
    if (sys::CLSIDFromString(braced.c_str(), &clsid) == sys::S_OK)
        buffer += u' ';
    return UiLib::FromUtf16(buffer);
}

// Walks the text and the services' positions side by side, so cp must be the position of the
// text's first character. An object gives its drag text if it has one, or else its key. With
// images wanted, the first picture that converts ends the walk and becomes the whole result: "ab"
// followed by a picture yields a DIB and no text. The caller owns the block.
StCopyData CxRichEdit::GetDataToCopy(const std::wstring& text, int cp, bool withImages)
{
    CxAutoTrace trace(L"CxRichEdit::GetDataToCopy");
    StCopyData data;
    if (!HasServices() || IsPassword())
        return data;
    auto ole = ComPtr<IRichEditOle>::Adopt(GetOleInterface());
    std::wstring out;
    int at = cp;
    for (size_t i = 0; i < text.size() && data.kind != StCopyData::kDib; ++i) {
        const wchar_t c = text[i];
        ComPtr<IActiveControl> control = ObjectAt(ole.Get(), at);
        // Moved on before any branch can continue, by 2 for a character outside the 16-bit range,
        // so position and text stay in step.
        at += Units(c);
        if (!control) {
            out += c;
            continue;
        }
        const std::wstring key = KeyOf(control.Get());
        const std::wstring drag = DragTextOf(control.Get());
        if (!drag.empty()) {
            out += drag;
            continue;
        }
        // Only a key of GUID length marks a picture whose bytes are worth fetching; an object with
        // another key adds that key to the text.
        if (key.size() == kImageKeyLength && withImages) {
            uint8_t* bytes = nullptr;
            int32_t size = 0;
            uint32_t type = 0;
            control->GetMemory(&bytes, &size, &type);
            if (bytes && size > 0) {
                CxUiImage image;
                gfx::HBITMAP bitmap = nullptr;
                if (image.LoadMemory(bytes, size, L"Copy") && image.GetImage()
                    && image.GetImage()->GetHBITMAP(gfx::Argb(0u), &bitmap) == gfx::Ok && bitmap) {
                    if (sys::HGLOBAL dib = UiLib::BitmapToDib(bitmap, int(UiLib::kBiRgb), nullptr))
                        data = StCopyData { dib, StCopyData::kDib };
                    gfx::DeleteObject(bitmap);
                }
            }
            // The bytes from GetMemory are freed here on each path, converted or not.
            std::free(bytes);
        }
        out += key;
    }
    // Text is used only when no picture took the result. An empty text leaves the kind at none,
    // which sends Copy to the services.
    if (data.kind == StCopyData::kNone && !out.empty())
        if (sys::HGLOBAL block = TextBlock(out))
            data = StCopyData { block, StCopyData::kText };
    return data;
}

// Both blocks are built before the clipboard is opened, so it is held open only for handing them
// over. A picture or text goes on first and the HTML follows. Without a block of our own, the
// services copy first and the HTML is added to theirs.
void CxRichEdit::Copy()
{
    if (!HasServices() || IsPassword()) {
        CopyPlain(); // the services decide what a password lets go (nothing)
        return;
    }
    int start = 0, end = 0;
    GetSel(&start, &end);
    // Nothing selected copies nothing: the clipboard keeps what it holds.
    if (start == end)
        return;
    const std::wstring text = GetSelText();
    CxHtmlFormat html;
    RangeToHtml(html, text, start);
    sys::HGLOBAL htmlBlock = html.MakeGlobal();
    StCopyData data = GetDataToCopy(text, start, true);
    // A block stays ours until SetClipboardData accepts it, so each failure path has to free it.
    auto drop = [](sys::HGLOBAL block) {
        if (block)
            sys::GlobalFree(block);
    };
    // Emptying makes this window the clipboard's owner and clears the old formats, which must
    // happen before new data is set.
    if (!ui::OpenClipboard(GetHostWindow()) || !ui::EmptyClipboard()) {
        ui::CloseClipboard();
        drop(htmlBlock);
        drop(data.block);
        return;
    }
    if (data.block) {
        uint32_t format = data.kind == StCopyData::kDib ? ui::CF_DIB : ui::CF_UNICODETEXT;
        // On success the system owns the block and it must not be freed here.
        if (!ui::SetClipboardData(format, data.block))
            drop(data.block);
    } else {
        // The services put the clipboard in their own hands (it closes with
        // their copy); the HTML joins whatever they left on it.
        ui::CloseClipboard();
        CopyPlain();
        // Opened again without emptying, because that would throw away what the services have just
        // put there.
        if (!ui::OpenClipboard(GetHostWindow())) {
            drop(htmlBlock);
            return;
        }
    }
    if (htmlBlock && !ui::SetClipboardData(HtmlClipboardFormat(), htmlBlock))
        drop(htmlBlock);
    ui::CloseClipboard();
}

// Each step of the chain runs only if the one before returned false, and objects also need the
// host's permission. The owner is told afterwards, even when nothing was inserted.
void CxRichEdit::Paste()
{
    if (!HasServices())
        return;
    // Only the low 16 bits are kept, so a length of 70000 is passed on as 4464.
    const uint16_t before = uint16_t(GetTextLength());
    if (IsReadOnly())
        return;
    if (!PasteHtml() && !PasteText() && m_host->GetAllowInsertObject() == sys::S_OK)
        PasteClipboardObjects();
    // New length in the high, old in the low half, wrapping in 32 bits.
    const uint32_t packed = uint32_t(GetTextLength()) * 0x10000u + before;
    // The pointer argument carries a number and must not be followed: a length going from 5 to 8
    // arrives as 0x00080005.
    NotifyOwner(kRichNotifyPasted, reinterpret_cast<void*>(uintptr_t(packed)), 0);
}

// False means there was no text to use, and Paste goes on to objects. Text that finds no room
// still returns true, so the chain ends there.
bool CxRichEdit::PasteText()
{
    if (!HasServices())
        return false;
    ComPtr<sys::IDataObject> clipboard;
    if (sys::Failed(ui::OleGetClipboard(clipboard.Put())) || !clipboard)
        return false;
    sys::FORMATETC format { sys::CF_UNICODETEXT, nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
    sys::STGMEDIUM medium;
    if (sys::Failed(clipboard->GetData(&format, &medium)))
        return false;
    // The medium's handle is a member of a union, so it is read as a global block only when the
    // type says so. The text is copied out before the medium is released.
    std::optional<std::wstring> text = medium.tymed == sys::TYMED_HGLOBAL ? BlockText(medium.hGlobal) : std::nullopt;
    sys::ReleaseStgMedium(&medium);
    if (!text || text->empty())
        return false;
    int room = 0;
    GetRemainingLength(&room);
    if (room <= 0) {
        NotifyOwner(kRichNotifyTextCut, nullptr, 0);
    } else if (size_t(room) < UiLib::Utf16Length(*text)) {
        // Room is counted in UTF-16 units, so the cut is too. The owner is told of the shortening
        // after the part that fits is in.
        ReplaceSel(CutToUtf16Units(*text, size_t(room)), true);
        NotifyOwner(kRichNotifyTextCut, nullptr, 0);
    } else {
        ReplaceSel(*text, true);
    }
    return true;
}

// Returns true only for an inserted picture. A file list goes to the owner and the walk continues,
// so a picture format listed later can still be pasted.
bool CxRichEdit::PasteClipboardObjects()
{
    if (!HasServices() || !ui::OpenClipboard(GetHostWindow()))
        return false;
    bool inserted = false;
    // The walk needs the clipboard open throughout. Each call takes the previous format to find
    // the next, and 0 ends it.
    for (uint32_t format = ui::EnumClipboardFormats(0); format && !inserted; format = ui::EnumClipboardFormats(format)) {
        switch (format) {
        case ui::CF_BITMAP:
        case ui::CF_METAFILEPICT:
            // GDI handles are never clipboard data here (pictures arrive as
            // CF_DIB), so these have no handle and are passed over.
            break;
        case ui::CF_DIB:
            try {
                // The handle remains the clipboard's; InsertDib copies the bytes and does not free
                // it.
                inserted = InsertDib(*this, ui::GetClipboardData(ui::CF_DIB));
            } catch (...) {
                // This format's handling ends; the walk goes on.
            }
            break;
        case ui::CF_HDROP:
            // The clipboard owns this handle, so the owner must read the list during the
            // notification, before the clipboard is closed below.
            if (sys::HGLOBAL drop = ui::GetClipboardData(ui::CF_HDROP))
                NotifyOwner(kRichNotifyFileList, drop, 0);
            break;
        default:
            break;
        }
    }
    ui::CloseClipboard();
    return inserted;
}

// ---- Drag and drop ----

void CxRichEdit::GetDragAndDropData(uint32_t format, sys::STGMEDIUM* medium, const CHARRANGE* range)
{
    CxAutoTrace trace(L"CxRichEdit::GetDragAndDropData");
    if (!medium)
        return;
    // Set before the checks, so a refused request leaves a null handle and not an undefined one.
    medium->hGlobal = nullptr;
    // A password's text must not reach another program.
    if (!range || !HasServices() || IsPassword())
        return;
    // The text is the current selection while the positions come from the range, so both must
    // describe the same span for objects to be found.
    const std::wstring text = GetSelText();
    // Plain text goes out without its object characters; if nothing else was selected, the handle
    // stays null. Any other format is answered with HTML.
    if (format == ui::CF_UNICODETEXT) {
        std::wstring plain = StripObjectChars(text, range->cpMin);
        if (!plain.empty())
            medium->hGlobal = TextBlock(plain);
        return;
    }
    CxHtmlFormat html;
    RangeToHtml(html, text, range->cpMin);
    medium->hGlobal = html.MakeGlobal();
}

// The format and the coordinates arrive as numbers packed into pointers and are turned back below;
// only the medium is a real pointer. It is read here and not released.
bool CxRichEdit::DealDropDrag(void* format, void* medium, void* x, void* y)
{
    CxAutoTrace trace(L"CxRichEdit::DealDropDrag");
    if (!HasServices() || IsReadOnly() || !medium)
        return false;
    const auto dropped = uint32_t(reinterpret_cast<uintptr_t>(format));
    const auto* m = static_cast<const sys::STGMEDIUM*>(medium);
    // A medium of another type counts as no block, so the text branch then leaves the drop
    // unhandled.
    const sys::HGLOBAL block = m->tymed == sys::TYMED_HGLOBAL ? m->hGlobal : nullptr;
    // The nearest caret position: a drop on a character's right half lands after it.
    const int cp = CharFromPos(int(reinterpret_cast<intptr_t>(x)), int(reinterpret_cast<intptr_t>(y)));
    bool handled = false;
    if (dropped == ui::CF_UNICODETEXT) {
        std::optional<std::wstring> text = BlockText(block);
        if (text && !text->empty()) {
            InsertText(cp, *text, true, false);
            SetFocus();
            handled = true;
        }
    } else if (dropped == HtmlClipboardFormat()) {
        CxHtmlFormat html;
        if (std::optional<std::string> bytes = BlockBytes(block)) {
            // Cuts at the first 0, as the block may be larger than the HTML stored in it.
            bytes->resize(std::strlen(bytes->c_str()));
            html.SetHtml(UiLib::Utf8ToWide(*bytes));
            html.TrimToFragment(false);
        }
        // The items are inserted at the selection, so the caret is first moved to the drop
        // position, with nothing selected that they could replace.
        SetSel(cp, cp);
        std::vector<CxHtmlItem> items;
        html.ParseItems(html.GetHtml(), items);
        InsertHtmlItems(items, false);
        SetFocus();
        handled = true;
    }
    // Unlike Paste, the packed value goes in the last argument and its low half is 0: a new length
    // of 8 arrives as 0x00080000.
    if (handled)
        NotifyOwner(kRichNotifyPasted, nullptr, int(uint32_t(GetTextLength()) * 0x10000u));
    return handled;
}

// ---- Objects and their texts ----

std::wstring CxRichEdit::StripObjectChars(const std::wstring& text, int cp)
{
    // The empty replacement removes each object's character; other characters pass through.
    return ReplaceObjectChars(text, cp, [](IActiveControl*) { return std::wstring(); });
}

std::wstring CxRichEdit::ExpandObjectKeys(const std::wstring& text, int cp)
{
    return ReplaceObjectChars(text, cp, [](IActiveControl* control) { return KeyOf(control); });
}

// Shared walk of StripObjectChars and ExpandObjectKeys. cp must be the position of the text's
// first character. If it is 10 and the text is "a", U+1F600, "b", the positions asked for are 10,
// 11 and 13. The callback gets a control that is released after its turn, so it must not keep the
// pointer.
std::wstring CxRichEdit::ReplaceObjectChars(const std::wstring& text, int cp,
                                            const std::function<std::wstring(IActiveControl*)>& replace)
{
    // Without services there is no position to look up, so the text comes back unchanged.
    if (!HasServices())
        return text;
    auto ole = ComPtr<IRichEditOle>::Adopt(GetOleInterface());
    std::wstring out;
    int at = cp;
    for (wchar_t c : text) {
        ComPtr<IActiveControl> control = ObjectAt(ole.Get(), at);
        out += control ? replace(control.Get()) : std::wstring(1, c);
        at += Units(c);
    }
    return out;
}

// Only the first object with the key is changed. The callback cannot end the walk, so the flag
// makes it pass over the rest.
void CxRichEdit::SetObjectTextForDrag(const std::wstring& key, const std::wstring& text)
{
    bool done = false;
    ForEachObject([&](IActiveControl* control) {
        if (done || KeyOf(control) != key)
            return;
        std::u16string units = UiLib::ToUtf16(text);
        sys::BSTR value = sys::SysAllocString(std::u16string_view(units));
        control->SetTextForDrag(value);
        // The string is still ours after the call, by the COM rule for input strings.
        sys::SysFreeString(value);
        done = true;
    });
}

// Null can mean no object with that key, a failed read, or an object holding a null pointer; a
// caller cannot tell these apart.
void* CxRichEdit::GetObjectDataByKey(const std::wstring& key)
{
    void* value = nullptr;
    bool done = false;
    ForEachObject([&](IActiveControl* control) {
        if (done || KeyOf(control) != key)
            return;
        sys::VARIANT data;
        // The type is set beforehand to ask for a plain pointer, and the pointer is nulled so that
        // it never starts out undefined.
        data.vt = sys::VT_BYREF;
        data.byref = nullptr;
        if (sys::Succeeded(control->GetData(&data)))
            value = data.byref;
        done = true;
    });
    return value;
}

// ---- Pictures by source ----

bool CxRichEdit::InsertImage(const std::wstring& path, const std::wstring& key, bool fit, void* user, const std::wstring& tip)
{
    // The scheme is tested before the file system, so a resource address is not looked up as a
    // path. Anything that is neither this nor a regular file inserts nothing.
    if (path.find(kResScheme) != std::wstring::npos)
        return InsertResUrlImage(path, key, fit, user, tip);
    if (IsRegularFile(path))
        return InsertFileObject(path, key, fit, user, tip);
    return false;
}

bool CxRichEdit::InsertResUrlImage(const std::wstring& url, const std::wstring& key, bool fit, void* user, const std::wstring& tip)
{
    const size_t slash = url.rfind(L'/');
    if (url.empty() || slash == std::wstring::npos || slash < kResSchemeLength || slash + 2 > url.size())
        return false;
    // "res://" module "/#" id: the id's first character is its "#".
    std::optional<sys::ModuleHandle> module = BundleNamed(url.substr(kResSchemeLength, slash - kResSchemeLength));
    if (!module)
        return false;
    // Text that is not a number reads as id 0; the resource lookup below then decides.
    const int id = int(std::wcstol(url.c_str() + slash + 2, nullptr, 10));
    if (!sys::FindResource(*module, "PNG", id))
        return false;
    return InsertResourceObject(uintptr_t(*module), id, key, L"PNG", fit, user, tip);
}

bool CxRichEdit::InsertResourceImage(int id, const std::wstring& key, bool fit, void* user, const std::wstring& tip)
{
    // The picture comes from the program's own module, so there is no module to find; the id goes
    // on without the lookup that InsertResUrlImage makes.
    return InsertResourceObject(uintptr_t(sys::kProgramModule), id, key, L"PNG", fit, user, tip);
}

bool CxRichEdit::InsertMemoryImage(const uint8_t* data, int size, const std::wstring& key, bool fit, void* user,
                                   const std::wstring& tip)
{
    return InsertMemoryObject(data, size, key, fit, user, tip);
}

bool CxRichEdit::InsertExtObject(CxExOleInfo* info, const CxRect& size, const std::wstring& key, void* user,
                                 const std::wstring& tip)
{
    return InsertExtendedObject(info, size, key, user, tip);
}
