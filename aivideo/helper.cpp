/*
 * Runs the helper process: reads frames from shared memory, has the portrait and beauty stages
 * alter them, and ends when told to or when the parent process is gone. RunHelper parses the
 * arguments, makes sure of a single instance, opens the blocks and loads the models, then stays in
 * one of two loops until it returns. Mode 0 waits for each frame and writes the result back to the
 * same block. The scene loop polls instead, and hands the portrait stage a composite block as
 * well.
 */
#include "aivideo/helper.h"

#include "aivideo/command_line.h"
#include "aivideo/dazaruroza.h"
#include "aivideo/log_file.h"
#include "aivideo/portrait.h"
#include "platform/facekit/facekit.h"
#include "platform/sys/named.h"
#include "platform/sys/process.h"

#include <chrono>
#include <thread>
#include <vector>

namespace aivideo {
namespace {

// Also bounds how long the single-stream loop can go without looking at the quit flag and the
// parent.
constexpr uint32_t kFrameWaitMs = 1000;
constexpr auto kSceneRound = std::chrono::milliseconds(5);

std::wstring InstanceName(const StHelperArgs& args)
{
    // Scene helpers are told apart by index, others by block name: index 2 in mode 1 gives
    // Global\PROCESS-NAME-2.
    if (args.mode == 1)
        return L"Global\\PROCESS-NAME-" + std::to_wstring(args.index);
    return L"Global\\PROCESS-NAME-" + args.name;
}

// Members are destroyed in reverse order, so portrait, which is given a pointer to mask, goes
// before it.
struct Helper {
    StHelperArgs args;
    CxShareMemory frame;
    CxShareMemory mask;
    CxShareMemory composite;
    std::vector<uint8_t> buffer;
    CxDazaRuroza beauty;
    CxPortrait portrait;
    std::unique_ptr<sys::ProcessWatch> parent;
    std::unique_ptr<sys::NamedEvent> quit;

    // Without a PID argument there is no watch, and this stays false.
    bool ParentEnded() const { return parent && parent->HasEnded(); }

    void RunSingleStream()
    {
        for (;;) {
            const int waited = frame.Wait(kFrameWaitMs);
            // Tested before the wait's result, so a time-out also leads to this check.
            if (frame.CheckQuit() || ParentEnded())
                return;
            if (waited == 0)
                continue;
            if (waited < 0)
                return;
            StMemHeader header = MakeResetMemHeader();
            const uint32_t n = frame.ReadWithHeader(header, buffer.data(), kFrameBufferBytes);
            if (n < 1)
                continue;
            // Both stages work on the same buffer in turn, so beauty sees what portrait left.
            portrait.Process(header, buffer.data(), n);
            beauty.Process(header, buffer.data(), n);
            frame.Write(buffer.data(), n);
        }
    }

    void RunScene()
    {
        int32_t lastCounter = 0;
        for (;;) {
            if (frame.CheckQuit() || composite.CheckQuit() || ParentEnded())
                return;
            StMemHeader header = MakeResetMemHeader();
            // The scene update runs on every read, even when the counter below shows no new frame.
            const uint32_t n = frame.ReadWithHeader(header, buffer.data(), kFrameBufferBytes,
                [&](StMemHeader& h, uint8_t* base, uint32_t) {
                    portrait.UpdateScene(h, &composite);
                    // Cleared under the lock, so one helper resets the scene.
                    if (h.multi.newScene) {
                        h.multi.newScene = 0;
                        // Written back into the block, so the next helper to read it finds
                        // newScene already 0.
                        std::memcpy(base + CxShareMemory::kHeaderBytes, &h, sizeof h);
                    }
                });
            // Testing for a difference, not an increase, keeps working if the counter wraps or
            // restarts. A counter still at 0 counts as no frame yet.
            if (header.counter != lastCounter) {
                lastCounter = header.counter;
                portrait.ProcessMulti(header, buffer.data(), n, args.index, &composite);
            }
            if (quit && quit->IsSet())
                return;
            std::this_thread::sleep_for(kSceneRound);
        }
    }
};

} // namespace

int RunHelper(const std::wstring& commandLine, const std::string& programFolder)
{
    // Set before WriteLog is handed to the kit, which may log from then on.
    SetLogFolder(programFolder);
    AWPortraitCOM::aw_effect_log(WriteLog, 3);

    auto helper = std::make_unique<Helper>();
    helper->args = ParseCommandLine(commandLine);
    const StHelperArgs& args = helper->args;

    bool taken = false;
    const std::unique_ptr<sys::NamedMutex> instance = sys::NamedMutex::CreateOrOpen(InstanceName(args), &taken);
    // The mutex object lives until this function returns, keeping the name taken for the whole
    // run.
    if (instance && taken)
        return kExitAnotherInstance;

    // Not checked: a missing block is noticed by the loops' quit test.
    helper->frame.Open(args.name, 0, false);
    helper->mask.Open(L"Corvana_Info", kMaskBlockSize, true);
    // The same constant is the limit passed to ReadWithHeader, so the two must stay equal.
    helper->buffer.resize(kFrameBufferBytes);
    // A failed load does not end the helper; beauty then stays not ready and leaves frames as they
    // are.
    helper->beauty.Init(programFolder);
    helper->portrait.Init(programFolder);
    helper->portrait.SetMaskBlock(&helper->mask);
    if (args.mode == 1) {
        helper->composite.Open(args.save, 0, false);
        helper->quit = sys::NamedEvent::Open(L"Global\\PROCESS-" + std::to_wstring(args.index));
    }
    if (args.pid != 0)
        helper->parent = sys::ProcessWatch::Open(args.pid);

    if (args.mode == 0)
        helper->RunSingleStream();
    else
        helper->RunScene();

    // Reached only after the loop has returned, so no frame is in work while the stages shut down.
    helper->parent.reset();
    helper->composite.Close();
    helper->portrait.Release();
    helper->beauty.Uninit();
    return kExitEnded;
}

} // namespace aivideo
