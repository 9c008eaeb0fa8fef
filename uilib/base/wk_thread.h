#pragma once
// CxWkThead: a bus worker. It sleeps until a job is queued and runs the jobs
// one after the other, in the order they were queued. Stop wakes it at once;
// jobs still queued then are dropped unrun.

#include "uilib/base/sb_thread.h"

class CxWkThead : public CxSbThread {
public:
    void Run() override;
    void Stop(bool stop) override;
};
