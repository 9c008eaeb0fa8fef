#pragma once
// Timers without windows of their own, and deletion after the message that
// asked for it. One table of named thread timers arms at most one system
// timer per name on the UI thread:
//  - "TIMER_CTRL_SET" (10 ms): control timers, each with its own period,
//    reaching the control as WM_TIMER through HandleMessage;
//  - "GLOBAL_TIMER" (5 ms): global timer tasks keyed by owner and id;
//  - "DelayDelete" (50 ms): controls and windows deleted on the next tick.
// A thread may arm them only once it is registered (the host windows do
// that when they are created). All of these run on that UI thread and are not
// locked: the control and global tables belong to the thread whose timer
// runs them, while it is armed (checked in test builds). CxThrTimer runs
// tasks on a thread of its own, under its lock.

#include "uilib/base/delegate.h"
#include "uilib/base/geometry.h"
#include "uilib/base/lock.h"
#include "uilib/base/thread.h"

#include "platform/ui/types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

class CxAncestor;

using CxTimerCallable = std::function<void(W_L_PARAM&)>;
// The owner of a global or thread timer: 0, a small number, or an object's
// address at full pointer width (two windows never share a timer).
using CxTimerOwner = intptr_t;

inline constexpr const char* kTimerCtrlSet = "TIMER_CTRL_SET";
inline constexpr const char* kTimerGlobal = "GLOBAL_TIMER";
inline constexpr const char* kTimerDelayDelete = "DelayDelete";
inline constexpr uint32_t kCtrlTimerTickMs = 10;
inline constexpr uint32_t kGlobalTimerTickMs = 5;
inline constexpr uint32_t kDelayDeleteTickMs = 50;

class CxTimerTask {
public:
    CxTimerTask() = default;
    CxTimerTask(CxTimerCallable callable, int periodMs, const W_L_PARAM* param);
    CxTimerTask(LFuctionHolder member, int periodMs, const W_L_PARAM* param);
    // Copies everything, both callables included (the delegate moves).
    CxTimerTask& operator=(const CxTimerTask& other);

    // Runs the callback when more than the period has passed since the last run.
    void Tick(uint32_t now);

    CxTimerCallable callable;
    LFuctionHolder memberCallback;
    int period { 0 };
    uint32_t lastRun { 0 };
    W_L_PARAM param;
    bool stopped { false };
    int runCount { 0 };
    int runLimit { -1 };
    CxTimerOwner owner { 0 };
    bool busy { false };
};

// A window's paint settings and life-cycle flags, and the part of a window
// that deferred deletion deals with: it closes or deletes the window without
// knowing its class.
class CxWndSet {
public:
    virtual ~CxWndSet() = default;
    virtual bool IsDialog() const = 0;
    // Sends WM_CLOSE while the window exists and returns its answer, else 0.
    virtual ui::LRESULT CloseWindow() = 0;
    virtual bool IsDpiScaled() const { return m_dpiScaled; }
    virtual void SetDpiScaled(bool scaled) { m_dpiScaled = scaled; }

    void SetBkColor(uint32_t argb) { m_bkColor = argb; }
    uint32_t GetBkColor() const { return m_bkColor; }
    void SetBkDrawMode(int mode) { m_bkDrawMode = mode; }
    int GetBkDrawMode() const { return m_bkDrawMode; }
    void SetBkMargins(const CxRect& margins) { m_bkMargins = margins; }
    CxRect* GetBkMargins() { return &m_bkMargins; }
    void SetSelfDeleteFlag(bool selfDelete) { m_selfDelete = selfDelete; }
    bool IsSelfDelete() const { return m_selfDelete; }
    // Stores the new value and returns the one before.
    bool ExchangePending(bool pending) { return std::exchange(m_pending, pending); }
    bool IsPending() const { return m_pending; }
    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }

private:
    float m_scale { 0.0f };
    bool m_pending { false };
    bool m_selfDelete { false };
    uint32_t m_bkColor { 0xFEFFFFFF };
    bool m_dpiScaled { true };
    int m_bkDrawMode { 4 };
    CxRect m_bkMargins;
};

class CxThrTimer : public CxThread {
public:
    static CxThrTimer& Instance();
    ~CxThrTimer() override;

    void AddTask(int id, CxTimerOwner owner, CxTimerTask* task);
    void KillTask(int id, CxTimerOwner owner);
    bool HasTask(int id, CxTimerOwner owner);
    void Run() override;

private:
    CxLock m_lock;
    std::map<std::string, CxTimerTask*> m_tasks;
};

namespace UiLib {

// The clock of the timer tables, in milliseconds (the program clock).
uint32_t TimerClock();

void RegisterTimerThread(uint32_t threadId);
void UnregisterTimerThread(uint32_t threadId);
bool IsTimerThread(uint32_t threadId);
// The other name of RegisterTimerThread used by the window code.
inline void RegisterUiThread(uint32_t threadId) { RegisterTimerThread(threadId); }

uintptr_t SetNamedTimer(const std::string& name, ui::HWND window, uintptr_t id, uint32_t elapseMs,
                        ui::TIMERPROC proc);
bool KillNamedTimer(const std::string& name);
bool HasNamedTimer(const std::string& name);

uintptr_t RegisterControlTimer(CxAncestor* control, uintptr_t idIn, int periodMs);
void UnregisterControlTimers(CxAncestor* control);
bool HasControlTimer(const CxAncestor* control);

bool SetGlobalTimer(int id, CxTimerTask* task, CxTimerOwner owner);
bool SetGlobalTimer(int id, CxTimerCallable callable, int periodMs, const W_L_PARAM* param, CxTimerOwner owner);
void KillGlobalTimer(int id, CxTimerOwner owner);
bool IsGlobalTimerIdle(int id, CxTimerOwner owner);
bool HasGlobalTimer(int id, CxTimerOwner owner);
CxTimerTask* GetGlobalTimerTask(int id, CxTimerOwner owner);
void StopGlobalTimersOf(CxTimerOwner owner);
// The timer owner that stands for an object.
inline CxTimerOwner TimerOwnerOf(const void* object) { return reinterpret_cast<CxTimerOwner>(object); }
void SetThreadTimer(int id, CxTimerCallable callable, int periodMs, const W_L_PARAM* param, CxTimerOwner owner);

void DelayDelete(CxAncestor* control, bool now = false);
void DelayDeleteWindow(CxWndSet* window);
size_t PendingDeletions();

// The ticks the named timers run; tests may call them directly.
void ControlTimerTick();
void GlobalTimerTick();
void DelayDeleteTick();

} // namespace UiLib
