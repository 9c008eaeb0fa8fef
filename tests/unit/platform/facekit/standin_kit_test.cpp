// The stand-in kits on synthetic frames: a textured background with a flat
// disc in the middle, where the person is taken to be when no face is found.
#include "platform/facekit/facekit.h"
#include "platform/facekit/kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;

std::string ModelFolder()
{
    static const std::string folder = [] {
        auto dir = std::filesystem::temp_directory_path() / ("facekit-models-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    return folder;
}

// BGR picture: noise outside, a flat grey disc of radius 80 in the middle.
cv::Mat Scene()
{
    cv::Mat bgr(kH, kW, CV_8UC3);
    // The fixed seed makes each call return the same picture, so a test can call Scene() twice and
    // compare the results.
    cv::RNG rng(7);
    rng.fill(bgr, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::circle(bgr, { kW / 2, kH / 2 }, 80, cv::Scalar(120, 120, 120), cv::FILLED);
    return bgr;
}

std::vector<uint8_t> ToI420(const cv::Mat& bgr)
{
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    // One luma byte per pixel, then U and V at a quarter of that each: 307200 + 76800 + 76800 =
    // 460800 bytes for 640 x 480.
    return std::vector<uint8_t>(i420.data, i420.data + i420.total());
}

double LocalVariance(const std::vector<uint8_t>& frame, cv::Rect area)
{
    // Wraps the start of the frame, which is the luma plane, without copying. The const_cast is
    // there only because cv::Mat takes a plain pointer; nothing is written through it.
    cv::Mat y(kH, kW, CV_8UC1, const_cast<uint8_t*>(frame.data()));
    cv::Mat mean, sq;
    cv::blur(y(area), mean, { 5, 5 });
    cv::Mat f;
    // Converted to float before the subtraction, since 8-bit values would clip the negative
    // differences to 0. The result is the mean squared distance of each pixel from the average of
    // its 5 x 5 surroundings.
    y(area).convertTo(f, CV_32F);
    mean.convertTo(mean, CV_32F);
    cv::Mat d = f - mean;
    return cv::mean(d.mul(d))[0];
}

class StandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kit goes in first, because the calls that follow are answered by whichever kit is
        // installed.
        facekit::InstallKit(facekit::MakeStandInKit());
        ASSERT_EQ(AWPortraitCOM::aw_effect_bg_init(ModelFolder().c_str(), 0, 144, nullptr), 0);
    }
    void TearDown() override { facekit::InstallKit(nullptr); }
};

TEST_F(StandIn, BlurKeepsThePersonAndSmoothsTheBackground)
{
    std::vector<uint8_t> frame = ToI420(Scene());
    const std::vector<uint8_t> before = frame;
    ASSERT_EQ(AWPortraitCOM::aw_effect_bg_bokeh(frame.data(), AWPortraitCOM::AW_PIXEL_FORMAT_I420, kW, kH, 8), 0);
    const int centre = (kH / 2) * kW + kW / 2;
    // The centre lies deep inside the flat disc, so it stands for the person. A difference of 2
    // levels is allowed.
    EXPECT_NEAR(frame[centre], before[centre], 2);
    // This corner holds only noise and is far from the disc. A real blur must take away more than
    // three quarters of its local variation.
    const cv::Rect corner(0, 0, 120, 100);
    EXPECT_LT(LocalVariance(frame, corner), LocalVariance(before, corner) / 4);
}

TEST_F(StandIn, ReplacementPutsThePictureOutsideThePerson)
{
    // A picture of one colour looks the same however it is scaled or cropped to the frame, so its
    // small size doesn't affect the expected values.
    const cv::Mat red(90, 160, CV_8UC3, cv::Scalar(0, 0, 255));
    ASSERT_EQ(AWPortraitCOM::aw_effect_bg_mem(red.data, red.cols, red.rows, false), 0);
    std::vector<uint8_t> frame = ToI420(Scene());
    const std::vector<uint8_t> before = frame;
    ASSERT_EQ(AWPortraitCOM::aw_effect_bg_replace(frame.data(), AWPortraitCOM::AW_PIXEL_FORMAT_I420, kW, kH), 0);
    const std::vector<uint8_t> redFrame = ToI420(cv::Mat(kH, kW, CV_8UC3, cv::Scalar(0, 0, 255)));
    // Three corners of the luma plane, then one byte near the start of U (307203) and one near the
    // start of V (384003), so a plane left unreplaced would show.
    for (int i : { 0, kW - 1, (kH - 1) * kW, kW * kH + 3, kW * kH * 5 / 4 + 3 })
        EXPECT_EQ(frame[i], redFrame[i]) << i;
    const int centre = (kH / 2) * kW + kW / 2;
    EXPECT_EQ(frame[centre], before[centre]);
}

TEST_F(StandIn, KeyingReplacesExactlyTheKeyColouredPixels)
{
    // Green on 2 x 2 blocks, so chroma of green and other blocks never mixes.
    cv::Mat bgr(kH, kW, CV_8UC3, cv::Scalar(40, 60, 200));
    // Every third block along a row or column is green, which gives 25600 of the 76800 blocks, or
    // 102400 pixels.
    for (int y = 0; y < kH; y += 2)
        for (int x = 0; x < kW; x += 2)
            if ((x / 2 + y / 2) % 3 == 0)
                bgr(cv::Rect(x, y, 2, 2)).setTo(cv::Scalar(0, 255, 0));
    const cv::Mat blue(kH, kW, CV_8UC3, cv::Scalar(255, 0, 0));
    ASSERT_EQ(AWPortraitCOM::aw_effect_bg_mem(blue.data, blue.cols, blue.rows, false), 0);
    std::vector<uint8_t> frame = ToI420(bgr);
    const std::vector<uint8_t> before = frame;
    const std::vector<uint8_t> blueFrame = ToI420(blue);
    ASSERT_EQ(AWPortraitCOM::aw_effect_bg_greenscreen(frame.data(), AWPortraitCOM::AW_PIXEL_FORMAT_I420, kW, kH, 0,
                  0xFF00FF00),
        0);
    int greens = 0, replaced = 0, kept = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int i = y * kW + x;
            if ((x / 2 + y / 2) % 3 == 0) {
                ++greens;
                // Adds 1 when the luma equals that of the blue picture. Only the luma plane is
                // compared in this test.
                replaced += frame[i] == blueFrame[i];
            } else {
                kept += frame[i] == before[i];
            }
        }
    }
    // Exact in both directions: all 102400 green pixels take the new background and the other
    // 204800 keep their old value.
    EXPECT_EQ(replaced, greens);
    EXPECT_EQ(kept, kW * kH - greens);
}

TEST_F(StandIn, MaskMarksTheEllipseAndBeautyWhitens)
{
    const std::vector<uint8_t> frame = ToI420(Scene());
    std::vector<uint8_t> mask(frame.size());
    ASSERT_EQ(AWPortraitCOM::aw_effect_bg_mask(frame.data(), AWPortraitCOM::AW_PIXEL_FORMAT_I420, kW, kH, mask.data(),
                  nullptr),
        0);
    // The middle of the picture counts as person and the corner as background, at the two ends of
    // the mask's range.
    EXPECT_EQ(mask[(kH / 2) * kW + kW / 2], 255);
    EXPECT_EQ(mask[0], 0);

    const int32_t handle = aw_fb_native_init(ModelFolder().c_str(), 3, 0, 1);
    ASSERT_GT(handle, 0);
    cv::Mat rgba;
    cv::cvtColor(Scene(), rgba, cv::COLOR_BGR2RGBA);
    const double meanBefore = cv::mean(rgba)[0];
    aw_fb_native_setBeautyLevel(handle, 5, 0.6f);
    // Points at the pixels of the matrix, 640 x 480 x 4 = 1228800 bytes, so the call changes rgba
    // in place and the mean below is taken from the result.
    StFbImage image { kW, kH, kW * kH * 4, 8, rgba.data, -1, 1 };
    ASSERT_EQ(aw_fb_native_process(handle, &image), 0);
    EXPECT_GT(cv::mean(rgba)[0], meanBefore + 20);
    aw_fb_native_uninit(handle);
}

// Smoothing blurs a smaller copy: against the blur of the whole picture (the
// look it keeps) it stays within a PSNR bound, on a photo-like picture and on
// noise, at each level.
TEST_F(StandIn, SmoothingOnASmallerCopyKeepsTheLookOfTheFullSizeBlur)
{
    cv::Mat photo(720, 1280, CV_8UC3);
    // Blue rises from 0 to 255 across the width and green down the height, while red stays between
    // 84 and 207, so no channel wraps.
    for (int y = 0; y < photo.rows; ++y)
        for (int x = 0; x < photo.cols; ++x)
            photo.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 255 / 1279), uint8_t(y * 255 / 719), uint8_t(128 + (x - y) / 16));
    cv::circle(photo, { 640, 360 }, 200, cv::Scalar(90, 140, 200), cv::FILLED);
    cv::rectangle(photo, { 100, 100 }, { 300, 500 }, cv::Scalar(30, 30, 30), 3);
    // The 8-bit type clips the negative half of the random values to 0, so the grain can only
    // brighten the picture.
    cv::Mat grain(photo.size(), CV_8UC3);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(6));
    photo += grain;
    cv::Mat noise(720, 1280, CV_8UC3);
    cv::randu(noise, 0, 256);
    struct Row {
        const char* what;
        cv::Mat picture;
        // The lowest PSNR in dB that still passes. Higher means closer to the reference.
        double minPsnr;
    } rows[] = { { "photo-like", photo, 50.0 }, { "noise", noise, 45.0 } };
    const int32_t handle = aw_fb_native_init(ModelFolder().c_str(), 3, 0, 1);
    ASSERT_GT(handle, 0);
    for (const Row& row : rows) {
        for (float level : { 0.25f, 0.5f, 1.0f }) {
            SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(level));
            cv::Mat rgba;
            cv::cvtColor(row.picture, rgba, cv::COLOR_BGR2RGBA);
            cv::Mat reference, blurred;
            // The width of the blur grows with the level, from a sigma of 2.125 at 0.25 to 4.0 at
            // 1.0, and the empty size lets OpenCV choose the kernel from it. It must be taken
            // before the kit overwrites rgba.
            cv::GaussianBlur(rgba, blurred, cv::Size(0, 0), 1.5 + 2.5 * level);
            // The blurred picture gets a weight of 0.8 times the level: a fifth at 0.25, four
            // fifths at 1.0. The rest stays original, so some detail survives even at full
            // strength.
            cv::addWeighted(rgba, 1.0 - 0.8 * level, blurred, 0.8 * level, 0, reference);
            aw_fb_native_setBeautyLevel(handle, 4, level);
            StFbImage image { rgba.cols, rgba.rows, rgba.cols * rgba.rows * 4, 8, rgba.data, -1, 1 };
            ASSERT_EQ(aw_fb_native_process(handle, &image), 0);
            const double psnr = cv::PSNR(rgba, reference);
            // Stores the measured value in the test report under a key such as "noise_0.25", so a
            // drift can be seen before it reaches the bound.
            RecordProperty(std::string(row.what) + "_" + std::to_string(level).substr(0, 4), std::to_string(psnr));
            EXPECT_GE(psnr, row.minPsnr);
        }
    }
    aw_fb_native_uninit(handle);
}

TEST(StandInKit, RefusesToStartWithoutModelsAndThenLeavesFramesAlone)
{
    facekit::InstallKit(facekit::MakeStandInKit());
    // The two start calls report failure in opposite ways: this one returns a handle, so 0 means
    // failure, while the next returns 0 on success.
    EXPECT_EQ(aw_fb_native_init("/nonexistent/models", 3, 0, 1), 0);
    EXPECT_NE(AWPortraitCOM::aw_effect_bg_init("/nonexistent/bkmodels", 0, 144, nullptr), 0);
    std::vector<uint8_t> frame = ToI420(Scene());
    const std::vector<uint8_t> before = frame;
    EXPECT_NE(AWPortraitCOM::aw_effect_bg_bokeh(frame.data(), AWPortraitCOM::AW_PIXEL_FORMAT_I420, kW, kH, 8), 0);
    // A refused call must leave every byte as it was, because the caller goes on using the same
    // buffer.
    EXPECT_EQ(frame, before);
    facekit::InstallKit(nullptr);
}

} // namespace
