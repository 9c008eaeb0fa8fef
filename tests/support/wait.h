#pragma once
// Waiting in tests for what another thread or process does: the condition is
// checked until it holds or the deadline passes, never a fixed sleep. The
// default deadline is long because a loaded machine is slow; a passing test
// never waits it out.

#include <chrono>
#include <thread>

namespace testsupport {

// `poll` spaces out checks that cost something (a request to a peer).
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30),
    std::chrono::milliseconds poll = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace testsupport
