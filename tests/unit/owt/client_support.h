#pragma once
// Test helpers for the conference client: JSON texts as socket.io messages, a
// signalling channel that answers from a thread of its own, and an observer
// that writes down every notice with the thread it came on.

#include "owt/sdk/conference/conferenceclient.h"
#include "platform/rtc/task_queue.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clienttest {

inline sio::message::ptr FromJson(const Json::Value& v)
{
    switch (v.type()) {
    case Json::nullValue:
        return sio::message::MakeNull();
    case Json::intValue:
    case Json::uintValue:
        return sio::message::MakeInt(v.asInt64());
    case Json::realValue:
        return sio::message::MakeDouble(v.asDouble());
    case Json::stringValue:
        return sio::message::MakeString(v.asString());
    case Json::booleanValue:
        return sio::message::MakeBool(v.asBool());
    case Json::arrayValue: {
        auto a = sio::message::MakeArray();
        for (auto& item : v)
            a->Vector().push_back(FromJson(item));
        return a;
    }
    case Json::objectValue: {
        auto o = sio::message::MakeObject();
        for (auto& key : v.getMemberNames())
            o->Set(key, FromJson(v[key]));
        return o;
    }
    }
    return sio::message::MakeNull();
}

inline sio::message::ptr Msg(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        throw std::runtime_error("bad fixture: " + errors + " in " + text);
    return FromJson(root);
}

inline std::string Base64(const std::string& bytes)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= uint8_t(bytes[i + 2]);
        out += a[n >> 18];
        out += a[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? a[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? a[n & 63] : '=';
    }
    return out;
}

inline std::string ThreadName()
{
    auto* q = rtc::TaskQueue::Current();
    return q ? q->name() : std::string("other");
}

// A notice log that tests wait on.
class EventLog {
public:
    void Add(std::string line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_cv.notify_all();
    }
    bool WaitFor(size_t n, int timeout_ms = 5000)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_lines.size() >= n; });
    }
    // Waits for a line equal to `line`.
    bool WaitForLine(const std::string& line, int timeout_ms = 5000)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }
    size_t Count(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        return size_t(std::count(m_lines.begin(), m_lines.end(), line));
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

class RecordingClientObserver : public owt::conference::ConferenceClientObserver {
public:
    EventLog log;
    std::mutex mutex;
    std::vector<std::shared_ptr<owt::base::RemoteStream>> streams;
    std::vector<std::shared_ptr<owt::conference::Participant>> participants;

    void OnStreamAdded(std::shared_ptr<owt::conference::RemoteMixedStream> s) override
    {
        {
            std::lock_guard lock(mutex);
            streams.push_back(s);
        }
        log.Add("mixed " + s->Id() + " @" + ThreadName());
    }
    void OnStreamAdded(std::shared_ptr<owt::base::RemoteStream> s) override
    {
        {
            std::lock_guard lock(mutex);
            streams.push_back(s);
        }
        log.Add("stream " + s->Id() + " @" + ThreadName());
    }
    void OnMessageReceived(std::string& m, std::string& f, std::string& t) override
    {
        log.Add("message " + m + " " + f + " " + t);
    }
    void OnParticipantJoined(std::shared_ptr<owt::conference::Participant> p) override
    {
        {
            std::lock_guard lock(mutex);
            participants.push_back(p);
        }
        log.Add("joined " + p->Id() + " @" + ThreadName());
    }
    void OnServerChanged(std::string& p, std::string& o) override { log.Add("changed " + p + " " + o); }
    void OnServerDisconnected() override { log.Add("disconnected"); }
    void OnRoomStatusChange(std::string& d, std::string& s, std::string& o, int32_t& r) override
    {
        log.Add("room " + d + " " + s + " " + o + " " + std::to_string(r));
    }
    void OnRecordingNotify(std::string& i, std::string& s) override { log.Add("recording " + i + " " + s); }
    void OnPexipStreamUpdate(std::string& a, std::string& b) override { log.Add("gateway " + a + " " + b); }
    void OnServerConnected(std::unordered_map<std::string, bool>& flags) override
    {
        log.Add("connected " + std::to_string(flags.size()));
    }
    void OnServerReconnecting() override { log.Add("reconnecting"); }
};

class LeftRecorder : public owt::conference::ParticipantObserver {
public:
    explicit LeftRecorder(EventLog& log) : m_log(log) {}
    void OnLeft(owt::conference::Participant* p) override { m_log.Add("left(p) " + p->Id()); }
    void OnLeft() override { m_log.Add("left()"); }

private:
    EventLog& m_log;
};

} // namespace clienttest
