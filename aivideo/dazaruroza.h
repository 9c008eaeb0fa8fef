#pragma once
// CxDazaRuroza: face beauty on a mode-0 frame through the face-beauty kit.
// The I420 frame is converted to RGBA for the kit and back, in place. Levels
// go to the kit only when they change. On the helper's one thread.

#include "uilib/base/share_memory_headers.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

class CxDazaRuroza {
public:
    static constexpr int32_t kImageFormat = 8;

    // Loads the models from programFolder/models; false when the kit refuses.
    bool Init(const std::string& programFolder);
    // In place; does nothing unless ready and flags bit 0 is set.
    void Process(const StMemHeader& header, uint8_t* frame, uint32_t length);
    void Uninit();

    bool IsReady() const { return m_ready; }

private:
    void ApplyLevels(const StBeautyParam& levels);

    int32_t m_handle { 0 };
    bool m_ready { false };
    int32_t m_format { kImageFormat };
    // The levels the kit has, all 0 before the first frame.
    StBeautyParam m_lastLevels {};
    cv::Mat m_rgba;
    cv::Mat m_resized;
};
