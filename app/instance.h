#pragma once
// One copy of the program per user: the instance lock (the callers' named
// mutex, named by the product's display name, which is also the login
// window's title) and the names of the pipes through which later starts and
// the outside helper program reach the running copy. The lock, once taken,
// is kept until the process ends.

#include <cstdint>
#include <string>

// The product's display name: the login window's title and the lock's name.
inline constexpr const wchar_t* kProductDisplayName = L"Zelvo网络会议";

// True when this process now holds the instance lock, also when no lock can
// be made at all (then every copy runs); false when another copy holds it.
bool TryCreateInstanceMutex();
// Lets the lock go (tests; the program keeps it to its end).
void ReleaseInstanceMutex();

// "\\.\pipe\" + Md5HexUnpadded of "Path:<program file>;ProcessId=<id>".
std::wstring MakeInstancePipeName(int32_t processId);
std::wstring MakeInstancePipeNameFor(const std::wstring& programPath, int32_t processId);
// "\\.\pipe\" + the name.
std::wstring MakePipeName(const std::wstring& name);
// The 16 digest bytes of MD5, each as lower-case hexadecimal without zero
// padding (10 gives "a", 0 gives "0"): 16 to 32 digits.
std::string Md5HexUnpadded(const std::string& bytes);

// The single-instance step of start-up. First: run on. HandedOver: another
// copy runs and got the command line through its pipe. AlreadyRunning:
// another copy runs without a pipe; the user was told ("该程序已经启动").
// A restart ("RUN=RESTART") first retries the lock every 500 ms for up to
// restartWaitMs, sleeping after every try, a successful one too.
enum class InstanceOutcome { First, HandedOver, AlreadyRunning };
InstanceOutcome EnforceSingleInstance(const std::wstring& commandLine, const std::wstring& instancePipe,
    bool restartRun, uint32_t restartWaitMs = 10000);
