#pragma once
// The ZelvoAiVideo program: one helper per stream that Velmora starts. Mode 0
// returns every camera frame of one frame block with the effects applied;
// mode 1 paints one person into the shared multi-person scene. It ends with
// its parent, when its block's creator closes it, or (mode 1) on its quit
// event. One thread.

#include <string>

namespace aivideo {

inline constexpr int kExitAnotherInstance = 0;
inline constexpr int kExitEnded = 1;
inline constexpr uint32_t kFrameBufferBytes = 10368000;
inline constexpr int kMaskBlockSize = 10368000;

// commandLine: the program path, a blank and the arguments; programFolder
// holds "models", "bkmodels" and "Log.txt".
int RunHelper(const std::wstring& commandLine, const std::string& programFolder);

} // namespace aivideo
