#pragma once
// CxUiThead: the program's UI thread. Its loop waits on window messages and on
// the jobs event together, runs queued jobs before the next message, passes
// messages through the message filters, and runs the idle handlers once each
// time the queue goes quiet. It ends on WM_QUIT, or within waitMs of a stop
// request (a stop does not wake its wait). Every window of the program lives on
// this one thread. Stop or quit it before destroying it.

#include "uilib/base/message_loop.h"
#include "uilib/base/sb_thread.h"

#include "platform/ui/messages.h"

class CxUiThead : public CxSbThread, public CxMessageLoop {
public:
    // What ends the loop's wait: all input, all posts, touch and pointer input.
    static constexpr uint32_t kWakeMask = ui::QS_ALLINPUT | ui::QS_ALLPOSTMESSAGE | ui::QS_TOUCH | ui::QS_POINTER;

    CxUiThead() = default;
    ~CxUiThead() override;

    void Run() override;
    // True: all queued jobs run before each message; false: one.
    void SetDrainJobs(bool drain) { m_drainJobs = drain; }
    bool RunOneJob();

    // Mouse moves, paints and the caret-blink timer do not start idle work.
    static bool CountsForIdle(uint32_t message);

private:
    void TakeMessages();

    bool m_idle { true };
    int m_idleCount { 0 };
    bool m_drainJobs { true };
};
