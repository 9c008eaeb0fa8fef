#pragma once
// A job: a callable with no arguments and no result. It may be empty, and an
// empty job is never called. A job holds either any callable, or a share of a
// CxSharedJob that several queues hold at once (the bus queues one delivery
// on every bus thread): copying that form costs a reference count, never an
// allocation or a copy of what the job carries.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// One job object run by several threads, each from its own queue, possibly
// at the same time: Run must be safe for that.
class CxSharedJob {
public:
    virtual ~CxSharedJob() = default;
    virtual void Run() const = 0;
};

class CxJob {
public:
    CxJob() = default;
    CxJob(std::nullptr_t) noexcept { }
    CxJob(std::shared_ptr<const CxSharedJob> shared) noexcept
        : m_shared(std::move(shared))
    {
    }
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, CxJob>
            && !std::is_convertible_v<F, std::shared_ptr<const CxSharedJob>>
            && std::is_invocable_v<std::decay_t<F>&>)
    CxJob(F&& callable)
        : m_call(std::forward<F>(callable))
    {
    }

    explicit operator bool() const noexcept { return m_shared || m_call; }
    void operator()() const
    {
        if (m_shared)
            m_shared->Run();
        else
            m_call();
    }

private:
    std::function<void()> m_call;
    std::shared_ptr<const CxSharedJob> m_shared;
};
