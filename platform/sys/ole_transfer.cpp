#include "platform/sys/ole_transfer.h"

#include "platform/sys/ole_storage.h"

#include <atomic>

namespace sys {

namespace {

std::atomic<void (*)(void*)> g_gdiRelease { nullptr };

} // namespace

void SetGdiMediumRelease(void (*release)(void* gdiObject))
{
    g_gdiRelease = release;
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
        return;
    STGMEDIUM m = *medium;
    *medium = STGMEDIUM {};
    if (m.pUnkForRelease) {
        // The data belongs to that object: it frees it when it goes.
        m.pUnkForRelease->Release();
        return;
    }
    switch (m.tymed) {
    case TYMED_HGLOBAL:
        if (m.hGlobal)
            GlobalFree(m.hGlobal);
        break;
    case TYMED_FILE:
        // Only the name is ours; the file stays where it is.
        CoTaskMemFree(m.lpszFileName);
        break;
    case TYMED_ISTREAM:
        if (m.pstm)
            m.pstm->Release();
        break;
    case TYMED_ISTORAGE:
        if (m.pstg)
            m.pstg->Release();
        break;
    case TYMED_GDI:
        if (auto release = g_gdiRelease.load(); release && m.hBitmap)
            release(m.hBitmap);
        break;
    default:
        break;
    }
}

HGLOBAL OleDuplicateData(HGLOBAL source, CLIPFORMAT format, uint32_t flags)
{
    if (format == CF_BITMAP || format == CF_ENHMETAFILE || format == CF_METAFILEPICT)
        return nullptr;
    return GlobalCopy(source, flags ? flags : GMEM_MOVEABLE);
}

} // namespace sys
