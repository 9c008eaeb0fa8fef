// A repeated draw puts back what it gave before: the pixels must be those of a
// fresh draw, and anything that changes the result (the pixels under it, the
// source pixels, the clip, the state) must make it draw afresh.
#include "platform/gfx/draw_memo.h"
#include "platform/gfx/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// The size of every target here. Some draws depend on it: the one past the edges runs from x = -6
// to 74 and from y = 30 to 60, so it leaves the surface on three sides.
constexpr int kW = 64, kH = 48;

// The switch outlives a single test, and the tests turn the memo off to get reference pixels, so
// it is put back on after each of them.
struct MemoOn : ::testing::Test {
    void TearDown() override { SetDrawMemoEnabled(true); }
};

// A 12 x 12 skin with a border, translucent corners and a gradient inside.
std::unique_ptr<Bitmap> Skin()
{
    auto b = std::make_unique<Bitmap>(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // The border is 3 pixels wide and leaves x and y from 3 to 8 for the gradient. The
            // nine-part draws cut the skin at 3 and 9 to match.
            bool edge = x < 3 || y < 3 || x > 8 || y > 8;
            // Only the four pixels at the top left have alpha 0x80.
            uint32_t a = (x < 2 && y < 2) ? 0x80 : 0xFF;
            uint32_t c = edge ? 0x204080 : uint32_t(x * 20) << 16 | uint32_t(y * 20) << 8 | 0x40;
            // premultiplied
            uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, bl = (c & 0xFF) * a / 255;
            // The colours are scaled by alpha first, so pixel (0, 0) turns from 0x204080 at alpha
            // 0x80 into 0x80102040.
            b->Pixels()->SetPixel(x, y, a << 24 | r << 16 | g << 8 | bl);
        }
    return b;
}

// One drawing to repeat. The flag says whether an identical second frame must come from the memo,
// and it is checked in both directions.
struct Draw {
    const char* name;
    std::function<void(Graphics&, Bitmap&)> run;
    bool kept; // small draws cost less than a look-up and are never kept
};

// The list is built once and shared by reference. The animation test picks its entry by index 2,
// so new rows belong after the group.
const std::vector<Draw>& Draws()
{
    static const std::vector<Draw> draws = {
        { "one to one", [](Graphics& g, Bitmap& s) { g.DrawImage(&s, { 5, 4, 12, 12 }, 0, 0, 12, 12); }, false },
        { "nine parts stretched", [](Graphics& g, Bitmap& s) {
             // The cuts in the source and in the target. The corners stay 3 x 3, while the middle
             // grows from 6 x 6 to 45 x 34 (5 to 50 across, 6 to 40 down).
             const float xs[] = { 0, 3, 9, 12 }, ys[] = { 0, 3, 9, 12 }, dx[] = { 2, 5, 50, 53 }, dy[] = { 3, 6, 40, 43 };
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j)
                     g.DrawImage(&s, { dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j] }, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
         }, true },
        { "nine parts as one group", [](Graphics& g, Bitmap& s) {
             detail::MemoKey key;
             // The key names the pixels that the parts read, so a changed skin gives another key
             // and the group is drawn again.
             key.Pixels(*s.Pixels(), { 0, 0, 12, 12 });
             // The area has to enclose all nine parts: 2 to 53 is 51 wide and 3 to 43 is 40 high.
             // On a replay the parts are already in place and must not be drawn a second time.
             MemoGroup group(g, key, { 2, 3, 51, 40 });
             if (group.Replayed())
                 return;
             const float xs[] = { 0, 3, 9, 12 }, ys[] = { 0, 3, 9, 12 }, dx[] = { 2, 5, 50, 53 }, dy[] = { 3, 6, 40, 43 };
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j)
                     g.DrawImage(&s, { dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j] }, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
         }, true },
        { "shrunk, fractional", [](Graphics& g, Bitmap& s) { g.DrawImage(&s, { 7.25f, 3.5f, 5.5f, 7 }, 1, 1, 10, 10); }, false },
        { "grown, fractional", [](Graphics& g, Bitmap& s) { g.DrawImage(&s, { 7.25f, 3.5f, 40.5f, 33 }, 1.5f, 1, 9, 10); }, true },
        { "mirrored", [](Graphics& g, Bitmap& s) { g.DrawImage(&s, { 50, 4, -40, 30 }, 0, 0, 12, 12); }, true },
        { "half pixel offset", [](Graphics& g, Bitmap& s) {
             g.SetPixelOffsetMode(PixelOffsetModeHalf);
             g.DrawImage(&s, { 3, 3, 50, 30 }, 2, 2, 8, 8);
         }, true },
        { "clipped to an ellipse", [](Graphics& g, Bitmap& s) {
             GraphicsPath p;
             p.AddEllipse(4, 4, 40, 30);
             g.SetSmoothingMode(SmoothingModeAntiAlias);
             g.SetClip(&p);
             g.DrawImage(&s, { 0, 0, kW, kH }, 0, 0, 12, 12);
         }, true },
        { "past the surface's edges", [](Graphics& g, Bitmap& s) { g.DrawImage(&s, { -6, 30, 80, 30 }, 0, 0, 12, 12); }, true },
        { "text in its box", [](Graphics& g, Bitmap&) {
             FontFamily family(L"Noto Sans CJK SC");
             Font f(&family, 12, FontStyleRegular, UnitPixel);
             SolidBrush ink(Argb(0xFF1E6AC8));
             g.DrawString(L"Attendee 12", &f, { 2, 10, 58, 20 }, nullptr, &ink);
         }, true },
        { "text over an image", [](Graphics& g, Bitmap& s) {
             g.DrawImage(&s, { 0, 0, kW, kH }, 3, 3, 6, 6);
             FontFamily family(L"Noto Sans CJK SC");
             Font f(&family, 14, FontStyleRegular, UnitPixel);
             SolidBrush ink(Argb(0xC0FFFFFF));
             StringFormat centred;
             centred.SetAlignment(StringAlignmentCenter);
             g.DrawString(L"参会 Meet", &f, { 0, 0, kW, kH }, &centred, &ink);
         }, true },
    };
    return draws;
}

// Copies the pixels row by row into a vector, so whole frames compare with one == and outlive
// their bitmap.
std::vector<uint32_t> PixelsOf(const Surface& s)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            out.push_back(s.Pixel(x, y));
    return out;
}

// Each frame gets a new bitmap and a new Graphics, so whatever is put back can only come from the
// memo and not from the target.
std::vector<uint32_t> Frame(const Draw& d, Bitmap& skin, uint32_t background)
{
    Bitmap target(kW, kH);
    target.Pixels()->Fill(background);
    Graphics g(&target);
    d.run(g, skin);
    return PixelsOf(*target.Pixels());
}

} // namespace

TEST_F(MemoOn, RepeatedDrawsGiveTheFreshPixels)
{
    auto skin = Skin();
    for (const Draw& d : Draws()) {
        SCOPED_TRACE(d.name);
        SetDrawMemoEnabled(false);
        auto fresh = Frame(d, *skin, 0xFFF8F8F8);
        SetDrawMemoEnabled(true);
        EXPECT_EQ(Frame(d, *skin, 0xFFF8F8F8), fresh);
        // The count is read after the first frame with the memo on, so only the repeat is
        // measured. Its absolute value depends on what ran before.
        uint64_t replays = DrawMemoReplays();
        EXPECT_EQ(Frame(d, *skin, 0xFFF8F8F8), fresh);
        // Comparing with the flag also fails when a small draw is replayed. For the nine separate
        // parts one replay is enough, as their corners are small.
        EXPECT_EQ(DrawMemoReplays() > replays, d.kept);
    }
}

TEST_F(MemoOn, ChangedInputsDrawAfresh)
{
    for (const Draw& d : Draws()) {
        SCOPED_TRACE(d.name);
        // A new skin for each draw, because the end of the loop body changes its pixels.
        auto skin = Skin();
        // Two frames give the memo the chance to keep this result, which would then be the wrong
        // one for every change below.
        Frame(d, *skin, 0xFFF8F8F8);
        Frame(d, *skin, 0xFFF8F8F8);

        // Another background, a translucent one, then new source pixels in the
        // same bitmap.
        for (uint32_t background : { 0xFF102030u, 0x40102030u }) {
            SetDrawMemoEnabled(false);
            auto fresh = Frame(d, *skin, background);
            SetDrawMemoEnabled(true);
            EXPECT_EQ(Frame(d, *skin, background), fresh);
        }
        // The bitmap object stays the same and only its contents change, so a memo that knew the
        // source by its address alone would give back old pixels. The two points lie in the
        // translucent corner and in the gradient.
        skin->Pixels()->SetPixel(1, 1, 0xFF00FF00);
        skin->Pixels()->SetPixel(6, 6, 0x00000000);
        SetDrawMemoEnabled(false);
        auto fresh = Frame(d, *skin, 0xFFF8F8F8);
        SetDrawMemoEnabled(true);
        EXPECT_EQ(Frame(d, *skin, 0xFFF8F8F8), fresh);
    }
}

TEST_F(MemoOn, ClipAndStateAreTakenIntoAccount)
{
    auto skin = Skin();
    // Target, background and both draws are the same for every setting, so a difference in the
    // pixels can come only from the setup.
    auto draw = [&](std::function<void(Graphics&)> setup) {
        Bitmap target(kW, kH);
        target.Pixels()->Fill(0xFFF8F8F8);
        Graphics g(&target);
        setup(g);
        g.DrawImage(skin.get(), { 4, 4, 40, 30 }, 0, 0, 12, 12);
        FontFamily family(L"Noto Sans CJK SC");
             Font f(&family, 12, FontStyleRegular, UnitPixel);
        SolidBrush ink(Argb(0xFF333333));
        g.DrawString(L"Attendee", &f, { 4, 4, 40, 30 }, nullptr, &ink);
        return PixelsOf(*target.Pixels());
    };
    // Several settings end in related states: the intersection leaves 24 x 20 pixels, and the
    // reset one has had a clip but must draw as if it had none.
    const std::vector<std::pair<const char*, std::function<void(Graphics&)>>> setups = {
        { "none", [](Graphics&) {} },
        { "left half", [](Graphics& g) { g.SetClip(RectF { 0, 0, 24, kH }); } },
        { "top half", [](Graphics& g) { g.SetClip(RectF { 0, 0, kW, 20 }); } },
        { "both, intersected", [](Graphics& g) {
             g.SetClip(RectF { 0, 0, 24, kH });
             g.SetClip(RectF { 0, 0, kW, 20 }, CombineModeIntersect);
         } },
        { "reset", [](Graphics& g) {
             g.SetClip(RectF { 0, 0, 24, kH });
             g.ResetClip();
         } },
        { "anti-aliased", [](Graphics& g) { g.SetSmoothingMode(SmoothingModeAntiAlias); } },
        { "pixel offset", [](Graphics& g) { g.SetPixelOffsetMode(PixelOffsetModeHalf); } },
        { "aliased text", [](Graphics& g) { g.SetTextRenderingHint(TextRenderingHintSingleBitPerPixel); } },
    };
    std::vector<std::vector<uint32_t>> fresh;
    // All the reference frames are taken before the memo goes on, so none of them can be a replay.
    SetDrawMemoEnabled(false);
    for (const auto& [name, setup] : setups)
        fresh.push_back(draw(setup));
    SetDrawMemoEnabled(true);
    // Twice round, so each setting follows others already kept.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < setups.size(); ++i) {
            SCOPED_TRACE(setups[i].first);
            EXPECT_EQ(draw(setups[i].second), fresh[i]);
        }
}

TEST_F(MemoOn, ADrawOfAContextInErrorDoesNotSpoilTheNext)
{
    auto skin = Skin();
    Bitmap target(kW, kH);
    Graphics g(&target);
    // An infinite scale leaves the drawing context in error.
    g.DrawImage(skin.get(), { 4, 4, 1e30f, 10 }, 0, 0, 1e-30f, 12);
    // Drawn through the same Graphics, one to one. Target pixel (10, 10) shows skin pixel (6, 6),
    // which is opaque, so the alpha proves that this draw arrived.
    g.DrawImage(skin.get(), { 4, 4, 12, 12 }, 0, 0, 12, 12);
    EXPECT_EQ(target.Pixels()->Pixel(10, 10) >> 24, 0xFFu);
}

TEST_F(MemoOn, UnderAnAnimationEveryFrameIsFreshAndASteadyOneIsKeptAgain)
{
    auto skin = Skin();
    const Draw& d = Draws()[2]; // the nine parts as one group
    // For 40 frames the background differs each time, and no channel overflows: frame 39 adds 117,
    // 78 and 39. From frame 40 on it stays the same.
    auto background = [](int frame) { return frame < 40 ? 0xFF000000u | uint32_t(frame) * 0x030201u : 0xFFF8F8F8u; };
    std::vector<std::vector<uint32_t>> fresh;
    SetDrawMemoEnabled(false);
    for (int frame = 0; frame < 44; ++frame)
        fresh.push_back(Frame(d, *skin, background(frame)));
    SetDrawMemoEnabled(true);
    uint64_t replays = DrawMemoReplays();
    for (int frame = 0; frame < 40; ++frame)
        ASSERT_EQ(Frame(d, *skin, background(frame)), fresh[size_t(frame)]) << frame;
    // No background came twice, so a single replay here would mean that a frame was matched with
    // the wrong pixels.
    EXPECT_EQ(DrawMemoReplays(), replays);
    // Steady again: kept at the next retry at the latest, then put back.
    for (int frame = 40; frame < 44 + 16; ++frame)
        ASSERT_EQ(Frame(d, *skin, background(frame)), fresh[std::min<size_t>(size_t(frame), 43)]) << frame;
    EXPECT_GT(DrawMemoReplays(), replays);
}
