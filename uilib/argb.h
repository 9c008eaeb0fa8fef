#pragma once
// CxArgb: a 32-bit colour, alpha in the top byte, then red, green and blue,
// not premultiplied. Made without a value it is opaque black, as colours of
// controls start out. A plain value; no thread affinity.

#include <cstdint>

struct CxArgb {
    uint32_t value { 0xFF000000u };

    constexpr CxArgb() = default;
    constexpr explicit CxArgb(uint32_t argb)
        : value(argb)
    {
    }
    constexpr CxArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
        : value((uint32_t { a } << 24) | (uint32_t { r } << 16) | (uint32_t { g } << 8) | b)
    {
    }
    static constexpr CxArgb FromRgb(uint8_t r, uint8_t g, uint8_t b) { return CxArgb(255, r, g, b); }

    constexpr uint8_t A() const { return static_cast<uint8_t>(value >> 24); }
    constexpr uint8_t R() const { return static_cast<uint8_t>(value >> 16); }
    constexpr uint8_t G() const { return static_cast<uint8_t>(value >> 8); }
    constexpr uint8_t B() const { return static_cast<uint8_t>(value); }
    constexpr uint32_t GetValue() const { return value; }
    void SetValue(uint32_t argb) { value = argb; }

    friend constexpr bool operator==(const CxArgb& a, const CxArgb& b) { return a.value == b.value; }
};

static_assert(sizeof(CxArgb) == 4);
