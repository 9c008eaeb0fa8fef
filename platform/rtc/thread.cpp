/*
 * Runs a message loop over three queues guarded by m_mutex: posted messages, a heap of delayed
 * ones, and Sends whose callers wait. Run serves Sends first, then moves due delayed messages
 * behind the posted ones and dispatches one message at a time with the mutex released. Closures
 * travel as ordinary messages through one shared handler. A registry of live threads lets a dying
 * MessageHandler pull its messages out of their queues and lets WakeAllThreads interrupt their
 * waits. Where both locks are held, the registry's is taken before a thread's m_mutex.
 */
#include "platform/rtc/thread.h"

#include "platform/rtc/detail/clock_wake.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "platform/sys/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace rtc {
inline namespace corvana {

// One Send in flight, shared by the sender and the target thread. Shared ownership matters because
// the sender may see `done` and return while Finish is still notifying `cv`.
struct Thread::SendRequest {
    Message msg;
    Thread* waiter { nullptr }; // the rtc::Thread that waits, or nullptr
    std::atomic<bool> done { false };
    std::mutex mutex;
    std::condition_variable cv;
};

namespace {

thread_local Thread* t_current = nullptr;

// Never destroyed: a thread that still runs while the process exits may
// end one of its threads after the exit handlers have run.
std::mutex& RegistryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<Thread*>& Registry()
{
    static auto* threads = new std::vector<Thread*>;
    return *threads;
}

// Runs the closures of PostTask and Invoke.
class ClosureData : public MessageData {
public:
    explicit ClosureData(std::function<void()> task) : task(std::move(task)) {}
    std::function<void()> task;
};

class ClosureHandler : public MessageHandler {
public:
    void OnMessage(Message* msg) override
    {
        // The cast relies on this handler being posted with ClosureData only, as the callers of
        // Closures() do.
        if (auto* data = static_cast<ClosureData*>(msg->pdata.get()); data && data->task)
            data->task();
    }
};

ClosureHandler& Closures()
{
    // Never destroyed: posted closures may still be pending at exit.
    static ClosureHandler* handler = new ClosureHandler;
    return *handler;
}

bool DueLater(const auto& a, const auto& b)
{
    // The standard heap keeps its greatest element in front, so ordering by "later" puts the
    // earliest due there. With equal due times the lower sequence wins: (100, 7) runs before (100,
    // 9).
    return a.due_ms != b.due_ms ? a.due_ms > b.due_ms : a.sequence > b.sequence;
}

} // namespace

void WakeAllThreads()
{
    // Holding the registry lock throughout keeps each listed thread alive, since a destructor
    // needs the same lock to take itself off the list.
    std::lock_guard registry(RegistryMutex());
    for (Thread* thread : Registry())
        thread->WakeUp();
}

namespace detail {
void WakeTimedWaiters() { WakeAllThreads(); }
} // namespace detail

std::string Location::ToString() const
{
    const char* slash = std::strrchr(m_file, '/');
    return std::string(m_function) + "@" + (slash ? slash + 1 : m_file) + ":" + std::to_string(m_line);
}

MessageHandler::~MessageHandler()
{
    std::vector<Thread*> threads;
    {
        std::lock_guard registry(RegistryMutex());
        threads = Registry();
    }
    std::vector<Message> removed;
    {
        // A thread that left the registry meanwhile is being destroyed and drops its queue itself.
        std::lock_guard registry(RegistryMutex());
        // The copied pointers may be stale, so each is looked up in the live list before use. The
        // lock stays held during TakeMessages so that a thread just found cannot finish its
        // destructor.
        for (Thread* thread : threads)
            if (std::find(Registry().begin(), Registry().end(), thread) != Registry().end())
                thread->TakeMessages(this, MQID_ANY, removed);
    }
    // Their data is freed here, with no lock held: it may own further handlers.
}

Thread::Thread()
{
    std::lock_guard registry(RegistryMutex());
    Registry().push_back(this);
}

Thread::~Thread()
{
    // Stop comes before leaving the registry: a handler destroyed while the loop still runs must
    // find this thread, or its pending messages could reach it afterwards.
    Stop();
    std::lock_guard registry(RegistryMutex());
    auto& threads = Registry();
    threads.erase(std::remove(threads.begin(), threads.end(), this), threads.end());
}

std::unique_ptr<Thread> Thread::Create() { return std::make_unique<Thread>(); }

Thread* Thread::Current() { return t_current; }

bool Thread::SetName(const std::string& name, const void* obj)
{
    std::lock_guard lock(m_mutex);
    // The name is fixed once started because the new thread reads m_name without the lock.
    if (m_running)
        return false;
    m_name = name;
    if (obj) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %p", obj);
        m_name += buffer;
    }
    return true;
}

bool Thread::Start()
{
    std::lock_guard lock(m_mutex);
    // After Quit alone the old std::thread is still joinable, so a restart is refused until Stop
    // has joined it.
    if (m_running || m_thread.joinable())
        return false;
    m_running = true;
    m_quitting = false;
    m_thread = std::thread([this] {
        t_current = this;
        if (!m_name.empty())
            sys::SetThreadName(sys::CurrentThreadId(), m_name);
        Run();
        t_current = nullptr;
    });
    return true;
}

void Thread::Retire(std::unique_ptr<Thread> thread)
{
    if (!thread)
        return;
    if (!thread->IsCurrent()) {
        thread->Stop();
        return;
    }
    // Joining here would make the thread wait for itself. Quit lets the current task finish as the
    // last one, while a detached helper takes ownership, joins and then frees the object.
    thread->Quit();
    std::thread([t = std::move(thread)] { t->Stop(); }).detach();
}

void Thread::Stop()
{
    RTC_CHECK(!IsCurrent()) << "a thread cannot stop itself; Quit ends its loop";
    // The order matters: once the loop is told to end and joined, nothing dispatches any more and
    // the queues can be emptied. m_quitting stays set, so later posts are dropped until the next
    // Start.
    Quit();
    if (m_thread.joinable())
        m_thread.join();
    std::deque<Message> posted;
    std::vector<Delayed> delayed;
    std::deque<std::shared_ptr<SendRequest>> sent;
    {
        std::lock_guard lock(m_mutex);
        posted.swap(m_posted);
        delayed.swap(m_delayed);
        sent.swap(m_sent);
        m_running = false;
    }
    // These callers are still blocked in Send; they are released without their handlers having
    // run.
    for (auto& request : sent)
        Finish(request);
    // The dropped messages' data is freed here, outside the lock.
}

void Thread::Quit()
{
    std::lock_guard lock(m_mutex);
    // Set under the mutex so that the loop cannot miss it between testing the flag and going to
    // sleep.
    m_quitting = true;
    m_wake.notify_all();
}

bool Thread::IsQuitting() const
{
    std::lock_guard lock(m_mutex);
    return m_quitting;
}

bool Thread::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    // Turns false as soon as Quit is called, even while the last handler is still running.
    return m_running && !m_quitting;
}

bool Thread::IsCurrent() const { return t_current == this; }

void Thread::Post(const Location& posted_from, MessageHandler* handler, uint32_t id, std::unique_ptr<MessageData> data)
{
    std::unique_lock lock(m_mutex);
    // Only quitting refuses a message, so posts made before the first Start are kept and run once
    // the loop begins. Send, in contrast, needs a running thread.
    if (m_quitting)
        return; // the data goes with the argument, after the lock is released
    m_posted.push_back({posted_from, handler, id, std::move(data)});
    m_wake.notify_all();
}

void Thread::PostDelayed(
    const Location& posted_from, int delay_ms, MessageHandler* handler, uint32_t id, std::unique_ptr<MessageData> data)
{
    // A negative delay counts as zero. The due time comes from TimeMillis, the clock that Run
    // compares it with.
    int64_t due = TimeMillis() + std::max(0, delay_ms);
    std::unique_lock lock(m_mutex);
    if (m_quitting)
        return;
    m_delayed.push_back({due, m_sequence++, {posted_from, handler, id, std::move(data)}});
    std::push_heap(m_delayed.begin(), m_delayed.end(), [](const Delayed& a, const Delayed& b) { return DueLater(a, b); });
    m_wake.notify_all();
}

void Thread::Send(const Location& posted_from, MessageHandler* handler, uint32_t id, std::unique_ptr<MessageData> data)
{
    // Queueing to itself would block forever, so the handler runs at once, ahead of messages
    // already posted.
    if (IsCurrent()) {
        Message msg {posted_from, handler, id, std::move(data)};
        Dispatch(msg);
        return;
    }
    auto request = std::make_shared<SendRequest>();
    request->msg = {posted_from, handler, id, std::move(data)};
    Thread* self = Current();
    request->waiter = self;
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_running && !m_quitting) {
            m_sent.push_back(request);
            m_wake.notify_all();
            queued = true;
        }
    }
    if (!queued) {
        // Logged outside the lock: a log sink may post to this thread.
        RTC_LOG(LS_WARNING) << "Send to a thread that is not running, from " << posted_from.ToString();
        return;
    }
    if (self) {
        // Keep serving what others send to us, so that mutual sends finish.
        std::unique_lock lock(self->m_mutex);
        // `done` is tested with our own mutex held, and Finish sets it before WakeUp takes that
        // mutex, so the wake cannot slip in between test and wait. Only Sends are served here;
        // messages posted to us stay queued until this Send returns.
        while (!request->done.load()) {
            if (!self->RunOneSentMessage(lock))
                self->m_wake.wait(lock);
        }
    } else {
        // A thread that is not an rtc::Thread has no queue to serve, so it sleeps on the request
        // itself.
        std::unique_lock lock(request->mutex);
        request->cv.wait(lock, [&] { return request->done.load(); });
    }
}

void Thread::InvokeInternal(const Location& posted_from, std::function<void()> task)
{
    // Send returns only after the closure has run or been dropped, which is why Invoke may capture
    // its caller's locals by reference.
    Send(posted_from, &Closures(), 0, std::make_unique<ClosureData>(std::move(task)));
}

void Thread::PostTask(const Location& posted_from, std::function<void()> task)
{
    Post(posted_from, &Closures(), 0, std::make_unique<ClosureData>(std::move(task)));
}

void Thread::PostDelayedTask(const Location& posted_from, std::function<void()> task, int delay_ms)
{
    PostDelayed(posted_from, delay_ms, &Closures(), 0, std::make_unique<ClosureData>(std::move(task)));
}

void Thread::Clear(MessageHandler* handler, uint32_t id)
{
    std::vector<Message> removed;
    TakeMessages(handler, id, removed);
    // The removed messages' data is freed here, outside the lock.
}

void Thread::TakeMessages(MessageHandler* handler, uint32_t id, std::vector<Message>& removed)
{
    {
        std::lock_guard lock(m_mutex);
        auto matches = [&](const Message& msg) {
            return msg.phandler == handler && (id == MQID_ANY || msg.message_id == id);
        };
        for (auto it = m_posted.begin(); it != m_posted.end();) {
            if (matches(*it)) {
                removed.push_back(std::move(*it));
                it = m_posted.erase(it);
            } else {
                ++it;
            }
        }
        // Partitioning breaks the heap order, so the heap is rebuilt below. Posting order among
        // equal due times survives because it rests on the stored sequence, not on position.
        auto kept = std::partition(m_delayed.begin(), m_delayed.end(), [&](const Delayed& d) { return !matches(d.msg); });
        for (auto it = kept; it != m_delayed.end(); ++it)
            removed.push_back(std::move(it->msg));
        m_delayed.erase(kept, m_delayed.end());
        std::make_heap(m_delayed.begin(), m_delayed.end(), [](const Delayed& a, const Delayed& b) { return DueLater(a, b); });
    }
}

size_t Thread::size() const
{
    std::lock_guard lock(m_mutex);
    // Waiting Sends count too; a message already being handled does not.
    return m_posted.size() + m_delayed.size() + m_sent.size();
}

void Thread::WakeUp()
{
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

void Thread::Dispatch(Message& msg)
{
    if (msg.phandler)
        msg.phandler->OnMessage(&msg);
}

void Thread::MoveDueMessages(int64_t now_ms)
{
    auto later = [](const Delayed& a, const Delayed& b) { return DueLater(a, b); };
    // Messages leave the heap earliest first, which keeps due order among the posted ones. At 50,
    // with entries due at 30, 40 and 60, the first two move and the last stays.
    while (!m_delayed.empty() && m_delayed.front().due_ms <= now_ms) {
        std::pop_heap(m_delayed.begin(), m_delayed.end(), later);
        m_posted.push_back(std::move(m_delayed.back().msg));
        m_delayed.pop_back();
    }
}

bool Thread::RunOneSentMessage(std::unique_lock<std::mutex>& lock)
{
    if (m_sent.empty())
        return false;
    std::shared_ptr<SendRequest> request = std::move(m_sent.front());
    m_sent.pop_front();
    // Called and left with the lock held, but released while the handler runs, so callers must
    // look at their state again afterwards.
    lock.unlock();
    Dispatch(request->msg);
    // The data is freed before the sender is released, so its destructor has finished by the time
    // Send returns.
    request->msg.pdata.reset();
    Finish(request);
    lock.lock();
    return true;
}

void Thread::Finish(const std::shared_ptr<SendRequest>& request)
{
    {
        std::lock_guard lock(request->mutex);
        // Changed under the request's mutex so that a sender waiting on `cv` cannot miss the
        // notification.
        request->done.store(true);
    }
    request->cv.notify_all();
    // The waiter is blocked in Send, so it is alive; it checks `done` under its own lock.
    if (request->waiter)
        request->waiter->WakeUp();
}

void Thread::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quitting) {
        // Starting over after each message lets new Sends and Quit take effect between two posted
        // messages.
        if (RunOneSentMessage(lock))
            continue;
        int64_t now = TimeMillis();
        MoveDueMessages(now);
        if (!m_posted.empty()) {
            {
                // The inner scope frees the message's data before the mutex is taken again; a
                // destructor that posts here or removes a handler would otherwise lock it twice.
                Message msg = std::move(m_posted.front());
                m_posted.pop_front();
                lock.unlock();
                Dispatch(msg);
            }
            lock.lock();
            continue;
        }
        // What is left in the heap is due after `now`, so the wait is positive: due at 1250 with
        // now at 1200 sleeps up to 50 ms. An earlier wake just goes round the loop and reads the
        // clock again.
        if (!m_delayed.empty())
            m_wake.wait_for(lock, std::chrono::milliseconds(m_delayed.front().due_ms - now));
        else
            m_wake.wait(lock);
    }
    // A Send queued before the loop saw Quit would otherwise wait for Stop,
    // which its owner may only call once that Send has returned: it is
    // dropped now, as a Send to a thread that is not running.
    std::deque<std::shared_ptr<SendRequest>> sent;
    sent.swap(m_sent);
    lock.unlock();
    for (auto& request : sent)
        Finish(request);
}

} // namespace corvana
} // namespace rtc
