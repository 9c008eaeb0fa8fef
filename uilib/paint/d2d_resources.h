#pragma once
// The Direct2D side of the library: the process-wide factories, the two
// shared DC render targets and the text-format cache (CxD2DShared), and the
// render object each window owns (CxD2DTarget) that draws into a given device
// context or into its own window-sized target, with a stack of axis clips.
// UI thread only; the factory is single-threaded.

#include "platform/gfx/d2d.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/geometry.h"

#include <cstdint>
#include <vector>

class CxD2DShared {
public:
    static bool Init();
    static gfx::d2d::DCRenderTarget* GetDcTarget(bool hardware);
    static gfx::d2d::DCRenderTarget* CreateDcTarget(bool hardware);
    static gfx::d2d::ImagingFactory* GetImagingFactory();
    static gfx::d2d::Factory* GetFactory();
    static gfx::d2d::TextFormat* GetTextFormat(const gfx::LogFont& font);
    static void Release();
};

class CxD2DTarget {
public:
    CxD2DTarget() = default;
    ~CxD2DTarget();
    CxD2DTarget(const CxD2DTarget&) = delete;
    CxD2DTarget& operator=(const CxD2DTarget&) = delete;

    void UseDcTarget();
    void CreateHwndTarget(uint32_t window);
    void ReleaseTarget();
    void BeginDraw(gfx::HDC dc, const gfx::Rect* area);
    void EndDraw();
    bool IsDrawing() const { return m_drawing; }
    void Resize(const gfx::Rect* area);
    void PushClip(const gfx::d2d::RectF& rect);
    void PopClip();
    void PopAllClips();
    void RepushClips();

    void SetHardware(bool hardware) { m_hardware = hardware; }
    bool IsDcMode() const { return m_dcMode; }
    gfx::d2d::RenderTarget* GetTarget() const { return m_target; }
    const std::vector<gfx::d2d::RectF>& Clips() const { return m_clips; }

private:
    bool m_hardware { true };
    bool m_dcMode { true };
    bool m_drawing { false };
    gfx::Size m_size {};
    std::vector<gfx::d2d::RectF> m_clips;
    gfx::d2d::RenderTarget* m_target { nullptr };
};

// What a paint context keeps while it draws through a target.
class CxD2DDrawing {
public:
    ~CxD2DDrawing()
    {
        if (m_target)
            m_target->EndDraw();
    }
    void Attach(CxD2DTarget* target, gfx::HDC dc, const gfx::Rect* area)
    {
        m_target = target;
        if (target)
            target->BeginDraw(dc, area);
    }
    void End()
    {
        if (m_target)
            m_target->EndDraw();
        m_target = nullptr;
    }
    void SetFlag(bool on) { m_flag = on; }

private:
    bool m_flag { false };
    bool m_spare { false };
    CxD2DTarget* m_target { nullptr };
};
