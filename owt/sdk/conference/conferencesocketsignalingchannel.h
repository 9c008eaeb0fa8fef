#pragma once
// The conference client's one connection to the conference server: a socket.io
// client on the default namespace. Turns a join token into the server address,
// logs in, keeps and refreshes the reconnection ticket, logs in again with it
// after the transport comes back, numbers the outgoing messages until their
// acknowledgements arrive, and hands every room event to its observers.
// Senders run on the caller's thread; listeners, events and acknowledgements
// run on the socket.io network thread; the ticket refresh on its own thread.
//
// Every send, Connect and Disconnect ends with exactly one of its two
// call-backs, once: a message is sent on a connection at most once (sends made
// while the transport is down or a re-login is pending wait for it), and when
// a connection ends without a reconnection to follow, or the channel is
// destroyed, what is still waiting fails with 3007. A send after that end
// fails at once on the caller's thread, as Connect and Disconnect do.

#include "owt/sdk/base/exception.h"
#include "owt/sdk/conference/signalingchannelobserver.h"
#include "platform/sio/client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace owt::conference {

class ConferenceSocketSignalingChannel : public std::enable_shared_from_this<ConferenceSocketSignalingChannel> {
public:
    using FailureCallback = std::function<void(std::unique_ptr<owt::base::Exception>)>;
    using SuccessCallback = std::function<void()>;
    using AckCallback = std::function<void(const sio::message::list&)>;

    // What a deployment or a test may change; the defaults are the product's.
    struct Settings {
        unsigned reconnect_delay_ms = 2000;
        // Maps the ticket's refresh delay to the time actually waited (tests).
        std::function<std::chrono::milliseconds(std::chrono::milliseconds)> refresh_wait;
    };

    // The ticket rule: when the ticket is refreshed, and whether its validity
    // times were read. Empty when the ticket is not Base64 of JSON.
    struct TicketTiming {
        bool has_validity = false;
        int32_t refresh_delay_ms = 0;
    };
    static std::optional<TicketTiming> ReadTicketTiming(const std::string& ticket);
    static bool IsBase64Text(const std::string& text);

    ConferenceSocketSignalingChannel();
    explicit ConferenceSocketSignalingChannel(Settings settings);
    virtual ~ConferenceSocketSignalingChannel();

    virtual void AddObserver(SignalingChannelObserver& observer);
    virtual void RemoveObserver(SignalingChannelObserver& observer);
    virtual void Connect(const std::string& token, std::function<void(sio::message::ptr)> on_success,
                         FailureCallback on_failure);
    virtual void SendInitializationMessage(sio::message::ptr options, std::string publish_stream_label,
                                           std::string subscribe_stream_label,
                                           std::function<void(std::string)> on_success, FailureCallback on_failure);
    virtual void SendSdp(sio::message::ptr message, SuccessCallback on_success, FailureCallback on_failure);
    virtual void SendStreamEvent(const std::string& event, const std::string& stream_id, SuccessCallback on_success,
                                 FailureCallback on_failure);
    virtual void SendCustomMessage(const std::vector<int64_t>& message, const std::string& receiver,
                                   SuccessCallback on_success, FailureCallback on_failure);
    virtual void SendCustomMessage(const std::string& message, const std::string& receiver,
                                   SuccessCallback on_success, FailureCallback on_failure);
    virtual void SendStreamControlMessage(const std::string& stream_id, const std::string& data,
                                          const std::string& operation, SuccessCallback on_success,
                                          FailureCallback on_failure);
    virtual void SendSubscriptionControlMessage(const std::string& subscription_id, const std::string& data,
                                                const std::string& operation, SuccessCallback on_success,
                                                FailureCallback on_failure);
    virtual void SendSubscriptionUpdateMessage(sio::message::ptr options, SuccessCallback on_success,
                                               FailureCallback on_failure);
    virtual void Unsubscribe(const std::string& id, SuccessCallback on_success, FailureCallback on_failure);
    // Logs out and stops reconnecting; on-success once the connection has ended. With no
    // connection to end (never connected, ended for good, or connecting for the first
    // time), on-failure at once with 3007 and nothing is kept.
    virtual void Disconnect(SuccessCallback on_success, FailureCallback on_failure);
    virtual void HandleEmitAck(const sio::message::list& ack, SuccessCallback on_success, FailureCallback on_failure);

    // Closes the socket.io client and waits for its network thread to end.
    // Ends the ticket refresh; what was waiting fails, and the observers (the
    // owner going away) hear nothing of it.
    void CloseSocketSync();

private:
    // Connect's call-backs: each is used at most once, whichever path gets there first.
    struct PendingJoin;

    struct QueuedMessage {
        int32_t id = 0;
        std::string name;
        sio::message::list arguments;
        AckCallback ack;
        FailureCallback on_failure;
        // Handed to the transport of the connection it waits on; false while held.
        bool sent = false;
        // A "login" of this join: a fresh login replaces it instead of failing it.
        const PendingJoin* login_of = nullptr;
    };
    // What Emit does with a new message (queue lock).
    enum class SendMode {
        kClosed, // no connection will carry it: fails at once
        kHold,   // the transport is down or a re-login is pending: queued, sent later
        kSend,   // queued and sent
    };

    void Emit(const std::string& name, const sio::message::list& arguments, AckCallback ack,
              FailureCallback on_failure);
    void SendOnSocket(QueuedMessage& m);
    void OnEmitAck(int32_t id, const sio::message::list& ack);
    void FailQueuedMessages();
    void ResendQueuedMessages();
    void HoldSends();
    void OnOpen(uint64_t session, const std::string& token, const std::shared_ptr<PendingJoin>& join);
    void OnLoginReply(const sio::message::list& ack, const std::shared_ptr<PendingJoin>& join);
    void OnReloginReply(const sio::message::list& ack);
    void OnReconnecting();
    void OnSocketClosed();
    // The connection ended and the library will not reconnect it.
    void OnConnectionEnded(uint64_t session);
    void StoreReconnectionTicket(const std::string& ticket);
    void RefreshReconnectionTicket();
    void RunTicketRefresh(int32_t delay_ms);
    void ApplyRoomSnapshot(const std::string& ticket);
    void RegisterEvents();

    template <class F>
    void ForEachObserver(F&& f)
    {
        for (auto* o : m_observers)
            f(*o);
    }

    Settings m_settings;
    std::unique_ptr<sio::client> m_socket_client{std::make_unique<sio::client>()};
    std::vector<SignalingChannelObserver*> m_observers;

    // The session: from an accepted Connect until its connection ends for good.
    std::mutex m_state_mutex; // the members up to the next blank line
    uint64_t m_session{0};    // numbers the sessions, so a late end of an old one is ignored
    bool m_session_active{false};
    bool m_logged_in{false};  // a login reply succeeded in this session
    bool m_quiet_end{false};  // CloseSocketSync: the observers are going away
    std::shared_ptr<PendingJoin> m_pending_join;
    std::vector<SuccessCallback> m_disconnect_callbacks; // one per Disconnect still waiting
    std::string m_reconnection_ticket;

    std::atomic<int32_t> m_reconnection_attempts{0};
    std::atomic<bool> m_relogin_pending{false};

    std::mutex m_queue_mutex; // the members up to the next blank line
    std::deque<QueuedMessage> m_outgoing_messages;
    int32_t m_next_message_id{1};
    SendMode m_send_mode{SendMode::kClosed};

    std::mutex m_refresh_thread_mutex;
    std::shared_ptr<std::thread> m_refresh_thread;
    std::condition_variable_any m_refresh_condition;
    std::mutex m_refresh_mutex;
    std::atomic<bool> m_stop_flag{false};
};

} // namespace owt::conference
