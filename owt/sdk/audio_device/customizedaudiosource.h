#pragma once
// An application's source of PCM for the custom factory: the capturer asks it
// for one 10 ms block at a time on its capture thread and owns it.

#include <cstdint>

namespace owt::base {

class CustomizedAudioSource {
public:
    virtual ~CustomizedAudioSource() = default;
    // Bytes written; anything but `capacity` counts as a failed block.
    virtual uint32_t FillNext10Ms(uint8_t* buffer, uint32_t capacity) = 0;
    virtual int32_t SampleRate() = 0;
    virtual int32_t ChannelCount() = 0;
    virtual int32_t Control(int32_t a, int32_t b) = 0;
};

using AudioFrameSource = CustomizedAudioSource;

} // namespace owt::base
