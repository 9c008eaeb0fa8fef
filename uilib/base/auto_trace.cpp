/*
 * Brackets a scope with debug output: the constructors write a begin line or note the clock, and
 * the destructors write the end line or the elapsed time.
 */
#include "uilib/base/auto_trace.h"

#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"
#include "uilib/base/time_text.h"

#include "platform/sys/output.h"

#include <utility>

CxAutoTrace::CxAutoTrace(std::wstring name, std::wstring logPath)
    : m_name(std::move(name))
    , m_logPath(std::move(logPath))
{
    Write(L"------------------>begin\n");
}

CxAutoTrace::~CxAutoTrace() { Write(L"------------------>end\n"); }

void CxAutoTrace::Write(const wchar_t* suffix) const
{
    // The same line goes to both outputs, as UTF-8 to the debugger and as wide text to the log,
    // which an empty path turns off.
    std::wstring line = m_name + suffix;
    sys::OutputDebugText(UiLib::WideToUtf8(line));
    if (!m_logPath.empty())
        UiLib::AppendTextToFile(m_logPath, line);
}

CxAutoTimer::CxAutoTimer()
    : m_start(UiLib::ClockNow64())
{
}

CxAutoTimer::CxAutoTimer(std::string name)
    : m_name(std::move(name))
    , m_start(UiLib::ClockNow64())
{
}

CxAutoTimer::~CxAutoTimer()
{
    // Narrowed to int to match the %d in the format below.
    auto elapsed = static_cast<int>(UiLib::ClockNow64() - m_start);
    std::wstring line = UiLib::FormatWide(L"%s----------Time : %d--------------\r\n",
        UiLib::Utf8ToWide(m_name).c_str(), elapsed);
    // The line's room is 399 characters.
    if (line.size() > 399)
        line.resize(399);
    sys::OutputDebugText(UiLib::WideToUtf8(line));
}
