#pragma once
// The observer tests' listeners: one bus thread of the global bus on which
// each topic is listened to with the types its listeners declare, and what
// arrived, in order, as text.

#include "conference/session/conference_db_observer.h"
#include "conference/session/observer_topics.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/bus_subscriptions.h"

#include "tests/support/bus_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace observertest {

inline constexpr const char* kSentinel = "event/id/test/observer/sentinel";

class Arrivals {
public:
    void Add(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(std::move(text));
        m_cond.notify_all();
    }
    // Everything that came before the sentinel, which is posted now and waited
    // for (the bus keeps one publisher's order on a thread).
    std::vector<std::string> Drain()
    {
        BusPost(GetGlobalBus(), kSentinel);
        std::unique_lock lock(m_mutex);
        const bool came = m_cond.wait_for(lock, std::chrono::seconds(30), [&] {
            return !m_texts.empty() && m_texts.back() == kSentinel;
        });
        EXPECT_TRUE(came) << "the sentinel did not arrive";
        std::vector<std::string> out = std::exchange(m_texts, {});
        if (!out.empty() && out.back() == kSentinel)
            out.pop_back();
        return out;
    }

    // Waits (at most 30 s) until `count` texts came from elsewhere; takes them.
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_texts.size() >= count; });
        return std::exchange(m_texts, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_texts;
};

// A bus thread of the global bus with listeners registered on it.
class Listeners {
public:
    Listeners()
    {
        m_thread.StartAndWait();
        On(kSentinel, [this] { arrivals.Add(kSentinel); });
    }
    ~Listeners()
    {
        m_thread.RunHere([this] { m_subscriptions.reset(); });
    }
    template <class F>
    void On(const std::string& topic, F function)
    {
        m_thread.RunHere([&] { m_subscriptions->Listen(GetGlobalBus(), topic, std::move(function)); });
    }

    Arrivals arrivals;

private:
    testsupport::BusThread m_thread { GetGlobalBus(), "ObserverListeners" };
    std::unique_ptr<StBusSubscriptions> m_subscriptions = std::make_unique<StBusSubscriptions>();
};

} // namespace observertest
