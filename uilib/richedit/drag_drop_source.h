#pragma once
// CxDragDropSource: a data object that owns what it is given (one medium per
// format, replaced per format, released with the object) and the drop source
// of a drag of that data, with an optional image that follows the cursor in
// a small top-most pop-up. The pop-up is moved by a worker thread of the
// drag; everything else runs on the UI thread. The window-only drag
// (StartSimulatedDrag) moves the same pop-up while the window holds the mouse
// and reports where the button was released.
//
// The class leaves its lifetime to a wrapper: CComObjectStack2 answers 1 to
// AddRef and Release and never frees, so its owner decides.

#include "platform/gfx/graphics.h"
#include "platform/sys/ole_transfer.h"
#include "platform/ui/types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CxDragOptions {
    bool systemLayered { false }; // window-level alpha, else the library's layered drawing
    bool shellImage { false };    // the shell's drag image (the pop-up when it cannot be had)
    uint32_t alpha { 200 };
    // 1: the image held at the offset (0 meaning half its size); else up and left of the cursor.
    int32_t mode { 0 };
    int32_t offsetX { 0 };
    int32_t offsetY { 0 };
    std::shared_ptr<gfx::Bitmap> image; // null: no image
    std::function<void(ui::POINT)> onDrop; // the window-only drag's release point, client coordinates
};

// The name of the worker that moves the pop-up, while a drag has one.
inline constexpr const char* kPopupThreadName = "DragPopup";

// Where the pop-up's top-left goes for a cursor position.
ui::POINT DragPopupOrigin(ui::POINT cursor, int32_t mode, int32_t offsetX, int32_t offsetY, int32_t width, int32_t height);

class CxDragDropSource : public sys::IDataObject, public sys::IDropSource {
public:
    CxDragDropSource() = default;
    virtual ~CxDragDropSource();
    CxDragDropSource(const CxDragDropSource&) = delete;
    CxDragDropSource& operator=(const CxDragDropSource&) = delete;

    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override;

    // IDataObject
    sys::HRESULT GetData(sys::FORMATETC* format, sys::STGMEDIUM* medium) override;
    sys::HRESULT GetDataHere(sys::FORMATETC*, sys::STGMEDIUM*) override { return sys::E_NOTIMPL; }
    sys::HRESULT QueryGetData(sys::FORMATETC* format) override;
    sys::HRESULT GetCanonicalFormatEtc(sys::FORMATETC*, sys::FORMATETC*) override { return sys::E_NOTIMPL; }
    sys::HRESULT SetData(sys::FORMATETC* format, sys::STGMEDIUM* medium, sys::BOOL release) override;
    sys::HRESULT EnumFormatEtc(sys::DWORD direction, sys::IEnumFORMATETC** out) override;
    sys::HRESULT DAdvise(sys::FORMATETC*, sys::DWORD, sys::IAdviseSink*, sys::DWORD*) override { return sys::E_NOTIMPL; }
    sys::HRESULT DUnadvise(sys::DWORD) override { return sys::E_NOTIMPL; }
    sys::HRESULT EnumDAdvise(sys::IEnumSTATDATA**) override { return sys::E_NOTIMPL; }

    // IDropSource
    sys::HRESULT QueryContinueDrag(sys::BOOL escapePressed, sys::DWORD keyState) override;
    sys::HRESULT GiveFeedback(sys::DWORD effect) override;

    // A one-file CF_HDROP of the path.
    bool SetFileDrop(const std::wstring& path);
    // Everything held is released; then only this block (freed on failure).
    bool SetSingleData(uint32_t format, sys::HGLOBAL block);
    // Runs a drag of this object; the chosen effect comes back in *effect.
    sys::HRESULT DoDragDrop(sys::DWORD allowed, sys::DWORD* effect, CxDragOptions& options);
    static void StartSimulatedDrag(ui::HWND window, CxDragOptions& options);

    // Releases every medium held.
    void ReleaseAll();
    size_t EntryCount() const { return m_entries.size(); }
    sys::DWORD LastEffect() const { return m_lastEffect; }

private:
    struct Entry {
        sys::FORMATETC format;
        sys::STGMEDIUM medium;
    };
    sys::HRESULT FindEntry(const sys::FORMATETC& request, bool add, Entry** out);

    std::vector<Entry> m_entries;
    sys::DWORD m_lastEffect { 0 };
};

// The lifetime of its owner: counting answers 1 and never frees.
template <class T>
class CComObjectStack2 final : public T {
public:
    using T::T;
    sys::ULONG AddRef() override { return 1; }
    sys::ULONG Release() override { return 1; }
};
