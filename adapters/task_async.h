#pragma once
// The meeting facade's task queue: one worker thread runs the posted tasks one
// after the other, in posting order. A task carries its poster's id; posting or
// StopTask with an id withdraws the waiting tasks it matches (destroyed unrun)
// and marks a matching running task stopped (its call finishes, its body then
// reports nothing). Every operation may be called from any thread; no task body
// runs while a lock of the queue is held.
//
// The worker holds the queue's state by a shared reference, so the queue may
// be destroyed on its own worker (the last owner dropped inside a callable): the
// stop then does not join, and the worker, once its task ends, touches only that
// state and leaves.

#include "platform/sys/owner_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace WMtSdk {

class CxTask {
public:
    using Body = std::function<void(CxTask*)>;

    CxTask() = default;
    ~CxTask() = default; // destroys the body and all it holds
    CxTask(const CxTask&) = delete;
    CxTask& operator=(const CxTask&) = delete;

    void SetId(int32_t id) { m_id = id; }
    int32_t GetId() const { return m_id; }
    // The operation's name, for the log line of a task that threw.
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& GetName() const { return m_name; }
    void SetFunc(Body body) { m_body = std::move(body); }
    void SetStop(bool stop) { m_stop.store(stop); }
    bool IsStop() const { return m_stop.load(); }
    void Run()
    {
        if (m_body)
            m_body(this);
    }

private:
    Body m_body;
    std::atomic<bool> m_stop { false };
    int32_t m_id { 0 };
    std::string m_name;
};

class TaskAsync {
public:
    TaskAsync();
    ~TaskAsync(); // Stop, once
    TaskAsync(const TaskAsync&) = delete;
    TaskAsync& operator=(const TaskAsync&) = delete;

    // A task pushed after Close or Stop is destroyed unrun.
    void PushTask(std::unique_ptr<CxTask> task);
    void StopTask(int32_t id);
    // Is the task with id taskId matched by id? Equal ids match; an id that is a
    // multiple of 1000 also matches the 999 ids above it. Not symmetric.
    static bool IsSameTask(int32_t taskId, int32_t id);
    bool IsEmpty() const;
    // Withdraws every waiting task and refuses later ones; the worker keeps running.
    void Close();
    // Waits until no task runs and the last one is destroyed (returns at once on
    // the worker itself).
    void WaitIdle();
    bool OnWorker() const;
    // Ends the worker: a running task finishes, waiting ones are destroyed unrun.
    void Stop();
    // Reports a caller other than the worker (debug and test builds).
    void CheckWorker(std::source_location where = std::source_location::current()) const;

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_worker;
    std::once_flag m_stopOnce;
};

} // namespace WMtSdk
