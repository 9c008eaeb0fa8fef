#pragma once
// A window over the whole X screen whose colour the bench sets; SetColour
// returns once the server has painted it.

#include <cstdint>
#include <memory>
#include <string>

class ColourWindow {
public:
    static std::unique_ptr<ColourWindow> Open(const std::string& display, int width, int height);
    virtual ~ColourWindow() = default;
    virtual void SetColour(uint32_t rgb) = 0;
};
