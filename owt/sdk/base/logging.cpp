#include "owt/sdk/base/logging.h"

#include "platform/rtc/file_rotating_log_sink.h"
#include "platform/rtc/logging.h"

#include <memory>
#include <mutex>

namespace owt::base {
namespace {

constexpr const char* kLogFilePrefix = "webrtc_log_";

rtc::LoggingSeverity RtcSeverity(LogSeverity severity)
{
    switch (severity) {
    case LogSeverity::kVerbose: return rtc::LS_VERBOSE;
    case LogSeverity::kInfo: return rtc::LS_INFO;
    case LogSeverity::kWarning: return rtc::LS_WARNING;
    case LogSeverity::kError: return rtc::LS_ERROR;
    }
    return rtc::LS_ERROR;
}

rtc::LoggingSeverity SeverityOfLevel(int level)
{
    static const rtc::LoggingSeverity kTable[] = {
        rtc::LS_SENSITIVE, rtc::LS_VERBOSE, rtc::LS_INFO, rtc::LS_WARNING, rtc::LS_ERROR, rtc::LS_NONE};
    return level >= 1 && level <= 6 ? kTable[level - 1] : rtc::LS_SENSITIVE;
}

} // namespace

void LogLine(LogSeverity severity, const char* file, int line, std::string_view text)
{
    rtc::LoggingSeverity rtcSeverity = RtcSeverity(severity);
    if (!rtc::LogMessage::IsNoop(rtcSeverity))
        rtc::LogMessage(file, line, rtcSeverity).stream() << text;
}

void LogToFileRotate(int level, const std::string& directory, uint64_t max_size)
{
    // Made once and never freed: the log may write to it until the process ends.
    static std::once_flag once;
    static rtc::FileRotatingLogSink* sink = nullptr;
    std::call_once(once, [&] { sink = new rtc::FileRotatingLogSink(directory, kLogFilePrefix, max_size); });
    if (!sink->Init())
        RTC_LOG(LS_WARNING) << "Cannot open a log file in " << sink->folder();
    rtc::LogMessage::LogThreads();
    rtc::LogMessage::LogStartTime();
    rtc::LogMessage::LogTimestamps();
    rtc::LogMessage::AddLogToStream(sink, SeverityOfLevel(level));
}

} // namespace owt::base
