#pragma once
// The tasks that travel between the collaboration facade's threads: send tasks
// queued for the writer (SdBase, SdTask) and event tasks queued for the
// callback window (WTaskBase, WcbTask). Each queue owns its tasks and frees
// each one, with its payload, once it has been executed or dropped.

#include "adapters/sdk_callback.h"

#include "kivosdk/sdkdefine/read_result.h"
#include "kivosdk/sdkdefine/send_records.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace WSdk {

// Writer task types.
enum : int32_t { kTaskSend = 0, kTaskMultiSend = 1, kTaskFunction = 2 };

class SdBase {
public:
    explicit SdBase(int32_t type) : type(type) {}
    virtual ~SdBase() = default;
    SdBase(const SdBase&) = delete;
    SdBase& operator=(const SdBase&) = delete;

    int32_t type { 0 };
};

// The payload is moved in: a message's parts belong to the task from then on.
template <class T>
class SdTask final : public SdBase {
public:
    SdTask(int32_t type, T value) : SdBase(type), payload(std::move(value)) {}
    T payload;
};

using SdFunction = std::function<void()>;

class WTaskBase {
public:
    explicit WTaskBase(int32_t type) : type(type) {}
    virtual ~WTaskBase() = default;
    WTaskBase(const WTaskBase&) = delete;
    WTaskBase& operator=(const WTaskBase&) = delete;

    int32_t type { 0 };
};

template <class T>
class WcbTask final : public WTaskBase {
public:
    WcbTask(int32_t type, T value) : WTaskBase(type), payload(std::move(value)) {}
    T payload;
};

} // namespace WSdk
