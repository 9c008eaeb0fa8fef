/*
 * Works out where a picture lies inside a rectangle and turns fraction texts into pixel counts.
 * Both calculations widen their numbers first, so extreme input is held to the int range or gives
 * an empty result.
 */
#include "conference/media/frame_geometry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

void FitRect(const gfx::Rect& rect, int width, int height, int& offsetX, int& offsetY, int& fittedWidth, int& fittedHeight)
{
    offsetX = offsetY = fittedWidth = fittedHeight = 0;
    // Subtracted in 64 bits, as the edges of a rectangle can lie further apart than an int holds.
    int64_t rw = int64_t(rect.right) - rect.left, rh = int64_t(rect.bottom) - rect.top;
    if (width <= 0 || height <= 0 || rw <= 0 || rh <= 0)
        return;
    // 1920 x 1080 into 400 x 400: 1.78 > 1, so the width stays 400, the height becomes 1080 * 400
    // / 1920 = 225 and offsetY is 87.
    float picture = float(width) / float(height), box = float(rw) / float(rh);
    int64_t fw = rw, fh = rh;
    if (picture > box)
        fh = int64_t(height) * rw / width;
    else if (picture < box)
        fw = int64_t(width) * rh / height;
    fittedWidth = int(fw);
    fittedHeight = int(fh);
    offsetX = int((rw - fw) / 2);
    offsetY = int((rh - fh) / 2);
}

int32_t DecimalTextValue(const std::string& text)
{
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int ScaleByFraction(int value, const std::string& text)
{
    size_t slash = text.find('/');
    if (slash == std::string::npos)
        return value;
    int32_t n = DecimalTextValue(text.substr(0, slash));
    int32_t d = DecimalTextValue(text.substr(slash + 1));
    // A zero denominator would divide by zero; the service can send one.
    if ((n <= 0 && d <= 0) || d == 0)
        return value;
    // Truncates toward zero: 1280 with "1/3" gives 426.
    double scaled = std::trunc(double(value) * n / d);
    if (scaled >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (scaled <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(scaled);
}
