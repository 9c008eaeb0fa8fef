#pragma once
// CxLock: the lock around shared state. Both modes are re-entrant, as the
// critical sections and mutexes they stand for are. The owner calls Init when
// it is built and Destroy when it is torn down; CxAutoLock holds one for a scope.

#include <mutex>

class CxLock {
public:
    void Init(bool useMutex = false) { m_useMutex = useMutex; }
    void Destroy() {}
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool IsMutexMode() const { return m_useMutex; }

    // For std::lock_guard and condition waits.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    bool m_useMutex { false };
    std::recursive_mutex m_mutex;
};

class CxAutoLock {
public:
    explicit CxAutoLock(CxLock* lock)
        : m_lock(lock)
    {
        m_lock->Lock();
    }
    ~CxAutoLock() { m_lock->Unlock(); }
    CxAutoLock(const CxAutoLock&) = delete;
    CxAutoLock& operator=(const CxAutoLock&) = delete;

private:
    CxLock* m_lock;
};
