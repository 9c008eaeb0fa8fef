/*
 * Turns a stored copy of an encoded file into composed frames and header facts. SetData or
 * LoadFile comes first, then Decode; new data alone leaves the earlier results standing until the
 * next Decode replaces them. Frames are filled only by a full decode that was not aborted.
 * SetCurrentFrame accepts any index, so the range check is made when the image is fetched.
 */
#include "uilib/paint/apng_decoder.h"

#include "uilib/base/text.h"

#include "platform/gfx/codecs/apng_reader.h"

#include <fstream>
#include <iterator>

void CxApngDecoder::SetData(const uint8_t* bytes, int size)
{
    if (!bytes || size <= 0) {
        m_data.clear();
        return;
    }
    m_data.assign(bytes, bytes + size);
}

bool CxApngDecoder::LoadFile(const std::wstring& path)
{
    std::ifstream in(UiLib::WideToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    // Read into a local buffer so that a read error cannot leave m_data half replaced.
    std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad())
        return false;
    m_data = std::move(bytes);
    return true;
}

void CxApngDecoder::Decode(bool stopAfterHeader)
{
    m_stopAfterHeader = stopAfterHeader;
    gfx::codecs::ApngOptions options;
    options.ignoreGamma = m_ignoreGamma;
    options.assumeDefaultGamma = m_assumeDefaultGamma;
    options.stopAfterHeader = stopAfterHeader;
    auto r = gfx::codecs::DecodeApng(m_data, options);
    // Drops the decoder's hold on the old bitmaps; a pointer from CurrentFrameImage outlives this
    // only if someone shares the frame's bitmap.
    m_frames.clear();
    m_error = r.error;
    m_aborted = r.aborted;
    m_headerSeen = r.headerSeen;
    m_canvasWidth = r.headerSeen ? r.canvasWidth : 0;
    m_canvasHeight = r.headerSeen ? r.canvasHeight : 0;
    m_hasAlpha = r.hasAlpha;
    // With -1 CurrentFrameImage returns null, which is how a header-only or aborted decode ends.
    m_currentFrame = -1;
    m_complete = false;
    if (stopAfterHeader || r.aborted)
        return;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        const auto& f = r.frames[i];
        CxApngFrame frame;
        frame.xOffset = f.xOffset;
        frame.yOffset = f.yOffset;
        frame.width = f.width;
        frame.height = f.height;
        frame.delayNum = f.delayNum;
        frame.delayDen = f.delayDen;
        frame.disposeOp = f.disposeOp;
        frame.blendOp = f.blendOp;
        frame.hasAlpha = r.hasAlpha;
        // Relies on r.composed running parallel to r.frames, one bitmap for each frame.
        frame.composed = std::make_shared<gfx::Bitmap>(r.composed[i]);
        m_frames.push_back(std::move(frame));
    }
    m_complete = true;
    // Set even when no frame came out; the range check then still yields null.
    m_currentFrame = 0;
}

gfx::Bitmap* CxApngDecoder::CurrentFrameImage() const
{
    if (m_currentFrame < 0 || m_currentFrame >= int(m_frames.size()))
        return nullptr;
    return m_frames[size_t(m_currentFrame)].composed.get();
}

int CxApngDecoder::FrameDelay(int index) const
{
    if (index < 0 || index >= int(m_frames.size()))
        return 0;
    const auto& f = m_frames[size_t(index)];
    int den = f.delayDen == 0 ? 100 : f.delayDen;
    // Multiplied in 64 bits before the truncating division: 1/30 gives 33, and 5 over 0 counts as
    // 5/100 and gives 50.
    return int(int64_t(f.delayNum) * 1000 / den);
}
