#pragma once
// CxMp3Player: one sound file of a window (a ring that repeats, a test sound
// that plays once). The owner drives it on its UI thread; its watcher thread,
// "MP3Player Listener", polls for the end of the sound every 20 ms and posts
// kMsgMp3Done to the notify window, where the owner decides to play it again.
// Close waits for the watcher before the file is let go.

#include "uilib/base/thread.h"

#include "platform/media/file_player.h"
#include "platform/ui/types.h"

#include <atomic>
#include <cstdint>
#include <string>

// The end of a sound, posted with both parameters 0.
inline constexpr ui::UINT kMsgMp3Done = 0x8401;

class CxMp3Player;

class Mp3Listener : public CxThread {
public:
    void SetPlayer(CxMp3Player* player) { m_player = player; }
    void Run() override;

private:
    CxMp3Player* m_player { nullptr };
};

class CxMp3Player {
public:
    CxMp3Player();
    ~CxMp3Player();
    CxMp3Player(const CxMp3Player&) = delete;
    CxMp3Player& operator=(const CxMp3Player&) = delete;

    bool Open(const std::wstring& path);
    bool Play();
    bool Stop();
    void Close();
    // Media time: 100-ns units.
    bool SetPositions(int64_t current, int64_t stop, bool absolute);
    void SetNotifyWindow(ui::HWND hwnd) { m_notifyWindow = hwnd; }
    ui::HWND GetNotifyWindow() const { return m_notifyWindow.load(); }
    int64_t GetDuration() const { return m_duration; }
    // True when the sound ended (code above 0) within timeoutMs.
    bool WaitDone(uint32_t timeoutMs, int32_t& code);
    bool IsOpen() const { return m_open.load(); }

private:
    media::FilePlayer m_file;
    std::atomic<bool> m_open { false };
    int64_t m_duration { 0 };
    std::atomic<ui::HWND> m_notifyWindow { 0 };
    Mp3Listener m_listener;
};
