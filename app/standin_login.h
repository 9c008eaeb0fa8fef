#pragma once
// Stands in for the login window until that window exists: on "UiThread" it
// takes what the instance pipes deliver as the login window will (a share
// answer, else a command line into StCmdLine) and logs the keys that are set,
// never their values; it also honours the restart request of the login
// window (close the program, start a new copy with "RUN=RESTART").

#include "uilib/base/bus.h"
#include "uilib/base/bus_subscriptions.h"

#include <cstdint>
#include <string>

class CxStandInLogin {
public:
    CxStandInLogin(CxBus* bus, uint32_t uiThreadId);
    // Logs the keys of the start's own command line, then empties them (RUN stays).
    void ActOnCommandLine(const char* origin);

private:
    void OnProcessTask(std::wstring text);
    void OnQuitConference(bool restart);

    CxBus* m_bus;
    uint32_t m_uiThreadId;
    StBusSubscriptions m_subscriptions;
};
