#pragma once
// CxApngDecoder: the animated-PNG decoder inside every image record. It keeps
// a copy of the encoded file, decodes it whole in one call (our reader in
// platform/gfx, over plain libpng) and holds every frame composed at canvas
// size, so that showing a frame is only a selection. Runs on the loading
// thread, inside the record's lock; not thread-safe on its own.

#include "platform/gfx/graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CxApngFrame {
    int32_t xOffset { 0 };
    int32_t yOffset { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
    int32_t delayNum { 0 };
    int32_t delayDen { 0 };
    int32_t disposeOp { 0 };
    int32_t blendOp { 1 };
    bool hasAlpha { false };
    std::shared_ptr<gfx::Bitmap> composed; // the frame as shown, premultiplied
};

class CxApngDecoder {
public:
    void SetData(const uint8_t* bytes, int size);
    // Reads the whole file (a UTF-8 path, as every path here); a file that
    // cannot be read leaves the data as it was.
    bool LoadFile(const std::wstring& path);
    void Decode(bool stopAfterHeader);

    // The composed image of the current frame; null when there is none.
    gfx::Bitmap* CurrentFrameImage() const;
    // delayNum x 1000 / delayDen, a denominator of 0 counting as 100; 0 out of range.
    int FrameDelay(int index) const;
    void SetCurrentFrame(int index) { m_currentFrame = index; }
    int CurrentFrame() const { return m_currentFrame; }

    int FrameCount() const { return int(m_frames.size()); }
    const std::vector<CxApngFrame>& Frames() const { return m_frames; }
    int CanvasWidth() const { return m_canvasWidth; }
    int CanvasHeight() const { return m_canvasHeight; }
    bool IsComplete() const { return m_complete; }
    bool IsAborted() const { return m_aborted; }
    bool HasAlpha() const { return m_hasAlpha; }
    bool HeaderSeen() const { return m_headerSeen; }
    const std::string& Error() const { return m_error; }
    int Size() const { return int(m_data.size()); }
    void SetIgnoreGamma(bool on) { m_ignoreGamma = on; }
    void SetAssumeDefaultGamma(bool on) { m_assumeDefaultGamma = on; }

private:
    std::vector<uint8_t> m_data;
    int m_canvasWidth { 0 };
    int m_canvasHeight { 0 };
    bool m_complete { false };
    bool m_aborted { false };
    bool m_hasAlpha { false };
    bool m_headerSeen { false };
    bool m_stopAfterHeader { false };
    bool m_ignoreGamma { false };
    bool m_assumeDefaultGamma { false };
    int m_currentFrame { 0 };
    std::string m_error;
    std::vector<CxApngFrame> m_frames;
};
