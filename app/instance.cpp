/*
 * Lets one copy of the program run at a time. The first copy takes a named lock and holds it until
 * it is released; a later one sends its command line through the instance pipe it was given or,
 * when that pipe can't be opened, tells the user. The pipe names built here are a hash of program
 * path and process id, so any process that knows both can work out the same name.
 */
#include "app/instance.h"

#include "app/named_pipe.h"

#include "uilib/base/file_helpers.h"
#include "uilib/base/process.h"
#include "uilib/base/text.h"

#include "platform/sys/clock.h"
#include "platform/sys/instance_lock.h"
#include "platform/sys/message_box.h"
#include "platform/sys/output.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

namespace {

constexpr uint32_t kRestartRetryMs = 500;
constexpr const char* kAlreadyRunningText = "该程序已经启动";
constexpr const char* kAlreadyRunningCaption = "错误";

// Guards g_instanceLock, whose presence also records that this process already holds the lock.
std::mutex g_lockMutex;
std::unique_ptr<sys::InstanceLock> g_instanceLock;

void Line(const std::string& text)
{
    sys::WriteStdout(text + "\n");
}

} // namespace

bool TryCreateInstanceMutex()
{
    std::lock_guard guard(g_lockMutex);
    if (g_instanceLock)
        return false; // a second creation of a held name reports that it exists
    sys::InstanceLock::Result result;
    g_instanceLock = sys::InstanceLock::TryAcquire(UiLib::WideToUtf8(kProductDisplayName), &result);
    // The result is read and not the pointer, so only a lock held elsewhere makes this false.
    return result != sys::InstanceLock::Result::HeldElsewhere;
}

void ReleaseInstanceMutex()
{
    std::lock_guard guard(g_lockMutex);
    g_instanceLock.reset();
}

// Bytes below 16 give a single digit: 0x0A becomes "a", not "0a", so the text can be shorter than
// 32 characters. Both ends of a pipe must build the name this way; padding on one side would give
// a different name. A failed digest gives an empty text.
std::string Md5HexUnpadded(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr))
        return {};
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%x", digest[i]);
        text += part;
    }
    return text;
}

std::wstring MakePipeName(const std::wstring& name)
{
    return L"\\\\.\\pipe\\" + name;
}

std::wstring MakeInstancePipeNameFor(const std::wstring& programPath, int32_t processId)
{
    // For the path "/opt/app/prog" and id 7 the hashed text is "Path:/opt/app/prog;ProcessId=7".
    // Its exact spelling is part of the name, so any change here changes every instance pipe name.
    std::wstring text = L"Path:" + programPath + L";ProcessId=" + std::to_wstring(processId);
    return MakePipeName(UiLib::Utf8ToWide(Md5HexUnpadded(UiLib::WideToUtf8(text))));
}

std::wstring MakeInstancePipeName(int32_t processId)
{
    return MakeInstancePipeNameFor(UiLib::GetModulePath(), processId);
}

InstanceOutcome EnforceSingleInstance(const std::wstring& commandLine, const std::wstring& instancePipe,
    bool restartRun, uint32_t restartWaitMs)
{
    CxImpersonation impersonation;
    impersonation.Begin(true);
    bool held = TryCreateInstanceMutex();
    // On a restart the copy being replaced may still hold the lock for a moment, so the attempt is
    // repeated; on a normal start one refusal is enough.
    if (!held && restartRun) {
        const uint64_t start = sys::TickCount64();
        // With restartWaitMs = 1200 the tries fall at about 0, 500 and 1000 ms, and the check at
        // about 1500 ms ends the loop. A wait of 0 adds no further try.
        while (sys::TickCount64() - start < restartWaitMs && !held) {
            held = TryCreateInstanceMutex();
            sys::SleepMs(kRestartRetryMs);
        }
    }
    impersonation.End();
    if (held)
        return InstanceOutcome::First;
    CxNamedPipe pipe;
    // An opened pipe settles the outcome as HandedOver even when the write fails; the difference
    // shows only in the printed line.
    if (pipe.Open(instancePipe)) {
        bool written = pipe.Write(commandLine);
        pipe.Close();
        Line(std::string("single instance: another copy runs; the command line was ")
            + (written ? "handed to it" : "not delivered"));
        return InstanceOutcome::HandedOver;
    }
    Line("single instance: another copy runs without an instance pipe; told the user");
    sys::MessageBoxRequest box;
    box.text = kAlreadyRunningText;
    box.caption = kAlreadyRunningCaption;
    box.flags = sys::kMbOk;
    sys::ShowMessageBox(box);
    return InstanceOutcome::AlreadyRunning;
}
