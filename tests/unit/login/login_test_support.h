#pragma once
// The login model's "UiThread" in tests: started on the global bus, and a
// job run there after everything queued before it.

#include "app/global_bus.h"
#include "platform/sys/event.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/base/ui_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace logintest {

inline void StartUiThread(CxUiThead& ui)
{
    auto ready = sys::MakeEvent(true, false);
    ui.SetName("UiThread");
    ui.SetInitHook([&ui, ready] {
        GlobalBus()->AddThread(&ui);
        ready->Set();
    });
    ui.Start();
    ASSERT_EQ(ready->Wait(30000), sys::kWaitObject0);
}

inline void RunOnUi(CxUiThead& ui, const std::function<void()>& job, uint32_t waitMs = 30000)
{
    auto done = sys::MakeEvent(true, false);
    // A copy: after a time-out the job may still run.
    ui.PostJob([job, done] {
        job();
        done->Set();
    });
    ASSERT_EQ(done->Wait(waitMs), sys::kWaitObject0);
}

// Controls the test let go of are deleted on their own thread before it
// ends: the delete list is the process's, and the next test's UI thread
// would otherwise delete them.
inline void StopUiThread(CxUiThead& ui)
{
    RunOnUi(ui, [] {
        // A deletion can ask for more (a menu's items), each for the next tick.
        for (int i = 0; i < 16 && UiLib::PendingDeletions() > 0; ++i)
            UiLib::DelayDeleteTick();
    }, 30000);
    ui.StopAndJoin();
}

// The settings store's two topics on the global bus, answered from a map
// (member-function listeners, so that a waiting read gets its answer).
// Listen and Stop run on the thread that stands for the store.
class FakeSettings {
public:
    void Listen()
    {
        subscriptions = std::make_unique<StBusSubscriptions>();
        subscriptions->Listen(GetGlobalBus(), "event/ndb/read", &FakeSettings::OnRead, this);
        subscriptions->Listen(GetGlobalBus(), "event/ndb/save", &FakeSettings::OnSave, this);
    }
    void Stop() { subscriptions.reset(); }
    std::string OnRead(const std::string& key)
    {
        std::lock_guard lock(mutex);
        return values[key];
    }
    void OnSave(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(mutex);
        values[key] = value;
    }
    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::unique_ptr<StBusSubscriptions> subscriptions;
};

} // namespace logintest
