// A small scene drawn by each back end and compared with its golden image by
// ImageMagick's compare, so a change of font or rasteriser shows up as a diff
// to look at. CORVANA_UPDATE_GOLDEN=1 writes new golden images instead.

#include "paint_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace gfx;
using namespace painttest;

namespace {

// Every shape goes through the same Ui helpers on all three back ends; only the text forks on t,
// because each technology has its own font object and draw call. d2d is used only in the D2D
// branch, so the null that Canvas::D2D() gives for the other two is never touched.
void DrawScene(CxGraphics* g, Tech t, CxD2DTarget* d2d)
{
    UiFillRect(g, { 0, 0, 160, 100 }, CxArgb(254, 245, 246, 248));
    CxArgb stops[2] = { CxArgb(255, 40, 120, 220), CxArgb(255, 20, 40, 90) };
    float pos[2] = { 0, 1 };
    CxRect band(0, 0, 160, 24);
    UiGradient grad { stops, pos, 2 };
    UiFillGradient(g, &band, &grad);
    UiDrawRoundRect(g, 8, 32, 64, 28, 10, CxArgb(255, 230, 90, 40), 1, true, true);
    Rect circle { 84, 30, 116, 62 };
    UiDrawEllipse(g, &circle, CxArgb(255, 60, 170, 90), 2, 0, 0, true);
    Rect pie { 122, 30, 154, 62 };
    UiDrawPie(g, &pie, CxArgb(255, 150, 60, 200), 1, 270, 270, true);
    UiDrawRectBorder(g, { 4, 66, 156, 96 }, CxArgb(255, 90, 90, 90), 0, 1, false);
    g->DefaultFont() = LogFont { .height = -13, .weight = 400, .faceName = L"微软雅黑" };
    CxDrawCache cache;
    cache.Create(g);
    const std::wstring text = L"会议 Meeting 123";
    if (t == Tech::GdiPlus) {
        StringFormat* f = g->Format();
        f->SetAlignment(StringAlignmentCenter);
        f->SetLineAlignment(StringAlignmentCenter);
        SolidBrush b(CxArgb(255, 30, 30, 30));
        // This box is x, y, width, height, while the other two branches give left, top, right,
        // bottom. Both describe the same area: 4 + 152 = 156 and 66 + 30 = 96.
        g->DrawString(text, cache.GetGdiFont(), { 4, 66, 152, 30 }, f, &b);
        cache.ReleaseGdiFont();
    } else if (t == Tech::D2D) {
        d2d::TextFormat* f = cache.GetD2DTextFormat();
        f->SetTextAlignment(d2d::DWRITE_TEXT_ALIGNMENT_CENTER);
        f->SetParagraphAlignment(d2d::DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        d2d::SolidColorBrush* b = nullptr;
        d2d->GetTarget()->CreateSolidColorBrush(UiToD2DColor(CxArgb(255, 30, 30, 30)), &b);
        d2d->GetTarget()->DrawText(text, f, { 4, 66, 156, 96 }, b);
        b->Release();
    } else {
        Rect r { 4, 66, 156, 96 };
        // 0xFF1E1E1E is the same opaque grey as CxArgb(255, 30, 30, 30) in the other branches,
        // since 0x1E is 30.
        cache.GetD3DFont()->DrawTextW(cache.GetD3DSprite(), text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0xFF1E1E1E);
    }
}

// Returns what the command wrote to its standard output, with lines longer than the buffer joined
// over several reads. The exit status is dropped, and a failed popen gives an empty string, so
// callers must judge by the text alone.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

} // namespace

TEST(PaintGolden, SceneOnEachBackEndMatchesItsGoldenImage)
{
    FakeWindows windows;
    for (Tech t : kAll) {
        std::string name = t == Tech::GdiPlus ? "scene-gdiplus" : t == Tech::D2D ? "scene-d2d" : "scene-d3d";
        std::string golden = std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/gfx/" + name + ".png";
        std::string drawn = std::string(CORVANA_BINARY_DIR) + "/" + name + ".png";
        {
            Canvas c(t, windows, 160, 100);
            DrawScene(c.g.get(), t, c.D2D());
            // The paint pass is ended before Pixels() is read for the PNG.
            c.g->EndDraw();
            bool update = std::getenv("CORVANA_UPDATE_GOLDEN") != nullptr;
            ASSERT_TRUE(c.Pixels().WritePng(update ? golden : drawn)) << name;
            if (update)
                continue;
        }
        // Pixels that differ by more than 10% per channel; allow 0.5% of them.
        std::string out = RunCommand("compare -metric AE -fuzz 10% '" + golden + "' '" + drawn + "' null: 2>&1");
        char* end = nullptr;
        // Text without a leading number, such as an error message, parses as 0, which would pass
        // the limit below. strtod then leaves end at the start of the string, and the assertion
        // catches that.
        double differing = std::strtod(out.c_str(), &end);
        ASSERT_NE(end, out.c_str()) << name << ": compare said: " << out;
        // The limit is 16000 * 0.005 = 80 pixels, so 81 differing pixels fail.
        EXPECT_LE(differing, 160 * 100 * 0.005) << name << ": " << drawn << " against " << golden;
    }
}
