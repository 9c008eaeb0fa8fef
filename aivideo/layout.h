#pragma once
// The multi-person scene's layout text: one line per helper index, each a
// source group (the person's area in its frame) and a target group (its place
// in the scene), every coordinate a fraction "n/d" of the picture's size.

#include <cstdint>
#include <string>
#include <vector>

namespace aivideo {

struct StLayoutLine {
    // Source left, top, width, height; then the target's. Empty when not given.
    std::string texts[8];
    const std::string* Source() const { return texts; }
    const std::string* Target() const { return texts + 4; }
};

struct StRect {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
    bool operator==(const StRect&) const = default;
    // Not empty and wholly inside a picture of that size.
    bool FitsIn(int32_t pictureWidth, int32_t pictureHeight) const;
};

std::vector<StLayoutLine> ParseLayout(const std::string& text);
void ParseRectGroup(const std::string& group, std::string* fourTexts);
int32_t ScaleByFraction(int32_t total, const std::string& fraction);
StRect ComputeRect(const std::string* fourTexts, int32_t totalWidth, int32_t totalHeight);
// T's shape fitted into S, centred.
StRect FitRect(const StRect& source, const StRect& target);

} // namespace aivideo
