/*
 * Packs UTF-16 text into movable global memory and offers it either straight to the clipboard or
 * through a data object of a single format. Both ways build their block with TextBlock, so byte
 * order and the closing 0 agree, and TextOnClipboard takes a block apart in that same order. The
 * data object keeps its own copy of the text and makes a new block for each successful GetData.
 * The drop source keeps no state and decides from the keys passed to each call.
 */
#include "platform/richedit/transfer.h"

#include "platform/ui/clipboard.h"

#include "platform/sys/com_object.h"
#include "platform/sys/format_list.h"

#include <cstring>
#include <new>

namespace richedit {
namespace {

using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::STGMEDIUM;
using sys::ULONG;

// The caller owns the returned block. Units are written low byte first: "ab" takes 6 bytes, 61 00
// 62 00 and then 00 00, which the loop never writes because GMEM_ZEROINIT has already cleared
// them.
sys::HGLOBAL TextBlock(std::u16string_view text)
{
    size_t bytes = (text.size() + 1) * sizeof(char16_t);
    sys::HGLOBAL block = sys::GlobalAlloc(sys::GMEM_MOVEABLE | sys::GMEM_ZEROINIT, bytes);
    if (!block)
        return nullptr;
    auto* p = static_cast<uint8_t*>(sys::GlobalLock(block));
    for (size_t i = 0; p && i < text.size(); ++i) {
        p[2 * i] = uint8_t(text[i] & 0xFF);
        p[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    sys::GlobalUnlock(block);
    return block;
}

class TextObject final : public sys::ComObject<sys::IDataObject, sys::IID_IDataObject> {
public:
    explicit TextObject(std::u16string text) : m_text(std::move(text)) {}
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return sys::E_INVALIDARG;
        // Asking first means a refused format allocates nothing and leaves the caller's medium
        // untouched.
        HRESULT hr = QueryGetData(format);
        if (hr != sys::S_OK)
            return hr;
        sys::HGLOBAL block = TextBlock(m_text);
        if (!block)
            return sys::E_OUTOFMEMORY;
        *medium = STGMEDIUM {};
        // The receiver gets a block of its own to free, so later calls do not depend on what it
        // does with this one.
        medium->tymed = sys::TYMED_HGLOBAL;
        medium->hGlobal = block;
        return sys::S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return sys::E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        if (!format)
            return sys::E_INVALIDARG;
        if (format->ptd)
            return sys::DV_E_DVTARGETDEVICE;
        if (format->cfFormat != sys::CF_UNICODETEXT || format->dwAspect != sys::DVASPECT_CONTENT)
            return sys::DV_E_FORMATETC;
        // tymed is a mask of what the caller accepts, so a request that names global memory among
        // other media passes.
        return (format->tymed & sys::TYMED_HGLOBAL) ? sys::S_OK : sys::DV_E_TYMED;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        // COM wants ptd cleared here even when the call is not implemented.
        if (out)
            out->ptd = nullptr;
        return sys::E_NOTIMPL;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, sys::BOOL) override { return sys::E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, sys::IEnumFORMATETC** out) override
    {
        if (!out)
            return sys::E_INVALIDARG;
        *out = nullptr;
        if (direction != sys::DATADIR_GET)
            return sys::E_NOTIMPL;
        *out = sys::MakeFormatList({ FORMATETC { sys::CF_UNICODETEXT, nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL } });
        return *out ? sys::S_OK : sys::E_OUTOFMEMORY;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, sys::IAdviseSink*, DWORD*) override { return sys::OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return sys::OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(sys::IEnumSTATDATA**) override { return sys::OLE_E_ADVISENOTSUPPORTED; }

private:
    ~TextObject() = default;
    std::u16string m_text;
};

class DropSource final : public sys::ComObject<sys::IDropSource, sys::IID_IDropSource> {
public:
    HRESULT QueryContinueDrag(sys::BOOL escape, DWORD keys) override
    {
        // Escape is tested before the button, so it cancels even if the button is released at the
        // same moment.
        if (escape)
            return sys::DRAGDROP_S_CANCEL;
        return (keys & sys::MK_LBUTTON) ? sys::S_OK : sys::DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return sys::DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    ~DropSource() = default;
};

} // namespace

sys::ComPtr<sys::IDataObject> MakeTextDataObject(std::u16string_view text)
{
    return sys::ComPtr<sys::IDataObject>::Adopt(new TextObject(std::u16string(text)));
}

sys::ComPtr<sys::IDropSource> MakeDropSource() { return sys::ComPtr<sys::IDropSource>::Adopt(new DropSource); }

bool PutTextOnClipboard(std::u16string_view text)
{
    if (!ui::OpenClipboard(0))
        return false;
    ui::EmptyClipboard();
    sys::HGLOBAL block = TextBlock(text);
    // On success the system owns the block and it must not be freed here; on failure it is still
    // ours, hence the GlobalFree below.
    bool ok = block && ui::SetClipboardData(ui::CF_UNICODETEXT, block);
    if (block && !ok)
        sys::GlobalFree(block);
    ui::CloseClipboard();
    return ok;
}

// An empty string and no value differ: text that starts with its 0 gives "", while a missing
// format or a failed open gives nullopt.
std::optional<std::u16string> TextOnClipboard()
{
    if (!ui::OpenClipboard(0))
        return std::nullopt;
    std::optional<std::u16string> out;
    if (sys::HGLOBAL lent = ui::GetClipboardData(ui::CF_UNICODETEXT)) {
        // GlobalSize may exceed what was asked for at allocation, so this is only the upper bound
        // and the 0 ends the text. The block stays the clipboard's: it is copied before
        // CloseClipboard and not freed.
        size_t units = sys::GlobalSize(lent) / 2;
        if (const auto* p = static_cast<const uint8_t*>(sys::GlobalLock(lent))) {
            std::u16string text;
            for (size_t i = 0; i < units; ++i) {
                char16_t u = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
                if (u == 0)
                    break;
                text.push_back(u);
            }
            sys::GlobalUnlock(lent);
            out = std::move(text);
        }
    }
    ui::CloseClipboard();
    return out;
}

} // namespace richedit
