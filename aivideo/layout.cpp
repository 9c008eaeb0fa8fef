/*
 * Turns the layout text into eight fraction texts per line, and those texts into pixel rectangles.
 * ParseLayout splits the text and hands both groups of a line to ParseRectGroup; ComputeRect later
 * scales four texts against a picture size, and FitRect cuts the source area to the target's
 * shape. A field that was not given stays an empty text, which scales to 0.
 */
#include "aivideo/layout.h"

#include "aivideo/command_line.h"

#include <algorithm>

namespace aivideo {

bool StRect::FitsIn(int32_t pictureWidth, int32_t pictureHeight) const
{
    // The sums are taken in 64 bits, so a left or top near INT32_MAX cannot wrap round and pass.
    return width > 0 && height > 0 && left >= 0 && top >= 0 && int64_t(left) + width <= pictureWidth
        && int64_t(top) + height <= pictureHeight;
}

std::vector<StLayoutLine> ParseLayout(const std::string& text)
{
    std::vector<StLayoutLine> lines;
    for (const std::string& piece : SplitA(text, '\n')) {
        // The line is added before its groups are checked, so a malformed line keeps its place and
        // the helpers after it keep their indexes.
        StLayoutLine& line = lines.emplace_back();
        const std::vector<std::string> groups = SplitA(piece, '|');
        if (groups.size() == 2) {
            ParseRectGroup(groups[0], line.texts);
            ParseRectGroup(groups[1], line.texts + 4);
        }
    }
    return lines;
}

void ParseRectGroup(const std::string& group, std::string* fourTexts)
{
    for (const std::string& item : SplitA(group, ',')) {
        const std::vector<std::string> parts = SplitA(item, '=');
        if (parts.size() != 2)
            continue;
        const std::string& key = parts[0];
        if (key == "x" || key == "dx")
            fourTexts[0] = parts[1];
        else if (key == "y" || key == "dy")
            fourTexts[1] = parts[1];
        else if (key == "w" || key == "dw")
            fourTexts[2] = parts[1];
        else if (key == "h" || key == "dh")
            fourTexts[3] = parts[1];
    }
}

int32_t ScaleByFraction(int32_t total, const std::string& fraction)
{
    const size_t slash = fraction.find('/');
    int32_t numerator = 0, denominator = 0;
    if (slash != std::string::npos) {
        numerator = ReadInteger(fraction.substr(0, slash));
        denominator = ReadInteger(fraction.substr(slash + 1));
    }
    if (numerator <= 0 && denominator <= 0)
        return 0;
    // A zero denominator under a positive numerator would divide by zero: the
    // rectangle comes out empty and its line is skipped.
    if (denominator == 0)
        return 0;
    // Worked in double, so the product cannot overflow 32 bits: 1080 with "1/7" gives 154.28, cut
    // to 154. The limits come before the cast, which is undefined for a value out of range.
    const double value = double(total) * numerator / denominator;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

StRect ComputeRect(const std::string* fourTexts, int32_t totalWidth, int32_t totalHeight)
{
    StRect r;
    r.left = ScaleByFraction(totalWidth, fourTexts[0]);
    r.top = ScaleByFraction(totalHeight, fourTexts[1]);
    r.width = ScaleByFraction(totalWidth, fourTexts[2]);
    r.height = ScaleByFraction(totalHeight, fourTexts[3]);
    // I420 halves both sides, so an odd size loses one pixel: 135 becomes 134. The corner stays
    // where it is.
    r.width -= r.width % 2;
    r.height -= r.height % 2;
    return r;
}

StRect FitRect(const StRect& s, const StRect& t)
{
    // No ratio of an empty rectangle: nothing fits.
    if (s.width <= 0 || s.height <= 0 || t.width <= 0 || t.height <= 0)
        return { s.left, s.top, 0, 0 };
    const float rT = float(t.width) / float(t.height);
    const float rS = float(s.width) / float(s.height);
    int32_t w, h;
    if (rT == rS) {
        w = s.width;
        h = s.height;
    } else if (rT > rS) {
        w = s.width;
        h = static_cast<int32_t>(float(s.width) * float(t.height) / float(t.width));
    } else {
        // Source 1280 x 720 and target 300 x 600: 0.5 is below 1.78, so the height stays 720, the
        // width becomes 360 and the left edge moves in by 460.
        h = s.height;
        w = static_cast<int32_t>(float(s.height) * float(t.width) / float(t.height));
    }
    // Centred in 64 bits: the source's corner comes from the other process.
    auto centred = [](int32_t start, int32_t room, int32_t used) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(start) + (room - used) / 2, INT32_MIN, INT32_MAX));
    };
    return { centred(s.left, s.width, w), centred(s.top, s.height, h), w, h };
}

} // namespace aivideo
