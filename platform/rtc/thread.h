#pragma once
// rtc::Thread: an operating-system thread with a message queue. Any thread may
// Post (runs later, in posting order), PostDelayed (runs once the media
// clock of time_utils.h reaches the due time; equal due times keep posting
// order), Send (the caller waits until the handler has run) or Invoke (a
// functor with a result, through Send). Send and Invoke from the thread itself
// run inline. While a thread of ours waits in Send it still runs what others
// Send to it, so two threads that Send to each other do not deadlock.
// Stop quits and joins the thread; messages still pending are dropped, their
// data freed. Send and Invoke to a thread that is not running do nothing
// (Invoke then returns a value-initialised result). A MessageHandler that is
// destroyed removes its pending messages from every thread, so no message
// reaches a handler that is gone. Start and Stop belong to the thread that
// owns the object and never run on the thread itself.

#include "platform/rtc/ref_count.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace rtc {
inline namespace corvana {

// Where a message was posted from, for logs and for tests.
class Location {
public:
    Location() = default;
    Location(const char* function, const char* file, int line) : m_function(function), m_file(file), m_line(line) {}
    const char* function_name() const { return m_function; }
    const char* file_name() const { return m_file; }
    int line() const { return m_line; }
    std::string ToString() const;

private:
    const char* m_function { "Unknown" };
    const char* m_file { "Unknown" };
    int m_line { -1 };
};

class MessageData {
public:
    virtual ~MessageData() = default;
};

template <class T>
class TypedMessageData : public MessageData {
public:
    explicit TypedMessageData(const T& data) : m_data(data) {}
    const T& data() const { return m_data; }
    T& data() { return m_data; }

private:
    T m_data;
};

// Data that holds one reference to a counted object until the message is done.
template <class T>
class ScopedRefMessageData : public MessageData {
public:
    explicit ScopedRefMessageData(scoped_refptr<T> data) : m_data(std::move(data)) {}
    const scoped_refptr<T>& data() const { return m_data; }

private:
    scoped_refptr<T> m_data;
};

class MessageHandler;

constexpr uint32_t MQID_ANY = static_cast<uint32_t>(-1);

struct Message {
    Location posted_from;
    MessageHandler* phandler { nullptr };
    uint32_t message_id { 0 };
    // Freed after the handler returns, unless the handler took it.
    std::unique_ptr<MessageData> pdata;
};

class MessageHandler {
public:
    virtual ~MessageHandler();
    virtual void OnMessage(Message* msg) = 0;
};

class Thread {
public:
    Thread();
    // Stops the thread.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    static std::unique_ptr<Thread> Create();
    // The rtc::Thread running the calling code, or nullptr on other threads.
    static Thread* Current();

    // Before Start. The full name is kept; the kernel shows its first 15 bytes.
    bool SetName(const std::string& name, const void* obj);
    const std::string& name() const { return m_name; }

    // False when the thread runs already.
    bool Start();
    void Stop();
    // Stops and frees a thread from anywhere: on the thread itself (an owner
    // whose last reference went in one of its own tasks) the loop ends after
    // that task and another thread joins it.
    static void Retire(std::unique_ptr<Thread> thread);
    // Ends the message loop after the message being handled; pending ones are
    // dropped at Stop, waiting Sends as the loop ends (they return unrun).
    void Quit();
    bool IsQuitting() const;
    bool IsRunning() const;
    bool IsCurrent() const;

    void Post(const Location& posted_from, MessageHandler* handler, uint32_t id = 0,
        std::unique_ptr<MessageData> data = nullptr);
    void PostDelayed(const Location& posted_from, int delay_ms, MessageHandler* handler, uint32_t id = 0,
        std::unique_ptr<MessageData> data = nullptr);
    void Send(const Location& posted_from, MessageHandler* handler, uint32_t id = 0,
        std::unique_ptr<MessageData> data = nullptr);

    template <class ReturnT, class FunctorT>
    ReturnT Invoke(const Location& posted_from, FunctorT&& functor)
    {
        if constexpr (std::is_void_v<ReturnT>) {
            InvokeInternal(posted_from, std::function<void()>(std::forward<FunctorT>(functor)));
        } else {
            std::optional<ReturnT> result;
            InvokeInternal(posted_from, [&] { result.emplace(functor()); });
            return result ? std::move(*result) : ReturnT {};
        }
    }

    // Runs the functor later on this thread, in posting order with messages.
    void PostTask(const Location& posted_from, std::function<void()> task);
    void PostDelayedTask(const Location& posted_from, std::function<void()> task, int delay_ms);

    // Drops pending messages of the handler (all of its ids with MQID_ANY), freeing their data.
    void Clear(MessageHandler* handler, uint32_t id = MQID_ANY);
    // Pending messages, delayed ones included.
    size_t size() const;

    // Calls OnMessage of one due message after another until Quit (the thread's body).
    void Run();

private:
    struct Delayed {
        int64_t due_ms;
        uint64_t sequence;
        Message msg;
    };
    struct SendRequest;

    void InvokeInternal(const Location& posted_from, std::function<void()> task);
    void Dispatch(Message& msg);
    // With m_mutex held: moves due delayed messages behind the posted ones.
    void MoveDueMessages(int64_t now_ms);
    bool RunOneSentMessage(std::unique_lock<std::mutex>& lock);
    void WakeUp();
    // With no lock of ours held by the caller: moves matching messages into `out`.
    void TakeMessages(MessageHandler* handler, uint32_t id, std::vector<Message>& out);
    static void Finish(const std::shared_ptr<SendRequest>& request);
    friend void WakeAllThreads();
    friend class MessageHandler;

    std::string m_name;
    std::thread m_thread;
    std::thread::id m_threadId;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Message> m_posted;
    std::vector<Delayed> m_delayed; // a heap on (due, sequence)
    std::deque<std::shared_ptr<SendRequest>> m_sent;
    uint64_t m_sequence { 0 };
    bool m_running { false };
    bool m_quitting { false };
};

} // namespace corvana
} // namespace rtc

#define RTC_FROM_HERE ::rtc::Location(__func__, __FILE__, __LINE__)
