/*
 * Carries termination signals from the signal handler to an ordinary thread through a pipe.
 * OnSignal writes one byte, ReaderLoop blocks on the other end and calls the current handler with
 * it. SetTerminationHandler creates the pipe and the thread once and keeps them when the handler
 * is removed, so a later handler uses them again.
 */
#include "platform/sys/termination.h"

#include "platform/sys/thread.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace sys {
namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

int g_pipe[2] = { -1, -1 };

void OnSignal(int signal)
{
    // The signal can land between a failed call and its errno check in the interrupted code, so
    // write must not leave its own errno behind.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

struct State {
    std::mutex mutex;
    TerminationHandler handler;
    bool installed { false };
    bool threadStarted { false };
    struct sigaction previous[3] {};
};

State& Shared()
{
    static State* state = new State; // the reader thread outlives static destruction
    return *state;
}

void ReaderLoop()
{
    SetThreadName(CurrentThreadId(), "Termination");
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        TerminationHandler handler;
        {
            std::lock_guard lock(Shared().mutex);
            // Copied, so the handler runs without the mutex and a slow one does not block
            // SetTerminationHandler.
            handler = Shared().handler;
        }
        if (handler)
            handler(byte);
    }
}

} // namespace

void SetTerminationHandler(TerminationHandler handler)
{
    State& s = Shared();
    std::lock_guard lock(s.mutex);
    s.handler = std::move(handler);
    // Swapping one handler for another changes just the function; saving the dispositions again
    // would store OnSignal as the previous one.
    if (s.handler && !s.installed) {
        if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC) != 0)
            return;
        ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
        if (!s.threadStarted) {
            std::thread(ReaderLoop).detach();
            s.threadStarted = true;
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &action, &s.previous[i]);
        s.installed = true;
    } else if (!s.handler && s.installed) {
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &s.previous[i], nullptr);
        s.installed = false;
    }
}

} // namespace sys
