#pragma once
// The requests to end that a session sends a program: SIGTERM, SIGINT and
// SIGHUP. The signal handler only writes the signal's number into a pipe; a
// thread of ours reads it and calls the handler there, so the handler may
// lock, allocate and post messages like any other code. Repeated signals call
// it again. Set it from one thread at start-up and shut-down.

#include <functional>

namespace sys {

using TerminationHandler = std::function<void(int signal)>;

// Installs the handler (the signal dispositions the first time); an empty
// handler puts the previous dispositions back.
void SetTerminationHandler(TerminationHandler handler);

} // namespace sys
