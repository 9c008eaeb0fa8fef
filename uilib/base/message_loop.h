#pragma once
// The message loop object of a UI thread: the message filters that see each
// message before it is dispatched (last added first), the idle handlers run when
// the queue has gone quiet, and the per-thread registry through which windows
// find their thread's loop. A loop belongs to one thread and is used only there
// (checked in test builds): the thread that builds it, until the registry or
// the thread that runs it binds it to its own. Filters and handlers may
// remove themselves while they are being called.

#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CxMessageFilter {
public:
    virtual ~CxMessageFilter() = default;
    // True when the filter took the message: it is then neither translated nor dispatched.
    virtual bool PreTranslateMessage(ui::MSG* msg) = 0;
};

class CxIdleHandler {
public:
    virtual ~CxIdleHandler() = default;
    virtual bool OnIdle() = 0;
};

class CxMessageLoop {
public:
    CxMessageLoop() = default;
    virtual ~CxMessageLoop() = default;
    CxMessageLoop(const CxMessageLoop&) = delete;
    CxMessageLoop& operator=(const CxMessageLoop&) = delete;

    // False for null or for one already added (or, for Remove, not there).
    bool AddMessageFilter(CxMessageFilter* filter);
    bool RemoveMessageFilter(CxMessageFilter* filter);
    bool AddIdleHandler(CxIdleHandler* handler);
    bool RemoveIdleHandler(CxIdleHandler* handler);
    size_t FilterCount() const;
    size_t IdleHandlerCount() const;
    void ClearLists();

    // Asks the filters, last added first, until one takes the message.
    virtual bool PreTranslateMessage(ui::MSG* msg);
    // Runs every idle handler once; always false (no more idle work is asked for).
    virtual bool OnIdle(int idleCount);

    // Hands the loop to the calling thread (the one that registers or runs it).
    void BindOwnerThread() { m_ownerThread.Bind(); }
    // After its thread has ended, whoever destroys the loop may clear it.
    void ReleaseOwnerThread() { m_ownerThread.Unbind(); }
    void CheckOwnerThread(std::source_location where = std::source_location::current()) const
    {
        m_ownerThread.Check(where);
    }

protected:
    ui::MSG m_msg;

private:
    template <typename T> struct List {
        std::vector<T*> items; // removed entries stay as null while the list is walked
        int walking { 0 };
        bool Add(T* item);
        bool Remove(T* item);
        size_t Count() const;
        void Compact();
    };
    List<CxMessageFilter> m_filters;
    List<CxIdleHandler> m_idleHandlers;
    sys::OwnerThread m_ownerThread;
};

namespace UiLib {

// The module's registry of message loops, one per thread. False when the
// calling thread has one already (or, for Remove, has none).
bool AddMessageLoop(CxMessageLoop* loop);
bool RemoveMessageLoop();
// The loop of the thread, or null.
CxMessageLoop* GetMessageLoop(uint32_t threadId = 0);

} // namespace UiLib
