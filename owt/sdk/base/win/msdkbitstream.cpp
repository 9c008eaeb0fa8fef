/*
 * Looks through received frames for the units a decoder can start from, and keeps the decoder's
 * input in one growing buffer. The unread bytes are the DataLength bytes at DataOffset. Append
 * writes after them, and whoever holds Get's reference may move both fields as it reads.
 */
#include "owt/sdk/base/win/msdkbitstream.h"

#include "owt/sdk/base/nalusplitter.h"

#include <cstring>

namespace owt::base {

bool CarriesParameterSet(webrtc::VideoCodecType type, const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return false;
    if (type == webrtc::kVideoCodecVP8) // a key frame: bit 0 clear and the start code 9d 01 2a
        return size >= 10 && !(data[0] & 1) && data[3] == 0x9d && data[4] == 0x01 && data[5] == 0x2a;
    size_t from = 0;
    while (from < size) {
        const StartCode code = FindStartCode(data + from, size - from);
        if (code.position < 0)
            return false;
        // The unit's header byte follows the start code. In H.264 its low five bits are the type,
        // so 0x67 gives 7, an SPS. In H.265 the type is bits 1 to 6, so 0x40 gives 32 and 0x42
        // gives 33.
        const size_t unit = from + size_t(code.position + code.length);
        if (unit >= size)
            return false;
        if (type == webrtc::kVideoCodecH264 && (data[unit] & 0x1F) == 7)
            return true;
        if (type == webrtc::kVideoCodecH265) {
            const int nal = (data[unit] >> 1) & 0x3F;
            if (nal == 32 || nal == 33)
                return true;
        }
        // Going on from behind the start code keeps the same code from being found again.
        from = unit;
    }
    return false;
}

DecoderBitstream::DecoderBitstream()
    : m_buffer(new mfxU8[kInitialBytes]())
{
    m_stream.Data = m_buffer.get();
    m_stream.MaxLength = mfxU32(kInitialBytes);
}

bool DecoderBitstream::Append(const uint8_t* data, size_t size, bool header_parsed, bool carries_parameter_set)
{
    if (!header_parsed) {
        // Nothing before a parameter set can start the decoder.
        if (carries_parameter_set) {
            m_stream.DataOffset = 0;
            m_stream.DataLength = 0;
        } else if (m_stream.DataLength + size > kHeaderlessLimit) {
            // Held bytes and the new frame both go, so collecting starts again from empty.
            m_stream.DataOffset = 0;
            m_stream.DataLength = 0;
            return false;
        }
    }
    const size_t held = m_stream.DataLength;
    const size_t needed = held + size;
    // Only the unread bytes move to the new block. With offset 900000, 100000 held and 100000
    // arriving, 1100000 passes 1048576, so a block of 400000 bytes is made and the offset returns
    // to 0.
    if (m_stream.DataOffset + needed > m_stream.MaxLength) {
        std::unique_ptr<mfxU8[]> bigger(new mfxU8[needed * 2]);
        if (held)
            std::memcpy(bigger.get(), m_stream.Data + m_stream.DataOffset, held);
        m_buffer = std::move(bigger);
        m_stream.Data = m_buffer.get();
        m_stream.MaxLength = mfxU32(needed * 2);
        m_stream.DataOffset = 0;
    }
    std::memcpy(m_stream.Data + m_stream.DataOffset + held, data, size);
    m_stream.DataLength = mfxU32(needed);
    return true;
}

void DecoderBitstream::Free()
{
    m_buffer.reset();
    m_stream = {};
}

} // namespace owt::base
