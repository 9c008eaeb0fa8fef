/*
 * Declares the notifications through which room and connection events leave the signalling
 * channel. Apart from the destructor they are all pure virtual, so a new one has to be implemented
 * in every concrete observer. Some events arrive as socket.io messages for the observer to read,
 * others as fields already extracted into strings and maps.
 */
#pragma once
// What the conference signalling channel reports to the conference client.
// Called on the socket.io network thread, in registration order, one observer
// after the other; an observer must not block it.

#include "platform/sio/message.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace owt::conference {

class SignalingChannelObserver {
public:
    using ParticipantFields = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

    virtual ~SignalingChannelObserver() = default;

    // The message is a shared pointer: an observer may keep it beyond the call, but should not
    // modify it, since others may hold the same message.
    virtual void OnUserJoined(sio::message::ptr user) = 0;
    virtual void OnUserLeft(sio::message::ptr user) = 0;
    virtual void OnStreamAdded(sio::message::ptr stream) = 0;
    virtual void OnStreamRemoved(sio::message::ptr stream) = 0;
    virtual void OnStreamUpdated(sio::message::ptr stream) = 0;
    virtual void OnDrop(const std::string& participant, const std::string& origin) = 0;
    virtual void OnServerDisconnected() = 0;
    virtual void OnRoomStatus(const std::string& data, const std::string& status, const std::string& operates,
                              const int32_t& delete_reason) = 0;
    virtual void OnRecording(const std::string& id, const std::string& status) = 0;
    virtual void OnPexipStreamUpdate(const std::string& stream, const std::string& status) = 0;
    // The outer map leads to one inner map of named text fields per entry. It is passed by
    // reference, so copy what must outlive the call.
    virtual void OnParticipantsUpdated(const ParticipantFields& participants) = 0;
    virtual void OnStreamAddedOrUpdated(sio::message::ptr info, sio::message::ptr media, sio::message::ptr data) = 0;
    virtual void OnServerConnected(std::unordered_map<std::string, bool>& screen_sharing) = 0;
    virtual void OnServerReconnecting() = 0;
    virtual void OnCustomMessage(const std::string& from, const std::string& message, const std::string& to) = 0;
    virtual void OnSignalingMessage(sio::message::ptr message) = 0;
    virtual void OnStreamError(sio::message::ptr stream) = 0;
    virtual void OnPublicationIdAssigned(const std::string& id, const std::string& label) = 0;
    // Both ids are strings, so swapping them still compiles: the subscription comes first, then
    // the stream.
    virtual void OnSubscriptionIdAssigned(const std::string& subscription_id, const std::string& stream_id) = 0;
};

} // namespace owt::conference
