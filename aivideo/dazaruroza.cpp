/*
 * Applies the face-beauty kit to I420 frames in the caller's buffer. Init must succeed before
 * Process does anything. Process then checks the sizes, sends changed levels to the kit, converts
 * to RGBA, runs the kit and converts back over the same bytes.
 */
#include "aivideo/dazaruroza.h"

#include "aivideo/frame_sides.h"

#include "platform/facekit/facekit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

// The kit's level type of each slot.
constexpr int32_t kLevelTypes[9] = { 0, 1, 2, 3, 4, 5, 6, 7, 22 };

} // namespace

bool CxDazaRuroza::Init(const std::string& programFolder)
{
    m_handle = aw_fb_native_init((programFolder + "/models").c_str(), 3, 0, 1);
    // Only a positive handle counts as loaded.
    m_ready = m_handle > 0;
    return m_ready;
}

void CxDazaRuroza::Uninit()
{
    // Makes a second call, or one after a failed Init, do nothing.
    if (!m_ready)
        return;
    m_ready = false;
    aw_fb_native_uninit(m_handle);
    m_handle = 0;
}

void CxDazaRuroza::ApplyLevels(const StBeautyParam& levels)
{
    if (std::memcmp(&levels, &m_lastLevels, sizeof levels) == 0)
        return;
    for (int slot = 0; slot < 9; ++slot) {
        // Slots 0 to 7 go out under their own number, slot 8 as type 22. A level of 35 is sent as
        // 0.35, one of 150 as 1.0.
        if (levels.levels[slot] != m_lastLevels.levels[slot])
            aw_fb_native_setBeautyLevel(m_handle, kLevelTypes[slot],
                static_cast<float>(std::clamp(levels.levels[slot], 0, 100)) / 100.0f);
    }
    m_lastLevels = levels;
}

void CxDazaRuroza::Process(const StMemHeader& header, uint8_t* frame, uint32_t length)
{
    if (!m_ready || !(header.flags & 1) || !frame)
        return;
    const int64_t width = header.width, height = header.height;
    // The other process's sizes: a frame they do not describe is skipped.
    if (!aivideo::I420Fits(width, height, length))
        return;
    ApplyLevels(header.levels);

    // The even part of an odd frame; the conversion needs rows = 3/2 of an even height.
    const int w = static_cast<int>(width - width % 2), h = static_cast<int>(height - height % 2);
    // For 641 x 481, w is 640, h is 480 and rows is 720.
    const int rows = h / 2 * 3;
    if (w < 2 || h < 2)
        return;
    // Wraps the caller's buffer without copying.
    cv::Mat view(rows, w, CV_8UC1, frame);
    cv::cvtColor(view, m_rgba, cv::COLOR_YUV2RGBA_I420);
    cv::Mat* picture = &m_rgba;
    if (w != width || h != height) {
        cv::resize(m_rgba, m_resized, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        picture = &m_resized;
    }
    StFbImage image { w, h, w * h * 4, m_format, picture->data, -1, 1 };
    aw_fb_native_process(m_handle, &image);
    // The view already has the result's size and type, so OpenCV keeps its memory and the pixels
    // land in the caller's frame.
    cv::cvtColor(*picture, view, cv::COLOR_RGBA2YUV_I420);
}
