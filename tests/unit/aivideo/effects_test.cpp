// The two wrappers as the kits see them: which calls, with which arguments,
// in which order, for the header of each frame.
#include "aivideo/dazaruroza.h"
#include "aivideo/image_sniff.h"
#include "aivideo/portrait.h"

#include "platform/facekit/kit.h"
#include "recording_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Keeps the recorded order and returns copies, so a result stays valid after the test clears the
// call list.
std::vector<KitCall> Named(const std::vector<KitCall>& calls, const std::string& name)
{
    std::vector<KitCall> out;
    for (const auto& c : calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

StMemHeader Header(int w, int h)
{
    StMemHeader header = MakeResetMemHeader();
    header.width = w;
    header.height = h;
    return header;
}

// snprintf cuts a path that is too long for the field and still ends it with a zero, so the header
// never holds an unterminated path.
void SetPath(StMemHeader& header, const std::string& path)
{
    std::snprintf(header.bg.path, sizeof header.bg.path, "%s", path.c_str());
}

// Each test gets a recording kit installed in place of the real one. The wrappers call whichever
// kit is installed, and the tests read what arrived from the shared call list, clearing it before
// each step they want to look at alone.
class Kits : public ::testing::Test {
protected:
    void SetUp() override
    {
        facekit::InstallKit(std::make_unique<RecordingKit>(&calls, handle));
        dir = fs::temp_directory_path() / ("aivideo-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The kit was given the address of the call list, so it is uninstalled here while that
        // member still exists.
        facekit::InstallKit(nullptr);
        fs::remove_all(dir);
    }
    // The colour is in OpenCV's order, blue first. The fixed 64 x 48 size is what the portrait
    // test later finds in the loaded scene picture.
    std::string WritePng(const char* name, cv::Scalar colour)
    {
        std::string path = (dir / name).string();
        cv::imwrite(path, cv::Mat(48, 64, CV_8UC3, colour));
        return path;
    }

    // The recording kit gets this as its handle, and it comes back as the first number of
    // fb_process. A kit given 0 instead makes the start fail.
    int32_t handle { 5 };
    std::vector<KitCall> calls;
    fs::path dir;
    // Room for one 1280 x 720 frame at 12 bits a pixel, 1382400 bytes. Smaller sizes use the front
    // of it, so a test must not let a frame with a larger claimed length be processed.
    std::vector<uint8_t> frame = std::vector<uint8_t>(1280 * 720 * 3 / 2, 100);
};

TEST_F(Kits, LevelsGoToTheKitOnlyWhenTheyChange)
{
    CxDazaRuroza beauty;
    ASSERT_TRUE(beauty.Init("/prog"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "/prog/models");
    EXPECT_EQ(calls[0].numbers, (std::vector<double> { 3, 0, 1 }));

    StMemHeader header = Header(640, 480);
    header.flags = 1;
    // Levels are percentages by slot: 40 in slot 4 reaches the kit as 0.4. The seven zeros cause
    // no call even on the first frame, so zero counts as already set.
    int32_t levels[9] = { 0, 0, 0, 0, 40, 60, 0, 0, 0 };
    std::memcpy(header.levels.levels, levels, sizeof levels);
    calls.clear();
    beauty.Process(header, frame.data(), 640 * 480 * 3 / 2);
    auto set = Named(calls, "fb_level");
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].numbers[1], 4);
    EXPECT_FLOAT_EQ(float(set[0].numbers[2]), 0.4f);
    EXPECT_EQ(set[1].numbers[1], 5);
    EXPECT_FLOAT_EQ(float(set[1].numbers[2]), 0.6f);
    auto process = Named(calls, "fb_process");
    ASSERT_EQ(process.size(), 1u);
    // The fourth number is 640 * 480 * 4 = 1228800 bytes: the kit sees four bytes a pixel, not the
    // 12-bit layout of the frame that was passed in.
    EXPECT_EQ(process[0].numbers, (std::vector<double> { 5, 640, 480, 640 * 480 * 4, 8, -1, 1 }));

    calls.clear();
    beauty.Process(header, frame.data(), 640 * 480 * 3 / 2);
    EXPECT_TRUE(Named(calls, "fb_level").empty());

    header.levels.levels[8] = 50;
    calls.clear();
    beauty.Process(header, frame.data(), 640 * 480 * 3 / 2);
    set = Named(calls, "fb_level");
    ASSERT_EQ(set.size(), 1u);
    // Slots and kit parameters are not numbered alike: slots 4 and 5 went out as 4 and 5, but slot
    // 8 goes out as 22.
    EXPECT_EQ(set[0].numbers[1], 22);
    EXPECT_FLOAT_EQ(float(set[0].numbers[2]), 0.5f);

    beauty.Uninit();
    EXPECT_EQ(calls.back().name, "fb_uninit");
}

TEST_F(Kits, FaceBeautySkipsWhatItMustNotTouch)
{
    CxDazaRuroza beauty;
    ASSERT_TRUE(beauty.Init("/prog"));
    struct Row {
        const char* what;
        int flags, width, height;
        uint32_t length;
        int processed; // fb_process calls
        // The size the kit must be given, compared only in rows where a call is expected.
        int seenWidth, seenHeight;
    };
    // Sizes are rounded down to even, not to a multiple of four: 641 x 481 becomes 640 x 480, and
    // a height of 7 becomes 6 just as 6 stays 6. A height of 1 has an even part of 0, which leaves
    // nothing to process. The length must cover the claimed size: 1280 x 720 needs 1382400 bytes,
    // so 460800 is refused.
    const Row rows[] = {
        { "flag clear", 0, 640, 480, 640 * 480 * 3 / 2, 0, 0, 0 },
        { "odd size at its even part", 1, 641, 481, 641 * 481 * 3 / 2, 1, 640, 480 },
        { "frame shorter than its size", 1, 1280, 720, 640 * 480 * 3 / 2, 0, 0, 0 },
        { "no size", 1, 0, 480, 640 * 480 * 3 / 2, 0, 0, 0 },
        { "negative size", 1, -640, -480, 640 * 480 * 3 / 2, 0, 0, 0 },
        { "height 2 mod 4", 1, 64, 6, 64 * 6 * 3 / 2, 1, 64, 6 },
        { "height 3 mod 4", 1, 64, 7, 64 * 7 * 3 / 2, 1, 64, 6 },
        { "the smallest frame", 1, 2, 2, 6, 1, 2, 2 },
        { "one row", 1, 64, 1, 96, 0, 0, 0 },
        // w * h * 3 overflows 64 bits; the length looks large enough after it wraps
        { "sides whose product wraps", 1, INT32_MAX, INT32_MAX, 0xFFFFFFFFu, 0, 0, 0 },
        { "a side over 16384", 1, 16386, 2, 16386 * 3, 0, 0, 0 },
    };
    for (const Row& row : rows) {
        StMemHeader header = Header(row.width, row.height);
        header.flags = row.flags;
        // A level is set so that a missing fb_process call cannot be put down to all levels being
        // zero.
        header.levels.levels[4] = 30;
        calls.clear();
        beauty.Process(header, frame.data(), row.length);
        auto process = Named(calls, "fb_process");
        // Stops the test on a wrong count, so the element read below is sure to exist.
        ASSERT_EQ(int(process.size()), row.processed) << row.what;
        if (row.processed) {
            EXPECT_EQ(process[0].numbers[1], row.seenWidth) << row.what;
            EXPECT_EQ(process[0].numbers[2], row.seenHeight) << row.what;
        }
    }
}

TEST_F(Kits, HostileLevelsAreClampedToTheirRanges)
{
    CxDazaRuroza beauty;
    ASSERT_TRUE(beauty.Init("/prog"));
    StMemHeader header = Header(64, 48);
    header.flags = 1;
    const int32_t levels[9] = { INT32_MAX, -5, 100, 0, 250, INT32_MIN, 50, 0, 0 };
    std::memcpy(header.levels.levels, levels, sizeof levels);
    calls.clear();
    beauty.Process(header, frame.data(), 64 * 48 * 3 / 2);
    std::vector<double> seen;
    for (const KitCall& c : Named(calls, "fb_level"))
        seen.push_back(std::round(c.numbers[2] * 100));
    // Six calls for nine levels: slots 3, 7 and 8 hold a plain 0 and send nothing, while -5 and
    // INT32_MIN are sent as 0. A level is therefore compared with the last one before it is
    // clamped. The order is that of the slots: 0, 1, 2, 4, 5, 6.
    EXPECT_EQ(seen, (std::vector<double> { 100, 0, 100, 100, 0, 50 }));

    facekit::InstallKit(facekit::MakeStandInKit());
    // The portrait wrapper gives the kit the folder "bkmodels" below the path passed to Init, so
    // it is made under the same directory.
    fs::create_directories(dir / "bkmodels");
    CxPortrait portrait;
    portrait.Init(dir.string());
    // A huge level took a minute and gigabytes per frame; each of these is one cheap frame.
    for (int32_t level : { INT32_MAX, 1 << 20, -7, 8 }) {
        StMemHeader blur = Header(640, 480);
        blur.bg.mode = CxPortrait::kModeBlur;
        blur.bg.blurLevel = level;
        std::vector<uint8_t> picture(640 * 480 * 3 / 2, 90);
        const auto started = std::chrono::steady_clock::now();
        portrait.Process(blur, picture.data(), uint32_t(picture.size()));
        // A coarse bound that only tells a runaway blur from a normal one; it is no measure of
        // speed.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << level;
    }
    portrait.Release();
}

TEST_F(Kits, ARefusedStartLeavesFramesUntouched)
{
    // A handle of 0 is how this kit refuses to start.
    facekit::InstallKit(std::make_unique<RecordingKit>(&calls, 0));
    CxDazaRuroza beauty;
    EXPECT_FALSE(beauty.Init("/prog"));
    StMemHeader header = Header(640, 480);
    header.flags = 1;
    header.levels.levels[5] = 60;
    const std::vector<uint8_t> before = frame;
    // Drops the calls of the failed start, so the checks below cover Process and Uninit alone.
    calls.clear();
    beauty.Process(header, frame.data(), 640 * 480 * 3 / 2);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(frame, before);
    beauty.Uninit();
    EXPECT_TRUE(calls.empty());
}

TEST_F(Kits, PortraitStartsOnceAndHandsAPictureOnlyWhenItChanges)
{
    CxPortrait portrait;
    portrait.Init("/prog");
    portrait.Init("/prog");
    // The second Init adds nothing: these three calls all come from the first.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "is_supported");
    EXPECT_EQ(calls[1].name, "set_params");
    // The kit takes a float, and 0.07f widened to double differs from the double 0.07. The exact
    // comparison needs the widened value.
    EXPECT_EQ(calls[1].numbers, (std::vector<double> { 2, 0, 0, 0, 0, double(0.07f), 0 }));
    EXPECT_EQ(calls[2].name, "bg_init");
    EXPECT_EQ(calls[2].text, "/prog/bkmodels");
    EXPECT_EQ(calls[2].numbers, (std::vector<double> { 0, 144, 0 }));

    const std::string png = WritePng("bk.png", cv::Scalar(10, 200, 30));
    StMemHeader header = Header(1280, 720);
    header.bg.mode = CxPortrait::kModeReplace;
    SetPath(header, png);
    calls.clear();
    portrait.Process(header, frame.data(), uint32_t(frame.size()));
    portrait.Process(header, frame.data(), uint32_t(frame.size()));
    ASSERT_EQ(Named(calls, "bg_pic").size(), 1u);
    EXPECT_EQ(Named(calls, "bg_pic")[0].text, png);
    ASSERT_EQ(Named(calls, "bg_replace").size(), 2u);
    EXPECT_EQ(Named(calls, "bg_replace")[0].numbers, (std::vector<double> { 1280, 720 }));
    EXPECT_EQ(portrait.ScenePicture().cols, 64);
    // The file was written with three channels; the wrapper keeps the picture with four.
    EXPECT_EQ(portrait.ScenePicture().type(), CV_8UC4);

    // Replacement to keying with the same picture hands it again.
    header.bg.mode = CxPortrait::kModeKeying;
    calls.clear();
    portrait.Process(header, frame.data(), uint32_t(frame.size()));
    EXPECT_EQ(Named(calls, "bg_pic").size(), 1u);
    ASSERT_EQ(Named(calls, "bg_greenscreen").size(), 1u);
    EXPECT_EQ(Named(calls, "bg_greenscreen")[0].numbers, (std::vector<double> { 1280, 720, 0, 0xFF00FF00 }));

    // Blur takes its level, held to 0..8; a missing file changes no background.
    header.bg.mode = CxPortrait::kModeBlur;
    // One above the top of the range, so the kit must see 8.
    header.bg.blurLevel = 9;
    SetPath(header, (dir / "missing.png").string());
    calls.clear();
    portrait.Process(header, frame.data(), uint32_t(frame.size()));
    EXPECT_TRUE(Named(calls, "bg_pic").empty());
    // The failed path does not replace the last good one, so the earlier picture stays in use.
    EXPECT_EQ(portrait.BackgroundPath(), png);
    ASSERT_EQ(Named(calls, "bg_bokeh").size(), 1u);
    EXPECT_EQ(Named(calls, "bg_bokeh")[0].numbers[2], 8);

    // A frame its header does not describe is skipped whole.
    header.height = 100000;
    calls.clear();
    portrait.Process(header, frame.data(), uint32_t(frame.size()));
    EXPECT_TRUE(calls.empty());

    portrait.Release();
    EXPECT_EQ(calls.back().name, "bg_release");
}

TEST_F(Kits, AVideoBackgroundAdvancesAtItsOwnRateAndLoops)
{
    const std::string clip = (dir / "clip.avi").string();
    // Needs ffmpeg on the path. Five frames at 25 a second give the 40 ms period checked below.
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -c:v mjpeg '"
        + clip + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    EXPECT_EQ(aivideo::SniffImageFile(clip), aivideo::kImageUnknown);

    CxPortrait portrait;
    int64_t now = 10000;
    // The clock reads this variable by reference, so the test moves time by adding to it and never
    // sleeps.
    portrait.SetClock([&] { return now; });
    portrait.Init("/prog");
    StMemHeader header = Header(1280, 720);
    header.bg.mode = CxPortrait::kModeBlur;
    SetPath(header, clip);
    calls.clear();
    portrait.Process(header, frame.data(), uint32_t(frame.size()));
    ASSERT_TRUE(portrait.IsVideo());
    ASSERT_EQ(portrait.VideoFrameCount(), 5);
    EXPECT_FLOAT_EQ(portrait.VideoFramePeriodMs(), 40.0f);
    EXPECT_TRUE(Named(calls, "bg_pic").empty());
    ASSERT_EQ(Named(calls, "bg_mem").size(), 1u);
    EXPECT_EQ(Named(calls, "bg_mem")[0].numbers, (std::vector<double> { 64, 48, 0 }));

    struct Step {
        int64_t advanceMs;
        size_t frames; // bg_mem calls so far
        int32_t next;
    };
    // The first frame went out at 10000. At 10020 and 10039 it is still current; at 10040 the full
    // 40 ms have passed and the second goes out. The fifth call sends the last frame and wraps the
    // next index to 0, and the sixth starts the clip again. The counts include the frame sent
    // before the loop, as the list is not cleared between steps.
    const Step steps[] = { { 20, 1, 1 }, { 19, 1, 1 }, { 1, 2, 2 }, { 40, 3, 3 }, { 40, 4, 4 }, { 40, 5, 0 },
        { 40, 6, 1 } };
    for (const Step& s : steps) {
        now += s.advanceMs;
        portrait.Process(header, frame.data(), uint32_t(frame.size()));
        EXPECT_EQ(Named(calls, "bg_mem").size(), s.frames) << now;
        EXPECT_EQ(portrait.NextVideoFrameIndex(), s.next) << now;
    }
}

TEST(ImageSniff, PicturesByTheirFirstBytes)
{
    struct Row {
        std::string bytes;
        int type;
    };
    // The icon row gives its length because a string built from the bare literal would end at its
    // first zero byte. "GIF" and "B" are beginnings too short to decide on.
    const Row rows[] = {
        { "BM\x10\x00", aivideo::kImageBitmap },
        { "GIF89a", aivideo::kImageGif },
        { "\x89PNG\r\n", aivideo::kImagePng },
        { "\xFF\xD8\xFF", aivideo::kImageJpeg },
        { std::string("\x00\x00\x01\x00\x01", 5), aivideo::kImageIcon },
        { "RIFF\x24\x00\x00\x00", aivideo::kImageUnknown },
        { "GIF", aivideo::kImageUnknown },
        { "B", aivideo::kImageUnknown },
        { "", aivideo::kImageUnknown },
    };
    const fs::path file = fs::temp_directory_path() / ("sniff-" + std::to_string(getpid()));
    for (const Row& row : rows) {
        EXPECT_EQ(aivideo::SniffImageType(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size()),
            row.type)
            << row.bytes;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the next line reads them. Opening it also empties what the previous row wrote.
        std::ofstream(file, std::ios::binary) << row.bytes;
        EXPECT_EQ(aivideo::SniffImageFile(file.string()), row.type) << row.bytes;
    }
    fs::remove(file);
    // A file that cannot be opened counts as unknown, like unrecognised bytes.
    EXPECT_EQ(aivideo::SniffImageFile(file.string()), aivideo::kImageUnknown);
}

} // namespace
