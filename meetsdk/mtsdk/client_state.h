#pragma once
// The meeting client's one state lock. It guards every root's settings (the
// user record and the base URLs), the process-wide access-token reply and every
// session's current room. It is held only to copy values in or out: never across
// a request, a log line or a callback.

#include <mutex>

namespace mtsdk {

std::mutex& ClientStateMutex();

} // namespace mtsdk
