// Mask mode with the stand-in kit: the RGBA picture lands in the mask block,
// the person's ellipse in its alpha bytes.
#include "aivideo/portrait.h"

#include "platform/facekit/kit.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(reader.Open(name, 10368000, false));

    CxPortrait portrait;
    portrait.Init(program.string());
    portrait.SetMaskBlock(&maskBlock);
    constexpr int kW = 1280, kH = 720;
    std::vector<uint8_t> frame(kW * kH * 3 / 2, 128);
    StMemHeader header = MakeResetMemHeader();
    header.width = kW;
    header.height = kH;
    header.bg.mode = CxPortrait::kModeMask;
    portrait.Process(header, frame.data(), uint32_t(frame.size()));

    StMaskInfoHeader info {};
    std::vector<uint8_t> rgba(kW * kH * 4);
    ASSERT_EQ(reader.ReadWithHeader(info, rgba.data(), uint32_t(rgba.size())), rgba.size());
    EXPECT_EQ(info.width, kW);
    EXPECT_EQ(info.height, kH);
    EXPECT_EQ(info.counter, 0);
    EXPECT_EQ(info.ready, 0);
    auto alpha = [&](int x, int y) { return rgba[(size_t(y) * kW + x) * 4 + 3]; };
    EXPECT_EQ(alpha(kW / 2, kH / 2), 255);
    EXPECT_EQ(alpha(5, 5), 0);
    EXPECT_EQ(alpha(kW - 5, kH - 5), 0);
    EXPECT_NEAR(rgba[(size_t(kH / 2) * kW + kW / 2) * 4], 128, 3); // the grey frame itself

    portrait.Release();
    facekit::InstallKit(nullptr);
    fs::remove_all(program);
}

} // namespace
