#pragma once
// CxPortrait: the background effect of a mode-0 frame through the portrait
// kit (replacement, blur, colour keying, portrait mask), and the background
// picture or looping video behind it. Settings go to the kit only when they
// change. On the helper's one thread.

#include "uilib/base/share_memory.h"
#include "uilib/base/share_memory_headers.h"

#include "aivideo/layout.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CxPortrait {
public:
    static constexpr int32_t kModeReplace = 1;
    static constexpr int32_t kModeBlur = 2;
    static constexpr int32_t kModeKeying = 3;
    static constexpr int32_t kModeMask = 4;
    static constexpr int32_t kMinBlurLevel = 0;
    static constexpr int32_t kMaxBlurLevel = 8;
    // The largest mask or composite picture a block holds: w * h * 4.
    static constexpr uint32_t kMaxPictureBytes = 10367966;

    CxPortrait();

    // Once only: a second call does nothing. Loads programFolder/bkmodels.
    void Init(const std::string& programFolder);
    void Release();
    // In place on an I420 frame of header.width x header.height.
    void Process(const StMemHeader& header, uint8_t* frame, uint32_t length);
    void ApplySetting(const StBgParam& setting);
    void SetBackgroundPath(const std::string& path);
    void LoadPicture(const std::string& path);
    void NextVideoFrame();

    // The multi-person scene (mode 1). Under the frame block's lock: keeps the
    // scene picture at the header's scene size and resets the composite block
    // when the header asks for a new scene.
    void UpdateScene(const StMemHeader& header, CxShareMemory* composite);
    // Paints this helper's person into its region of the composite block.
    void ProcessMulti(const StMemHeader& header, const uint8_t* frame, uint32_t frameSize, int32_t index,
        CxShareMemory* composite);
    static constexpr int32_t kMaxIndexes = 16;
    static constexpr uint32_t kScratchBytes = 10368000;

    // Where mask mode writes its picture ("Corvana_Info", made by the program).
    void SetMaskBlock(CxShareMemory* block) { m_maskBlock = block; }
    // Milliseconds of a monotonic clock; tests drive it.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    bool IsInitialised() const { return m_initialised; }
    bool IsVideo() const { return m_isVideo; }
    const std::string& BackgroundPath() const { return m_path; }
    int32_t NextVideoFrameIndex() const { return m_nextFrame; }
    int32_t VideoFrameCount() const { return m_frameCount; }
    float VideoFramePeriodMs() const { return m_framePeriodMs; }
    // 4 bytes per pixel, even width and height; empty until a picture loaded.
    const cv::Mat& ScenePicture() const { return m_scene; }

private:
    void WriteMask(const StMemHeader& header, uint8_t* frame);
    void ComposeOne(const aivideo::StLayoutLine& line, const StMemHeader& header, const uint8_t* frame,
        uint32_t frameSize, int32_t index, CxShareMemory* composite);

    bool m_canReplace { false };
    bool m_canReplaceToo { false };
    bool m_canBlur { false };
    bool m_canKey { false };
    bool m_initialised { false };
    bool m_initCalled { false };
    bool m_isVideo { false };
    int32_t m_nextFrame { 0 };
    int32_t m_frameCount { 0 };
    float m_framePeriodMs { 30.0f };
    int64_t m_lastVideoFrameMs { 0 };
    int32_t m_mode { 0 };
    int32_t m_blurLevel { kResetBlurLevel };
    cv::Mat m_scene;
    std::string m_path;
    cv::VideoCapture m_video;
    StBgParam m_lastSetting;
    CxShareMemory* m_maskBlock { nullptr };
    std::function<int64_t()> m_clock;
    cv::Mat m_videoFrame;
    cv::Mat m_maskCopy;
    cv::Mat m_colour;
    cv::Mat m_maskRgba;
    std::vector<aivideo::StLayoutLine> m_layout;
    std::string m_lastLayout;
    std::vector<uint8_t> m_scratch;
    cv::Mat m_person;
    cv::Mat m_personI420;
    cv::Mat m_painted;
    cv::Mat m_targetBgr;
};
