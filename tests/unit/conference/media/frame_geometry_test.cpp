/*
 * Checks the arithmetic on video frames: fitting a picture into a rectangle, scaling by a fraction
 * given as text, I420 plane sizes and strides, mirroring, and the reuse of a frame buffer. Most
 * expected values are worked out by hand and stand in tables or next to the call. The mirror test
 * instead passes its frame through temporary files to a Python script, so it needs python3 on the
 * path. The tests share no state and can run in any order.
 */
#include "conference/media/frame_geometry.h"
#include "conference/media/i420.h"


#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The rectangle is given by its edges, followed by the frame's size and the expected offset and
// size of the picture.
struct FitCase {
    gfx::Rect rect;
    int width, height;
    int x, y, w, h;
};

TEST(FrameGeometry, FitRectLetterboxes)
{
    // First row: 500 * 640 / 480 gives 666 after cutting, and (1000 - 666) / 2 = 167 on the left.
    // Second row: 960 * 1080 / 1920 = 540, and (720 - 540) / 2 = 90 above.
    const FitCase cases[] = {
        { { 0, 0, 1000, 500 }, 640, 480, 167, 0, 666, 500 },
        { { 0, 0, 960, 720 }, 1920, 1080, 0, 90, 960, 540 },
        { { 10, 20, 330, 260 }, 640, 480, 0, 0, 320, 240 }, // equal ratios fill (offsets are relative)
        { { 0, 0, 1000, 500 }, 0, 480, 0, 0, 0, 0 },
        { { 0, 0, 1000, 500 }, 640, 0, 0, 0, 0, 0 },
        { { 0, 0, 0, 500 }, 640, 480, 0, 0, 0, 0 },
        { { 0, 0, 1000, 0 }, 640, 480, 0, 0, 0, 0 },
        { { 50, 50, 10, 10 }, 640, 480, 0, 0, 0, 0 }, // a turned-over rectangle
    };
    for (const FitCase& c : cases) {
        // Starting at -1 shows that FitRect writes its zeros even when a size is empty.
        int x = -1, y = -1, w = -1, h = -1;
        FitRect(c.rect, c.width, c.height, x, y, w, h);
        EXPECT_EQ((std::vector<int> { x, y, w, h }), (std::vector<int> { c.x, c.y, c.w, c.h }))
            << c.width << "x" << c.height << " into " << c.rect.Width() << "x" << c.rect.Height();
    }
}

TEST(FrameGeometry, ScaleByFractionReadsTheText)
{
    // Results are cut, not rounded: 1280 * 17 / 28 = 777.14 gives 777. A lower number that is zero
    // or unreadable leaves 1280 as it was, an unreadable upper one counts as 0, and results beyond
    // int stop at 2147483647.
    const std::pair<std::string, int> cases[] = {
        { "1/4", 320 }, { "0/0", 1280 }, { "1280", 1280 }, { "", 1280 }, { "5/0", 1280 }, { "-3/0", 1280 },
        { "0/1", 0 }, { "1/1", 1280 }, { "3/28", 137 }, { "17/28", 777 }, { "-1/-2", 1280 }, { "-1/4", -320 },
        { "1/-4", -320 }, { "x/4", 0 }, { "1/x", 1280 }, { " 1/ 2", 640 }, { "1a/2b", 640 },
        { "2147483647/1", 2147483647 }, { "99999999999/1", 2147483647 }, { "1/2/3", 640 },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(ScaleByFraction(1280, text), want) << '"' << text << '"';
}

TEST(FrameGeometry, I420Size)
{
    EXPECT_EQ(I420Size(480, 640, 320, 320), 460800);
    // With odd sizes the chroma planes round up: (641 + 1) / 2 = 321 wide and (481 + 1) / 2 = 241
    // high.
    EXPECT_EQ(I420Size(481, 641, 321, 321), 641 * 481 + 2 * 321 * 241);
    EXPECT_EQ(I420Size(0, 640, 320, 320), 0);
    // 1,600,000,000 bytes of luma and 800,000,000 of chroma pass 2,147,483,647.
    EXPECT_EQ(I420Size(40000, 40000, 20000, 20000), 0); // beyond the 32-bit range
    // The address is made up; the checks compare pointers and don't read through them.
    StI420View v = MakeI420View(reinterpret_cast<const uint8_t*>(0x1000), 641, 481);
    EXPECT_EQ(v.strideY, 641);
    EXPECT_EQ(v.strideUV, 321);
    EXPECT_EQ(v.size, 641 * 481 + 2 * 321 * 241);
    EXPECT_EQ(v.u - v.y, 641 * 481);
    EXPECT_EQ(v.v - v.u, 321 * 241);
}

// The mirror image against Python's own reversal of every row of every plane.
TEST(FrameGeometry, MirrorI420MatchesPython)
{
    const int w = 641, h = 481;
    const int size = I420Size(h, w, (w + 1) / 2, (w + 1) / 2);
    std::vector<uint8_t> frame(static_cast<size_t>(size));
    // The 0xEE filling makes a byte that was not written likely to show in the comparison.
    std::vector<uint8_t> mirrored(static_cast<size_t>(size), 0xEE);
    // The i / 977 term shifts the pattern, which would otherwise repeat after 256 bytes.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t((i * 131 + i / 977) & 0xFF);
    EXPECT_EQ(MirrorI420(frame.data(), mirrored.data(), w, h), size);

    std::string dir = ::testing::TempDir();
    std::string in = dir + "/frame.yuv", out = dir + "/python.yuv";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    std::string script = "import sys\n"
                         "w, h = 641, 481\n"
                         "cw, ch = (w + 1) // 2, (h + 1) // 2\n"
                         "d = open(sys.argv[1], 'rb').read()\n"
                         "planes = [(0, w, h), (w * h, cw, ch), (w * h + cw * ch, cw, ch)]\n"
                         "r = bytearray()\n"
                         "for off, pw, ph in planes:\n"
                         "    for y in range(ph):\n"
                         "        r += d[off + y * pw: off + (y + 1) * pw][::-1]\n"
                         "open(sys.argv[2], 'wb').write(bytes(r))\n";
    std::string py = dir + "/mirror.py";
    std::ofstream(py) << script;
    // Stops here if the script fails, so its output isn't compared.
    ASSERT_EQ(std::system(("python3 '" + py + "' '" + in + "' '" + out + "'").c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), mirrored.size());
    EXPECT_TRUE(expected == mirrored);

    std::vector<uint8_t> untouched(16, 0xEE);
    // A null on either side gives 0, and a null source leaves the target untouched.
    EXPECT_EQ(MirrorI420(nullptr, untouched.data(), 4, 2), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
    EXPECT_EQ(MirrorI420(frame.data(), nullptr, 4, 2), 0);
}

TEST(FrameGeometry, EnsureI420BufferKeepsAnEqualSize)
{
    StI420Holder holder;
    ASSERT_TRUE(holder.EnsureI420Buffer(641, 481));
    ASSERT_TRUE(holder.buffer);
    auto* first = holder.buffer.get();
    EXPECT_EQ(holder.buffer->width(), 641);
    EXPECT_EQ(holder.buffer->height(), 481);
    EXPECT_EQ(holder.buffer->StrideY(), 641);
    EXPECT_EQ(holder.buffer->StrideU(), 321);
    EXPECT_EQ(holder.buffer->StrideV(), 321);
    ASSERT_TRUE(holder.EnsureI420Buffer(641, 481));
    EXPECT_EQ(holder.buffer.get(), first);
    ASSERT_TRUE(holder.EnsureI420Buffer(640, 480));
    EXPECT_NE(holder.buffer.get(), first);
    EXPECT_EQ(holder.width, 640);
    EXPECT_EQ(holder.buffer->width(), 640);
    auto* second = holder.buffer.get();
    // A refused size must leave the holder with its earlier buffer and width.
    EXPECT_FALSE(holder.EnsureI420Buffer(0, 480));
    EXPECT_EQ(holder.buffer.get(), second);
    EXPECT_EQ(holder.width, 640);
}

} // namespace
