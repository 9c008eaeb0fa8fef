#include "adapters/task_async.h"

#include "platform/sys/output.h"

#include <exception>
#include <vector>

namespace WMtSdk {

struct TaskAsync::State {
    std::atomic<bool> running { true };
    std::atomic<bool> closed { false };
    // Guards queue; wakeUp waits on it.
    mutable std::mutex queueMutex;
    std::list<std::unique_ptr<CxTask>> queue;
    std::condition_variable_any wakeUp;
    // Guards current and the life of the task it points to; idle waits on it.
    std::mutex currentMutex;
    CxTask* current { nullptr };
    // From taking a task until it is destroyed; idle is signalled when it clears.
    bool busy { false };
    std::condition_variable idle;
    std::atomic<std::thread::id> workerId {};
    sys::OwnerThread owner { sys::OwnerThread::Unbound {} };
};

TaskAsync::TaskAsync()
    : m_state(std::make_shared<State>())
{
    m_worker = std::thread([state = m_state] { Run(state); });
}

TaskAsync::~TaskAsync()
{
    Stop();
}

bool TaskAsync::IsSameTask(int32_t taskId, int32_t id)
{
    if (taskId == id)
        return true;
    int64_t d = int64_t(taskId) - int64_t(id);
    return d > 0 && d < 1000 && id % 1000 == 0;
}

void TaskAsync::PushTask(std::unique_ptr<CxTask> task)
{
    {
        std::lock_guard lock(m_state->queueMutex);
        if (m_state->running && !m_state->closed) {
            m_state->queue.push_back(std::move(task));
            task = nullptr;
        }
    }
    m_state->wakeUp.notify_one();
    // A refused task ends here, after the lock: its callables may hold the last
    // share of the queue's owner.
}

void TaskAsync::StopTask(int32_t id)
{
    std::vector<std::unique_ptr<CxTask>> withdrawn;
    {
        std::lock_guard lock(m_state->queueMutex);
        for (auto it = m_state->queue.begin(); it != m_state->queue.end();) {
            if (IsSameTask((*it)->GetId(), id)) {
                withdrawn.push_back(std::move(*it));
                it = m_state->queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    {
        std::lock_guard lock(m_state->currentMutex);
        if (m_state->current && IsSameTask(m_state->current->GetId(), id))
            m_state->current->SetStop(true);
    }
}

bool TaskAsync::IsEmpty() const
{
    std::lock_guard lock(m_state->queueMutex);
    return m_state->queue.empty();
}

void TaskAsync::Close()
{
    std::list<std::unique_ptr<CxTask>> withdrawn;
    {
        std::lock_guard lock(m_state->queueMutex);
        m_state->closed = true;
        withdrawn.swap(m_state->queue);
    }
}

bool TaskAsync::OnWorker() const
{
    return std::this_thread::get_id() == m_state->workerId.load();
}

void TaskAsync::WaitIdle()
{
    if (OnWorker())
        return;
    std::unique_lock lock(m_state->currentMutex);
    m_state->idle.wait(lock, [this] { return !m_state->busy; });
}

void TaskAsync::CheckWorker(std::source_location where) const
{
    m_state->owner.Check(where);
}

void TaskAsync::Stop()
{
    std::call_once(m_stopOnce, [this] {
        {
            std::lock_guard lock(m_state->queueMutex);
            m_state->running = false;
        }
        m_state->wakeUp.notify_one();
        if (m_worker.joinable()) {
            // Joining from the worker would wait for itself; it leaves by itself
            // once its task ends, holding its own share of the state.
            if (m_worker.get_id() == std::this_thread::get_id())
                m_worker.detach();
            else
                m_worker.join();
        }
        std::list<std::unique_ptr<CxTask>> left;
        {
            std::lock_guard lock(m_state->queueMutex);
            left.swap(m_state->queue);
        }
    });
}

void TaskAsync::Run(const std::shared_ptr<State>& state)
{
    state->workerId = std::this_thread::get_id();
    state->owner.Bind();
    while (state->running) {
        std::unique_ptr<CxTask> task;
        {
            std::unique_lock lock(state->queueMutex);
            state->wakeUp.wait(lock, [&] { return !state->queue.empty() || !state->running; });
            if (!state->running)
                break;
            std::lock_guard currentLock(state->currentMutex);
            task = std::move(state->queue.front());
            state->queue.pop_front();
            state->current = task.get();
            state->busy = true;
        }
        try {
            task->Run();
        } catch (const std::exception& e) {
            sys::OutputDebugText("task " + task->GetName() + " threw: " + e.what() + "\n");
        } catch (...) {
            sys::OutputDebugText("task " + task->GetName() + " threw\n");
        }
        {
            std::lock_guard lock(state->currentMutex);
            state->current = nullptr;
        }
        // Destroyed outside the lock: the task may hold the last share of the
        // queue's owner, whose stop then runs here on the worker.
        task.reset();
        {
            std::lock_guard lock(state->currentMutex);
            state->busy = false;
        }
        state->idle.notify_all();
    }
}

} // namespace WMtSdk
