#pragma once
// A job: a callable with no arguments and no result. It may be empty, and an
// empty job is never called.

#include <functional>

using CxJob = std::function<void()>;
