#pragma once
// The login model's "UiThread" in tests: started on the global bus, and a
// job run there after everything queued before it.

#include "app/global_bus.h"
#include "platform/sys/event.h"
#include "uilib/ui_thread.h"

#include <gtest/gtest.h>

#include <functional>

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
    ASSERT_EQ(ready->Wait(5000), sys::kWaitObject0);
}

inline void RunOnUi(CxUiThead& ui, const std::function<void()>& job, uint32_t waitMs = 10000)
{
    auto done = sys::MakeEvent(true, false);
    ui.PostJob([&job, done] {
        job();
        done->Set();
    });
    ASSERT_EQ(done->Wait(waitMs), sys::kWaitObject0);
}

} // namespace logintest
