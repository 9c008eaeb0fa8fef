/*
 * Routes text to an installed sink or, without one, to a default that writes and flushes stdout
 * and drops debugger text unless an environment variable is set.
 */
#include "platform/sys/output.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace sys {
namespace {

std::mutex g_sinkMutex;
std::shared_ptr<OutputSink> g_sink;

void DefaultSink(OutputChannel channel, std::string_view text)
{
    static const bool debugToStderr = std::getenv("CORVANA_DEBUG_OUTPUT") != nullptr;
    if (channel == OutputChannel::Stdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    } else if (debugToStderr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

void Emit(OutputChannel channel, std::string_view text)
{
    // This copy keeps the sink alive after the mutex is freed, so a sink may itself emit text or
    // be replaced during the call without deadlock.
    std::shared_ptr<OutputSink> sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        (*sink)(channel, text);
    else
        DefaultSink(channel, text);
}

} // namespace

void OutputDebugText(std::string_view text) { Emit(OutputChannel::Debugger, text); }
void WriteStdout(std::string_view text) { Emit(OutputChannel::Stdout, text); }

OutputSink SetOutputSink(OutputSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    OutputSink previous = g_sink ? *g_sink : OutputSink {};
    // An empty function is stored as null, which brings DefaultSink back.
    g_sink = sink ? std::make_shared<OutputSink>(std::move(sink)) : nullptr;
    return previous;
}

} // namespace sys
