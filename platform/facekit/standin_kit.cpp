// The stand-in kits on OpenCV: face beauty as whitening and smoothing of the
// RGBA picture, background effects on the I420 frame outside the person's
// ellipse. They refuse to start without their model folders, as the real kits
// would, and do nothing until started.
#include "platform/facekit/detail/person.h"
#include "platform/facekit/kit.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace facekit {
namespace {

// The only handle there is: a second FbInit returns it again and shares the same levels.
constexpr int32_t kHandle = 1;
// The two level types FbProcess reads; other types are stored without effect.
constexpr int32_t kSmoothing = 4;
constexpr int32_t kWhitening = 5;
constexpr int32_t kAllEffects = 0xF;
// The blur works on a copy this many times smaller.
constexpr int kBlurShrink = 4;
// Face beauty's smoothing blurs a copy this many times smaller; the area
// shrink and the linear growth soften by about this variance (px^2) of their own.
constexpr int kBeautyShrink = 2;
constexpr double kScalingBlur = 0.5;

// The error_code overload turns a path that cannot be examined into false instead of an exception.
bool IsFolder(const char* path)
{
    std::error_code ec;
    return path && std::filesystem::is_directory(path, ec);
}

// Both sides must be even and at least 2, since each chroma sample of I420 covers a 2x2 block of
// luma and the plane offsets are computed from exact halves.
bool FrameFits(const uint8_t* frame, int32_t width, int32_t height)
{
    return frame && width > 1 && height > 1 && width % 2 == 0 && height % 2 == 0;
}

// Two independent halves in one object: the Fb calls depend on m_fbReady, the Bg calls on
// m_bgReady. They share the log sink and the scratch pictures, so calls must not overlap.
class StandInKit final : public Kit {
public:
    int32_t FbInit(const char* modelFolder, int32_t, int32_t, int32_t) override
    {
        // A repeated init checks the folder anew, and a failed one switches the beauty half off.
        // The levels survive it; only FbUninit clears them.
        m_fbReady = IsFolder(modelFolder);
        if (!m_fbReady)
            Log(std::string("face beauty models missing: ") + (modelFolder ? modelFolder : "") + "\n");
        return m_fbReady ? kHandle : 0;
    }
    int32_t FbSetBeautyLevel(int32_t handle, int32_t type, float level) override
    {
        if (!m_fbReady || handle != kHandle)
            return -1;
        // Stored as given; FbProcess clamps the levels it uses to 0..1.
        m_levels[type] = level;
        return 0;
    }
    int32_t FbProcess(int32_t handle, StFbImage* image) override
    {
        if (!m_fbReady || handle != kHandle || !image || !image->pixels || image->width <= 0 || image->height <= 0
            || image->size < image->width * image->height * 4)
            return -1;
        // Wraps the caller's pixels without a copy. The steps below keep size and type, so OpenCV
        // writes into this same buffer and the picture changes in place.
        cv::Mat rgba(image->height, image->width, CV_8UC4, image->pixels);
        const float smooth = std::clamp(Level(kSmoothing), 0.0f, 1.0f);
        if (smooth > 0) {
            // The blur of a copy half as large, scaled back up: the same look
            // for a quarter of the work. Its sigma leaves out the softening
            // the two scalings add.
            const double sigma = 1.5 + 2.5 * smooth;
            cv::resize(rgba, m_small, cv::Size(std::max(1, rgba.cols / kBeautyShrink), std::max(1, rgba.rows / kBeautyShrink)),
                0, 0, cv::INTER_AREA);
            // At full smoothing sigma is 4: 16 - 0.5 leaves a variance of 15.5, a sigma of about
            // 3.94, halved to 1.97 for the half-size copy. The floor of 0.25 keeps the root's
            // argument positive.
            cv::GaussianBlur(m_small, m_small, cv::Size(0, 0), std::sqrt(std::max(sigma * sigma - kScalingBlur, 0.25)) / kBeautyShrink);
            cv::resize(m_small, m_scratch, rgba.size(), 0, 0, cv::INTER_LINEAR);
            // At most 80 percent of the blurred picture is mixed in, so some of the original
            // detail stays even at level 1.
            cv::addWeighted(rgba, 1.0 - 0.8 * smooth, m_scratch, 0.8 * smooth, 0, rgba);
        }
        // Whitening pulls values towards 255: at level 1 a 0 becomes 102, 100 becomes 162 and 255
        // stays. Alpha goes through the same formula, so an opaque picture stays opaque.
        const float white = std::clamp(Level(kWhitening), 0.0f, 1.0f);
        if (white > 0)
            rgba.convertTo(rgba, -1, 1.0 - 0.4 * white, 255.0 * 0.4 * white);
        return 0;
    }
    int32_t FbUninit(int32_t handle) override
    {
        if (handle != kHandle)
            return -1;
        m_fbReady = false;
        m_levels.clear();
        return 0;
    }

    void EffectLog(AWPortraitCOM::aw_log_sink sink, int32_t level) override
    {
        // A null sink silences the log. The level filters nothing here; it is handed back with
        // each message.
        m_log = sink;
        m_logLevel = level;
    }
    int32_t EffectIsSupported() override { return kAllEffects; }
    int32_t EffectSetParams(int32_t, bool, bool, int32_t, bool, float, bool) override { return 0; }
    int32_t BgInit(const char* modelFolder, int32_t, int32_t, const char*) override
    {
        // A failed init blocks the background effects but keeps a picture set earlier; BgRelease
        // is what drops it.
        m_bgReady = IsFolder(modelFolder);
        if (!m_bgReady)
            Log(std::string("background models missing: ") + (modelFolder ? modelFolder : "") + "\n");
        return m_bgReady ? 0 : -1;
    }
    void BgRelease() override
    {
        // After a release, BgReplace needs both a new BgInit and a new picture.
        m_bgReady = false;
        m_background.release();
        m_backgroundI420.release();
    }
    int32_t BgPic(const char* path, bool) override
    {
        if (!m_bgReady || !path)
            return -1;
        // imread gives an empty picture for a file it cannot read or decode; the previous
        // background then stays in use.
        cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        if (picture.empty())
            return -1;
        SetBackground(std::move(picture));
        return 0;
    }
    int32_t BgMem(const uint8_t* pixels, int32_t columns, int32_t rows, bool) override
    {
        if (!m_bgReady || !pixels || columns <= 0 || rows <= 0)
            return -1;
        // The Mat only borrows the caller's pixels, so the clone is what lets the background
        // outlive this call.
        SetBackground(cv::Mat(rows, columns, CV_8UC3, const_cast<uint8_t*>(pixels)).clone());
        return 0;
    }
    int32_t BgReplace(uint8_t* frame, int32_t width, int32_t height) override
    {
        if (!m_bgReady || !FrameFits(frame, width, height) || m_background.empty())
            return -1;
        const cv::Mat& bg = BackgroundI420(width, height);
        // Must come before the copy: the face search reads the frame's luma, which CopyPlanes then
        // overwrites outside the person.
        Outside(frame, width, height);
        CopyPlanes(bg.data, frame, width, height);
        return 0;
    }
    int32_t BgBokeh(uint8_t* frame, int32_t width, int32_t height, int32_t level) override
    {
        if (!m_bgReady || !FrameFits(frame, width, height))
            return -1;
        // The masks come from the untouched luma, before the first blur changes it.
        Outside(frame, width, height);
        // Levels run 1 to 8; a larger one would only make the blur cost more.
        const double sigma = std::clamp(level, 1, 8) * 1.5 / kBlurShrink + 0.5;
        // Blurs one plane on a shrunken copy and writes back only where the mask is set, so the
        // person stays sharp. Sigma is in pixels of that copy: 0.875 at level 1, 3.5 at level 8.
        auto blur = [&](uint8_t* data, int w, int h, const cv::Mat& outside) {
            cv::Mat plane(h, w, CV_8UC1, data);
            cv::resize(plane, m_small, cv::Size(std::max(1, w / kBlurShrink), std::max(1, h / kBlurShrink)), 0, 0,
                cv::INTER_AREA);
            cv::GaussianBlur(m_small, m_small, cv::Size(0, 0), sigma);
            cv::resize(m_small, m_scratch, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
            m_scratch.copyTo(plane, outside);
        };
        blur(frame, width, height, m_outside);
        // I420 keeps U right behind the luma and V behind U: for 640x480 they start at 307200 and
        // 384000.
        uint8_t* u = frame + width * height;
        blur(u, width / 2, height / 2, m_outsideChroma);
        blur(u + (width / 2) * (height / 2), width / 2, height / 2, m_outsideChroma);
        return 0;
    }
    int32_t BgGreenscreen(uint8_t* frame, int32_t width, int32_t height, int32_t similarity,
        uint32_t keyColor) override
    {
        if (!m_bgReady || !FrameFits(frame, width, height))
            return -1;
        // The key through the same conversion as the frames, so a frame of
        // the key colour matches it exactly.
        cv::Mat key(2, 2, CV_8UC3,
            cv::Scalar(keyColor & 0xFF, (keyColor >> 8) & 0xFF, (keyColor >> 16) & 0xFF));
        cv::Mat keyI420;
        cv::cvtColor(key, keyI420, cv::COLOR_BGR2YUV_I420);
        // A 2x2 picture in I420 is six bytes: four of Y, then one U at index 4 and one V at 5. The
        // key's lowest byte is blue, so 0x00FF00 is green.
        const int keyY = keyI420.data[0], keyU = keyI420.data[4], keyV = keyI420.data[5];
        // Similarity 0, 50 and 100 give chroma tolerances of 24, 49 and 74. Luma gets twice that,
        // so lighter and darker shades of the key still match.
        const int chromaTolerance = 24 + std::clamp(similarity, 0, 100) / 2;
        const int lumaTolerance = 2 * chromaTolerance;

        // Unlike BgReplace, keying works without a background picture: matching pixels then turn
        // black (Y 16, U and V 128).
        const uint8_t* bg = m_background.empty() ? nullptr : BackgroundI420(width, height).data;
        const int cw = width / 2, ch = height / 2;
        uint8_t* y = frame;
        uint8_t* u = frame + width * height;
        uint8_t* v = u + cw * ch;
        for (int r = 0; r < ch; ++r) {
            for (int c = 0; c < cw; ++c) {
                const int ci = r * cw + c;
                if (std::abs(u[ci] - keyU) > chromaTolerance || std::abs(v[ci] - keyV) > chromaTolerance)
                    continue;
                // The four luma samples that share this chroma sample. At width 640, r = 1 and c =
                // 2 give chroma index 322 and lumas 1284, 1285, 1924 and 1925.
                const int y0 = 2 * r * width + 2 * c;
                const int lumas[4] = { y0, y0 + 1, y0 + width, y0 + width + 1 };
                // One luma out of tolerance keeps the whole block, because its chroma cannot be
                // replaced for some of the pixels only.
                if (std::any_of(std::begin(lumas), std::end(lumas),
                        [&](int i) { return std::abs(y[i] - keyY) > lumaTolerance; }))
                    continue;
                for (int i : lumas)
                    y[i] = bg ? bg[i] : 16;
                u[ci] = bg ? bg[width * height + ci] : 128;
                v[ci] = bg ? bg[width * height + cw * ch + ci] : 128;
            }
        }
        return 0;
    }
    int32_t BgMask(const uint8_t* frame, int32_t width, int32_t height, uint8_t* mask) override
    {
        if (!m_bgReady || !FrameFits(frame, width, height) || !mask)
            return -1;
        const cv::Mat& person = m_finder.Mask(frame, width, height);
        // The finder's mask has no row padding, so one copy takes it whole. Chroma of 128 is
        // neutral, which makes the result a grey picture: white person, black surroundings.
        std::memcpy(mask, person.data, size_t(width) * height);
        std::memset(mask + size_t(width) * height, 128, size_t(width) * height / 2);
        return 0;
    }

private:
    // A type that was never set reads as 0, which makes FbProcess skip its step.
    float Level(int32_t type) const
    {
        auto it = m_levels.find(type);
        return it == m_levels.end() ? 0.0f : it->second;
    }
    void Log(const std::string& text)
    {
        if (m_log)
            m_log(text.c_str(), m_logLevel);
    }
    void SetBackground(cv::Mat picture)
    {
        m_background = std::move(picture);
        // Without this, a new picture at an unchanged frame size would still show the old
        // converted one.
        m_backgroundI420.release();
    }
    // The background at the frame's size, as I420, made once per size.
    const cv::Mat& BackgroundI420(int width, int height)
    {
        // The I420 Mat has one channel and height * 3 / 2 rows, 720 for a height of 480. The
        // picture is stretched to the frame without keeping its proportions. Callers make sure
        // m_background is not empty.
        if (m_backgroundI420.empty() || m_backgroundI420.cols != width || m_backgroundI420.rows != height * 3 / 2) {
            cv::Mat sized;
            cv::resize(m_background, sized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
            cv::cvtColor(sized, m_backgroundI420, cv::COLOR_BGR2YUV_I420);
        }
        return m_backgroundI420;
    }
    // The masks of what lies outside the person, at luma and chroma size.
    void Outside(const uint8_t* frame, int width, int height)
    {
        const cv::Mat& person = m_finder.Mask(frame, width, height);
        // The finder's generation is at least 1 after Mask, while ours starts at 0, so the first
        // call builds the masks; later ones rebuild only after a redraw.
        if (m_outsideGeneration == m_finder.MaskGeneration() && m_outside.size() == person.size())
            return;
        m_outsideGeneration = m_finder.MaskGeneration();
        cv::bitwise_not(person, m_outside);
        // Nearest keeps the values at 0 and 255. Since copyTo takes any nonzero mask value as set,
        // interpolated edges would widen the area.
        cv::resize(m_outside, m_outsideChroma, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_NEAREST);
    }
    void CopyPlanes(const uint8_t* from, uint8_t* to, int width, int height)
    {
        const int cw = width / 2, ch = height / 2;
        // Source and target match in size and type, so copyTo writes into the caller's frame
        // instead of allocating.
        cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(from))
            .copyTo(cv::Mat(height, width, CV_8UC1, to), m_outside);
        const size_t luma = size_t(width) * height, chroma = size_t(cw) * ch;
        for (size_t plane = 0; plane < 2; ++plane) {
            cv::Mat src(ch, cw, CV_8UC1, const_cast<uint8_t*>(from + luma + plane * chroma));
            cv::Mat dst(ch, cw, CV_8UC1, to + luma + plane * chroma);
            src.copyTo(dst, m_outsideChroma);
        }
    }

    bool m_fbReady { false };
    std::map<int32_t, float> m_levels;
    bool m_bgReady { false };
    AWPortraitCOM::aw_log_sink m_log { nullptr };
    int32_t m_logLevel { 0 };
    cv::Mat m_background;
    cv::Mat m_backgroundI420;
    // Shared by replacement, blur and mask output: each such call counts towards the next face
    // search, so two effects on one frame use up two counts.
    PersonFinder m_finder;
    cv::Mat m_outside;
    cv::Mat m_outsideChroma;
    uint64_t m_outsideGeneration { 0 };
    // Reused to save allocations; nothing in these two carries over from one call to the next.
    cv::Mat m_small;
    cv::Mat m_scratch;
};

} // namespace

std::unique_ptr<Kit> MakeStandInKit() { return std::make_unique<StandInKit>(); }

} // namespace facekit
