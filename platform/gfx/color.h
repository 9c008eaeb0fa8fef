#pragma once
// A 32-bit ARGB colour word: alpha in bits 24-31, red 16-23, green 8-15, blue
// 0-7, not premultiplied. The drawing layer and everything above it pass
// colours as this one type.

#include <cstdint>

namespace gfx {

class Argb {
public:
    constexpr Argb() = default;
    constexpr explicit Argb(uint32_t value) : m_value(value) {}
    constexpr Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
        : m_value((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b) {}
    constexpr Argb(uint8_t r, uint8_t g, uint8_t b) : Argb(255, r, g, b) {}

    constexpr uint8_t GetA() const { return uint8_t(m_value >> 24); }
    constexpr uint8_t GetR() const { return uint8_t(m_value >> 16); }
    constexpr uint8_t GetG() const { return uint8_t(m_value >> 8); }
    constexpr uint8_t GetB() const { return uint8_t(m_value); }
    constexpr uint32_t GetValue() const { return m_value; }
    constexpr void SetValue(uint32_t value) { m_value = value; }

    constexpr bool operator==(const Argb&) const = default;

private:
    uint32_t m_value { 0 };
};

// GDI colour: R | G << 8 | B << 16, no alpha.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (uint32_t(g) << 8) | (uint32_t(b) << 16); }
constexpr uint8_t RValue(ColorRef c) { return uint8_t(c); }
constexpr uint8_t GValue(ColorRef c) { return uint8_t(c >> 8); }
constexpr uint8_t BValue(ColorRef c) { return uint8_t(c >> 16); }

} // namespace gfx
