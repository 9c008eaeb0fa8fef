#pragma once
// Publishing on the bus from any thread. BusPost queues one delivery per bus
// thread and returns; BusSend also waits until the first listener has run (at
// most the bus's call time-out, then "event time out!"); BusCall<R> waits the
// same way and returns the first answer of type R, or R{} when none came.
// No listener ever runs inside these calls, not even one on the calling
// thread: that one runs later, from its thread's job loop, so a call whose
// only listener lives on the calling thread always times out.

#include "uilib/base/bus.h"
#include "uilib/base/bus_blocks.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace busdetail {

// How an argument is held in the package. C strings become strings, so the
// package never points into the caller's memory once the caller has returned.
template <class T>
struct PackedArg {
    using type = std::decay_t<T>;
};
template <class T>
    requires std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>
struct PackedArg<T> {
    using type = std::string;
};
template <class T>
    requires std::is_same_v<std::decay_t<T>, const wchar_t*>
    || std::is_same_v<std::decay_t<T>, wchar_t*>
struct PackedArg<T> {
    using type = std::wstring;
};

template <class... A>
using DeliveryOf = CxBusDelivery<typename PackedArg<A>::type...>;

// The one object of a publish: its topic and its package, in a recycled block.
template <class... A>
std::shared_ptr<DeliveryOf<A...>> MakeDelivery(CxBus* bus, const std::string& topic, A&&... args)
{
    return std::allocate_shared<DeliveryOf<A...>>(BlockAllocator<DeliveryOf<A...>> {}, bus, topic,
        std::forward<A>(args)...);
}

} // namespace busdetail

template <class... A>
void BusPost(CxBus* bus, const std::string& topic, A&&... args)
{
    auto delivery = busdetail::MakeDelivery(bus, topic, std::forward<A>(args)...);
    bus->PostToAll(CxJob(std::move(delivery)));
}

template <class... A>
void BusSend(CxBus* bus, const std::string& topic, A&&... args)
{
    auto delivery = busdetail::MakeDelivery(bus, topic, std::forward<A>(args)...);
    auto& package = delivery->Package();
    package.CreateDoneEvent();
    bus->PostToAll(CxJob(delivery));
    package.Wait(bus->CallTimeoutMs());
}

// R is the listener's result type: a text for the settings reads, a flag elsewhere.
template <class R = std::string, class... A>
R BusCall(CxBus* bus, const std::string& topic, A&&... args)
{
    auto delivery = busdetail::MakeDelivery(bus, topic, std::forward<A>(args)...);
    auto& package = delivery->Package();
    package.CreateDoneEvent();
    package.template CreateResult<R>();
    bus->PostToAll(CxJob(delivery));
    package.Wait(bus->CallTimeoutMs());
    return package.Result()->template Take<R>();
}
