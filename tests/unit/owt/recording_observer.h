/*
 * Turns each signalling callback into a line of text, the callback's name followed by its
 * arguments, so that a test can compare plain strings. A callback formats its line and hands it to
 * Add, which stores it under the mutex and then notifies the signal. A test therefore waits with
 * WaitCalls first and reads the lines afterwards. Message arguments are converted to jsoncpp
 * values recursively, so a nested message still fits on one line.
 */
#pragma once
// A signalling-channel observer that writes down every call as one line.

#include "owt/sdk/conference/signalingchannelobserver.h"
#include "platform/sio/message.h"
#include "tests/unit/platform/sio/wait_signal.h"

#include <json/json.h>

#include <mutex>
#include <string>
#include <vector>

namespace testpeer {

class RecordingObserver : public owt::conference::SignalingChannelObserver {
public:
    // Returns a copy made under the lock, so the caller can walk it while further callbacks
    // append.
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Matches by prefix, so "OnStreamAdded" also counts "OnStreamAddedOrUpdated" lines; a trailing
    // space, "OnStreamAdded ", leaves those out. An empty prefix counts every line.
    size_t CountOf(const std::string& prefix)
    {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        // Starting rfind at position 0 tests only the beginning of the line and does not search
        // the rest.
        for (const auto& c : m_calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Waits until n calls were recorded in all.
    bool WaitCalls(int n, int timeout_ms = 5000) { return m_signal.WaitCount(n, timeout_ms); }

    void OnUserJoined(sio::message::ptr m) override { Add("OnUserJoined " + Json(m)); }
    void OnUserLeft(sio::message::ptr m) override { Add("OnUserLeft " + Json(m)); }
    void OnStreamAdded(sio::message::ptr m) override { Add("OnStreamAdded " + Json(m)); }
    void OnStreamRemoved(sio::message::ptr m) override { Add("OnStreamRemoved " + Json(m)); }
    void OnStreamUpdated(sio::message::ptr m) override { Add("OnStreamUpdated " + Json(m)); }
    // The bar between arguments is not escaped: participant "p" and origin "o" give "OnDrop p|o".
    void OnDrop(const std::string& participant, const std::string& origin) override
    {
        Add("OnDrop " + participant + "|" + origin);
    }
    void OnServerDisconnected() override { Add("OnServerDisconnected"); }
    void OnRoomStatus(const std::string& data, const std::string& status, const std::string& operates,
                      const int32_t& reason) override
    {
        Add("OnRoomStatus " + data + "|" + status + "|" + operates + "|" + std::to_string(reason));
    }
    void OnRecording(const std::string& id, const std::string& status) override
    {
        Add("OnRecording " + id + "|" + status);
    }
    void OnPexipStreamUpdate(const std::string& stream, const std::string& status) override
    {
        Add("OnPexipStreamUpdate " + stream + "|" + status);
    }
    // Only the name is recorded; the fields do not reach the line.
    void OnParticipantsUpdated(const ParticipantFields&) override { Add("OnParticipantsUpdated"); }
    void OnStreamAddedOrUpdated(sio::message::ptr, sio::message::ptr, sio::message::ptr) override
    {
        Add("OnStreamAddedOrUpdated");
    }
    void OnServerConnected(std::unordered_map<std::string, bool>&) override { Add("OnServerConnected"); }
    void OnServerReconnecting() override { Add("OnServerReconnecting"); }
    void OnCustomMessage(const std::string& from, const std::string& message, const std::string& to) override
    {
        Add("OnCustomMessage " + from + "|" + message + "|" + to);
    }
    void OnSignalingMessage(sio::message::ptr m) override { Add("OnSignalingMessage " + Json(m)); }
    void OnStreamError(sio::message::ptr m) override { Add("OnStreamError " + Json(m)); }
    void OnPublicationIdAssigned(const std::string& id, const std::string& label) override
    {
        Add("OnPublicationIdAssigned " + id + "|" + label);
    }
    void OnSubscriptionIdAssigned(const std::string& id, const std::string& stream) override
    {
        Add("OnSubscriptionIdAssigned " + id + "|" + stream);
    }

private:
    // Compact JSON with sorted keys, written by jsoncpp rather than by the client under test.
    static std::string Json(const sio::message::ptr& m)
    {
        Json::StreamWriterBuilder writer;
        // An empty indentation makes jsoncpp write the whole value without line breaks.
        writer["indentation"] = "";
        return Json::writeString(writer, Value(m));
    }
    // A null pointer and a message of the null kind both become JSON null, so a recorded line
    // cannot tell them apart.
    static Json::Value Value(const sio::message::ptr& m)
    {
        using F = sio::message::flag;
        if (!m)
            return Json::Value();
        switch (m->Kind()) {
        case F::object: {
            Json::Value v(Json::objectValue);
            for (const auto& [key, item] : m->GetMap())
                v[key] = Value(item);
            return v;
        }
        case F::array: {
            // Created as an array up front, so that an empty one is written as [] and not as null;
            // the object case does the same for {}.
            Json::Value v(Json::arrayValue);
            for (const auto& item : m->GetVector())
                v.append(Value(item));
            return v;
        }
        case F::string: return Json::Value(m->GetString());
        case F::integer: return Json::Value(static_cast<Json::Int64>(m->GetInt()));
        case F::double_: return Json::Value(m->GetDouble());
        case F::boolean: return Json::Value(m->GetBool());
        // A fixed marker stands in for the bytes, so neither their content nor their length can be
        // checked from the line.
        case F::binary: return Json::Value("<binary>");
        case F::null: break;
        }
        return Json::Value();
    }
    // The line is stored before the signal is notified, so a waiter released by the n-th
    // notification finds at least n lines.
    void Add(std::string line)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(line));
        }
        // Notified after the lock is released, so a woken test that goes straight to Calls does
        // not run into a mutex still held here.
        m_signal.Notify();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    Signal m_signal;
};

} // namespace testpeer
