#pragma once
// Playback of one media file (ring tones, test sounds) on GStreamer's playbin.
// Open prerolls the file paused, so the duration is known and seeks work at
// once; Play runs it; Stop pauses it where it is. WaitDone waits for the end
// of the stream or an error, each reported once. Any one thread may drive a
// player; WaitDone may run on another thread at the same time (a watcher),
// but never after Close began: the owner ends its watcher first.

#include <atomic>
#include <cstdint>
#include <string>

struct _GstElement;

namespace media {

// The audio sink of players opened from now on, as a launch description:
// "autoaudiosink" by default; tests use "fakesink sync=true".
void SetAudioSink(const std::string& description);
std::string AudioSink();

// What a finished wait reports (the values a media event code would have).
inline constexpr int32_t kEventComplete = 1;
inline constexpr int32_t kEventErrorAbort = 3;

class FilePlayer {
public:
    FilePlayer() = default;
    ~FilePlayer() { Close(); }
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // Closes what was open, then opens and prerolls the file (UTF-8 path);
    // false when it cannot be played (missing, not media, no decoder), with
    // GStreamer's text in error.
    bool Open(const std::string& path, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return m_open.load(); }
    // In 100-ns units; 0 when unknown.
    int64_t Duration() const { return m_duration; }

    bool Play();
    bool Stop();
    // Positions in 100-ns units; absolute, or relative to the current
    // position; seeks to a key unit. A stop position of 0 or less plays to the end.
    bool SetPositions(int64_t current, int64_t stop, bool absolute);
    // Up to timeoutMs for the end of the stream (code kEventComplete) or an
    // error (kEventErrorAbort); false and code 0 when neither came.
    bool WaitDone(uint32_t timeoutMs, int32_t* code);

private:
    ::_GstElement* m_pipeline { nullptr };
    std::atomic<bool> m_open { false };
    int64_t m_duration { 0 };
};

} // namespace media
