/*
 * Holds the Direct2D, DirectWrite and imaging objects shared by the program and wraps the render
 * targets drawn on. A CxD2DTarget works in one of two modes: it borrows the shared DC target and
 * binds it to a device context in BeginDraw, or it owns a target made for one window. m_dcMode
 * tells which, and so decides whether the wrapper releases the target. Drawing goes between
 * BeginDraw and EndDraw, and pushed clips are kept in a list so they can be lifted and put back.
 */
#include "uilib/paint/d2d_resources.h"

#include "uilib/paint/d3d_context.h"

#include <cstdlib>

using namespace gfx;
using namespace gfx::d2d;

namespace {

struct Shared {
    Factory* factory { nullptr };
    WriteFactory* writeFactory { nullptr };
    DCRenderTarget* softwareTarget { nullptr };
    DCRenderTarget* hardwareTarget { nullptr };
    ImagingFactory* imaging { nullptr };
    TextFormat* formats[200][10] {};
    ~Shared() { CxD2DShared::Release(); }
};

Shared& S()
{
    static Shared shared;
    return shared;
}

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

RenderTargetProperties DcProps(bool hardware)
{
    RenderTargetProperties p;
    p.type = hardware ? D2D1_RENDER_TARGET_TYPE_DEFAULT : D2D1_RENDER_TARGET_TYPE_SOFTWARE;
    p.pixelFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
    p.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
    // At 96 dpi one Direct2D unit is one pixel.
    p.dpiX = p.dpiY = 96;
    return p;
}

} // namespace

bool CxD2DShared::Init()
{
    Shared& s = S();
    // The factory stands for the whole set: while it exists nothing is created again, and the
    // result below still tells whether a part is absent.
    if (!s.factory) {
        if (Failed(D2D1CreateFactory(0, &s.factory)) || !s.factory)
            return false;
        ReleaseAndClear(s.softwareTarget);
        ReleaseAndClear(s.hardwareTarget);
        s.factory->CreateDCRenderTarget(DcProps(false), &s.softwareTarget);
        s.factory->CreateDCRenderTarget(DcProps(true), &s.hardwareTarget);
        ReleaseAndClear(s.writeFactory);
        DWriteCreateFactory(0, &s.writeFactory);
        ReleaseAndClear(s.imaging);
        CreateImagingFactory(&s.imaging);
    }
    return s.factory && s.softwareTarget && s.hardwareTarget && s.writeFactory && s.imaging;
}

DCRenderTarget* CxD2DShared::GetDcTarget(bool hardware) { return hardware ? S().hardwareTarget : S().softwareTarget; }

// Unlike GetDcTarget, this gives a new target that the caller has to release, or null while there
// is no factory.
DCRenderTarget* CxD2DShared::CreateDcTarget(bool hardware)
{
    DCRenderTarget* t = nullptr;
    if (S().factory)
        S().factory->CreateDCRenderTarget(DcProps(hardware), &t);
    return t;
}

ImagingFactory* CxD2DShared::GetImagingFactory() { return S().imaging; }
Factory* CxD2DShared::GetFactory() { return S().factory; }

TextFormat* CxD2DShared::GetTextFormat(const LogFont& f)
{
    Shared& s = S();
    if (!s.writeFactory)
        return nullptr;
    // Weight 400 at height 16 uses slot [16][4]. A negative height is in points and is turned into
    // pixels first. Heights from 200 and weights from 1000 fall outside the table and give null.
    // The cache keeps ownership of the format it returns.
    int p = f.height >= 0 ? f.height : UiLib::PointsToPixels(-f.height);
    int w = f.weight / 100;
    if (p >= 200 || w >= 10 || p < 0 || w < 0)
        return nullptr;
    if (!s.formats[p][w])
        s.writeFactory->CreateTextFormat(f.faceName, nullptr, f.weight, 0, 5, float(std::abs(f.height)), L"", &s.formats[p][w]);
    return s.formats[p][w];
}

void CxD2DShared::Release()
{
    Shared& s = S();
    ReleaseAndClear(s.softwareTarget);
    ReleaseAndClear(s.hardwareTarget);
    ReleaseAndClear(s.factory);
    ReleaseAndClear(s.writeFactory);
    for (auto& row : s.formats)
        for (auto*& f : row)
            ReleaseAndClear(f);
    // The imaging factory stays until the process ends.
}

CxD2DTarget::~CxD2DTarget()
{
    if (!m_dcMode) {
        UiLib::DropPoolD2DBitmaps(this);
        // Our own target goes with us.
        ReleaseAndClear(m_target);
    }
}

void CxD2DTarget::UseDcTarget()
{
    // Releasing in DC mode would take a reference from the shared target.
    if (!m_dcMode)
        ReleaseAndClear(m_target);
    m_dcMode = true;
    CxD2DShared::Init();
    m_target = CxD2DShared::GetDcTarget(m_hardware);
}

void CxD2DTarget::CreateHwndTarget(uint32_t window)
{
    CxD2DShared::Init();
    // Must come before m_dcMode is cleared: ReleaseTarget reads it, and would otherwise release
    // the shared target.
    ReleaseTarget();
    m_dcMode = false;
    Rect client;
    // Without a client rectangle the target starts at 0 by 0, and a later BeginDraw with an area
    // resizes it.
    if (!UiLib::GetWindowPort()->GetClientRect(window, &client))
        client = {};
    HwndRenderTargetProperties hp;
    hp.window = window;
    hp.pixelSize = { uint32_t(std::max(0, client.Width())), uint32_t(std::max(0, client.Height())) };
    HwndRenderTarget* t = nullptr;
    if (Factory* f = CxD2DShared::GetFactory())
        f->CreateHwndRenderTarget({}, hp, &t);
    m_target = t;
    m_size = { int32_t(hp.pixelSize.width), int32_t(hp.pixelSize.height) };
}

void CxD2DTarget::ReleaseTarget()
{
    if (m_dcMode) {
        m_target = nullptr;
        return;
    }
    ReleaseAndClear(m_target);
    UiLib::DropPoolD2DBitmaps(this);
}

void CxD2DTarget::Resize(const Rect* area)
{
    if (m_dcMode || !area || !m_target)
        return;
    Size s { area->Width(), area->Height() };
    if (s == m_size)
        return;
    static_cast<HwndRenderTarget*>(m_target)->Resize({ uint32_t(std::max(0, s.cx)), uint32_t(std::max(0, s.cy)) });
    m_size = s;
}

void CxD2DTarget::BeginDraw(HDC dc, const Rect* area)
{
    Resize(area);
    // A nested call keeps the drawing already begun, and the first EndDraw ends it.
    if (m_drawing)
        return;
    if (m_dcMode) {
        // Fetches the shared target again, since Release and Init may have replaced it after the
        // last drawing.
        UseDcTarget();
        if (!m_target)
            return;
        static_cast<DCRenderTarget*>(m_target)->BindDC(dc, area);
        m_target->BeginDraw();
        m_drawing = true;
        return;
    }
    if (m_target)
        m_target->BeginDraw();
    m_drawing = true;
}

void CxD2DTarget::EndDraw()
{
    if (!m_drawing)
        return;
    if (m_target)
        m_target->EndDraw();
    m_drawing = false;
}

void CxD2DTarget::PushClip(const gfx::d2d::RectF& r)
{
    if (!m_target)
        return;
    m_target->PushAxisAlignedClip(r, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    // Recorded just when pushed on the target, so the list matches the target's clip stack.
    m_clips.push_back(r);
}

void CxD2DTarget::PopClip()
{
    if (!m_target)
        return;
    m_target->PopAxisAlignedClip();
    if (!m_clips.empty())
        m_clips.pop_back();
}

void CxD2DTarget::PopAllClips()
{
    if (!m_target)
        return;
    // The list is left as it is, so RepushClips can restore the same clips in the same order.
    for (size_t i = 0; i < m_clips.size(); ++i)
        m_target->PopAxisAlignedClip();
}

void CxD2DTarget::RepushClips()
{
    if (!m_target)
        return;
    for (const gfx::d2d::RectF& r : m_clips)
        m_target->PushAxisAlignedClip(r, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
}
