#pragma once
// Operating-system threads as the callers expect them: created suspended
// behind a start gate, resumed once, with a kernel thread id known from
// creation. A thread that is never resumed is let go without running its body.
// Names: the full name stays with us; the kernel keeps the first 15 bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sys {

uint32_t CurrentThreadId();

// True while the thread with that kernel id exists in this process.
bool IsThreadAlive(uint32_t threadId);

// Gives the kernel thread the name (cut to 15 bytes) and records the full name.
void SetThreadName(uint32_t threadId, const std::string& name);
// The full name recorded for a live thread, or empty.
std::string ThreadName(uint32_t threadId);

class SuspendedThread {
public:
    explicit SuspendedThread(std::function<void()> body);
    // Joins a resumed thread; lets an unresumed one go. From the thread itself it detaches.
    ~SuspendedThread();
    SuspendedThread(const SuspendedThread&) = delete;
    SuspendedThread& operator=(const SuspendedThread&) = delete;

    uint32_t Id() const { return m_id; }
    void Resume();
    bool WasResumed() const;
    // Waits for the body to return (never from the thread itself).
    void Join();
    bool IsFinished() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    uint32_t m_id { 0 };
};

} // namespace sys
