/*
 * Keeps the filters and idle handlers of one thread's message loop, and a map from thread id to
 * loop. Both lists hold borrowed pointers and may change during a callback: removal blanks the
 * slot, and the outermost walk squeezes the blanks out when it ends. The methods that change or
 * walk the lists check the calling thread instead of locking; the registry takes a mutex because
 * several threads share it.
 */
#include "uilib/base/message_loop.h"

#include "platform/sys/thread.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

template <typename T> bool CxMessageLoop::List<T>::Add(T* item)
{
    // An item removed during a walk is no longer found here, so it can be added again and then
    // lands at the end.
    if (!item || std::find(items.begin(), items.end(), item) != items.end())
        return false;
    items.push_back(item);
    return true;
}

template <typename T> bool CxMessageLoop::List<T>::Remove(T* item)
{
    auto it = item ? std::find(items.begin(), items.end(), item) : items.end();
    if (it == items.end())
        return false;
    *it = nullptr;
    // Erasing would shift the items under a walk's index, so during a walk the blank stays until
    // the outermost one ends.
    if (walking == 0)
        Compact();
    return true;
}

template <typename T> size_t CxMessageLoop::List<T>::Count() const
{
    return static_cast<size_t>(std::count_if(items.begin(), items.end(), [](T* p) { return p != nullptr; }));
}

template <typename T> void CxMessageLoop::List<T>::Compact()
{
    std::erase(items, nullptr);
}

bool CxMessageLoop::AddMessageFilter(CxMessageFilter* filter)
{
    CheckOwnerThread();
    return m_filters.Add(filter);
}

bool CxMessageLoop::RemoveMessageFilter(CxMessageFilter* filter)
{
    CheckOwnerThread();
    return m_filters.Remove(filter);
}

bool CxMessageLoop::AddIdleHandler(CxIdleHandler* handler)
{
    CheckOwnerThread();
    return m_idleHandlers.Add(handler);
}

bool CxMessageLoop::RemoveIdleHandler(CxIdleHandler* handler)
{
    CheckOwnerThread();
    return m_idleHandlers.Remove(handler);
}

size_t CxMessageLoop::FilterCount() const { return m_filters.Count(); }
size_t CxMessageLoop::IdleHandlerCount() const { return m_idleHandlers.Count(); }

void CxMessageLoop::ClearLists()
{
    CheckOwnerThread();
    std::fill(m_filters.items.begin(), m_filters.items.end(), nullptr);
    std::fill(m_idleHandlers.items.begin(), m_idleHandlers.items.end(), nullptr);
    if (m_filters.walking == 0)
        m_filters.Compact();
    if (m_idleHandlers.walking == 0)
        m_idleHandlers.Compact();
}

bool CxMessageLoop::PreTranslateMessage(ui::MSG* msg)
{
    CheckOwnerThread();
    bool taken = false;
    // A counter, not a flag: a filter may pump messages and walk the same list again, and that
    // inner walk must not compact it.
    ++m_filters.walking;
    // Filters added while walking are not asked about this message.
    for (size_t i = m_filters.items.size(); i-- > 0;) {
        CxMessageFilter* filter = m_filters.items[i];
        if (filter && filter->PreTranslateMessage(msg)) {
            taken = true;
            break;
        }
    }
    if (--m_filters.walking == 0)
        m_filters.Compact();
    return taken;
}

bool CxMessageLoop::OnIdle(int)
{
    CheckOwnerThread();
    ++m_idleHandlers.walking;
    // The size is read anew each round, so a handler added by another handler still runs in this
    // pass.
    for (size_t i = 0; i < m_idleHandlers.items.size(); ++i) {
        if (CxIdleHandler* handler = m_idleHandlers.items[i])
            handler->OnIdle();
    }
    if (--m_idleHandlers.walking == 0)
        m_idleHandlers.Compact();
    return false;
}

namespace UiLib {
namespace {

struct LoopRegistry {
    std::mutex mutex;
    std::unordered_map<uint32_t, CxMessageLoop*> loops;
};

LoopRegistry& Loops()
{
    static LoopRegistry registry;
    return registry;
}

} // namespace

bool AddMessageLoop(CxMessageLoop* loop)
{
    if (!loop)
        return false;
    std::lock_guard lock(Loops().mutex);
    // emplace leaves an existing entry alone, so a second loop on the same thread is refused and
    // not bound.
    bool added = Loops().loops.emplace(sys::CurrentThreadId(), loop).second;
    if (added)
        loop->BindOwnerThread();
    return added;
}

bool RemoveMessageLoop()
{
    std::lock_guard lock(Loops().mutex);
    return Loops().loops.erase(sys::CurrentThreadId()) > 0;
}

CxMessageLoop* GetMessageLoop(uint32_t threadId)
{
    if (threadId == 0)
        threadId = sys::CurrentThreadId();
    // The lock covers the lookup only; the map does not own the loop, which must outlive the
    // caller's use of it.
    std::lock_guard lock(Loops().mutex);
    auto it = Loops().loops.find(threadId);
    return it == Loops().loops.end() ? nullptr : it->second;
}

} // namespace UiLib
