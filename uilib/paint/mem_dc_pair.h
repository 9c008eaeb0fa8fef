#pragma once
// CxMemDcPair: the layer buffers of a layered window: a cache DC that holds
// the painted background layer and a frame DC (32-bit, clear at first) that
// receives each frame before it goes to UpdateLayeredWindow. The buffer mode
// says what survives a frame: 0 both, 1 the cache only, 2 nothing. UI thread
// of the window; Release also takes the buffers' lock.

#include "uilib/base/geometry.h"
#include "uilib/base/lock.h"

#include "platform/gfx/gdi.h"

class CxMemDcPair {
public:
    // Mode 2 at first, as windows and dialogs start.
    explicit CxMemDcPair(int mode = 2) : m_mode(mode) {}
    ~CxMemDcPair() { Release(); }
    CxMemDcPair(const CxMemDcPair&) = delete;
    CxMemDcPair& operator=(const CxMemDcPair&) = delete;

    void SetMode(int mode) { m_mode = mode; }
    int GetMode() const { return m_mode; }

    // Makes the cache and the frame for the client size; false for an empty size.
    bool Create(const CxRect& rect);
    void Release();
    // One buffer at a time, for the rectangle stored last (SetRect): a clear
    // 32-bit frame, a cache of the same size.
    void SetRect(const CxRect& rect) { m_rect = rect; }
    bool CreateFrame();
    bool CreateCache();
    void ReleaseFrame();
    bool HasFrame() const { return m_frameDc != nullptr; }
    bool HasCache() const { return m_cacheDc != nullptr; }
    gfx::HDC CacheDc() const { return m_cacheDc; }
    gfx::HDC FrameDc() const { return m_frameDc; }
    const CxRect& Rect() const { return m_rect; }

    // The frame clipped to the rectangle, the cache copied into it.
    void CopyCacheToFrame();
    // Mode 1 drops the frame, mode 2 both buffers.
    void EndFrame();

private:
    void ReleaseCache();

    CxRect m_rect;
    gfx::HDC m_cacheDc { nullptr };
    gfx::HBITMAP m_cacheBitmap { nullptr };
    gfx::HDC m_frameDc { nullptr };
    gfx::HBITMAP m_frameBitmap { nullptr };
    int m_mode { 2 };
    CxLock m_lock;
};
