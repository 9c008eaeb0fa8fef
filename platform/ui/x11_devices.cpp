// Pointer device kinds (see x11_devices.h).

#include "platform/ui/x11_devices.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace ui {
namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Whether `word` stands in `text` as a word of its own ("Wacom Pen stylus"
// has "pen"; "Open Mouse" does not).
bool HasWord(const std::string& text, const std::string& word)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool before = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        size_t end = at + word.size();
        bool after = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
        if (before && after)
            return true;
    }
    return false;
}

struct Rule {
    std::mutex mutex;
    std::function<PointerDeviceKind(const PointerDeviceDesc&)> classify;
};

Rule& TheRule()
{
    static Rule* rule = new Rule;
    return *rule;
}

} // namespace

PointerDeviceKind ClassifyPointerDevice(const PointerDeviceDesc& device)
{
    if (device.directTouch)
        return PointerDeviceKind::Touch;
    bool pressure = false;
    bool absoluteX = false;
    bool absoluteY = false;
    for (const auto& v : device.valuators) {
        std::string label = Lower(v.label);
        if (label == "abs pressure")
            pressure = true;
        else if (label == "abs x" || label == "abs mt position x")
            absoluteX = absoluteX || v.absolute;
        else if (label == "abs y" || label == "abs mt position y")
            absoluteY = absoluteY || v.absolute;
    }
    // A touch pad may report pressure too, but it moves relative to where the
    // pointer was; a stylus is where it points.
    if (pressure && absoluteX && absoluteY)
        return PointerDeviceKind::Pen;
    // Drivers that leave the labels out still name the tool.
    std::string name = Lower(device.name);
    bool absolute = std::any_of(device.valuators.begin(), device.valuators.end(), [](const auto& v) { return v.absolute; });
    if (absolute && (HasWord(name, "stylus") || HasWord(name, "pen") || HasWord(name, "eraser")))
        return PointerDeviceKind::Pen;
    return PointerDeviceKind::Mouse;
}

void SetPointerDeviceClassifier(std::function<PointerDeviceKind(const PointerDeviceDesc&)> classify)
{
    Rule& r = TheRule();
    std::lock_guard lock(r.mutex);
    r.classify = std::move(classify);
}

PointerDeviceKind ClassifyWithCurrentRule(const PointerDeviceDesc& device)
{
    std::function<PointerDeviceKind(const PointerDeviceDesc&)> classify;
    {
        Rule& r = TheRule();
        std::lock_guard lock(r.mutex);
        classify = r.classify;
    }
    return classify ? classify(device) : ClassifyPointerDevice(device);
}

} // namespace ui
