/*
 * Builds and frees two pairs of a memory DC and a bitmap, both sized from one stored rectangle.
 * Create makes both pairs, CreateFrame and CreateCache make a missing one again, and EndFrame
 * frees what the mode does not keep. A null DC marks a missing buffer, so releasing twice does no
 * harm.
 */
#include "uilib/paint/mem_dc_pair.h"

namespace {

bool MakeBuffer(int width, int height, gfx::HDC* dc, gfx::HBITMAP* bitmap)
{
    *bitmap = gfx::CreateCompatibleBitmap(nullptr, width, height);
    if (!*bitmap)
        return false;
    *dc = gfx::CreateCompatibleDC(nullptr);
    gfx::SelectObject(*dc, *bitmap);
    return true;
}

} // namespace

bool CxMemDcPair::Create(const CxRect& rect)
{
    Release();
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    m_rect = rect;
    if (!MakeBuffer(rect.Width(), rect.Height(), &m_cacheDc, &m_cacheBitmap)
        || !MakeBuffer(rect.Width(), rect.Height(), &m_frameDc, &m_frameBitmap)) {
        // The cache may already exist when the frame fails, so both go and the rectangle is
        // emptied.
        Release();
        return false;
    }
    return true;
}

bool CxMemDcPair::CreateFrame()
{
    // An existing frame keeps its size even after SetRect; release it first to get a new size.
    if (m_frameDc)
        return true;
    return m_rect.Width() > 0 && m_rect.Height() > 0
        && MakeBuffer(m_rect.Width(), m_rect.Height(), &m_frameDc, &m_frameBitmap);
}

bool CxMemDcPair::CreateCache()
{
    if (m_cacheDc)
        return true;
    return m_rect.Width() > 0 && m_rect.Height() > 0
        && MakeBuffer(m_rect.Width(), m_rect.Height(), &m_cacheDc, &m_cacheBitmap);
}

void CxMemDcPair::ReleaseFrame()
{
    // The DC goes first, because GDI does not delete a bitmap that is still selected into a DC.
    if (m_frameDc)
        gfx::DeleteDC(m_frameDc);
    if (m_frameBitmap)
        gfx::DeleteObject(m_frameBitmap);
    m_frameDc = nullptr;
    m_frameBitmap = nullptr;
}

void CxMemDcPair::ReleaseCache()
{
    if (m_cacheDc)
        gfx::DeleteDC(m_cacheDc);
    if (m_cacheBitmap)
        gfx::DeleteObject(m_cacheBitmap);
    m_cacheDc = nullptr;
    m_cacheBitmap = nullptr;
}

void CxMemDcPair::Release()
{
    CxAutoLock lock(&m_lock);
    ReleaseFrame();
    ReleaseCache();
    m_rect = CxRect();
}

void CxMemDcPair::CopyCacheToFrame()
{
    if (!m_frameDc || !m_cacheDc)
        return;
    gfx::HRGN clip = gfx::CreateRectRgn(0, 0, m_rect.Width(), m_rect.Height());
    gfx::ExtSelectClipRgn(m_frameDc, clip, gfx::RGN_COPY);
    gfx::DeleteObject(clip);
    gfx::BitBlt(m_frameDc, 0, 0, m_rect.Width(), m_rect.Height(), m_cacheDc, 0, 0, gfx::SRCCOPY);
}

void CxMemDcPair::EndFrame()
{
    if (m_mode == 1) {
        ReleaseFrame();
    } else if (m_mode == 2) {
        ReleaseFrame();
        ReleaseCache();
        // With the rectangle empty, CreateFrame and CreateCache fail until SetRect or Create.
        m_rect = CxRect();
    }
}
