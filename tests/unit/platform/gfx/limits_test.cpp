// Sizes and counts the drawing layer cannot serve fail the call with the
// platform's failure value; nothing is handed out without pixels, and nothing
// is read past what the caller gave.

#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/text_engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace gfx;

namespace {

// Width and height are the only inputs, so where two calls in these tests share the other
// arguments, a different result can come only from the size.
d3d::PresentParameters Params(uint32_t w, uint32_t h)
{
    d3d::PresentParameters p;
    p.windowed = true;
    p.backBufferCount = 1;
    p.backBufferWidth = w;
    p.backBufferHeight = h;
    p.backBufferFormat = d3d::D3DFMT_A8R8G8B8;
    p.swapEffect = d3d::D3DSWAPEFFECT_DISCARD;
    return p;
}

} // namespace

TEST(SurfaceLimits, CreateAnswersNullWhenThePixelsCannotBeHad)
{
    struct Row {
        int w, h;
        bool made;
    };
    // The limit sits between 32767 and 32768 for a side, and the rows try it on width and height
    // separately. INT_MAX by INT_MAX also covers a pixel count that would overflow 32-bit
    // arithmetic long before the memory was asked for.
    const Row rows[] = {
        { 32767, 1, true }, { 1, 32767, true }, { 0, -5, true }, // sizes below 1 become 1
        { 32768, 1, false }, { 1, 40000, false }, { INT_MAX, INT_MAX, false },
    };
    for (const Row& row : rows) {
        SurfacePtr s = Surface::Create(row.w, row.h);
        EXPECT_EQ(s != nullptr, row.made) << row.w << "x" << row.h;
        // Writing and reading back the last pixel shows that the storage reaches the far corner:
        // (32766, 0) for 32767 x 1, and (0, 0) for the row 0 x -5, which becomes 1 x 1.
        if (s) {
            ASSERT_NE(s->Data(), nullptr);
            s->SetPixel(s->Width() - 1, s->Height() - 1, 0xFF010203);
            EXPECT_EQ(s->Pixel(s->Width() - 1, s->Height() - 1), 0xFF010203u);
        }
    }
}

// Sends a side of 40000 through four interfaces in turn. Each reports failure in its own way: GDI
// with a null handle, GDI+ with an empty bitmap and a status, Direct3D with an error code and a
// null device, Direct2D with a negative HRESULT and a null target.
TEST(SurfaceLimits, ConsumersOfSurfacesFailCleanly)
{
    HDC screen = CreateCompatibleDC(nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(screen, 40000, 1), nullptr);
    void* bits = reinterpret_cast<void*>(1);
    // A negative height asks for a top-down DIB, so the limit has to apply to the magnitude:
    // -40000 is refused for its 40000 rows, not accepted as a small number.
    EXPECT_EQ(CreateDIBSection(1, -40000, &bits), nullptr);
    DeleteDC(screen);

    // A constructor has no return value, so the refused size shows as a width of 0, and the error
    // reaches the caller as a status when the bitmap is drawn.
    Bitmap huge(40000, 2);
    EXPECT_EQ(huge.GetWidth(), 0);
    Bitmap target(4, 4);
    Graphics g(&target);
    EXPECT_NE(g.DrawImage(&huge, 0, 0), Ok);

    d3d::Direct3D9* d3d9 = d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
    auto wide = Params(40000, 10);
    // The pointer starts as a non-null value on purpose: only then does the null check after the
    // failed call prove that CreateDevice itself cleared the output.
    d3d::Device9* dev = reinterpret_cast<d3d::Device9*>(1);
    EXPECT_EQ(d3d9->CreateDevice(0, d3d::D3DDEVTYPE_HAL, 1, 0x20, &wide, &dev), d3d::D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(dev, nullptr);
    auto small = Params(20, 10);
    ASSERT_EQ(d3d9->CreateDevice(0, d3d::D3DDEVTYPE_HAL, 1, 0x20, &small, &dev), 0);
    // Reset meets the same wide parameters on a live device. The 20 x 10 target must outlast the
    // failure, so its new size has to be refused before the old pixels are given up.
    EXPECT_EQ(dev->Reset(&wide), d3d::D3DERR_OUTOFVIDEOMEMORY);
    // The device keeps its working buffers.
    ASSERT_NE(dev->Target()->Pixels(), nullptr);
    EXPECT_EQ(dev->Target()->Pixels()->Width(), 20);
    dev->Release();
    d3d9->Release();

    d2d::Factory* f = nullptr;
    ASSERT_EQ(d2d::D2D1CreateFactory(0, &f), 0);
    d2d::HwndRenderTargetProperties props;
    // No window is created in this test; the handle is a plain number, and between the two create
    // calls only pixelSize changes.
    props.window = 7;
    props.pixelSize = { 40000, 10 };
    d2d::HwndRenderTarget* rt = nullptr;
    EXPECT_LT(f->CreateHwndRenderTarget({}, props, &rt), 0);
    EXPECT_EQ(rt, nullptr);
    props.pixelSize = { 10, 10 };
    ASSERT_EQ(f->CreateHwndRenderTarget({}, props, &rt), 0);
    // Creation was refused for its width; Resize is refused for its height, and the target goes on
    // reporting its earlier 10 rows.
    EXPECT_LT(rt->Resize({ 10, 40000 }), 0);
    EXPECT_EQ(rt->Pixels()->Height(), 10);
    rt->Release();
    f->Release();
}

TEST(GdiRegionLimits, RegionsBeyondTheMaskSizeFailAndSmallOnesStillWork)
{
    EXPECT_EQ(CreateEllipticRgn(0, 0, 40000, 10), nullptr);
    // The true width is INT_MAX - INT_MIN = 4294967295. In 32-bit signed arithmetic it would come
    // out as -1 and slip under an upper limit.
    EXPECT_EQ(CreateEllipticRgn(INT_MIN, 0, INT_MAX, 10), nullptr); // no wrap in the width
    EXPECT_EQ(CreateRoundRectRgn(0, 0, 10, 40000, 4, 4), nullptr);
    // Three points and five rows are little work, but the mask would have to span 40000 columns:
    // the limit is on the extent of the polygon, not on the number of its points.
    Point far[] = { { 0, 0 }, { 40000, 0 }, { 0, 5 } };
    EXPECT_EQ(CreatePolygonRgn(far, 3), nullptr);

    HRGN e = CreateEllipticRgn(0, 0, 20, 10);
    ASSERT_NE(e, nullptr);
    // (10, 5) is the centre of the 20 x 10 ellipse, so it is inside however the edge is rounded.
    EXPECT_TRUE(PtInRegion(e, 10, 5));
    DeleteObject(e);
}

TEST(D3DLimits, DrawPrimitiveChecksTypeAndCountBeforeReadingVertices)
{
    d3d::Direct3D9* d3d9 = d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION);
    auto p = Params(16, 16);
    d3d::Device9* dev = nullptr;
    ASSERT_EQ(d3d9->CreateDevice(0, d3d::D3DDEVTYPE_HAL, 1, 0x20, &p, &dev), 0);
    // The vertex format has to agree with ColorVertex: a transformed position of x, y, z and rhw,
    // followed by one diffuse colour word.
    dev->SetFVF(d3d::D3DFVF_XYZRHW | d3d::D3DFVF_DIFFUSE);
    // Exactly the vertices each call announces; ASan stops any read past them.
    std::vector<d3d::ColorVertex> three(3, d3d::ColorVertex { 1, 1, 0, 1, 0xFFFFFFFF });
    struct Row {
        int type;
        uint32_t count;
        HRESULT expected;
        const char* why;
    };
    // The two wrapping rows matter most: the wrapped figures 2 and 1 are both below the three
    // vertices supplied, so a limit applied after the 32-bit sum would let the call through. The
    // primitive count itself has to be checked first. A count of 0 is a success that draws
    // nothing, not an error.
    const Row rows[] = {
        { 1, 1, d3d::D3DERR_INVALIDCALL, "a point list is not drawn here" },
        { 2, 100, d3d::D3DERR_INVALIDCALL, "a line list with more than the buffer" },
        { d3d::D3DPT_TRIANGLELIST, 0x55555556u, d3d::D3DERR_INVALIDCALL, "count * 3 wraps to 2 in 32 bits" },
        { d3d::D3DPT_TRIANGLESTRIP, 0xFFFFFFFFu, d3d::D3DERR_INVALIDCALL, "count + 2 wraps to 1 in 32 bits" },
        { d3d::D3DPT_TRIANGLEFAN, d3d::kMaxPrimitiveCount + 1, d3d::D3DERR_INVALIDCALL, "past the device's cap" },
        { d3d::D3DPT_TRIANGLELIST, 1, d3d::D3D_OK, "one triangle" },
        { d3d::D3DPT_TRIANGLEFAN, 1, d3d::D3D_OK, "one fan triangle" },
        { d3d::D3DPT_TRIANGLELIST, 0, d3d::D3D_OK, "nothing to draw" },
    };
    for (const Row& row : rows) {
        // Each row draws from its own heap copy of exactly three vertices, so a read of a fourth
        // falls outside the block.
        std::vector<d3d::ColorVertex> buffer = three;
        EXPECT_EQ(dev->DrawPrimitiveUP(row.type, row.count, buffer.data(), sizeof(d3d::ColorVertex)), row.expected)
            << row.why;
    }
    dev->Release();
    d3d9->Release();
}

// One decoder reads the DrawText flag word for GDI and for the 3-D font.
TEST(DrawTextFlags, BothDialectsDecodeFromOneTable)
{
    using detail::HAlign;
    using detail::TextDialect;
    using detail::Trim;
    using detail::VAlign;
    struct Row {
        uint32_t flags;
        TextDialect dialect;
        HAlign h;
        VAlign v;
        Trim trim;
        bool singleLine, wrap, clip, measureOnly, stripPrefix;
    };
    const TextDialect G = TextDialect::Gdi, D = TextDialect::D3dx;
    // With no flags both dialects clip, because DT_NOCLIP is what turns clipping off; they differ
    // only in stripPrefix, which GDI sets unless DT_NOPREFIX is given. Some rows hold flags that
    // compete: DT_SINGLELINE wins over DT_WORDBREAK, DT_CENTER over DT_RIGHT, and the end ellipsis
    // over the path ellipsis.
    const Row rows[] = {
        { 0, G, HAlign::Left, VAlign::Top, Trim::None, false, false, true, false, true },
        { 0, D, HAlign::Left, VAlign::Top, Trim::None, false, false, true, false, false },
        { DT_CENTER | DT_VCENTER | DT_SINGLELINE, G, HAlign::Center, VAlign::Center, Trim::None, true, false, true, false, true },
        { DT_CENTER | DT_VCENTER | DT_SINGLELINE, D, HAlign::Center, VAlign::Center, Trim::None, true, false, true, false, false },
        // GDI centres only a single line; the 3-D font any block.
        { DT_VCENTER | DT_WORDBREAK, G, HAlign::Left, VAlign::Top, Trim::None, false, true, true, false, true },
        { DT_VCENTER | DT_WORDBREAK, D, HAlign::Left, VAlign::Center, Trim::None, false, true, true, false, false },
        { DT_BOTTOM | DT_RIGHT, G, HAlign::Right, VAlign::Top, Trim::None, false, false, true, false, true },
        { DT_BOTTOM | DT_RIGHT, D, HAlign::Right, VAlign::Bottom, Trim::None, false, false, true, false, false },
        { DT_BOTTOM | DT_SINGLELINE | DT_WORDBREAK, G, HAlign::Left, VAlign::Bottom, Trim::None, true, false, true, false, true },
        // Ellipses read the same in both.
        { DT_END_ELLIPSIS | DT_SINGLELINE, G, HAlign::Left, VAlign::Top, Trim::End, true, false, true, false, true },
        { DT_END_ELLIPSIS | DT_SINGLELINE, D, HAlign::Left, VAlign::Top, Trim::End, true, false, true, false, false },
        { DT_WORD_ELLIPSIS, D, HAlign::Left, VAlign::Top, Trim::End, false, false, true, false, false },
        { DT_PATH_ELLIPSIS, G, HAlign::Left, VAlign::Top, Trim::Middle, false, false, true, false, true },
        { DT_PATH_ELLIPSIS, D, HAlign::Left, VAlign::Top, Trim::Middle, false, false, true, false, false },
        { DT_PATH_ELLIPSIS | DT_END_ELLIPSIS, G, HAlign::Left, VAlign::Top, Trim::End, false, false, true, false, true },
        // Measuring, clipping and prefixes.
        { DT_CALCRECT | DT_NOCLIP, G, HAlign::Left, VAlign::Top, Trim::None, false, false, false, true, true },
        { DT_CALCRECT | DT_NOCLIP, D, HAlign::Left, VAlign::Top, Trim::None, false, false, false, true, false },
        { DT_NOPREFIX | DT_CENTER, G, HAlign::Center, VAlign::Top, Trim::None, false, false, true, false, false },
        { DT_CENTER | DT_RIGHT, G, HAlign::Center, VAlign::Top, Trim::None, false, false, true, false, true },
    };
    // Four different edges make a mix-up visible: the box must start at (10, 20) and measure 110 -
    // 10 = 100 by 60 - 20 = 40, not repeat the right and bottom edges.
    const Rect rect { 10, 20, 110, 60 };
    for (const Row& row : rows) {
        // The trace adds the flag word and the dialect to each failure in this pass, since the
        // expectations below don't say which row they belong to.
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << row.flags << (row.dialect == G ? " GDI" : " D3DX"));
        detail::DrawTextFormat f = detail::DecodeDrawTextFlags(row.flags, row.dialect, rect);
        EXPECT_EQ(f.box.halign, row.h);
        EXPECT_EQ(f.box.valign, row.v);
        EXPECT_EQ(f.box.trim, row.trim);
        EXPECT_EQ(f.box.singleLine, row.singleLine);
        EXPECT_EQ(f.box.wrap, row.wrap);
        EXPECT_EQ(f.box.clip, row.clip);
        EXPECT_EQ(f.measureOnly, row.measureOnly);
        EXPECT_EQ(f.stripPrefix, row.stripPrefix);
        EXPECT_EQ(f.box.x, 10);
        EXPECT_EQ(f.box.y, 20);
        EXPECT_EQ(f.box.width, 100);
        EXPECT_EQ(f.box.height, 40);
    }
    // A rectangle whose width does not fit in 32 bits keeps its true size.
    detail::DrawTextFormat wide = detail::DecodeDrawTextFlags(0, G, Rect { INT_MIN, 0, INT_MAX, 1 });
    // Both ends are turned into double before the subtraction, as INT_MAX - INT_MIN would overflow
    // int. The result, 4294967295, is exact in a double, so plain equality is enough.
    EXPECT_EQ(wide.box.width, double(INT_MAX) - double(INT_MIN));
}
