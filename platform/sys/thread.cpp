/*
 * Keeps full thread names in a process-wide table beside the short ones of the kernel, and builds
 * threads that wait at a gate before their body runs. The SuspendedThread constructor returns once
 * the new thread has published its kernel id. Resume opens the gate; Join or destruction before
 * that abandons the thread, which then ends without calling the body. Both sides hold the same
 * Shared block, whose mutex guards the id and the flags.
 */
#include "platform/sys/thread.h"

#include "platform/sys/crash.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sys {
namespace {

// Never destroyed: a detached thread may still drop its name while the
// process runs its exit handlers.
struct ThreadNames {
    std::mutex mutex;
    std::map<uint32_t, std::string> names;
};

ThreadNames& Names()
{
    static auto* names = new ThreadNames;
    return *names;
}

} // namespace

uint32_t CurrentThreadId()
{
    // Cached per thread, so the system call is made once in each.
    thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

bool IsThreadAlive(uint32_t threadId)
{
    if (threadId == 0)
        return false;
    std::string path = "/proc/self/task/" + std::to_string(threadId);
    // The kernel may reuse the id of an ended thread, so true need not mean the same thread as
    // before.
    return ::access(path.c_str(), F_OK) == 0;
}

void SetThreadName(uint32_t threadId, const std::string& name)
{
    {
        std::lock_guard lock(Names().mutex);
        Names().names[threadId] = name;
    }
    // The kernel's limit is 16 bytes with the NUL; pthread_setname_np refuses a longer name
    // instead of cutting it.
    std::string shortName = name.substr(0, 15);
    if (threadId == CurrentThreadId()) {
        pthread_setname_np(pthread_self(), shortName.c_str());
        return;
    }
    // Another thread is known here by its kernel id alone, not by a pthread_t, so its name goes
    // through /proc. If the file cannot be opened, just the table has the name.
    std::string path = "/proc/self/task/" + std::to_string(threadId) + "/comm";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(shortName.c_str(), f);
        std::fclose(f);
    }
}

std::string ThreadName(uint32_t threadId)
{
    std::lock_guard lock(Names().mutex);
    auto it = Names().names.find(threadId);
    return it == Names().names.end() ? std::string() : it->second;
}

struct SuspendedThread::Shared {
    std::mutex mutex;
    std::condition_variable cond;
    std::function<void()> body;
    uint32_t id { 0 };
    bool resumed { false };
    bool abandoned { false };
    bool finished { false };
    std::thread thread;
};

SuspendedThread::SuspendedThread(std::function<void()> body)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->body = std::move(body);
    auto shared = m_shared;
    m_shared->thread = std::thread([shared] {
        std::function<void()> run;
        {
            std::unique_lock lock(shared->mutex);
            shared->id = CurrentThreadId();
            shared->cond.notify_all();
            // The wait releases the mutex, which lets the constructor see the id and Resume set
            // its flag.
            shared->cond.wait(lock, [&] { return shared->resumed || shared->abandoned; });
            // finished stays false on this path, so IsFinished means that the body really ran to
            // its end.
            if (shared->abandoned)
                return;
            run = std::move(shared->body);
        }
        EnsureAltSignalStack();
        run();
        {
            std::lock_guard lock(Names().mutex);
            // The id may be given to a new thread, which would otherwise inherit this name.
            Names().names.erase(CurrentThreadId());
        }
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->cond.notify_all();
    });
    std::unique_lock lock(m_shared->mutex);
    m_shared->cond.wait(lock, [&] { return m_shared->id != 0; });
    m_id = m_shared->id;
}

SuspendedThread::~SuspendedThread()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->resumed) {
            m_shared->abandoned = true;
            m_shared->cond.notify_all();
        }
    }
    if (!m_shared->thread.joinable())
        return;
    // The body may destroy its own SuspendedThread. Joining itself could never end, so the thread
    // is detached; its own reference keeps Shared alive until it is done.
    if (m_shared->thread.get_id() == std::this_thread::get_id())
        m_shared->thread.detach();
    else
        m_shared->thread.join();
}

void SuspendedThread::Resume()
{
    std::lock_guard lock(m_shared->mutex);
    // Abandoning is final: the thread may already have left the gate, so a late Resume must not
    // report it as resumed.
    if (!m_shared->abandoned)
        m_shared->resumed = true;
    m_shared->cond.notify_all();
}

bool SuspendedThread::WasResumed() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->resumed;
}

void SuspendedThread::Join()
{
    if (m_shared->thread.joinable() && m_shared->thread.get_id() != std::this_thread::get_id()) {
        bool resumed;
        {
            std::lock_guard lock(m_shared->mutex);
            resumed = m_shared->resumed;
            // A thread still at the gate would never end by itself, so joining it abandons it
            // first.
            if (!resumed) {
                m_shared->abandoned = true;
                m_shared->cond.notify_all();
            }
        }
        m_shared->thread.join();
    }
}

bool SuspendedThread::IsFinished() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->finished;
}

} // namespace sys
