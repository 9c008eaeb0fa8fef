#pragma once
// Contiguous I420 frames: the planes of one, its size, its mirror image, and a
// holder that keeps a media-library buffer of a given size.

#include "platform/rtc/video_frame.h"

#include <cstdint>

struct StI420View {
    int width { 0 };
    int height { 0 };
    int strideY { 0 };  // = width
    int strideUV { 0 }; // = (width + 1) / 2
    int size { 0 };     // I420Size
    const uint8_t* y { nullptr };
    const uint8_t* u { nullptr };
    const uint8_t* v { nullptr };
};

// The planes of a contiguous frame of that size starting at frame.
StI420View MakeI420View(const uint8_t* frame, int width, int height);

// strideY x height + (strideU + strideV) x ((height + 1) / 2); 0 for a size
// beyond the 32-bit range.
int I420Size(int height, int strideY, int strideU, int strideV);

// Writes the horizontal mirror of the frame into destination and returns its
// size; 0 and nothing written without a source or a destination, or for an
// empty size.
int MirrorI420(const uint8_t* source, uint8_t* destination, int width, int height);

// A width, a height and the buffer made for them.
struct StI420Holder {
    int width { 0 };
    int height { 0 };
    rtc::scoped_refptr<webrtc::I420Buffer> buffer;

    // A new buffer (strides width and (width + 1) / 2) when the size differs;
    // an equal size keeps the one there is. False for an empty size (nothing
    // changes then).
    bool EnsureI420Buffer(int width, int height);
};
