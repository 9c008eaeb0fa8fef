/*
 * Runs camera frames through the portrait kit in two ways. For a single stream, Process checks the
 * frame, takes over a changed setting, moves a background video on and edits the I420 frame in
 * place according to the mode. For the shared scene, UpdateScene has to load a picture before
 * ProcessMulti does anything; ComposeOne then cuts the person's area out of the frame, has the kit
 * put the matching piece of scene behind it and copies the result into the composite block. Both
 * ways need Init first and share the background path, the scene picture and the kit's current
 * background.
 */
#include "aivideo/portrait.h"

#include "aivideo/frame_sides.h"
#include "aivideo/image_sniff.h"
#include "platform/facekit/facekit.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A first setting equal to this start value counts as unchanged, so the mode stays 0 and Process
// applies no effect.
CxPortrait::CxPortrait()
    : m_lastSetting(MakeResetBgParam())
    , m_clock(SteadyMs)
{
}

void CxPortrait::Init(const std::string& programFolder)
{
    if (m_initCalled)
        return;
    m_initCalled = true;
    const int32_t bits = AWPortraitCOM::aw_effect_is_supported();
    m_canReplace = bits & 1;
    m_canReplaceToo = bits & 2;
    m_canBlur = bits & 4;
    m_canKey = bits & 8;
    AWPortraitCOM::aw_effect_set_params(2, (bits & 1) && (bits & 4), false, 0, false, 0.07f, false);
    // The kit's answer is not looked at: without models it does what it does.
    AWPortraitCOM::aw_effect_bg_init((programFolder + "/bkmodels").c_str(), 0, 144, nullptr);
    m_canReplaceToo = true;
    m_canBlur = true;
    m_canKey = true;
    m_initialised = true;
}

void CxPortrait::Release()
{
    if (!m_initialised)
        return;
    // m_initCalled stays set, so Init does nothing after a release: the object cannot be started a
    // second time.
    m_initialised = false;
    AWPortraitCOM::aw_effect_bg_release();
}

void CxPortrait::Process(const StMemHeader& header, uint8_t* frame, uint32_t length)
{
    if (!m_initialised || !frame)
        return;
    const int64_t width = header.width, height = header.height;
    // Sizes from the other process: a frame they do not describe is skipped.
    if (!aivideo::I420Fits(width, height, length))
        return;
    // The setting and the video step come before the effect, so a new background is already with
    // the kit when this frame is painted.
    ApplySetting(header.bg);
    NextVideoFrame();

    const int w = static_cast<int>(width), evenHeight = static_cast<int>(height - height % 2);
    const bool canReplace = m_canReplace || m_canReplaceToo;
    switch (m_mode) {
    case kModeReplace:
        if (canReplace)
            AWPortraitCOM::aw_effect_bg_replace(frame, AWPortraitCOM::AW_PIXEL_FORMAT_I420, w, evenHeight);
        break;
    case kModeBlur:
        if (m_canBlur)
            AWPortraitCOM::aw_effect_bg_bokeh(frame, AWPortraitCOM::AW_PIXEL_FORMAT_I420, w, evenHeight, m_blurLevel);
        break;
    case kModeKeying:
        if (m_canKey)
            AWPortraitCOM::aw_effect_bg_greenscreen(
                frame, AWPortraitCOM::AW_PIXEL_FORMAT_I420, w, evenHeight, 0, header.bg.keyColor);
        break;
    case kModeMask:
        if (canReplace)
            WriteMask(header, frame);
        break;
    default:
        break;
    }
}

void CxPortrait::WriteMask(const StMemHeader& header, uint8_t* frame)
{
    const int w = header.width, h = header.height;
    // The I420 conversions need even sizes.
    if (w % 2 || h % 2)
        return;
    // The view wraps the frame without copying it. I420 is a full plane and two quarter planes, so
    // 1280 x 720 becomes 1080 rows of 1280 bytes. The kit's mask goes into a separate copy,
    // because the frame's own colours are still needed below.
    cv::Mat view(h * 3 / 2, w, CV_8UC1, frame);
    view.copyTo(m_maskCopy);
    AWPortraitCOM::aw_effect_bg_mask(frame, AWPortraitCOM::AW_PIXEL_FORMAT_I420, w, h, m_maskCopy.data, nullptr);
    cv::cvtColor(view, m_colour, cv::COLOR_YUV2RGBA_I420);
    cv::cvtColor(m_maskCopy, m_maskRgba, cv::COLOR_YUV2RGBA_I420);
    // The first channel of the converted mask becomes the picture's alpha; a pixel the mask does
    // not cover gets 0.
    for (int r = 0; r < m_colour.rows; ++r) {
        uint8_t* colour = m_colour.ptr<uint8_t>(r);
        const uint8_t* mask = r < m_maskRgba.rows ? m_maskRgba.ptr<uint8_t>(r) : nullptr;
        for (int c = 0; c < m_colour.cols; ++c)
            colour[c * 4 + 3] = mask && c < m_maskRgba.cols ? mask[c * 4] : 0;
    }
    // Back into the frame: in place, so the copy of the converted frame is done.
    cv::cvtColor(m_colour, view, cv::COLOR_RGBA2YUV_I420);

    // I420 has no alpha, so only the picture written to the mask block carries it. At 4 bytes a
    // pixel 1280 x 720 takes 3686400 bytes; a picture over the limit is left out, though the frame
    // has been converted by then.
    const uint32_t bytes = static_cast<uint32_t>(w) * h * 4;
    if (!m_maskBlock || bytes > kMaxPictureBytes)
        return;
    StMaskInfoHeader info {};
    info.width = w;
    info.height = h;
    m_maskBlock->WriteWithHeader(info, m_colour.data, bytes);
}

void CxPortrait::ApplySetting(const StBgParam& setting)
{
    // The whole struct is compared byte by byte, so a setting repeated with each frame stops here,
    // while a change in any field runs all the steps below.
    if (std::memcmp(&setting, &m_lastSetting, sizeof setting) == 0)
        return;
    const int32_t previousMode = m_mode;
    m_mode = setting.mode;
    // The other process's value: the blur costs grow with the level, which runs 0 to 8.
    m_blurLevel = std::clamp(setting.blurLevel, kMinBlurLevel, kMaxBlurLevel);
    const std::string path = FieldText(setting.path);
    const bool replaceAndKey = (previousMode == kModeReplace && m_mode == kModeKeying)
        || (previousMode == kModeKeying && m_mode == kModeReplace);
    // The path stays, so the step below would not hand the picture again.
    if (replaceAndKey && path == m_path && FileExists(path) && aivideo::SniffImageFile(path) != aivideo::kImageUnknown) {
        AWPortraitCOM::aw_effect_bg_pic(path.c_str(), false);
        LoadPicture(path);
    }
    // Comes after the test above, which needs m_path as it was: this call replaces it when the
    // path is new.
    SetBackgroundPath(path);
    m_lastSetting = setting;
}

void CxPortrait::SetBackgroundPath(const std::string& path)
{
    // An empty path counts as a missing file, so it does not clear the background: the earlier
    // picture or video stays.
    if (path == m_path || !FileExists(path))
        return;
    m_path = path;
    m_isVideo = aivideo::SniffImageFile(path) == aivideo::kImageUnknown;
    // Init has to come before the first path. Without it the path is remembered but not loaded,
    // and the same path given again returns at the test above.
    if (!m_initialised)
        return;
    if (m_isVideo) {
        m_video.open(path);
        m_nextFrame = 0;
        m_lastVideoFrameMs = 0;
        m_frameCount = m_video.isOpened() ? static_cast<int32_t>(m_video.get(cv::CAP_PROP_FRAME_COUNT)) : 0;
        const double fps = m_video.isOpened() ? m_video.get(cv::CAP_PROP_FPS) : 0.0;
        // 25 frames a second give 40 ms; a video that reports no rate is played at 33 ms a frame.
        m_framePeriodMs = fps > 0 ? static_cast<float>(1000.0 / fps) : 33.0f;
        return;
    }
    AWPortraitCOM::aw_effect_bg_pic(path.c_str(), false);
    LoadPicture(path);
}

void CxPortrait::LoadPicture(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return;
    cv::Mat picture = cv::imdecode(bytes, cv::IMREAD_COLOR);
    // The YV12 conversion below needs even sides, so an odd last column or row is cut off: 641 x
    // 481 becomes 640 x 480. The crop is a view on the decoded pixels, not a copy.
    if (picture.rows >= 1 && picture.cols >= 1)
        picture = picture(cv::Rect(0, 0, picture.cols - picture.cols % 2, picture.rows - picture.rows % 2));
    // Bytes that do not decode give an empty picture; the scene then keeps what it held before.
    if (picture.type() != CV_8UC3 || picture.empty())
        return;
    cv::Mat yv12;
    cv::cvtColor(picture, yv12, cv::COLOR_RGB2YUV_YV12);
    cv::cvtColor(yv12, m_scene, cv::COLOR_YUV2RGBA_YV12);
}

void CxPortrait::NextVideoFrame()
{
    if (!m_isVideo || m_frameCount <= 0)
        return;
    const int64_t now = m_clock();
    // At 40 ms a frame, a call 39 ms after the last step changes nothing. Late calls do not catch
    // up: a due call moves on by one frame however much time has passed, so the video slows down
    // when camera frames are rare.
    if (static_cast<double>(now - m_lastVideoFrameMs) < m_framePeriodMs)
        return;
    m_video.read(m_videoFrame);
    // With 100 frames the counter reaches 100 after the read of frame 99; the rewind then makes
    // the next read start at 0.
    if (++m_nextFrame >= m_frameCount) {
        m_video.set(cv::CAP_PROP_POS_FRAMES, 0);
        m_nextFrame = 0;
    }
    if (!m_videoFrame.empty())
        AWPortraitCOM::aw_effect_bg_mem(m_videoFrame.data, m_videoFrame.cols, m_videoFrame.rows, false);
    m_lastVideoFrameMs = now;
}

void CxPortrait::UpdateScene(const StMemHeader& header, CxShareMemory* composite)
{
    SetBackgroundPath(FieldText(header.multi.scenePath));
    const int32_t w = header.multi.sceneWidth, h = header.multi.sceneHeight;
    // A scene size the composite block cannot hold is not taken.
    const bool sizeFits = w > 0 && h > 0 && uint64_t(w) * uint64_t(h) * 4 <= kMaxPictureBytes;
    // 1920 x 1080 needs 8294400 bytes and fits; 1920 x 1440 needs 11059200, so the scene keeps its
    // old size.
    if (!m_scene.empty() && sizeFits && (m_scene.cols != w || m_scene.rows != h))
        cv::resize(m_scene, m_scene, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    if (!header.multi.newScene || !composite)
        return;
    StMaskInfoHeader info {};
    info.width = m_scene.cols;
    info.height = m_scene.rows;
    // ComposeOne tests these two: a helper paints only while ready is 1 and its own frame's
    // counter is not below this one.
    info.counter = header.counter;
    info.ready = 1;
    composite->WriteWithHeader(info, m_scene.data, static_cast<uint32_t>(m_scene.total() * m_scene.elemSize()));
}

void CxPortrait::ProcessMulti(const StMemHeader& header, const uint8_t* frame, uint32_t frameSize, int32_t index,
    CxShareMemory* composite)
{
    if (!m_initialised || m_scene.empty() || !frame || !composite)
        return;
    const std::string layout = FieldText(header.multi.layout);
    // The text comes with each frame but is parsed only when it differs from the last one.
    if (layout != m_lastLayout) {
        m_layout = aivideo::ParseLayout(layout);
        m_lastLayout = layout;
    }
    // The composite header has done entries for 16 helpers only.
    if (index < 0 || index >= kMaxIndexes || size_t(index) >= m_layout.size())
        return;
    const aivideo::StLayoutLine& line = m_layout[size_t(index)];
    // A line without a target size ends here with no signal, whereas ComposeOne signals even when
    // it paints nothing.
    if (line.Target()[2].empty() || line.Target()[3].empty())
        return;
    ComposeOne(line, header, frame, frameSize, index, composite);
}

void CxPortrait::ComposeOne(const aivideo::StLayoutLine& line, const StMemHeader& header, const uint8_t* frame,
    uint32_t frameSize, int32_t index, CxShareMemory* composite)
{
    const int32_t fw = header.width, fh = header.height;
    const aivideo::StRect s = aivideo::ComputeRect(line.Source(), fw, fh);
    const aivideo::StRect t = aivideo::ComputeRect(line.Target(), header.multi.sceneWidth, header.multi.sceneHeight);
    // Only whole rectangles inside a frame that was read whole, and a scene
    // that holds the target, are painted; the helper still signals.
    const bool frameFits = aivideo::SidesFit(fw, fh) && uint64_t(fw) * uint64_t(fh) * 3 <= frameSize;
    const aivideo::StRect f = aivideo::FitRect(s, t);
    if (!frameFits || !s.FitsIn(fw, fh) || !t.FitsIn(m_scene.cols, m_scene.rows) || f.width <= 0 || f.height <= 0) {
        composite->Signal();
        return;
    }

    // The background is the scene piece under the target, so the person ends up over the very
    // pixels that belong there. It comes from this helper's own scene picture, not from the
    // composite block, so a neighbour already painted there is not picked up.
    cv::cvtColor(m_scene(cv::Rect(t.left, t.top, t.width, t.height)), m_targetBgr, cv::COLOR_RGBA2BGR);
    AWPortraitCOM::aw_effect_bg_mem(m_targetBgr.data, m_targetBgr.cols, m_targetBgr.rows, false);

    // In this mode the frame is packed at 3 bytes a pixel, unlike the I420 frame of Process. The
    // cast only satisfies the constructor; the view is read, not written.
    const cv::Mat view(fh, fw, CV_8UC3, const_cast<uint8_t*>(frame));
    // The fitted area has the target's shape apart from rounding, so scaling it to the target does
    // not stretch the person.
    cv::resize(view(cv::Rect(f.left, f.top, f.width, f.height)), m_person, cv::Size(t.width, t.height), 0, 0,
        cv::INTER_LINEAR);
    cv::cvtColor(m_person, m_personI420, cv::COLOR_RGB2YUV_I420);
    AWPortraitCOM::aw_effect_bg_replace(m_personI420.data, AWPortraitCOM::AW_PIXEL_FORMAT_I420, t.width, t.height);
    cv::cvtColor(m_personI420, m_painted, cv::COLOR_YUV2RGBA_I420);

    if (m_scratch.size() != kScratchBytes)
        m_scratch.resize(kScratchBytes);
    const int32_t counter = header.counter;
    // The picture after the header must lie inside the block as it was opened,
    // whatever size the block's header claims.
    const uint32_t room = composite->PayloadRoom();
    const uint64_t pictureRoom = room > sizeof(StMaskInfoHeader) ? room - sizeof(StMaskInfoHeader) : 0;
    StMaskInfoHeader info {};
    // The slow kit work is finished before this call; the callback only checks the block's header
    // and copies pixels.
    composite->ReadWithHeader(info, m_scratch.data(), kScratchBytes,
        [&](StMaskInfoHeader& h, uint8_t* base, uint32_t offset) {
            // A block with a higher counter already belongs to a newer scene: a person from frame
            // 7 is not painted into scene 8.
            if (h.ready != 1 || counter < h.counter)
                return;
            const uint64_t pictureBytes = aivideo::SidesFit(h.width, h.height) ? uint64_t(h.width) * uint64_t(h.height) * 4 : 0;
            const bool pictureFits = pictureBytes != 0 && pictureBytes <= kMaxPictureBytes && pictureBytes <= pictureRoom;
            // Never past the composite picture, whatever its header says.
            if (!pictureFits || !t.FitsIn(h.width, h.height))
                return;
            h.done[index] = 1;
            std::memcpy(base + CxShareMemory::kHeaderBytes, &h, sizeof h);
            // This wraps the block's own memory. copyTo writes into it only because size and type
            // match exactly; on a mismatch it would allocate a new buffer and leave the block
            // unchanged.
            cv::Mat payload(h.height, h.width, CV_8UC4, base + offset);
            m_painted.copyTo(payload(cv::Rect(t.left, t.top, t.width, t.height)));
        });
    // Also reached when the callback turned the picture down, so the signal means this helper has
    // finished, not that it painted.
    composite->Signal();
}
