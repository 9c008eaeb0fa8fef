#include "platform/ui/message_queue.h"

#include "platform/ui/internal.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ui {
namespace {

struct SentMessage {
    HWND hwnd { 0 };
    UINT msg { 0 };
    WPARAM wParam { 0 };
    LPARAM lParam { 0 };
    LRESULT result { 0 }; // written before done is set
    sys::Event done { true, false };
};

struct Timer {
    HWND hwnd { 0 };
    uintptr_t id { 0 };
    uint32_t period { 0 };
    uint64_t due { 0 };
    TIMERPROC proc { nullptr };
};

// The queue of one thread. Any thread posts and sends into it; only the owner
// takes from it. The signal is set after every change that may end a wait,
// and reset by the owner before it looks, so no wake-up is lost.
struct ThreadQueue {
    uint32_t threadId { 0 };
    std::mutex mutex;
    bool alive { true };
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sends;
    std::deque<std::function<void()>> jobs; // run like sends, never returned
    bool quitPending { false };
    int quitCode { 0 };
    std::vector<Timer> timers;
    sys::Event signal { true, false };
};

using QueuePtr = std::shared_ptr<ThreadQueue>;

struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, QueuePtr> queues;
};

Registry& Reg()
{
    // Never destroyed: thread-exit clean-up may run during process exit.
    static Registry* registry = new Registry;
    return *registry;
}

// Thread timer ids are unique in the process, above the ids windows pick.
std::atomic<uintptr_t> g_nextThreadTimerId { 0x7F00 };

void EndQueue(const QueuePtr& q);

struct QueueHolder {
    QueuePtr queue;
    ~QueueHolder()
    {
        if (queue)
            EndQueue(queue);
    }
};

thread_local QueueHolder t_holder;

ThreadQueue& OwnQueue()
{
    if (!t_holder.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = sys::CurrentThreadId();
        {
            std::lock_guard lock(Reg().mutex);
            Reg().queues[q->threadId] = q;
        }
        t_holder.queue = std::move(q);
    }
    return *t_holder.queue;
}

QueuePtr FindQueue(uint32_t threadId)
{
    std::lock_guard lock(Reg().mutex);
    auto it = Reg().queues.find(threadId);
    return it == Reg().queues.end() ? nullptr : it->second;
}

void EndQueue(const QueuePtr& q)
{
    internal::ForgetThreadWindows(q->threadId);
    std::deque<std::shared_ptr<SentMessage>> sends;
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(q->mutex);
        q->alive = false;
        sends.swap(q->sends);
        jobs.swap(q->jobs);
        q->posted.clear();
        q->timers.clear();
    }
    {
        std::lock_guard lock(Reg().mutex);
        auto it = Reg().queues.find(q->threadId);
        if (it != Reg().queues.end() && it->second == q) // the id may belong to a newer thread
            Reg().queues.erase(it);
    }
    for (auto& s : sends) {
        s->result = 0;
        s->done.Set();
    }
}

bool PostTo(ThreadQueue& q, const MSG& m)
{
    {
        std::lock_guard lock(q.mutex);
        if (!q.alive)
            return false;
        q.posted.push_back(m);
    }
    q.signal.Set();
    return true;
}

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = sys::TickCount();
    return m;
}

uint32_t KindOf(UINT msg)
{
    if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST)
        return QS_KEY;
    if (msg == WM_MOUSEMOVE)
        return QS_MOUSEMOVE;
    if (msg > WM_MOUSEMOVE && msg <= WM_MOUSELAST)
        return QS_MOUSEBUTTON;
    if (msg >= WM_POINTERUPDATE && msg <= 0x024F)
        return QS_POINTER;
    return QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

struct Filter {
    HWND hwnd { 0 };
    UINT min { 0 };
    UINT max { 0 };

    bool WindowMatches(HWND h) const
    {
        if (hwnd == 0)
            return true;
        if (hwnd == kThreadMessagesOnly)
            return h == 0;
        return h == hwnd;
    }
    bool RangeMatches(UINT msg) const { return (min == 0 && max == 0) || (msg >= min && msg <= max); }
    bool Matches(const MSG& m) const
    {
        return WindowMatches(m.hwnd) && (m.message == WM_QUIT || RangeMatches(m.message));
    }
};

// The earliest due timer that the filter lets through, or null.
Timer* DueTimerLocked(ThreadQueue& q, const Filter& f, uint64_t now)
{
    if (!f.RangeMatches(WM_TIMER))
        return nullptr;
    Timer* best = nullptr;
    for (Timer& t : q.timers) {
        if (t.due <= now && f.WindowMatches(t.hwnd) && (!best || t.due < best->due))
            best = &t;
    }
    return best;
}

// What waits in the queue for this filter, as QS_ bits.
uint32_t StatusLocked(ThreadQueue& q, const Filter& f, uint64_t now)
{
    uint32_t status = q.sends.empty() && q.jobs.empty() ? 0 : QS_SENDMESSAGE;
    for (const MSG& m : q.posted) {
        if (f.Matches(m))
            status |= KindOf(m.message);
    }
    if (q.quitPending)
        status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (DueTimerLocked(q, f, now))
        status |= QS_TIMER;
    return status;
}

// Runs the jobs and then the sends waiting in the thread's own queue, one at a time.
void HandleIncomingSends(ThreadQueue& q)
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(q.mutex);
            if (q.jobs.empty())
                break;
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        job();
    }
    for (;;) {
        std::shared_ptr<SentMessage> s;
        {
            std::lock_guard lock(q.mutex);
            if (q.sends.empty())
                return;
            s = std::move(q.sends.front());
            q.sends.pop_front();
        }
        LRESULT result = 0;
        if (GetWindowThreadId(s->hwnd) == q.threadId)
            result = CallWindowProc(GetWindowProc(s->hwnd), s->hwnd, s->msg, s->wParam, s->lParam);
        s->result = result;
        s->done.Set();
    }
}

bool Peek(ThreadQueue& q, MSG* msg, const Filter& f, bool remove)
{
    HandleIncomingSends(q);
    std::lock_guard lock(q.mutex);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (f.Matches(*it)) {
            *msg = *it;
            if (remove) {
                internal::SetLastExtraInfo(it->extraInfo);
                q.posted.erase(it);
            }
            return true;
        }
    }
    if (q.quitPending) {
        *msg = MakeMsg(0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
        if (remove)
            q.quitPending = false;
        return true;
    }
    uint64_t now = sys::TickCount64();
    if (Timer* t = DueTimerLocked(q, f, now)) {
        *msg = MakeMsg(t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
        if (remove) {
            // One WM_TIMER however many periods passed; the phase is kept.
            uint64_t missed = (now - t->due) / t->period;
            t->due += (missed + 1) * t->period;
        }
        return true;
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// The combined wait of the queue's owner. Returns the index of a set event,
// events.size() for queued input, or kWaitTimeout.
uint32_t Wait(ThreadQueue& q, std::span<sys::Event* const> events, uint32_t ms, uint32_t mask, const Filter& f)
{
    const size_t n = events.size();
    const bool infinite = ms == sys::kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : ms);
    std::vector<sys::Event*> all(events.begin(), events.end());
    all.push_back(&q.signal);
    for (;;) {
        if (n > 0) {
            uint32_t r = sys::Event::WaitAny(events, 0);
            if (r != sys::kWaitTimeout)
                return r;
        }
        q.signal.Reset();
        uint64_t now = sys::TickCount64();
        uint64_t nextDue = std::numeric_limits<uint64_t>::max();
        {
            std::lock_guard lock(q.mutex);
            if (StatusLocked(q, f, now) & mask)
                return static_cast<uint32_t>(sys::kWaitObject0 + n);
            if ((mask & QS_TIMER) && f.RangeMatches(WM_TIMER)) {
                for (const Timer& t : q.timers) {
                    if (f.WindowMatches(t.hwnd))
                        nextDue = std::min(nextDue, t.due);
                }
            }
        }
        uint64_t slice = std::numeric_limits<uint32_t>::max() - 1;
        if (!infinite) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return sys::kWaitTimeout;
            slice = static_cast<uint64_t>(left);
        }
        // Timers follow the program clock, which a test may hold still: look
        // again when the next one would be due, in real time.
        if (nextDue != std::numeric_limits<uint64_t>::max())
            slice = std::min(slice, std::max<uint64_t>(1, nextDue > now ? nextDue - now : 1));
        if (infinite && nextDue == std::numeric_limits<uint64_t>::max())
            slice = sys::kInfinite;
        uint32_t r = sys::Event::WaitAny(all, static_cast<uint32_t>(slice));
        if (r != sys::kWaitTimeout && r < sys::kWaitObject0 + n)
            return r;
    }
}

} // namespace

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == 0)
        return PostTo(OwnQueue(), MakeMsg(0, msg, wParam, lParam));
    QueuePtr q = FindQueue(GetWindowThreadId(hwnd));
    return q && PostTo(*q, MakeMsg(hwnd, msg, wParam, lParam));
}

bool PostThreadMessage(uint32_t threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QueuePtr q = FindQueue(threadId);
    return q && PostTo(*q, MakeMsg(0, msg, wParam, lParam));
}

namespace internal {

bool PostInput(const MSG& m)
{
    QueuePtr q = FindQueue(GetWindowThreadId(m.hwnd));
    if (!q)
        return false;
    MSG copy = m;
    copy.time = sys::TickCount();
    return PostTo(*q, copy);
}

bool PostJob(uint32_t threadId, std::function<void()> job)
{
    QueuePtr q = FindQueue(threadId);
    if (!q || !job)
        return false;
    {
        std::lock_guard lock(q->mutex);
        if (!q->alive)
            return false;
        q->jobs.push_back(std::move(job));
    }
    q->signal.Set();
    return true;
}

} // namespace internal

namespace {

// Sends to the window's thread and waits for the answer until the deadline
// (none for kInfinite), handling the sends that reach this thread meanwhile.
bool SendAndWait(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t ms, LRESULT* result)
{
    *result = 0;
    uint32_t owner = GetWindowThreadId(hwnd);
    if (owner == 0)
        return false;
    ThreadQueue& own = OwnQueue();
    if (owner == own.threadId) {
        *result = CallWindowProc(GetWindowProc(hwnd), hwnd, msg, wParam, lParam);
        return true;
    }
    QueuePtr target = FindQueue(owner);
    if (!target)
        return false;
    auto s = std::make_shared<SentMessage>();
    s->hwnd = hwnd;
    s->msg = msg;
    s->wParam = wParam;
    s->lParam = lParam;
    {
        std::lock_guard lock(target->mutex);
        if (!target->alive)
            return false;
        target->sends.push_back(s);
    }
    target->signal.Set();
    const bool infinite = ms == sys::kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : ms);
    sys::Event* waits[] = { &s->done, &own.signal };
    for (;;) {
        own.signal.Reset();
        HandleIncomingSends(own);
        if (s->done.IsSet())
            break;
        uint32_t slice = sys::kInfinite;
        if (!infinite) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                // Withdraw it if it was not taken yet; a late answer lands in the shared record only.
                std::lock_guard lock(target->mutex);
                std::erase(target->sends, s);
                return false;
            }
            slice = static_cast<uint32_t>(left);
        }
        sys::Event::WaitAny(waits, slice);
    }
    *result = s->result;
    return true;
}

} // namespace

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    SendAndWait(hwnd, msg, wParam, lParam, sys::kInfinite, &result);
    return result;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t, uint32_t timeoutMs,
                        LRESULT* result)
{
    LRESULT answer = 0;
    bool ok = SendAndWait(hwnd, msg, wParam, lParam, timeoutMs, &answer);
    if (result)
        *result = answer;
    return ok;
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& q = OwnQueue();
    {
        std::lock_guard lock(q.mutex);
        q.quitPending = true;
        q.quitCode = exitCode;
    }
    q.signal.Set();
}

bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, uint32_t removeFlags)
{
    if (!msg)
        return false;
    return Peek(OwnQueue(), msg, Filter { hwnd, filterMin, filterMax }, (removeFlags & PM_REMOVE) != 0);
}

int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg)
        return -1;
    ThreadQueue& q = OwnQueue();
    Filter f { hwnd, filterMin, filterMax };
    for (;;) {
        if (Peek(q, msg, f, true))
            return msg->message == WM_QUIT ? 0 : 1;
        Wait(q, {}, sys::kInfinite, QS_ALLINPUT | QS_ALLPOSTMESSAGE, f);
    }
}


LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    ThreadQueue& q = OwnQueue();
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only the callback of a live timer of this thread is called: a posted
        // WM_TIMER cannot make the thread jump to an address of its choosing.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard lock(q.mutex);
            for (const Timer& t : q.timers) {
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
            }
        }
        if (proc)
            proc(msg->hwnd, WM_TIMER, msg->wParam, sys::TickCount());
        return 0;
    }
    if (msg->hwnd == 0 || GetWindowThreadId(msg->hwnd) != q.threadId)
        return 0;
    return CallWindowProc(GetWindowProc(msg->hwnd), msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

uint32_t MsgWaitForMultipleObjects(std::span<sys::Event* const> events, uint32_t ms, uint32_t wakeMask)
{
    for (sys::Event* e : events) {
        if (!e)
            return sys::kWaitFailed;
    }
    return Wait(OwnQueue(), events, ms, wakeMask, Filter {});
}

uint32_t GetQueueStatus()
{
    ThreadQueue& q = OwnQueue();
    std::lock_guard lock(q.mutex);
    return StatusLocked(q, Filter {}, sys::TickCount64());
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs, TIMERPROC proc)
{
    ThreadQueue& q = OwnQueue();
    if (hwnd != 0 && GetWindowThreadId(hwnd) != q.threadId)
        return 0;
    uint32_t period = std::max(periodMs, USER_TIMER_MINIMUM);
    uint64_t due = sys::TickCount64() + period;
    std::lock_guard lock(q.mutex);
    auto same = [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; };
    auto it = (hwnd != 0 || id != 0) ? std::find_if(q.timers.begin(), q.timers.end(), same) : q.timers.end();
    if (it != q.timers.end()) {
        it->period = period;
        it->due = due;
        it->proc = proc;
        return hwnd != 0 && id == 0 ? 1 : id;
    }
    if (hwnd == 0)
        id = g_nextThreadTimerId.fetch_add(1);
    q.timers.push_back(Timer { hwnd, id, period, due, proc });
    return hwnd != 0 && id == 0 ? 1 : id;
}

bool KillTimer(HWND hwnd, uintptr_t id)
{
    ThreadQueue& q = OwnQueue();
    std::lock_guard lock(q.mutex);
    auto n = std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return n > 0;
}

namespace internal {

void EnsureQueue() { OwnQueue(); }

void DropWindowTimers(uint32_t threadId, HWND hwnd)
{
    QueuePtr q = FindQueue(threadId);
    if (!q)
        return;
    std::lock_guard lock(q->mutex);
    std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

} // namespace internal

} // namespace ui
