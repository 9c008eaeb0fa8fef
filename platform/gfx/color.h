#pragma once
// A 32-bit ARGB colour word: alpha in bits 24-31, red 16-23, green 8-15, blue
// 0-7, not premultiplied. The drawing layer and everything above it pass
// colours as this one type (uilib knows it as CxArgb). A plain value.

#include <cstdint>

namespace gfx {

struct Argb {
    uint32_t value { 0xFF000000u }; // opaque black, as colours of controls start out

    constexpr Argb() = default;
    constexpr explicit Argb(uint32_t argb) : value(argb) {}
    constexpr Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
        : value((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b) {}
    static constexpr Argb FromRgb(uint8_t r, uint8_t g, uint8_t b) { return Argb(255, r, g, b); }

    constexpr uint8_t A() const { return uint8_t(value >> 24); }
    constexpr uint8_t R() const { return uint8_t(value >> 16); }
    constexpr uint8_t G() const { return uint8_t(value >> 8); }
    constexpr uint8_t B() const { return uint8_t(value); }
    // The same, under the names drawing code of the original platform uses.
    constexpr uint8_t GetA() const { return A(); }
    constexpr uint8_t GetR() const { return R(); }
    constexpr uint8_t GetG() const { return G(); }
    constexpr uint8_t GetB() const { return B(); }
    constexpr uint32_t GetValue() const { return value; }
    constexpr void SetValue(uint32_t argb) { value = argb; }

    friend constexpr bool operator==(const Argb& a, const Argb& b) { return a.value == b.value; }
};

static_assert(sizeof(Argb) == 4);

// GDI colour: R | G << 8 | B << 16, no alpha.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (uint32_t(g) << 8) | (uint32_t(b) << 16); }
constexpr uint8_t RValue(ColorRef c) { return uint8_t(c); }
constexpr uint8_t GValue(ColorRef c) { return uint8_t(c >> 8); }
constexpr uint8_t BValue(ColorRef c) { return uint8_t(c >> 16); }

} // namespace gfx
