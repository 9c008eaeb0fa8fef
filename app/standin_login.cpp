/*
 * Takes two topics from the bus. A pipe text is offered to HandleShareCommand first, and what that
 * refuses is parsed into the shared command-line record, logged by key and cleared. A quit request
 * is acted on only while a restart is pending.
 */
#include "app/standin_login.h"

#include "app/cmd_line.h"
#include "app/named_pipe.h"
#include "app/shell_helpers.h"
#include "app/startup.h"

#include "platform/sys/output.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

CxStandInLogin::CxStandInLogin(CxBus* bus, uint32_t uiThreadId)
    : m_bus(bus)
    , m_uiThreadId(uiThreadId)
{
    m_subscriptions.Listen(bus, kTopicRecvOtherProcessTask, &CxStandInLogin::OnProcessTask, this);
    m_subscriptions.Listen(bus, kTopicQuitConference, &CxStandInLogin::OnQuitConference, this);
}

void CxStandInLogin::ActOnCommandLine(const char* origin)
{
    StCmdLine& record = GetCmdLine();
    std::string keys;
    for (const std::string& key : KeysSetIn(record))
        keys += " " + key;
    sys::WriteStdout(std::string("login stand-in: ") + origin + ": keys set:" + (keys.empty() ? " none" : keys) + "\n");
    // Emptied after each use, so that keys from this command line do not show up with the next
    // one.
    ClearAllButRun(record);
}

void CxStandInLogin::OnProcessTask(std::wstring text)
{
    if (HandleShareCommand(text)) {
        sys::WriteStdout("login stand-in: a share answer\n");
        return;
    }
    ParseCommandLine(text);
    ActOnCommandLine("pipe");
}

void CxStandInLogin::OnQuitConference(bool restart)
{
    // The topic alone does not mean a restart; without the flag the program stays open.
    if (!RestartPending)
        return;
    // The message is only queued, so this handler still gets to start the new copy.
    ui::PostThreadMessage(m_uiThreadId, ui::WM_QUIT, 0, 0);
    if (restart)
        sys::WriteStdout(std::string("login stand-in: restart: ") + (StartRestartCopy() ? "new copy started" : "new copy failed to start") + "\n");
}
