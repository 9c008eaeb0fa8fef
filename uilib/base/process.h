#pragma once
// Starting other programs and asking about processes and accounts, plus the
// speaking voice for meeting notices. Everything runs on the caller's thread.
//
// Elevation, impersonation, access-control lists and privileges have no
// counterpart here: they answer as a system without those features would
// (no elevation possible, impersonation refused, no ACL, privilege not held),
// so the callers' own fall-backs run.

#include "platform/sys/process.h"
#include "platform/sys/speech.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace UiLib {

using ProcessHandle = std::shared_ptr<sys::Process>;

// Starts `file` with the command-line `parameters`. Waits up to waitMs when
// `wait` is set and answers the exit code (0 while still running at the
// time-out); 0 at once without waiting; -1 when it cannot be started. A
// caller that passes `process` takes the handle; otherwise the child is
// reaped when it ends.
int32_t RunProcess(const std::wstring& file, const std::wstring& parameters, bool show, bool elevate, bool wait,
    ProcessHandle* process, uint32_t waitMs);

// Opens a program or document without waiting: 0, or -1 when nothing could open it.
int ShellOpen(const std::wstring& file, const std::wstring& parameters, int showCommand);

// Whether elevated launches are possible; they are not here.
bool IsVistaOrLater();

struct StTrackedProcess {
    ProcessHandle process;
    int processId { 0 };
};
using TrackedProcesses = std::map<std::wstring, StTrackedProcess>;
void StartTrackedProcess(TrackedProcesses& processes, const std::wstring& application, const std::wstring& commandLine,
    const std::wstring& key, bool show);

bool IsLocalSystem();

struct StAccount {
    std::wstring user;
    std::wstring domain;
};
// The account a process runs as (0: this process); empty when unknown.
StAccount GetProcessAccount(int processId);

bool IsProcessAlive(int processId);
// A process that cannot be looked at counts as elevated, as on the original platform.
bool IsProcessElevated(int processId);

// Access-control queries: no ACLs here, so they answer "none".
bool GetFileDacl(const std::wstring& path);
bool CheckFileAccess(const std::wstring& path, uint32_t desiredAccess, bool* granted);
uint32_t GetAccountRightsOnFile(const std::wstring& account, const std::wstring& domain, const std::wstring& path);
std::wstring GetDomainControllerName(const std::wstring& domain);

inline constexpr uint32_t kErrorNotAllAssigned = 1300;
uint32_t EnablePrivilege(const std::wstring& privilege);
bool SetTokenPrivilege(const std::wstring& privilege, bool enable);
int EnableDebugPrivilege();

} // namespace UiLib

// A scoped identity change of the calling thread; never possible here.
class CxImpersonation {
public:
    ~CxImpersonation() { End(); }
    bool Begin(bool asConsoleUser);
    void End();
    bool IsImpersonating() const { return m_impersonating; }

private:
    bool m_token { false };
    bool m_impersonating { false };
};

// The voice that reads meeting notices aloud: Mandarin, a little slower than
// normal, full volume, asynchronous.
class CxSpeech {
public:
    static constexpr const char* kVoice = "cmn";
    static constexpr int kRate = -3;
    static constexpr int kVolume = 100;

    void Init();
    void Speak(const std::wstring& text, bool purge);
    bool HasVoice() const { return m_voice != nullptr; }
    // Waits until queued speech has been spoken (tests and shut-down).
    void WaitDone();

private:
    std::unique_ptr<sys::SpeechVoice> m_voice;
};
