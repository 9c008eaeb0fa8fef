/*
 * Plays one sound file and reports its end from a second thread. Open closes what was open and
 * loads the file, Play starts it and restarts the watcher, and the watcher polls WaitDone and
 * posts to the notify window. The open flag and the window handle are atomic because both threads
 * use them.
 */
#include "app/mp3_player.h"

#include "uilib/base/text.h"

#include "platform/ui/message_queue.h"

namespace {
constexpr uint32_t kPollMs = 20;
}

void Mp3Listener::Run()
{
    while (!IsStopRequested() && m_player) {
        if (!m_player->IsOpen()) {
            // Nothing to watch: wait for a stop instead of spinning.
            WaitStop(kPollMs);
            continue;
        }
        int32_t code = 0;
        if (m_player->WaitDone(kPollMs, code)) {
            if (ui::HWND hwnd = m_player->GetNotifyWindow())
                ui::PostMessage(hwnd, kMsgMp3Done, 0, 0);
        }
    }
}

CxMp3Player::CxMp3Player()
{
    m_listener.SetPlayer(this);
    m_listener.SetName("MP3Player Listener");
}

CxMp3Player::~CxMp3Player()
{
    Close();
}

bool CxMp3Player::Open(const std::wstring& path)
{
    Close();
    m_open = false;
    if (!m_file.Open(UiLib::WideToUtf8(path)))
        return false;
    m_open = true;
    m_duration = m_file.Duration();
    return true;
}

bool CxMp3Player::Play()
{
    if (!m_open)
        return false;
    bool ran = m_file.Play();
    // One listener watches the player: an earlier one is ended first.
    m_listener.Restart();
    return ran;
}

bool CxMp3Player::Stop()
{
    if (!m_open)
        return false;
    bool stopped = m_file.Stop();
    m_listener.Stop(true);
    return stopped;
}

void CxMp3Player::Close()
{
    // The flag falls first, so the watcher's next WaitDone returns without reaching the file; the
    // join then ends the last poll before the file closes.
    m_open = false;
    m_listener.Stop(true);
    m_listener.Join();
    m_file.Close();
    m_duration = 0;
}

bool CxMp3Player::SetPositions(int64_t current, int64_t stop, bool absolute)
{
    if (!m_open)
        return false;
    return m_file.SetPositions(current, stop, absolute);
}

bool CxMp3Player::WaitDone(uint32_t timeoutMs, int32_t& code)
{
    code = 0;
    if (!m_open)
        return false;
    // An end reported with code 0 or below counts as none.
    return m_file.WaitDone(timeoutMs, &code) && code > 0;
}
