#pragma once
// Transfer types: formats, media and the interfaces that carry data between
// a source and a receiver (clipboard, drag and drop), with the advise sink
// that a data or view source reports changes to. A medium owns what it
// carries unless pUnkForRelease is set; ReleaseStgMedium then releases that
// object instead of freeing the data.

#include "platform/sys/com.h"
#include "platform/sys/global_memory.h"

namespace sys {

using CLIPFORMAT = uint16_t;
inline constexpr CLIPFORMAT CF_TEXT = 1;
inline constexpr CLIPFORMAT CF_BITMAP = 2;
inline constexpr CLIPFORMAT CF_METAFILEPICT = 3;
inline constexpr CLIPFORMAT CF_DIB = 8;
inline constexpr CLIPFORMAT CF_UNICODETEXT = 13;
inline constexpr CLIPFORMAT CF_ENHMETAFILE = 14;
inline constexpr CLIPFORMAT CF_HDROP = 15;

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;

inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_ISTORAGE = 8;
inline constexpr DWORD TYMED_GDI = 16;
inline constexpr DWORD TYMED_MFPICT = 32;
inline constexpr DWORD TYMED_ENHMF = 64;

inline constexpr DWORD DATADIR_GET = 1;
inline constexpr DWORD DATADIR_SET = 2;

inline constexpr DWORD ADVF_NODATA = 1;
inline constexpr DWORD ADVF_PRIMEFIRST = 2;
inline constexpr DWORD ADVF_ONLYONCE = 4;

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;
inline constexpr DWORD DROPEFFECT_SCROLL = 0x80000000;

// The fixed head of a target device; the names follow it in the same block.
struct DVTARGETDEVICE {
    DWORD tdSize { 0 };
    WORD tdDriverNameOffset { 0 };
    WORD tdDeviceNameOffset { 0 };
    WORD tdPortNameOffset { 0 };
    WORD tdExtDevmodeOffset { 0 };
    BYTE tdData[1] {};
};
static_assert(sizeof(DVTARGETDEVICE) == 16);

struct FORMATETC {
    CLIPFORMAT cfFormat { 0 };
    DVTARGETDEVICE* ptd { nullptr };
    DWORD dwAspect { DVASPECT_CONTENT };
    LONG lindex { -1 };
    DWORD tymed { TYMED_NULL };
};

struct IStream;
struct IStorage;

struct STGMEDIUM {
    DWORD tymed { TYMED_NULL };
    union {
        void* hBitmap { nullptr }; // a GDI object, with TYMED_GDI
        void* hMetaFilePict;
        void* hEnhMetaFile;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName; // task memory
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease { nullptr };
};

// Frees what the medium owns (global block, task-memory file name, stream or
// storage reference, GDI object through the hook below) or, when
// pUnkForRelease is set, releases only that; the medium is then empty.
void ReleaseStgMedium(STGMEDIUM* medium);
// The drawing layer frees GDI objects of media; without a hook they are left.
void SetGdiMediumRelease(void (*release)(void* gdiObject));

// A copy of a global-memory datum for a format, in a new block made with
// flags (GMEM_MOVEABLE when 0). Formats carried as GDI objects (CF_BITMAP,
// CF_ENHMETAFILE, CF_METAFILEPICT) are not global memory here: null.
HGLOBAL OleDuplicateData(HGLOBAL source, CLIPFORMAT format, uint32_t flags);

struct POINTL {
    LONG x { 0 };
    LONG y { 0 };
};

struct IMoniker; // monikers are never made here: only passed as null

inline constexpr IID IID_IAdviseSink = MakeGuid("0000010F-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumFORMATETC = MakeGuid("00000103-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumSTATDATA = MakeGuid("00000105-0000-0000-C000-000000000046");
inline constexpr IID IID_IDataObject = MakeGuid("0000010E-0000-0000-C000-000000000046");
inline constexpr IID IID_IDropSource = MakeGuid("00000121-0000-0000-C000-000000000046");
inline constexpr IID IID_IDropTarget = MakeGuid("00000122-0000-0000-C000-000000000046");

struct IAdviseSink : IUnknown {
    virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual void OnViewChange(DWORD aspect, LONG index) = 0;
    virtual void OnRename(IMoniker* moniker) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;
};

struct IEnumFORMATETC : IUnknown {
    virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** out) = 0;
};

struct STATDATA {
    FORMATETC formatetc;
    DWORD advf { 0 };
    IAdviseSink* pAdvSink { nullptr };
    DWORD dwConnection { 0 };
};

struct IEnumSTATDATA : IUnknown {
    virtual HRESULT Next(ULONG count, STATDATA* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATDATA** out) = 0;
};

struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** out) = 0;
};

inline constexpr DWORD MK_LBUTTON = 0x1;
inline constexpr DWORD MK_RBUTTON = 0x2;
inline constexpr DWORD MK_SHIFT = 0x4;
inline constexpr DWORD MK_CONTROL = 0x8;
inline constexpr DWORD MK_MBUTTON = 0x10;

struct IDropSource : IUnknown {
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
};

} // namespace sys
