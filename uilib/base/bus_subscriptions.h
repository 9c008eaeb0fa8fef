#pragma once
// StBusSubscriptions: how an object listens on the bus. Listen registers a
// member function (or a plain callable) for the calling thread, which is the
// only thread it will be called on; the record keeps each registration's
// unlisten closure and drops them all when it ends. Any thread may use the
// record, but calls on one record must not overlap (checked in test builds).
// Dropping from another thread posts the removal to the owner
// thread and waits for it (up to the bus's removal time-out); either way the
// listener is never called again once its removal was asked for.

#include "uilib/base/bus.h"

#include "platform/sys/owner_thread.h"

#include <functional>
#include <list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// Shows the type-mismatch box for the topic on the calling thread.
void BusShowMismatch(std::string_view topic);

// Calls the handler with the package's arguments: reference parameters bind
// to the package's own copy, value parameters get a copy; stores a result.
template <class R, class Call, class... P>
void BusApplyArgs(Call&& call, std::tuple<P...>& arguments, CxBusResultSlot* result)
{
    if constexpr (std::is_void_v<R>) {
        std::apply(call, arguments);
    } else {
        R value = std::apply(call, arguments);
        if (result)
            result->Store(std::move(value));
    }
}

// The stored form of a member-function listener: check, call, signal.
template <class T, class R, class... P>
void BusListenerStub(R (T::*handler)(P...), T* object, ClsParamBase* package,
    CxBusResultSlot* result, const StBusParam& head)
{
    if (BusArgTypesMatch(BusTypeList<P...>(), head.types)) {
        auto* typed = static_cast<ClsParam<std::remove_cvref_t<P>...>*>(package);
        BusApplyArgs<R>([object, handler](auto&... args) -> R { return (object->*handler)(args...); },
            typed->Arguments(), result);
    } else {
        BusShowMismatch(head.topic);
    }
    package->SignalDone();
}

// The stored form of a plain function or callable: the same check and call;
// it does not signal a waiting caller.
template <class R, class... P, class F>
void BusFunctionStub(F& function, ClsParamBase* package, CxBusResultSlot* result,
    const StBusParam& head)
{
    if (BusArgTypesMatch(BusTypeList<P...>(), head.types)) {
        auto* typed = static_cast<ClsParam<std::remove_cvref_t<P>...>*>(package);
        BusApplyArgs<R>([&function](auto&... args) -> R { return function(args...); },
            typed->Arguments(), result);
    } else {
        BusShowMismatch(head.topic);
    }
}

namespace busdetail {

// The signature of a plain function or of a callable with one operator().
template <class F>
struct CallableSignature : CallableSignature<decltype(&F::operator())> {
};
template <class R, class... P>
struct CallableSignature<R (*)(P...)> {
    using Result = R;
    using Params = std::tuple<P...>;
};
template <class R, class... P>
struct CallableSignature<R(P...)> : CallableSignature<R (*)(P...)> {
};
template <class C, class R, class... P>
struct CallableSignature<R (C::*)(P...) const> : CallableSignature<R (*)(P...)> {
};
template <class C, class R, class... P>
struct CallableSignature<R (C::*)(P...)> : CallableSignature<R (*)(P...)> {
};
template <class R, class... P>
struct CallableSignature<std::function<R(P...)>> : CallableSignature<R (*)(P...)> {
};

template <class R, class F, class Tuple>
struct FunctionListener;
template <class R, class F, class... P>
struct FunctionListener<R, F, std::tuple<P...>> {
    static CxBusListener Make(F function)
    {
        return [function = std::move(function)](ClsParamBase* package, CxBusResultSlot* result,
                   const StBusParam& head) mutable {
            BusFunctionStub<R, P...>(function, package, result, head);
        };
    }
};

} // namespace busdetail

class StBusSubscriptions {
public:
    StBusSubscriptions() = default;
    ~StBusSubscriptions() { UnlistenAll(); }
    StBusSubscriptions(const StBusSubscriptions&) = delete;
    StBusSubscriptions& operator=(const StBusSubscriptions&) = delete;

    // When set, Listen first drops this record's earlier listeners of the topic.
    void SetOnePerTopic(bool onePerTopic) { m_onePerTopic = onePerTopic; }
    bool IsOnePerTopic() const { return m_onePerTopic; }

    template <class T, class R, class... P>
    void Listen(CxBus* bus, const std::string& topic, R (T::*handler)(P...), T* object)
    {
        sys::OverlapCheck::Scope scope(m_overlap);
        if (m_onePerTopic)
            Unlisten(topic);
        CxBusListener listener = [handler, object](ClsParamBase* package, CxBusResultSlot* result,
                                     const StBusParam& head) {
            BusListenerStub(handler, object, package, result, head);
        };
        Add(bus->Listen(topic, std::move(listener)), topic);
    }

    // A plain function or a callable; its parameters are the topic's arguments.
    template <class F>
    void Listen(CxBus* bus, const std::string& topic, F&& function)
    {
        using Fn = std::decay_t<F>;
        using Signature = busdetail::CallableSignature<std::remove_pointer_t<Fn>>;
        sys::OverlapCheck::Scope scope(m_overlap);
        if (m_onePerTopic)
            Unlisten(topic);
        CxBusListener listener
            = busdetail::FunctionListener<typename Signature::Result, Fn, typename Signature::Params>::Make(
                std::forward<F>(function));
        Add(bus->Listen(topic, std::move(listener)), topic);
    }

    void Unlisten(const std::string& topic);
    void UnlistenAll();

    size_t Size() const { return m_entries.size(); }

private:
    void Add(CxJob unlisten, const std::string& topic);

    bool m_onePerTopic { false };
    std::list<std::pair<CxJob, std::string>> m_entries;
    sys::OverlapCheck m_overlap;
};
