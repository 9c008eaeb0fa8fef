#pragma once
// Small helpers that several windows share: text splitting, the share choice
// that the outside helper program sends back, the request to leave the meeting
// and restart, the text of a network signal level and the video cell count of
// a layout. HandleShareCommand, QuitConferenceForRestart and RestartPending
// belong to the UI thread; the rest may be called from any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Set when the program is to start again after the login window closes
// ("RUN=RESTART"); false at start.
extern std::atomic<bool> RestartPending;

inline constexpr const char* kTopicShareSelectResult = "event/id/share/select/result";
inline constexpr const char* kTopicQuitConferenceAndClear = "event/id/ui/quit/conference/and/clear";
inline constexpr const char* kTopicQuitConference = "event/id/quit/conference/s";
inline constexpr int32_t kQuitForRestartCode = 1025;

// Appends the non-empty runs of text between the characters of `delimiters`.
void SplitText(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& out);

// "SHARE [NOTE=n] [HWND=h]": publishes (bool note, ui::HWND window) on
// kTopicShareSelectResult and returns true. Another text returns false and
// publishes nothing; the caller handles it as a command line.
bool HandleShareCommand(const std::wstring& text);

// Sets RestartPending and asks the meeting to end: kTopicQuitConferenceAndClear
// with 1025, then kTopicQuitConference with true, both without waiting.
void QuitConferenceForRestart();

inline constexpr int32_t kSignalBad = 0x5001;
inline constexpr int32_t kSignalGood = 0x5003;
// "Bad", "Good", or "Normal" for every other level.
std::string SignalText(int32_t level);

// Video cells of layout modes 1 to 11; 0 for any other mode.
int32_t LayoutCellCount(uint16_t mode);
