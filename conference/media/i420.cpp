/*
 * Describes a contiguous I420 frame as three planes, Y then U then V, and mirrors one into a
 * buffer of the same layout. A size of 0 from I420Size marks a frame too large to use.
 */
#include "conference/media/i420.h"

#include <libyuv/planar_functions.h>

#include <limits>

int I420Size(int height, int strideY, int strideU, int strideV)
{
    // Odd sizes round the chroma planes up. For 5 x 3 the strides are 5, 3 and 3: 15 + 6 * 2 = 27
    // bytes.
    int64_t size = int64_t(strideY) * height + (int64_t(strideU) + strideV) * ((int64_t(height) + 1) / 2);
    if (size < 0 || size > std::numeric_limits<int>::max())
        return 0;
    return int(size);
}

StI420View MakeI420View(const uint8_t* frame, int width, int height)
{
    StI420View view;
    view.width = width;
    view.height = height;
    view.strideY = width;
    view.strideUV = (width + 1) / 2;
    view.size = I420Size(height, view.strideY, view.strideUV, view.strideUV);
    view.y = frame;
    view.u = frame + size_t(width) * height;
    view.v = view.u + size_t(view.strideUV) * ((height + 1) / 2);
    return view;
}

int MirrorI420(const uint8_t* source, uint8_t* destination, int width, int height)
{
    if (!source || !destination || width <= 0 || height <= 0)
        return 0;
    StI420View s = MakeI420View(source, width, height);
    if (s.size == 0)
        return 0;
    uint8_t* dy = destination;
    // The source's plane offsets are used again, so the destination needs as many bytes as the
    // source.
    uint8_t* du = destination + (s.u - s.y);
    uint8_t* dv = destination + (s.v - s.y);
    libyuv::I420Mirror(s.y, s.strideY, s.u, s.strideUV, s.v, s.strideUV, dy, s.strideY, du, s.strideUV, dv, s.strideUV,
        width, height);
    return s.size;
}

bool StI420Holder::EnsureI420Buffer(int w, int h)
{
    if (w <= 0 || h <= 0)
        return false;
    if (buffer && w == width && h == height)
        return true;
    width = w;
    height = h;
    buffer = webrtc::I420Buffer::Create(w, h, w, (w + 1) / 2, (w + 1) / 2);
    return true;
}
