#pragma once
// IJob: one blocking request on an operating-system thread of its own. The
// job thread makes it, gives it its id, starts it and forgets it; the job
// makes its one call, publishes the result and ends with Finish, which marks
// it finished and, unless a stop was asked for, reports its id on
// "event/subsidiary/thread/work/over/s" so the job thread deletes it.
//
// The lock (re-entrant) makes a stop request and the job's final publishes
// exclusive: a job asked to stop before them publishes neither its result
// nor its end. A stop never interrupts the call itself. Only the job thread
// deletes a job, and only after Join (the job's thread is past Finish then).

#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/lock.h"
#include "uilib/base/thread.h"

#include <cstdint>
#include <string>
#include <utility>

inline constexpr const char* kTopicWorkOver = "event/subsidiary/thread/work/over/s";

class IJob : public CxThread {
public:
    IJob() { m_lock.Init(false); }
    ~IJob() override;

    void SetId(uint32_t id) { m_id = id; }
    uint32_t GetId() const { return m_id; }
    // Where the job's results go; the global bus unless the job thread gives its own.
    void SetBus(CxBus* bus) { m_bus = bus; }

    bool IsFinished();
    void RequestStop();
    virtual int32_t Kind() const { return 0; }

protected:
    // The end step: the last thing of every job body, on every path.
    void Finish();
    CxBus* Bus() const { return m_bus; }

    // Publishes unless a stop was asked for, under the lock.
    template <class... A>
    void GuardedPost(const std::string& topic, A&&... args)
    {
        CxAutoLock hold(&m_lock);
        if (!IsStopRequested())
            BusPost(m_bus, topic, std::forward<A>(args)...);
    }
    CxLock& Lock() { return m_lock; }

private:
    uint32_t m_id { 0 };
    bool m_finished { false };
    CxLock m_lock;
    CxBus* m_bus { GetGlobalBus() };
};

// Deletes a job the safe way: after its thread has ended.
struct IJobDeleter {
    void operator()(IJob* job) const
    {
        job->Join();
        delete job;
    }
};
