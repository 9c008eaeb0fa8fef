#pragma once
// A re-entrant lock, as the kit's mutex is: the thread that holds it may take it
// again. Used by the stores around a database handle.

#include <mutex>

namespace netkit {

class Locker {
public:
    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    void Unlock() { m_mutex.unlock(); }

    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace netkit
