#pragma once
// The login model's small records: one saved account, the saved QR login,
// a meeting link waiting to be joined, the requests for a new QR identifier
// and for its state, and the process-wide record of the meeting room to
// enter next.
//
// RoomEntry() is built before main runs and lives for the process. The
// meeting core and the discussion groups write it and the login model and
// controller read it, all on "UiThread"; it takes no lock.

#include "adapters/job_records.h" // QrUuidRequest, QrAuthReply: shared with the job thread

#include <cstdint>
#include <map>
#include <string>

// One account of "record_cfg.ini"; also the element of the history list.
struct LoginRecordInfo {
    std::wstring name;
    std::wstring mail;
    std::wstring psw; // in clear in memory only; protected in the file
    bool auto_login { true };
    bool keep_psw { true };

    bool operator==(const LoginRecordInfo&) const = default;
};

// The saved QR login ("QRInfo").
struct QrRecordInfo {
    std::wstring name;
    std::wstring sid;
    std::wstring uid;
    std::wstring cid;
    bool auto_login { true };

    bool operator==(const QrRecordInfo&) const = default;
};

// A meeting that a link or a second start handed over.
struct PendingRoomInfo {
    std::string code;
    std::string roomid;
    bool account_page { true };
};

// The meeting room to enter next. Also the pending join record of the
// schedule model: `used` is its used flag.
struct RoomEntryState {
    std::string room_to_enter; // empty while no room change is pending
    std::string main_room;
    std::string text3;
    std::string text4;
    bool used { false };
    bool discussion_ended { false }; // set together with room_to_enter
    int32_t value1 { 0 };
    int32_t value2 { 0 };
    bool option1 { true };
    bool option2 { true };
    int32_t setting1 { 0 };
    int32_t setting2 { 0 };
    int32_t setting3 { 0 };
    bool settings_changed { false }; // one of the three was changed
    std::map<std::string, std::string> extra;

    // Back to the state it starts in.
    void Reset() { *this = RoomEntryState {}; }

    // The room becomes the current one unless a known room is current already.
    void TakeCurrentRoom(const std::string& roomId)
    {
        if (!roomId.empty() && (extra.find(roomId) == extra.end() || main_room.empty()))
            main_room = roomId;
    }
    // The topic of the current room only.
    void TakeTopic(const std::string& roomId, const std::string& topic)
    {
        if (main_room == roomId)
            text3 = topic;
    }
    bool HasPreparedOptions() const { return !room_to_enter.empty(); }
    // The stamp is the process clock in milliseconds, split into its halves.
    void MarkEnded(const std::string& room, bool ended, const std::string& note, int64_t stampMs)
    {
        room_to_enter = room;
        discussion_ended = ended;
        text4 = note;
        value1 = static_cast<int32_t>(static_cast<uint64_t>(stampMs) & 0xffffffffu);
        value2 = static_cast<int32_t>(static_cast<uint64_t>(stampMs) >> 32);
    }
    void SetEnded(bool ended) { discussion_ended = ended; }
};
RoomEntryState& RoomEntry();
