#pragma once
// A bus thread as small as a test or a benchmark needs: it registers itself
// with the bus, runs its jobs until a stop is asked for, then leaves the bus
// through its exit hook. RunHere runs code on it, after every job queued
// before, and waits for it. Waits are bounded: a thread that does not answer
// within a minute is a hang, and the program stops with a message rather than
// let a job run later on a caller's stack that has gone.

#include "uilib/base/bus.h"

#include "platform/sys/event.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace testsupport {

class BusThread : public CxSbThread {
public:
    static constexpr uint32_t kAnswerLimitMs = 60000;

    explicit BusThread(CxSBus* bus, const std::string& name = "BusThread")
        : m_bus(bus)
    {
        SetName(name);
    }
    ~BusThread() override { StopAndJoin(); }

    void StartAndWait()
    {
        Start();
        Expect(m_ready->Wait(kAnswerLimitMs), "did not start");
    }

    void RunHere(const std::function<void()>& fn)
    {
        auto done = sys::MakeEvent(true, false);
        PostJob([&fn, done] {
            fn();
            done->Set();
        });
        Expect(done->Wait(kAnswerLimitMs), "did not run a job");
    }

protected:
    void Run() override
    {
        m_bus->AddThread(this);
        m_ready->Set();
        while (!IsStopRequested()) {
            JobsEvent()->Wait(sys::kInfinite);
            while (!IsStopRequested()) {
                CxJob job = PopJob();
                if (!job)
                    break;
                job();
            }
        }
        RunExitHook();
    }

private:
    void Expect(uint32_t waitResult, const char* what)
    {
        if (waitResult == sys::kWaitObject0)
            return;
        std::fprintf(stderr, "bus thread \"%s\" %s within %u ms\n", GetName().c_str(), what, kAnswerLimitMs);
        std::abort();
    }

    CxSBus* m_bus;
    sys::EventPtr m_ready { sys::MakeEvent(true, false) };
};

} // namespace testsupport
