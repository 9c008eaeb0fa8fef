#pragma once
// Desktop capture: whole screens and single application windows as ARGB
// frames (the 32-bit word A,R,G,B, so B,G,R,A in memory) with a row stride.
// The X11 capturers open a display connection of their own (after
// XInitThreads) on $DISPLAY and are used from one thread at a time: Start and
// the configuration calls on the caller's thread, CaptureFrame on the capture
// thread; the result callback runs inside CaptureFrame.
//
// Screens are grabbed from the root window (MIT-SHM when the server has it),
// one source per XRandR monitor plus the full desktop. Windows come from the
// window manager's client list (without one, the root's mapped children) and
// are grabbed from the window itself, or its Composite pixmap while a
// compositor runs. An excluded window cannot be cut out of a root grab: the
// screen capturer ignores it. The magnifier, DirectX and use-cache switches are
// kept but change nothing here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

struct DesktopCaptureOptions {
    bool allow_use_magnification_api { false };
    bool allow_directx_capturer { false };
    bool allow_capture_cache { true };
    bool detect_updated_region { false };

    static DesktopCaptureOptions CreateDefault() { return {}; }
};

class DesktopFrame {
public:
    static constexpr int kBytesPerPixel = 4;

    // A frame of its own memory, rows of `width` * 4 bytes.
    DesktopFrame(int width, int height);
    DesktopFrame(const DesktopFrame&) = delete;
    DesktopFrame& operator=(const DesktopFrame&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    uint8_t* data() { return m_data.empty() ? nullptr : m_data.data(); }
    const uint8_t* data() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint8_t* row(int y) { return data() + static_cast<size_t>(y) * m_stride; }

private:
    int m_width;
    int m_height;
    int m_stride;
    std::vector<uint8_t> m_data;
};

class DesktopCapturer {
public:
    enum class Result { SUCCESS = 0, ERROR_TEMPORARY = 1, ERROR_PERMANENT = 2 };
    using SourceId = intptr_t;
    using WindowId = intptr_t;
    // The whole desktop, all monitors together.
    static constexpr SourceId kFullDesktopScreenId = -1;

    struct Source {
        SourceId id { 0 };
        std::string title;
    };
    using SourceList = std::vector<Source>;

    class Callback {
    public:
        virtual void OnCaptureResult(Result result, std::unique_ptr<DesktopFrame> frame) = 0;

    protected:
        virtual ~Callback() = default;
    };

    virtual ~DesktopCapturer() = default;

    virtual void Start(Callback* callback) = 0;
    virtual void SetUseCache(bool use_cache) = 0;
    // Calls the callback once, before it returns.
    virtual void CaptureFrame() = 0;
    virtual void SetExcludedWindow(WindowId window) = 0;
    virtual bool GetSourceList(SourceList* sources) = 0;
    virtual bool SelectSource(SourceId id) = 0;
    virtual bool FocusOnSelectedSource() = 0;

    // Null when there is no display. A maker set for tests replaces these.
    static std::unique_ptr<DesktopCapturer> CreateScreenCapturer(const DesktopCaptureOptions& options);
    static std::unique_ptr<DesktopCapturer> CreateWindowCapturer(const DesktopCaptureOptions& options);

    // Makes both kinds while set (screen is true for screen capturers); an
    // empty function restores the X11 capturers.
    using Maker = std::function<std::unique_ptr<DesktopCapturer>(bool screen, const DesktopCaptureOptions&)>;
    static void SetMakerForTesting(Maker maker);
};

// The multimedia timer of the capture pacing: monotonic milliseconds.
int64_t MultimediaTimeMillis();

// ARGB with a row stride into I420 planes. Returns 0 or -1.
int ARGBToI420(const uint8_t* argb, int argb_stride, uint8_t* y, int stride_y, uint8_t* u, int stride_u, uint8_t* v,
    int stride_v, int width, int height);

} // namespace corvana
} // namespace webrtc
