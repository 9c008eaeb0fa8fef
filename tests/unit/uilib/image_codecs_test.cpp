// Decoders of every fixture format, and our animated-PNG reader checked
// against apngdis (an independent disassembler) and ImageMagick's raw output.

#include "platform/gfx/codecs/apng_reader.h"
#include "platform/gfx/codecs/image_codecs.h"
#include "platform/gfx/codecs/svg_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace gfx::codecs;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so a missing fixture shows up
// later as a failed decode.
std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Premultiplied BGRA word of a surface pixel as bytes b, g, r, a.
std::array<int, 4> At(const gfx::SurfacePtr& s, int x, int y)
{
    // The result runs from the low byte up, so opaque red, 0xFFFF0000, becomes { 0, 0, 255, 255 }.
    uint32_t v = s->Pixel(x, y);
    return { int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24) };
}

int Shell(const std::string& command)
{
    // The raw status is returned; callers compare it with 0 only, which means that the command ran
    // and succeeded.
    return std::system(command.c_str());
}

} // namespace

TEST(ImageCodecs, EveryFixtureFormatDecodes)
{
    // The animated PNG is expected to have one frame here, because DecodeImage reads it as a
    // still; its three frames come from DecodeApng.
    struct Case {
        const char* file;
        int width, height, frames;
    } cases[] = {
        { "still.png", 20, 10, 1 }, { "opaque.png", 24, 16, 1 }, { "grey16_alpha.png", 8, 6, 1 },
        { "palette_trns.png", 7, 5, 1 }, { "photo.jpg", 24, 16, 1 }, { "anim.gif", 12, 10, 3 },
        { "pic.bmp", 20, 10, 1 }, { "pic.tiff", 24, 16, 1 }, { "pic.webp", 20, 10, 1 },
        { "icon.ico", 32, 32, 1 }, { "apng_d0_b0.apng", 32, 24, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto image = DecodeImage(ReadFixture(c.file), &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(int(image->frames.size()), c.frames);
    }
}

TEST(ImageCodecs, FormatsAgreeOnPixelsWithImageMagick)
{
    // The same picture through each of our decoders matches ImageMagick's
    // reading of the file, premultiplied the same way.
    for (const char* file : { "still.png", "pic.bmp", "pic.tiff", "pic.webp", "grey16_alpha.png", "palette_trns.png" }) {
        SCOPED_TRACE(file);
        // The process id keeps test processes that run side by side from writing the same file.
        auto tmp = fs::temp_directory_path() / ("corvana_im_" + std::to_string(::getpid()) + ".rgba");
        std::string src = std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/" + file;
        // The rgba: output has no header, just four straight-alpha bytes per pixel in the order
        // red, green, blue, alpha.
        ASSERT_EQ(Shell("convert '" + src + "' -depth 8 rgba:'" + tmp.string() + "'"), 0);
        std::ifstream in(tmp, std::ios::binary);
        std::vector<uint8_t> raw { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        fs::remove(tmp);
        auto image = DecodeImage(ReadFixture(file));
        ASSERT_TRUE(image);
        // With no header to read, the length is the only check on the size: 20 x 10 pixels must
        // give 800 bytes. It also keeps the indexing below within the buffer.
        ASSERT_EQ(raw.size(), size_t(image->width) * image->height * 4);
        int worst = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const uint8_t* p = raw.data() + (size_t(y) * image->width + x) * 4;
                auto got = At(image->frames[0], x, y);
                int a = p[3];
                // The reference is RGBA and At gives BGRA, hence the order 2, 1, 0. Division
                // truncates: red 200 at alpha 128 becomes 25600 / 255 = 100.
                int want[4] = { p[2] * a / 255, p[1] * a / 255, p[0] * a / 255, a };
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(got[c] - want[c]));
            }
        // One step is allowed for rounding: 201 * 128 / 255 is 100.9, which is 100 when truncated
        // and 101 when rounded.
        EXPECT_LE(worst, 1);
    }
}

namespace {

// One full canvas per frame. The delay stays 0/0 when the frame's text file is missing or does not
// parse.
struct ApngdisFrame {
    std::vector<uint8_t> rgba; // straight, as apngdis writes it
    int num { 0 }, den { 0 };
};

// Frames of the file as apngdis extracts them, read back by ImageMagick.
std::vector<ApngdisFrame> Disassemble(const std::string& fixture, int width, int height)
{
    auto dir = fs::temp_directory_path() / ("corvana_apngdis_" + std::to_string(::getpid()) + "_" + fixture);
    // Leftovers of an earlier run must go first, since any stray fr*.png would be counted as a
    // frame below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/" + fixture, dir / "in.png");
    std::vector<ApngdisFrame> frames;
    // Failures return an empty list; the caller's check of the frame count turns that into a test
    // failure.
    if (Shell("cd '" + dir.string() + "' && apngdis in.png fr >/dev/null") != 0)
        return frames;
    // apngdis numbers from 0 when the file has a default image of its own, else
    // from 1, with leading zeros past nine frames.
    std::vector<std::pair<int, std::string>> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        // A valid name has at least seven characters: "fr", a digit and ".png". For "fr01.png" the
        // number is substr(2, 2) = "01", so 1, and the stem kept is "fr01". The input copy,
        // in.png, fails the prefix test.
        if (n.size() > 6 && n.rfind("fr", 0) == 0 && n.ends_with(".png"))
            names.emplace_back(std::stoi(n.substr(2, n.size() - 6)), n.substr(0, n.size() - 4));
    }
    // Directory iteration has no defined order, and the position in this list becomes the frame
    // index.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& n : names)
        list += " '" + (dir / (n.second + ".png")).string() + "'";
    auto raw = dir / "frames.rgba";
    // One convert call writes all frames back to back in the order of the list, so the result can
    // be cut by offset.
    if (names.empty() || Shell("convert" + list + " -depth 8 rgba:'" + raw.string() + "'") != 0)
        return frames;
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> all { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    size_t frameBytes = size_t(width) * height * 4;
    // Every frame must cover the whole canvas, or the slices below would drift. Three frames of 32
    // x 24 must give 3 * 3072 = 9216 bytes.
    if (all.size() != frameBytes * names.size())
        return frames;
    for (size_t i = 0; i < names.size(); ++i) {
        ApngdisFrame f;
        f.rgba.assign(all.begin() + long(i * frameBytes), all.begin() + long((i + 1) * frameBytes));
        std::ifstream txt(dir / (names[i].second + ".txt"));
        std::string line;
        std::getline(txt, line);
        // The first line of the text file beside each picture holds the delay as a fraction of a
        // second, such as delay=4/100.
        std::sscanf(line.c_str(), "delay=%d/%d", &f.num, &f.den);
        frames.push_back(std::move(f));
    }
    fs::remove_all(dir);
    return frames;
}

} // namespace

TEST(ApngReader, ComposedFramesMatchApngdisForEveryDisposeAndBlend)
{
    struct Case {
        const char* file;
        int frames;
        int skip; // apngdis frames before ours (a default image that is not animated)
    } cases[] = {
        { "apng_d0_b0.apng", 3, 0 }, { "apng_d0_b1.apng", 3, 0 }, { "apng_d1_b0.apng", 3, 0 },
        { "apng_d1_b1.apng", 3, 0 }, { "apng_d2_b0.apng", 3, 0 }, { "apng_d2_b1.apng", 3, 0 },
        { "apng_region.apng", 2, 0 }, { "apng_hidden.apng", 2, 1 }, { "bench_40.apng", 40, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto ours = DecodeApng(ReadFixture(c.file), {});
        ASSERT_FALSE(ours.aborted) << ours.error;
        ASSERT_EQ(int(ours.composed.size()), c.frames);
        // Our decoder runs first because the disassembler's raw output can only be cut into frames
        // once the canvas size is known.
        auto theirs = Disassemble(c.file, ours.canvasWidth, ours.canvasHeight);
        ASSERT_EQ(int(theirs.size()), c.frames + c.skip);
        for (int f = 0; f < c.frames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            // For apng_hidden.apng the skip is 1: the disassembler must give three pictures, and
            // our frame 0 is compared with its picture 1.
            const auto& ref = theirs[size_t(f + c.skip)];
            EXPECT_EQ(ours.frames[size_t(f)].delayNum, ref.num);
            EXPECT_EQ(ours.frames[size_t(f)].delayDen, ref.den);
            // The largest difference is collected over the frame, so a bad frame gives one failure
            // and not one per channel.
            int worst = 0;
            for (int y = 0; y < ours.canvasHeight; ++y)
                for (int x = 0; x < ours.canvasWidth; ++x) {
                    const uint8_t* p = ref.rgba.data() + (size_t(y) * ours.canvasWidth + x) * 4;
                    int a = p[3];
                    int want[4] = { p[2] * a / 255, p[1] * a / 255, p[0] * a / 255, a };
                    auto got = At(ours.composed[size_t(f)], x, y);
                    for (int k = 0; k < 4; ++k)
                        worst = std::max(worst, std::abs(got[k] - want[k]));
                }
            // Straight and premultiplied blending round apart by a step or two.
            EXPECT_LE(worst, 2);
        }
    }
}

TEST(ApngReader, RegionFrameReplacesOnlyItsRegion)
{
    auto r = DecodeApng(ReadFixture("apng_region.apng"), {});
    ASSERT_EQ(r.composed.size(), 2u);
    EXPECT_EQ(r.frames[1].xOffset, 138);
    EXPECT_EQ(r.frames[1].yOffset, 91);
    int differ = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            // The second frame is 38 x 50 at (138, 91), so its region ends before x = 138 + 38 =
            // 176 and y = 91 + 50 = 141.
            bool inside = x >= 138 && x < 176 && y >= 91 && y < 141;
            bool same = r.composed[0]->Pixel(x, y) == r.composed[1]->Pixel(x, y);
            if (!inside)
                EXPECT_TRUE(same) << x << "," << y;
            else if (!same)
                ++differ;
        }
    // More than 950 of the region's 1900 pixels must change; otherwise a reader that never painted
    // the second frame would pass.
    EXPECT_GT(differ, 38 * 50 / 2);
}

TEST(ApngReader, StillAndSixteenBitImagesAreOneFrame)
{
    auto still = DecodeApng(ReadFixture("still.png"), {});
    ASSERT_EQ(still.composed.size(), 1u);
    // A PNG without animation is reported as one declared frame that covers the whole canvas from
    // offset 0.
    EXPECT_EQ(still.declaredFrames, 1);
    EXPECT_EQ(still.frames[0].xOffset, 0);
    EXPECT_EQ(still.frames[0].width, 20);
    auto grey = DecodeApng(ReadFixture("grey16_alpha.png"), {});
    ASSERT_EQ(grey.composed.size(), 1u);
    EXPECT_TRUE(grey.hasAlpha);
    // Grey 8000/65535 stripped to 8 bits with alpha 65535 at (1, 0).
    auto p = At(grey.composed[0], 1, 0);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(p[0], p[2]);
    // 8000 >> 8 is 31, and scaling by 255 / 65535 gives 31.1, so either way of reducing to 8 bits
    // passes.
    EXPECT_NEAR(p[0], 8000 >> 8, 1);
    // Stopping after the header still gives the declared frame count, but no frame is composed.
    auto header = DecodeApng(ReadFixture("apng_d0_b0.apng"), { .stopAfterHeader = true });
    EXPECT_TRUE(header.headerSeen);
    EXPECT_EQ(header.declaredFrames, 3);
    EXPECT_TRUE(header.composed.empty());
}

TEST(ApngReader, OversizedImagesAndFramesAreRefused)
{
    // A side above 1 000 000, a canvas whose byte size overflows 32 bits, and a
    // frame far above the byte limit inside a small canvas.
    for (const char* file : { "too_wide.png", "overflow.png", "big_frame.apng" }) {
        SCOPED_TRACE(file);
        auto r = DecodeApng(ReadFixture(file), {});
        EXPECT_TRUE(r.aborted);
        EXPECT_TRUE(r.composed.empty());
        // big_frame.apng is exempt: DecodeImage may return its default image even though the
        // animation reader aborts. For the other two files any picture is a failure.
        EXPECT_FALSE(DecodeImage(ReadFixture(file)).has_value() && std::string(file) != "big_frame.apng");
    }
    // The limit is inclusive: 16384 * 4096 * 4 bytes is exactly 256 MB and passes, while one more
    // row adds 65536 bytes and fails.
    EXPECT_TRUE(SizeWithinLimits(16384, 4096));
    EXPECT_FALSE(SizeWithinLimits(16384, 16384 / 4 + 1));
    // The pixel count alone, 4 900 000 000, does not fit in 32 bits, so the check has to use wider
    // arithmetic.
    EXPECT_FALSE(SizeWithinLimits(70000, 70000));
    EXPECT_FALSE(SizeWithinLimits(0, 10));
    // Damaged data never crashes: every cut of a good file decodes or aborts.
    auto good = ReadFixture("apng_d1_b1.apng");
    // Cuts are taken every 97 bytes, beginning with no data at all.
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        auto r = DecodeApng(part, {});
        // Aborted and empty must go together: a cut that leaves at least one composed frame counts
        // as success, and an abort leaves none.
        EXPECT_EQ(r.aborted, r.composed.empty());
    }
}

TEST(ImageCodecs, GifFramesAndDelays)
{
    auto gif = DecodeImage(ReadFixture("anim.gif"));
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->frames.size(), 3u);
    // Delays are passed on in hundredths of a second as stored; the 0 is kept and not replaced by
    // a default.
    EXPECT_EQ(gif->delays, (std::vector<int> { 3, 10, 0 }));
    // Frame 2 was disposed to background: its region is transparent again
    // under frame 3, outside frame 3's own region.
    EXPECT_EQ(gif->frames[1]->Pixel(2, 3) >> 24, 255u);
    EXPECT_EQ(gif->frames[2]->Pixel(2, 3) >> 24, 0u);
    auto none = DecodeImage(ReadFixture("anim_nodelay.gif"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->frames.size(), 2u);
    // A file without delay data gives an empty list, not zeros, so callers must check the size
    // before indexing it by frame.
    EXPECT_TRUE(none->delays.empty());
}

TEST(ImageCodecs, SvgRendersAtTheGivenSize)
{
    auto doc = SvgDocument::Parse(ReadFixture("drawing.svg"));
    ASSERT_TRUE(doc);
    auto s = gfx::Surface::Create(80, 40);
    ASSERT_TRUE(doc->Render(s->Data(), 80, 40, s->Stride()));
    // Render wrote through the raw pointer, so the surface is told of the change before its pixels
    // are read.
    s->MarkDirty();
    EXPECT_EQ(s->Pixel(10, 20), 0xFFFF0000u);
    auto right = At(s, 60, 20);
    // The right half is blue at half opacity; premultiplied, its blue equals its alpha, about 255
    // / 2.
    EXPECT_NEAR(right[3], 128, 1);
    EXPECT_NEAR(right[0], 128, 1); // premultiplied blue
    EXPECT_FALSE(SvgDocument::Parse(std::vector<uint8_t> { 'n', 'o' }));
}

TEST(ImageCodecs, EncodedImagesDecodeBack)
{
    auto image = DecodeImage(ReadFixture("opaque.png"));
    ASSERT_TRUE(image);
    // The source is opaque because JPEG has no alpha channel to carry back.
    for (const char* format : { "png", "bmp", "tiff", "jpeg", "ico" }) {
        SCOPED_TRACE(format);
        auto bytes = EncodeImage(*image->frames[0], format, 100);
        ASSERT_FALSE(bytes.empty());
        auto back = DecodeImage(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, 24);
        auto a = At(image->frames[0], 5, 5), b = At(back->frames[0], 5, 5);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(a[k], b[k], 6);
    }
    // An unsupported format is reported by an empty result.
    EXPECT_TRUE(EncodeImage(*image->frames[0], "gif", 90).empty());
}

namespace {

std::vector<uint8_t> ReadHostile(const std::string& name)
{
    std::ifstream in(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/hostile/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

TEST(ImageCodecs, SmallFilesThatDeclareHugePicturesAreRefusedBeforeDecoding)
{
    // Each took one to ten gigabytes before; each is refused with its reason.
    struct Row {
        const char* file;
        // Matched as a part of the message, so the full text may say more.
        const char* error;
    } rows[] = {
        { "gif_many_canvas_frames.gif", "256 MB" },
        { "gif_huge_frame.gif", "frame size outside the limits" },
        { "gif_empty_frame.gif", "frame size outside the limits" },
        { "apng_many_canvas_frames.apng", "256 MB" },
        { "apng_frame_outside_canvas.apng", "frame outside the canvas" },
        { "bmp_huge.bmp", "image size outside the limits" },
        // A header that declares its own size as 4 GB (found by the image fuzz target).
        { "bmp_huge_header.bmp", "no bitmap header" },
        { "tiff_huge.tiff", "image size outside the limits" },
        { "ico_huge_bitmap.ico", "image size outside the limits" },
        { "tga_huge.tga", "not an image format this program reads" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const auto data = ReadHostile(row.file);
        // A missing file would read as empty data, and its refusal would look like the one under
        // test.
        ASSERT_FALSE(data.empty());
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(DecodeImage(data, &error).has_value());
        // As a still, an animated PNG is its default image, which these lack.
        if (!std::string(row.file).ends_with(".apng")) {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        } else {
            // For these files DecodeImage fails over the missing default image, so the expected
            // reason has to come from the animation reader.
            auto r = DecodeApng(data, {});
            EXPECT_TRUE(r.aborted);
            EXPECT_NE(r.error.find(row.error), std::string::npos) << r.error;
        }
        // The time bound covers both decoders. A refusal that comes only after the huge picture
        // was decoded would be likely to exceed it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }

    // Under the budget an animation keeps every frame.
    auto many = DecodeImage(ReadHostile("gif_frames_within_budget.gif"));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->frames.size(), 20u);
    // Alpha is checked on both sides of the painted area's corner: (19, 19) is opaque, (20, 20)
    // was never painted.
    EXPECT_EQ(many->frames[19]->Pixel(19, 19) >> 24, 255u);
    EXPECT_EQ(many->frames[19]->Pixel(20, 20) >> 24, 0u);
}

TEST(ImageCodecs, DamagedGifsKeepTheirWholeFramesAndAlwaysSayWhy)
{
    // Every cut of a good animation decodes its whole frames or fails with a
    // text, never without one; an interlaced file reads as the plain one.
    auto good = ReadFixture("anim.gif");
    // Every length from 0 up to one byte short of the whole file is tried.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        std::string error;
        auto image = DecodeImage(part, &error);
        if (!image) {
            EXPECT_FALSE(error.empty()) << cut;
        } else {
            // How many frames survive depends on the cut, so only the upper bound, the file's own
            // three, is checked.
            EXPECT_LE(image->frames.size(), 3u);
        }
    }
    auto dir = fs::temp_directory_path() / ("corvana_gif_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string src = std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/opaque.png";
    // Both files come from one source and should differ only in row order. With 16 rows all four
    // interlace passes have work: rows 0 and 8, then 4 and 12, then 2, 6, 10 and 14, then the odd
    // ones.
    ASSERT_EQ(Shell("convert '" + src + "' -interlace GIF '" + (dir / "i.gif").string() + "' && convert '" + src
                  + "' -interlace none '" + (dir / "p.gif").string() + "'"),
        0);
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t> { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    };
    auto interlaced = DecodeImage(read(dir / "i.gif"));
    auto plain = DecodeImage(read(dir / "p.gif"));
    // Both files are already decoded into memory, and removing the folder before the assertions
    // means that a failure leaves nothing behind.
    fs::remove_all(dir);
    ASSERT_TRUE(interlaced && plain);
    ASSERT_EQ(interlaced->height, 16);
    // The asserts stop at the first differing pixel, whose position names the row that was put in
    // the wrong place.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(interlaced->frames[0]->Pixel(x, y), plain->frames[0]->Pixel(x, y)) << x << "," << y;
}
