#pragma once
// CxLock: the lock around shared state. Both modes are re-entrant, as the
// critical sections and mutexes they stand for are. The owner calls Init when
// it is built and Destroy when it is torn down; CxAutoLock holds one for a scope.
// InitNamed turns it into a named mutex shared with the other processes of the user.

#include "platform/sys/named.h"

#include <memory>
#include <mutex>
#include <string>

class CxLock {
public:
    void Init(bool useMutex = false) { m_useMutex = useMutex; }
    void InitNamed(const std::wstring& name)
    {
        m_useMutex = true;
        m_named = sys::NamedMutex::CreateOrOpen(name);
    }
    void Destroy() { m_named.reset(); }
    void Lock()
    {
        if (m_named)
            m_named->Lock();
        else
            m_mutex.lock();
    }
    void Unlock()
    {
        if (m_named)
            m_named->Unlock();
        else
            m_mutex.unlock();
    }
    bool IsNamed() const { return m_named != nullptr; }
    bool IsMutexMode() const { return m_useMutex; }

    // For std::lock_guard and condition waits.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    bool m_useMutex { false };
    std::recursive_mutex m_mutex;
    std::unique_ptr<sys::NamedMutex> m_named;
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
