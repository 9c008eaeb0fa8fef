#pragma once
// Paint contexts on each of the three back ends over an offscreen surface,
// under the pinned font set-up of the drawing tests.

#include "uilib/paint/paint_context.h"

#include "platform/gfx/faults.h"
#include "platform/gfx/gdi.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace painttest {

inline const bool kPinnedFonts = [] {
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

// A window stand-in: a client size per handle and the messages sent to it.
class FakeWindows : public UiLib::IWindowPort {
public:
    FakeWindows() { m_previous = UiLib::SetWindowPort(this); }
    ~FakeWindows() override { UiLib::SetWindowPort(m_previous); }
    bool GetClientRect(UiLib::HWND w, gfx::Rect* r) override
    {
        if (w == 0)
            return false;
        *r = { 0, 0, width, height };
        return true;
    }
    bool IsVisible(UiLib::HWND) override { return visible; }
    intptr_t Send(UiLib::HWND w, uint32_t msg, uintptr_t, intptr_t) override
    {
        sent.push_back({ w, msg });
        return 0;
    }
    int width { 120 };
    int height { 80 };
    bool visible { true };
    std::vector<std::pair<UiLib::HWND, uint32_t>> sent;

private:
    UiLib::IWindowPort* m_previous { nullptr };
};

enum class Tech { GdiPlus, D2D, D3D };
inline const char* Name(Tech t) { return t == Tech::GdiPlus ? "GDI+" : t == Tech::D2D ? "D2D" : "D3D"; }

// One paint pass on a technology; Pixels() is what was drawn.
class Canvas {
public:
    Canvas(Tech tech, FakeWindows& windows, int w = 120, int h = 80) : m_tech(tech)
    {
        windows.width = w;
        windows.height = h;
        CxRect clip(0, 0, w, h);
        if (tech == Tech::D3D) {
            m_d3d = std::make_unique<CxD3DContext>();
            m_d3d->SetWindow(7);
            m_d3d->Create();
            g = std::make_unique<CxGraphics>(static_cast<gfx::Image*>(nullptr), clip);
            g->AttachD3D(m_d3d.get());
            g->SetPresentOnEnd(false);
        } else {
            m_surface = gfx::Surface::Create(w, h);
            m_dc = gfx::CreateSurfaceDC(m_surface);
            g = std::make_unique<CxGraphics>(m_dc, clip);
            if (tech == Tech::D2D) {
                m_d2d = std::make_unique<CxD2DTarget>();
                g->AttachD2D(m_d2d.get());
            }
        }
    }
    ~Canvas()
    {
        g.reset();
        gfx::DeleteDC(m_dc);
    }
    const gfx::Surface& Pixels() const
    {
        return m_tech == Tech::D3D ? *m_d3d->GetDevice()->Target()->Pixels() : *m_surface;
    }
    uint32_t At(int x, int y) const { return Pixels().Pixel(x, y); }
    CxD3DContext* D3D() { return m_d3d.get(); }
    CxD2DTarget* D2D() { return m_d2d.get(); }

    std::unique_ptr<CxGraphics> g;

private:
    Tech m_tech;
    gfx::SurfacePtr m_surface;
    gfx::HDC m_dc { nullptr };
    std::unique_ptr<CxD3DContext> m_d3d;
    std::unique_ptr<CxD2DTarget> m_d2d;
};

constexpr Tech kAll[] = { Tech::GdiPlus, Tech::D2D, Tech::D3D };

// Pixels that ImageMagick's compare finds different (fuzz 10%) between what
// was drawn and the golden image tests/fixtures/gfx/<name>.png; -1 when compare
// gave no count. CORVANA_UPDATE_GOLDEN=1 writes the golden image instead (0).
inline double DiffersFromGolden(const gfx::Surface& drawn, const std::string& name, std::string* said = nullptr)
{
    std::string golden = std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/gfx/" + name + ".png";
    std::string mine = std::string(CORVANA_BINARY_DIR) + "/" + name + ".png";
    if (std::getenv("CORVANA_UPDATE_GOLDEN"))
        return drawn.WritePng(golden) ? 0 : -1;
    if (!drawn.WritePng(mine))
        return -1;
    std::string out;
    if (FILE* p = popen(("compare -metric AE -fuzz 10% '" + golden + "' '" + mine + "' null: 2>&1").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    if (said)
        *said = out;
    char* end = nullptr;
    double differing = std::strtod(out.c_str(), &end);
    return end == out.c_str() ? -1 : differing;
}

} // namespace painttest
