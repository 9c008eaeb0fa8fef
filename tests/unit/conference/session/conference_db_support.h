/*
 * Answers the model's settings reads from an in-memory map and runs the model's construction,
 * destruction and chosen calls on its owner thread. Rig starts both bus threads, then registers
 * the read handlers on the ndb thread, where they call into Settings while the test fills the same
 * map from its own thread under the mutex. Values that the model's constructor reads have to be
 * set before Make.
 */
#pragma once
// The meeting model's test rig: a "UiThread" that owns the model, a
// "NdbThread" that answers the settings reads from a map, and the model made
// and destroyed on its owner thread.

#include "conference/session/conference_db.h"
#include "tests/unit/conference/session/observer_support.h"

#include "app/language.h"
#include "uilib/base/bus_subscriptions.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// Puts the model back to a room of its own before a join (owner thread).
class ConferenceDBTestAccess {
public:
    static void Prepare(ConferenceDB& model, const std::string& roomId)
    {
        model.m_roomId = roomId;
        model.m_joinPending = true;
        model.m_meetingGroup = {};
        model.m_roomTopic.clear();
    }
    static ConferenceDBObserver& Observer(ConferenceDB& model) { return model.m_observer; }
};

namespace dbtest {

class Settings {
public:
    std::string Read(const std::string& key) { return Value("global " + key); }
    std::string UserRead(const std::string& key) { return Value("user " + key); }
    void Set(const std::string& key, const std::string& value)
    {
        std::lock_guard lock(m_mutex);
        m_values[key] = value;
    }

    void Erase(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        m_values.erase(key);
    }

private:
    // The key is noted before the lookup, so a miss shows in Asked too; a missing key and one
    // stored empty both answer with the empty string.
    std::string Value(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back(key);
        auto it = m_values.find(key);
        return it == m_values.end() ? std::string() : it->second;
    }

public:
    std::vector<std::string> Asked()
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_asked;
};

class Rig {
public:
    Rig()
    {
        ui.StartAndWait();
        ndb.StartAndWait();
        ndb.RunHere([this] {
            m_subscriptions->Listen(GetGlobalBus(), "event/ndb/read", &Settings::Read, &settings);
            m_subscriptions->Listen(GetGlobalBus(), "event/ndb/user/read", &Settings::UserRead, &settings);
        });
    }
    // The model goes first, while the settings handlers can still answer, and the subscriptions
    // are released on the thread that registered them.
    ~Rig()
    {
        Drop();
        ndb.RunHere([this] { m_subscriptions.reset(); });
    }
    // The rig keeps a reference as well, so a caller that drops its own copy leaves the final
    // release to Drop, on the ui thread.
    std::shared_ptr<ConferenceDB> Make()
    {
        ui.RunHere([this] { model = std::make_shared<ConferenceDB>(GetGlobalBus()); });
        return model;
    }
    void Drop()
    {
        ui.RunHere([this] { model.reset(); });
    }
    template <class F>
    void OnUi(F function)
    {
        ui.RunHere(function);
    }

    Settings settings;
    // Declared after settings, so the threads are destroyed before the map that the handlers use.
    testsupport::BusThread ui { GetGlobalBus(), "UiThread" };
    testsupport::BusThread ndb { GetGlobalBus(), "NdbThread" };
    std::shared_ptr<ConferenceDB> model;

private:
    std::unique_ptr<StBusSubscriptions> m_subscriptions = std::make_unique<StBusSubscriptions>();
};

} // namespace dbtest
