/*
 * Finds the person in a luma plane and draws the mask the background effects work with. Mask asks
 * Find for the ellipse, Find either repeats its last answer or runs Search, and Search falls back
 * to a centred ellipse when no face turns up. The object keeps state between frames, so it should
 * see one video stream in order.
 */
#include "platform/facekit/detail/person.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace facekit {
namespace {

// Debian's opencv-data.
const char* const kCascadePaths[] = {
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
    "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml",
};
constexpr int kSearchWidth = 320;

} // namespace

bool PersonFinder::LoadCascade()
{
    // Tried once per object: if no cascade file loads, later searches do not go to the disk again.
    if (!m_cascadeTried) {
        m_cascadeTried = true;
        for (const char* path : kCascadePaths) {
            std::error_code ec;
            if (std::filesystem::exists(path, ec) && m_cascade.load(path))
                break;
        }
    }
    return !m_cascade.empty();
}

PersonEllipse PersonFinder::Find(const uint8_t* luma, int width, int height)
{
    const cv::Size size(width, height);
    // The first call searches because m_lastSize starts empty. With kSearchEvery at 4, calls 2 to
    // 4 reuse that result and call 5 searches again; a new frame size searches at once.
    if (size != m_lastSize || ++m_sinceSearch >= kSearchEvery) {
        m_last = Search(luma, width, height);
        m_lastSize = size;
        m_sinceSearch = 0;
    }
    return m_last;
}

PersonEllipse PersonFinder::Search(const uint8_t* luma, int width, int height)
{
    // The fallback for 640x480 is centre (320, 240) with half-axes 192 and 216.
    PersonEllipse person { { width / 2, height / 2 }, { std::max(1, width * 3 / 10), std::max(1, height * 9 / 20) } };
    if (!LoadCascade() || width < 24 || height < 24)
        return person;
    const cv::Mat plane(height, width, CV_8UC1, const_cast<uint8_t*>(luma));
    double scale = 1.0;
    const cv::Mat* search = &plane;
    if (width > kSearchWidth) {
        scale = double(kSearchWidth) / width;
        cv::resize(plane, m_small, cv::Size(), scale, scale, cv::INTER_AREA);
        search = &m_small;
    }
    std::vector<cv::Rect> faces;
    m_cascade.detectMultiScale(*search, faces, 1.2, 3, 0, cv::Size(20, 20));
    if (faces.empty())
        return person;
    const cv::Rect face = *std::max_element(faces.begin(), faces.end(),
        [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    // Back to frame pixels: at width 1280 the scale is 0.25, so x = 80 in the copy means 320 here.
    const double fx = face.x / scale, fy = face.y / scale, fw = face.width / scale, fh = face.height / scale;
    // Head and shoulders below the face.
    person.center = { int(fx + fw / 2), int(std::min<double>(height - 1, fy + fh * 1.6)) };
    person.axes = { std::max(1, int(fw * 1.4)), std::max(1, int(fh * 2.2)) };
    person.fromFace = true;
    return person;
}

const cv::Mat& PersonFinder::Mask(const uint8_t* luma, int width, int height)
{
    const PersonEllipse person = Find(luma, width, height);
    // An unchanged ellipse keeps both the mask and its generation, so callers can keep what they
    // derived from it.
    if (m_maskValid && m_mask.cols == width && m_mask.rows == height && person.center == m_maskPerson.center
        && person.axes == m_maskPerson.axes)
        return m_mask;
    m_mask.create(height, width, CV_8UC1);
    m_mask.setTo(0);
    cv::ellipse(m_mask, person.center, person.axes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    m_maskPerson = person;
    m_maskValid = true;
    ++m_maskGeneration;
    return m_mask;
}

} // namespace facekit
