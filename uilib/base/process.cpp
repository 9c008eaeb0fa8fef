/*
 * Starts programs, opens documents, reports on accounts and processes through /proc, and speaks
 * text. Launches turn wide paths and parameters into UTF-8, split the parameters into arguments
 * and start the program directly; RunProcess and ShellOpen fall back to the desktop's opener. The
 * calls about access lists, privileges and impersonation have fixed answers that report failure or
 * no rights. CxSpeech creates its voice on first use and does nothing while none is available.
 */
#include "uilib/base/process.h"

#include "uilib/base/text.h"

#include "platform/sys/output.h"
#include "platform/sys/wait.h"

#include <fstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UiLib {
namespace {

std::string ToPath(const std::wstring& path)
{
    std::string s = WideToUtf8(path);
    // Replacing byte by byte cannot damage UTF-8 text, where the bytes of multi-byte characters
    // are all 0x80 or above.
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    // Directories usually carry the execute bit too; the regular-file test keeps them from being
    // started, so they go to the opener.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The "open" verb: a document goes to the desktop's opener when there is one.
int OpenWithDesktop(const std::string& file, const std::vector<std::string>& args)
{
    if (!FileExists(file))
        return -1;
    std::string opener = sys::FindProgram("xdg-open");
    if (opener.empty())
        return -1;
    std::vector<std::string> all { file };
    all.insert(all.end(), args.begin(), args.end());
    return sys::Process::Start(opener, all) ? 0 : -1;
}

} // namespace

int32_t RunProcess(const std::wstring& file, const std::wstring& parameters, bool /*show*/, bool elevate, bool wait,
    ProcessHandle* process, uint32_t waitMs)
{
    int32_t result = 0;
    const bool elevated = elevate && IsVistaOrLater();
    const std::string program = ToPath(file);
    const std::vector<std::string> args = sys::SplitCommandLine(WideToUtf8(parameters));
    ProcessHandle child = IsExecutableFile(program) ? sys::Process::Start(program, args) : nullptr;
    if (!child) {
        if (elevated) {
            sys::WriteStdout(FileExists(program) ? "提升权限被用户拒绝\n" : "所要执行的文件没有找到\n");
            return 0;
        }
        // Only a failed normal launch gets the second try with "open".
        return OpenWithDesktop(program, args) == 0 ? 0 : -1;
    }
    // The exit code is returned only if the child ends within waitMs; otherwise the result stays
    // 0, as for a launch without waiting.
    if (wait && child->Wait(waitMs) == sys::kWaitObject0)
        result = child->ExitCode();
    // Written only after a direct launch; on the opener path the caller's handle keeps its earlier
    // value.
    if (process)
        *process = child;
    return result;
}

int ShellOpen(const std::wstring& file, const std::wstring& parameters, int /*showCommand*/)
{
    const std::string program = ToPath(file);
    const std::vector<std::string> args = sys::SplitCommandLine(WideToUtf8(parameters));
    if (IsExecutableFile(program) && sys::Process::Start(program, args))
        return 0;
    return OpenWithDesktop(program, args);
}

bool IsVistaOrLater()
{
    // Makes `elevated` false in RunProcess, so a request for elevation runs as a normal launch.
    return false;
}

void StartTrackedProcess(TrackedProcesses& processes, const std::wstring& application, const std::wstring& commandLine,
    const std::wstring& key, bool /*show*/)
{
    const std::string program = ToPath(application);
    if (!FileExists(program))
        return;
    std::vector<std::string> args = sys::SplitCommandLine(WideToUtf8(commandLine));
    // The command line names the program first, as it does for the original call.
    if (!args.empty())
        args.erase(args.begin());
    ProcessHandle child = sys::Process::Start(program, args);
    if (!child)
        return;
    // Keys are stored lower-cased, so lookups must lower-case too; a second start under the same
    // key replaces the entry.
    processes[ToLowerWide(key)] = StTrackedProcess { child, child->Pid() };
}

bool IsLocalSystem()
{
    return ::geteuid() == 0;
}

StAccount GetProcessAccount(int processId)
{
    struct stat st {};
    // The owner of the process's /proc directory stands for its account; id 0 means the calling
    // process.
    std::string proc = processId == 0 ? "/proc/self" : "/proc/" + std::to_string(processId);
    if (::stat(proc.c_str(), &st) != 0)
        return {};
    passwd pw {};
    passwd* found = nullptr;
    char buf[1024];
    if (::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) != 0 || !found)
        return {};
    // gethostname may leave a cut-off name unterminated; the zeroed last byte, which it is not
    // given, ends the string.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return { Utf8ToWide(found->pw_name), Utf8ToWide(host) };
}

bool IsProcessAlive(int processId)
{
    return sys::IsProcessAlive(processId);
}

bool IsProcessElevated(int processId)
{
    std::ifstream status("/proc/" + std::to_string(processId) + "/status");
    // A process whose status cannot be read counts as elevated, so true does not prove that it
    // runs as root.
    if (!status)
        return true;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            // The effective id decides: a line with 1000 and then 0 is a user's process running as
            // root, and gives true.
            unsigned real = 0, effective = 0;
            if (std::sscanf(line.c_str(), "Uid: %u %u", &real, &effective) == 2)
                return effective == 0;
        }
    }
    return false;
}

bool GetFileDacl(const std::wstring&) { return false; }

bool CheckFileAccess(const std::wstring& path, uint32_t, bool* granted)
{
    CxImpersonation self;
    self.Begin(false);
    if (granted)
        *granted = false;
    return GetFileDacl(path);
}

uint32_t GetAccountRightsOnFile(const std::wstring&, const std::wstring&, const std::wstring&) { return 0; }

std::wstring GetDomainControllerName(const std::wstring&) { return {}; }

uint32_t EnablePrivilege(const std::wstring&) { return kErrorNotAllAssigned; }

bool SetTokenPrivilege(const std::wstring&, bool) { return false; }

int EnableDebugPrivilege() { return -4; }

} // namespace UiLib

bool CxImpersonation::Begin(bool asConsoleUser)
{
    // No console-session tokens and no per-thread identities here.
    (void)asConsoleUser;
    return false;
}

void CxImpersonation::End()
{
    m_token = false;
    m_impersonating = false;
}

void CxSpeech::Init()
{
    // Rate and volume are set once, when the voice is made. After a failed creation the next Speak
    // tries again.
    if (m_voice)
        return;
    m_voice = sys::SpeechVoice::Create(kVoice);
    if (!m_voice)
        return;
    m_voice->SetRate(kRate);
    m_voice->SetVolume(kVolume);
}

void CxSpeech::Speak(const std::wstring& text, bool purge)
{
    Init();
    if (!m_voice)
        return;
    m_voice->Speak(UiLib::WideToUtf8(text), purge);
}

void CxSpeech::WaitDone()
{
    // Does not create a voice: without one nothing was spoken, so there is nothing to wait for.
    if (m_voice)
        m_voice->WaitDone();
}
