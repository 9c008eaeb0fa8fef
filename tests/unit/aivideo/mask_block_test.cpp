// Mask mode with the stand-in kit: the RGBA picture lands in the mask block,
// the person's ellipse in its alpha bytes.
#include "aivideo/portrait.h"

#include "platform/facekit/kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

TEST(MaskMode, WritesTheFrameAsRgbaWithThePersonInTheAlpha)
{
    namespace fs = std::filesystem;
    const fs::path program = fs::temp_directory_path() / ("aivideo-mask-" + std::to_string(getpid()));
    fs::create_directories(program / "bkmodels");
    facekit::InstallKit(facekit::MakeStandInKit());

    const std::wstring name = L"corvana-test-mask-" + std::to_wstring(getpid());
    CxShareMemory maskBlock, reader;
    ASSERT_TRUE(maskBlock.Open(name, 10368000, true));
    // Opens the block created on the line before, so the order matters. Reading through a second
    // object shows that the picture really went into shared memory.
    ASSERT_TRUE(reader.Open(name, 10368000, false));

    CxPortrait portrait;
    portrait.Init(program.string());
    // The wrapper is handed a pointer, so the block must outlive its use; it is declared before
    // the wrapper and destroyed after it.
    portrait.SetMaskBlock(&maskBlock);
    constexpr int kW = 1280, kH = 720;
    // Luma and chroma all at 128 make a neutral grey, so the red, green and blue bytes should each
    // come out close to 128.
    std::vector<uint8_t> frame(kW * kH * 3 / 2, 128);
    StMemHeader header = MakeResetMemHeader();
    header.width = kW;
    header.height = kH;
    header.bg.mode = CxPortrait::kModeMask;
    portrait.Process(header, frame.data(), uint32_t(frame.size()));

    StMaskInfoHeader info {};
    std::vector<uint8_t> rgba(kW * kH * 4);
    // The count returned covers the pixels without the header: 1280 * 720 * 4 = 3686400.
    ASSERT_EQ(reader.ReadWithHeader(info, rgba.data(), uint32_t(rgba.size())), rgba.size());
    EXPECT_EQ(info.width, kW);
    EXPECT_EQ(info.height, kH);
    EXPECT_EQ(info.counter, 0);
    EXPECT_EQ(info.ready, 0);
    // Alpha is the fourth byte of a pixel: the centre (640, 360) is at (360 * 1280 + 640) * 4 + 3
    // = 1845763.
    auto alpha = [&](int x, int y) { return rgba[(size_t(y) * kW + x) * 4 + 3]; };
    EXPECT_EQ(alpha(kW / 2, kH / 2), 255);
    EXPECT_EQ(alpha(5, 5), 0);
    EXPECT_EQ(alpha(kW - 5, kH - 5), 0);
    EXPECT_NEAR(rgba[(size_t(kH / 2) * kW + kW / 2) * 4], 128, 3); // the grey frame itself

    // Release calls into the kit, so it comes before the kit is uninstalled.
    portrait.Release();
    facekit::InstallKit(nullptr);
    fs::remove_all(program);
}

// The composite block's header is the other process's: a picture it claims
// that the block cannot hold is not painted, and the helper still signals.
TEST(SceneMode, PaintsOnlyWhereTheCompositeBlockHoldsThePicture)
{
    namespace fs = std::filesystem;
    const fs::path program = fs::temp_directory_path() / ("aivideo-composite-" + std::to_string(getpid()));
    fs::create_directories(program / "bkmodels");
    const std::string scene = (program / "scene.png").string();
    cv::imwrite(scene, cv::Mat(360, 640, CV_8UC3, cv::Scalar(200, 60, 20)));
    facekit::InstallKit(facekit::MakeStandInKit());

    constexpr int kW = 320, kH = 240;
    std::vector<uint8_t> frame(kW * kH * 3, 90);
    StMemHeader header = MakeResetMemHeader();
    header.flags = 4;
    header.width = kW;
    header.height = kH;
    // Newer than the counter of 1 in the composite header below, so the frame is not passed over
    // as older than the scene.
    header.counter = 3;
    header.multi.sceneWidth = 640;
    header.multi.sceneHeight = 360;
    // The whole frame goes to the upper left quarter of the scene, 320 x 180 of 640 x 360.
    std::snprintf(header.multi.layout, sizeof header.multi.layout, "%s",
        "x=0/1,y=0/1,w=1/1,h=1/1|x=0/1,y=0/1,w=1/2,h=1/2\n");
    std::snprintf(header.multi.scenePath, sizeof header.multi.scenePath, "%s", scene.c_str());

    struct Row {
        const char* what;
        // The pixels alone take 640 * 360 * 4 = 921600 bytes. The short block has 919240, so it
        // fails by 2360 bytes even before its header is counted.
        int blockSize;
        // 20000 x 2 needs only 160000 bytes and would fit, so only the limit on a side can refuse
        // it. 65536 * 65536 is 2^32, which becomes 0 in 32 bits and would seem to fit any block.
        int32_t claimedWidth, claimedHeight;
        bool painted;
    } rows[] = {
        { "a block that holds the picture", 640 * 360 * 4 + 4096, 640, 360, true },
        { "a block far smaller than its header claims", 64 * 1024, 640, 360, false },
        { "a block one row short", 640 * 359 * 4 + 200, 640, 360, false },
        { "a claimed side past 16384", 10368000, 20000, 2, false },
        { "a claimed picture of 65536 x 65536", 10368000, 65536, 65536, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring name = L"corvana-test-composite-" + std::to_wstring(getpid());
        // Local to the loop body, so each row closes its block before the next one opens the same
        // name with another size.
        CxShareMemory composite;
        ASSERT_TRUE(composite.Open(name, row.blockSize, true));
        StMaskInfoHeader claimed {};
        claimed.width = row.claimedWidth;
        claimed.height = row.claimedHeight;
        claimed.ready = 1;
        claimed.counter = 1;
        // Writes the header alone, which lets even the smallest block claim a large picture.
        ASSERT_TRUE(composite.WriteWithHeader(claimed, nullptr, 0));

        CxPortrait portrait;
        portrait.Init(program.string());
        portrait.UpdateScene(header, nullptr);
        portrait.ProcessMulti(header, frame.data(), uint32_t(frame.size()), 0, &composite);
        StMaskInfoHeader after {};
        composite.ReadWithHeader(after, nullptr, 0);
        // Entry 0 belongs to the index passed to ProcessMulti, and it is set to 1 only when the
        // person was painted.
        EXPECT_EQ(after.done[0] == 1, row.painted);
        EXPECT_EQ(after.width, row.claimedWidth);
        portrait.Release();
    }
    facekit::InstallKit(nullptr);
    fs::remove_all(program);
}

} // namespace
