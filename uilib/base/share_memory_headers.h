#pragma once
// The records that Velmora and the AI-video helper put in front of the data of
// a shared-memory block (CxShareMemory::WriteWithHeader / ReadWithHeader).
// Byte layouts are a contract between the two processes: packed on 2-byte
// boundaries, little-endian, texts NUL-terminated UTF-8 in 1,024-byte fields.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#pragma pack(push, 2)

// Nine beauty levels, 0 to 100: face slimming, eye enlarging, eye brightening,
// nose, skin smoothing, whitening, eye detail, two unused by the settings.
struct StBeautyParam {
    int32_t levels[9];
};

struct StBgParam {
    int32_t mode; // 0 none, 1 replacement, 2 blur, 3 colour keying, 4 portrait mask
    int32_t blurLevel;
    uint32_t keyColor; // ARGB
    char path[1024];
};

struct StMultiParam {
    uint8_t newScene;
    uint8_t padding;
    int32_t sceneWidth;
    int32_t sceneHeight;
    char layout[1024];
    char scenePath[1024];
};

// In front of every frame of a frame block (3,150 bytes).
struct StMemHeader {
    int32_t flags; // bit 0 face beauty, bit 1 a background effect, bit 2 multi-person scene
    int32_t width;
    int32_t height;
    int32_t reserved;
    int32_t counter;
    StBeautyParam levels;
    StBgParam bg;
    StMultiParam multi;
};

// In front of a result picture: the mask block and the composite block (30 bytes).
struct StMaskInfoHeader {
    int32_t width;
    int32_t height;
    int32_t counter;
    uint8_t ready;
    uint8_t done[16];
    uint8_t padding;
};

#pragma pack(pop)

static_assert(sizeof(StBeautyParam) == 36);
static_assert(sizeof(StBgParam) == 1036);
static_assert(sizeof(StMultiParam) == 2058);
static_assert(sizeof(StMemHeader) == 3150);
static_assert(offsetof(StMemHeader, width) == 4 && offsetof(StMemHeader, height) == 8);
static_assert(offsetof(StMemHeader, reserved) == 12 && offsetof(StMemHeader, counter) == 16);
static_assert(offsetof(StMemHeader, levels) == 20 && offsetof(StMemHeader, bg) == 56);
static_assert(offsetof(StMemHeader, bg) + offsetof(StBgParam, blurLevel) == 60);
static_assert(offsetof(StMemHeader, bg) + offsetof(StBgParam, keyColor) == 64);
static_assert(offsetof(StMemHeader, bg) + offsetof(StBgParam, path) == 68);
static_assert(offsetof(StMemHeader, multi) == 1092);
static_assert(offsetof(StMemHeader, multi) + offsetof(StMultiParam, sceneWidth) == 1094);
static_assert(offsetof(StMemHeader, multi) + offsetof(StMultiParam, sceneHeight) == 1098);
static_assert(offsetof(StMemHeader, multi) + offsetof(StMultiParam, layout) == 1102);
static_assert(offsetof(StMemHeader, multi) + offsetof(StMultiParam, scenePath) == 2126);
static_assert(sizeof(StMaskInfoHeader) == 30);
static_assert(offsetof(StMaskInfoHeader, counter) == 8 && offsetof(StMaskInfoHeader, ready) == 12);
static_assert(offsetof(StMaskInfoHeader, done) == 13 && offsetof(StMaskInfoHeader, padding) == 29);

// The frame parameter record as the room media code names it.
using StFrameParam = StMemHeader;

inline constexpr int32_t kResetBlurLevel = 4;
inline constexpr uint32_t kResetKeyColor = 0xFF00FF00;

// Zero everywhere but blur level 4 and key colour 0xFF00FF00.
inline StMemHeader MakeResetMemHeader()
{
    StMemHeader header;
    std::memset(&header, 0, sizeof header);
    header.bg.blurLevel = kResetBlurLevel;
    header.bg.keyColor = kResetKeyColor;
    return header;
}

inline StBgParam MakeResetBgParam() { return MakeResetMemHeader().bg; }

// A text field as the other process left it: never read past its 1,024 bytes,
// whether or not it wrote the NUL.
template<size_t N>
std::string FieldText(const char (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n])
        ++n;
    return std::string(field, n);
}

// Forces the last byte of each text field to NUL, so the header can be handed
// on as NUL-terminated text.
inline void TerminateTexts(StMemHeader& header)
{
    header.bg.path[sizeof header.bg.path - 1] = 0;
    header.multi.layout[sizeof header.multi.layout - 1] = 0;
    header.multi.scenePath[sizeof header.multi.scenePath - 1] = 0;
}
