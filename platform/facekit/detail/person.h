#pragma once
// Where the stand-in kit takes the person to be: no segmentation model exists
// here, so the person is an ellipse around the largest frontal face found on a
// small copy of the luma plane, or in the middle of the frame. The search runs
// on every few frames only (it costs more than the effects); between searches
// the person stays where it was found.

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <cstdint>

namespace facekit {

struct PersonEllipse {
    cv::Point center;
    cv::Size axes;
    bool fromFace { false };
};

class PersonFinder {
public:
    // luma: width x height bytes, rows without padding.
    PersonEllipse Find(const uint8_t* luma, int width, int height);
    // 255 inside the person, 0 outside, at the frame's size.
    const cv::Mat& Mask(const uint8_t* luma, int width, int height);
    // Changes whenever Mask drew a new mask.
    uint64_t MaskGeneration() const { return m_maskGeneration; }

    static constexpr int kSearchEvery = 4;

private:
    bool LoadCascade();
    PersonEllipse Search(const uint8_t* luma, int width, int height);

    cv::CascadeClassifier m_cascade;
    bool m_cascadeTried { false };
    cv::Mat m_small;
    cv::Mat m_mask;
    PersonEllipse m_last;
    cv::Size m_lastSize;
    int m_sinceSearch { 0 };
    bool m_maskValid { false };
    uint64_t m_maskGeneration { 0 };
    PersonEllipse m_maskPerson;
};

} // namespace facekit
