/*
 * Runs timed callbacks and deferred deletions from a few tables. Adding an entry arms a shared
 * system timer by name through SetNamedTimer; its procedure calls the matching tick function,
 * which walks the table and handles what is due, and the timer is killed once its table is empty.
 * Killing a task just sets its stopped flag and a later tick deletes it, so a callback can kill
 * tasks, its own included, while the table is being walked. CxThrTimer keeps a table of its own
 * for its thread, under a lock. A thread must be registered before it can arm a named timer.
 */
#include "uilib/paint/ctrl_timers.h"

#include "uilib/paint/ancestor.h"

#include "platform/sys/clock.h"
#include "platform/sys/owner_thread.h"
#include "platform/sys/thread.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <cinttypes>
#include <cstdio>
#include <list>
#include <map>
#include <set>
#include <vector>

namespace {

// Named timers, control timers, global tasks and the deletion lists live on
// the UI thread; the set of timer threads is read from any thread.
struct NamedTimers {
    std::mutex threadsMutex;
    std::set<uint32_t> threads;
    std::map<std::string, uintptr_t> timers;
};

NamedTimers& Named()
{
    // Allocated and not freed, like the tables below, so that code running during program exit can
    // still reach it.
    static NamedTimers* table = new NamedTimers;
    return *table;
}

struct ControlTimer {
    CxAncestor* control { nullptr };
    int spare { 0 };
    uint32_t lastTick { 0 };
    int period { 10 };
};

std::map<CxAncestor*, ControlTimer>& ControlTable()
{
    static auto* table = new std::map<CxAncestor*, ControlTimer>;
    return *table;
}

uintptr_t g_ctrlTimerId = 0;

// The control and global tables belong to the thread whose timer runs them,
// while that timer is armed (checked in test builds).
sys::OwnerThread& ControlTableThread()
{
    static auto* owner = new sys::OwnerThread(sys::OwnerThread::Unbound {});
    return *owner;
}

sys::OwnerThread& GlobalTableThread()
{
    static auto* owner = new sys::OwnerThread(sys::OwnerThread::Unbound {});
    return *owner;
}

std::map<std::string, CxTimerTask*>& GlobalTable()
{
    static auto* table = new std::map<std::string, CxTimerTask*>;
    return *table;
}

std::list<CxAncestor*>& DeleteControls()
{
    static auto* list = new std::list<CxAncestor*>;
    return *list;
}

std::list<CxWndSet*>& DeleteWindows()
{
    static auto* list = new std::list<CxWndSet*>;
    return *list;
}

sys::OwnerThread* TableThreadOf(const std::string& timerName)
{
    if (timerName == kTimerCtrlSet)
        return &ControlTableThread();
    if (timerName == kTimerGlobal)
        return &GlobalTableThread();
    return nullptr;
}

std::string TaskKey(CxTimerOwner owner, int id)
{
    // Owner 5 and id 7 give "o:5 k:7". The longest key, with a 64-bit owner, has 36 characters, so
    // it fits the buffer.
    char key[64];
    std::snprintf(key, sizeof key, "o:%" PRIdPTR " k:%d", owner, id);
    return key;
}

void ControlTickProc(ui::HWND, ui::UINT, uintptr_t, uint32_t) { UiLib::ControlTimerTick(); }
void GlobalTickProc(ui::HWND, ui::UINT, uintptr_t, uint32_t) { UiLib::GlobalTimerTick(); }
void DeleteTickProc(ui::HWND, ui::UINT, uintptr_t, uint32_t) { UiLib::DelayDeleteTick(); }

// Builds a task with its parameter copied (a default record when none).
CxTimerTask* NewTask(CxTimerCallable callable, int periodMs, const W_L_PARAM* param)
{
    return new CxTimerTask(std::move(callable), periodMs, param);
}

} // namespace

// The clock starts now, so the first run waits for a full period.
CxTimerTask::CxTimerTask(CxTimerCallable fn, int periodMs, const W_L_PARAM* p)
    : callable(std::move(fn))
    , period(periodMs)
    , lastRun(UiLib::TimerClock())
{
    if (p)
        param = *p;
}

CxTimerTask::CxTimerTask(LFuctionHolder member, int periodMs, const W_L_PARAM* p)
    : memberCallback(member)
    , period(periodMs)
    , lastRun(UiLib::TimerClock())
{
    if (p)
        param = *p;
}

// The busy flag is copied as well, so code that replaces a task in a table saves that flag and
// puts it back.
CxTimerTask& CxTimerTask::operator=(const CxTimerTask& other)
{
    if (this == &other)
        return *this;
    callable = other.callable;
    memberCallback = other.memberCallback;
    period = other.period;
    lastRun = other.lastRun;
    param = other.param;
    stopped = other.stopped;
    runCount = other.runCount;
    runLimit = other.runLimit;
    owner = other.owner;
    busy = other.busy;
    return *this;
}

void CxTimerTask::Tick(uint32_t now)
{
    // A callback that pumps messages can bring the tick back here; the flag keeps the task from
    // running inside itself.
    if (busy)
        return;
    busy = true;
    // The unsigned difference stays right when the 32-bit clock wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. The comparison is strict, so a period of 10 runs after 11 ms at the earliest.
    if (static_cast<int64_t>(period) < static_cast<int64_t>(static_cast<uint32_t>(now - lastRun))) {
        lastRun = now;
        // With a limit of 3, the fourth due tick finds runCount at 3 and sets stopped instead of
        // running. Zero or a negative limit means no limit.
        if (runLimit > 0 && runCount >= runLimit)
            stopped = true;
        if (!stopped) {
            ++runCount;
            if (callable)
                callable(param);
            else
                memberCallback.Invoke(param);
        }
    }
    busy = false;
}

namespace UiLib {

uint32_t TimerClock() { return sys::TickCount(); }

void RegisterTimerThread(uint32_t threadId)
{
    std::lock_guard lock(Named().threadsMutex);
    Named().threads.insert(threadId);
}

void UnregisterTimerThread(uint32_t threadId)
{
    std::lock_guard lock(Named().threadsMutex);
    Named().threads.erase(threadId);
}

bool IsTimerThread(uint32_t threadId)
{
    std::lock_guard lock(Named().threadsMutex);
    return Named().threads.contains(threadId);
}

uintptr_t SetNamedTimer(const std::string& name, ui::HWND window, uintptr_t id, uint32_t elapseMs, ui::TIMERPROC proc)
{
    auto& timers = Named().timers;
    // A name that is already armed keeps its timer and interval; the new arguments are ignored.
    if (auto it = timers.find(name); it != timers.end())
        return it->second;
    // A timer without a window fires through the message loop of the thread that set it, so an
    // unregistered thread gets 0.
    if (!IsTimerThread(sys::CurrentThreadId()))
        return 0;
    uintptr_t timer = ui::SetTimer(window, id, elapseMs, proc);
    if (timer) {
        timers[name] = timer;
        if (sys::OwnerThread* owner = TableThreadOf(name))
            owner->Bind();
    }
    return timer;
}

bool KillNamedTimer(const std::string& name)
{
    auto& timers = Named().timers;
    if (auto it = timers.find(name); it != timers.end()) {
        ui::KillTimer(0, it->second);
        timers.erase(it);
        if (sys::OwnerThread* owner = TableThreadOf(name))
            owner->Unbind();
    }
    // True also when the name was not armed.
    return true;
}

bool HasNamedTimer(const std::string& name) { return Named().timers.contains(name); }

uintptr_t RegisterControlTimer(CxAncestor* control, uintptr_t idIn, int periodMs)
{
    ControlTableThread().Check();
    auto& table = ControlTable();
    // A control has one entry: a second call keeps the first period and returns the caller's id.
    if (table.contains(control))
        return idIn;
    uintptr_t timer = SetNamedTimer(kTimerCtrlSet, 0, ui::WM_TIMER, kCtrlTimerTickMs, &ControlTickProc);
    if (!timer)
        return 0;
    g_ctrlTimerId = timer;
    // lastTick starts at 0, not at the present time, so once the clock itself is past the period
    // the first WM_TIMER comes with the next tick and not after a full period.
    table[control] = ControlTimer { control, 0, 0, periodMs };
    return timer;
}

void UnregisterControlTimers(CxAncestor* control)
{
    ControlTableThread().Check();
    auto& table = ControlTable();
    table.erase(control);
    if (table.empty())
        KillNamedTimer(kTimerCtrlSet);
}

bool HasControlTimer(const CxAncestor* control)
{
    ControlTableThread().Check();
    return ControlTable().contains(const_cast<CxAncestor*>(control));
}

void ControlTimerTick()
{
    ControlTableThread().Check();
    uint32_t now = TimerClock();
    auto& table = ControlTable();
    // A handler may unregister any control: walk a snapshot and look each up again.
    std::vector<CxAncestor*> controls;
    controls.reserve(table.size());
    for (auto& [control, record] : table)
        controls.push_back(control);
    for (CxAncestor* control : controls) {
        // The pointer serves just as a key until it is found, since an earlier handler may have
        // deleted the control.
        auto it = table.find(control);
        if (it == table.end())
            continue;
        if (static_cast<int64_t>(it->second.period) < static_cast<int64_t>(static_cast<uint32_t>(now - it->second.lastTick))) {
            ui::LRESULT result = 0;
            control->HandleMessage(ui::WM_TIMER, g_ctrlTimerId, static_cast<ui::LPARAM>(it->second.period), &result);
            // The handler may have removed this entry, so the old iterator cannot be used. The
            // time is read afresh, which leaves the handler's own running time out of the next
            // period.
            it = table.find(control);
            if (it != table.end())
                it->second.lastTick = TimerClock();
        }
    }
}

// Takes ownership of task: it goes into the table or is deleted, also when id is 0.
bool SetGlobalTimer(int id, CxTimerTask* task, CxTimerOwner owner)
{
    if (id == 0) {
        delete task;
        return false;
    }
    if (!task)
        return false;
    GlobalTableThread().Check();
    task->owner = owner;
    auto& table = GlobalTable();
    std::string key = TaskKey(owner, id);
    // The existing object is overwritten and not exchanged, so pointers from GetGlobalTimerTask
    // stay valid. A fresh task has stopped unset, so this also revives a killed one that was not
    // yet removed.
    if (auto it = table.find(key); it != table.end()) {
        // A task cannot be replaced while its own tick runs it.
        bool running = it->second->busy;
        *it->second = *task;
        it->second->busy = running;
        delete task;
    } else {
        table[key] = task;
    }
    SetNamedTimer(kTimerGlobal, 0, ui::WM_TIMER, kGlobalTimerTickMs, &GlobalTickProc);
    return true;
}

bool SetGlobalTimer(int id, CxTimerCallable callable, int periodMs, const W_L_PARAM* param, CxTimerOwner owner)
{
    if (id == 0)
        return false;
    return SetGlobalTimer(id, NewTask(std::move(callable), periodMs, param), owner);
}

void KillGlobalTimer(int id, CxTimerOwner owner)
{
    GlobalTableThread().Check();
    auto& table = GlobalTable();
    if (auto it = table.find(TaskKey(owner, id)); it != table.end()) {
        // Just marked here: the task may be the one now running, and GlobalTimerTick deletes it
        // later.
        it->second->stopped = true;
        return;
    }
    CxThrTimer::Instance().KillTask(id, owner);
}

bool IsGlobalTimerIdle(int id, CxTimerOwner owner)
{
    GlobalTableThread().Check();
    auto& table = GlobalTable();
    auto it = table.find(TaskKey(owner, id));
    // The stopped flag alone is not enough, as the callback may still be on the stack.
    return it == table.end() || (it->second->stopped && !it->second->busy);
}

bool HasGlobalTimer(int id, CxTimerOwner owner)
{
    GlobalTableThread().Check();
    // A stopped task still counts until a tick removes it, while GetGlobalTimerTask treats it as
    // gone.
    return GlobalTable().contains(TaskKey(owner, id));
}

CxTimerTask* GetGlobalTimerTask(int id, CxTimerOwner owner)
{
    GlobalTableThread().Check();
    auto& table = GlobalTable();
    auto it = table.find(TaskKey(owner, id));
    return it == table.end() || it->second->stopped ? nullptr : it->second;
}

void StopGlobalTimersOf(CxTimerOwner owner)
{
    GlobalTableThread().Check();
    for (auto& [key, task] : GlobalTable()) {
        if (task->owner == owner)
            task->stopped = true;
    }
}

void GlobalTimerTick()
{
    GlobalTableThread().Check();
    uint32_t now = TimerClock();
    auto& table = GlobalTable();
    // A task's callback may add or kill tasks: walk the keys of a snapshot.
    std::vector<std::string> keys;
    keys.reserve(table.size());
    for (auto& [key, task] : table)
        keys.push_back(key);
    for (const std::string& key : keys) {
        auto it = table.find(key);
        if (it == table.end())
            continue;
        CxTimerTask* task = it->second;
        // A stopped task that is still busy belongs to an outer call of this tick and must outlive
        // it.
        if (task->stopped && !task->busy) {
            table.erase(it);
            delete task;
            continue;
        }
        task->Tick(now);
    }
    if (table.empty())
        KillNamedTimer(kTimerGlobal);
}

void SetThreadTimer(int id, CxTimerCallable callable, int periodMs, const W_L_PARAM* param, CxTimerOwner owner)
{
    if (id == 0)
        return;
    CxThrTimer::Instance().AddTask(id, owner, NewTask(std::move(callable), periodMs, param));
}

void DelayDelete(CxAncestor* control, bool now)
{
    if (!control)
        return;
    // The control is detached and told of its destruction at once; without now, just the delete
    // waits, so a handler of this control can finish first. The list does not look for duplicates,
    // so a control must be handed over once.
    control->Detach();
    ui::LRESULT result = 0;
    control->OnDestroy(0, 0, &result);
    if (now) {
        delete control;
        return;
    }
    DeleteControls().push_back(control);
    SetNamedTimer(kTimerDelayDelete, 0, ui::WM_TIMER, kDelayDeleteTickMs, &DeleteTickProc);
}

void DelayDeleteWindow(CxWndSet* window)
{
    if (!window)
        return;
    window->CloseWindow();
    DeleteWindows().push_back(window);
    SetNamedTimer(kTimerDelayDelete, 0, ui::WM_TIMER, kDelayDeleteTickMs, &DeleteTickProc);
}

size_t PendingDeletions() { return DeleteControls().size() + DeleteWindows().size(); }

void DelayDeleteTick()
{
    std::list<CxAncestor*> controls;
    std::list<CxWndSet*> windows;
    // Both lists are emptied before the first destructor runs, so a destructor that calls
    // DelayDelete adds to a fresh list and does not disturb the loops.
    controls.swap(DeleteControls());
    windows.swap(DeleteWindows());
    KillNamedTimer(kTimerDelayDelete);
    for (CxAncestor* control : controls) {
        if (!ui::IsWindow(control->GetHostWindow()))
            control->Attach(0, nullptr);
        delete control;
    }
    for (CxWndSet* window : windows)
        delete window;
    // Requests made meanwhile wait for a tick of their own.
    if (!DeleteControls().empty() || !DeleteWindows().empty())
        SetNamedTimer(kTimerDelayDelete, 0, ui::WM_TIMER, kDelayDeleteTickMs, &DeleteTickProc);
}

} // namespace UiLib

CxThrTimer& CxThrTimer::Instance()
{
    // Destroyed at exit, which stops the thread and joins it.
    static CxThrTimer timer;
    static bool named = [] {
        timer.SetName("ThrTimer");
        return true;
    }();
    (void)named;
    return timer;
}

CxThrTimer::~CxThrTimer()
{
    // The thread must have ended before the tasks are deleted, because Run uses them.
    Stop(true);
    Join();
    for (auto& [key, task] : m_tasks)
        delete task;
}

void CxThrTimer::AddTask(int id, CxTimerOwner owner, CxTimerTask* task)
{
    if (!task)
        return;
    task->owner = owner;
    {
        CxAutoLock lock(&m_lock);
        std::string key = TaskKey(owner, id);
        if (auto it = m_tasks.find(key); it != m_tasks.end()) {
            bool running = it->second->busy;
            *it->second = *task;
            it->second->busy = running;
            delete task;
        } else {
            m_tasks[key] = task;
        }
    }
    // Run stops the thread when its table becomes empty, so a new task may have to start it again.
    if (!IsRunning())
        Restart();
}

void CxThrTimer::KillTask(int id, CxTimerOwner owner)
{
    CxAutoLock lock(&m_lock);
    if (auto it = m_tasks.find(TaskKey(owner, id)); it != m_tasks.end())
        it->second->stopped = true;
}

bool CxThrTimer::HasTask(int id, CxTimerOwner owner)
{
    CxAutoLock lock(&m_lock);
    return m_tasks.contains(TaskKey(owner, id));
}

void CxThrTimer::Run()
{
    while (!IsStopRequested()) {
        WaitStop(10);
        if (IsStopRequested())
            break;
        // Callbacks run while the lock is held, so AddTask, KillTask and HasTask on another thread
        // wait for the pass to end. Once KillTask returns there, the task does not start again
        // unless it is added anew.
        CxAutoLock lock(&m_lock);
        uint32_t now = UiLib::TimerClock();
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            CxTimerTask* task = it->second;
            if (task->stopped && !task->busy) {
                delete task;
                it = m_tasks.erase(it);
                continue;
            }
            task->Tick(now);
            ++it;
        }
        if (m_tasks.empty())
            Stop(true);
    }
}
