#pragma once
// The JSON records of three small commands of the collaboration service: the
// account's logged-in devices and the kick of one, login by QR code, and the
// live-broadcast assistant address. Bodies are written with ToJsonText and
// replies read with FromJson (json_records.h); each record lists its keys in
// the order the service expects them. The ST_QRC_ records are what callers
// hand the QR part (and what travels on the bus); the StQR records are the
// wire forms made from them. Plain values; one thread at a time.

#include "kivo/codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KivoSdk {

// ---- devices -------------------------------------------------------------

struct ST_DEV_INFO {
    std::string devId;
    std::string devType;
    int64_t timestamp { 0 };

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_DEV_INFO, KIVO_REQ(devId), KIVO_REQ(devType), KIVO_OPT(timestamp))
};

// Reply of "/login/Devices?cmd=list".
struct ST_DEV_LIST {
    std::vector<ST_DEV_INFO> devlist;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_DEV_LIST, KIVO_REQ(devlist))
};

// Body of "/login/Devices?cmd=list".
struct ST_USER_SID {
    std::string uid;
    std::string cid;
    std::string sid;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_USER_SID, KIVO_REQ(uid), KIVO_REQ(cid), KIVO_OPT(sid))
};

// Body of "/login/Devices?cmd=kick".
struct ST_DEV_KICKOUT {
    std::string cid;
    std::string uid;
    std::string sid;
    std::string devId;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_DEV_KICKOUT, KIVO_REQ(cid), KIVO_REQ(uid), KIVO_REQ(sid), KIVO_REQ(devId))
};

// ---- QR-code login on the wire --------------------------------------------
// "invite" is the text "true" or "false", never a JSON boolean; the status
// texts are the service's and passed on unread.

// Body of "/login/QRCode?cmd=create".
struct StQRCreate {
    std::string invite;
    std::string logname;
    std::string devType;
    std::string devId;
    std::string ver;
    std::string info;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StQRCreate, KIVO_REQ(invite), KIVO_OPT(logname), KIVO_REQ(devType), KIVO_REQ(devId),
        KIVO_OPT(ver), KIVO_OPT(info))
};

// Reply of "/login/QRCode?cmd=create".
struct StQRQuery {
    std::string QRCode;
    std::string status;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StQRQuery, KIVO_REQ(QRCode), KIVO_REQ(status))
};

// Body of "/login/QRCode?cmd=merge".
struct StQRBind {
    std::string QRCode;
    std::string invite;
    std::string logname;
    std::string devType;
    std::string devId;
    std::string ver;
    std::string info;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StQRBind, KIVO_OPT(QRCode), KIVO_REQ(invite), KIVO_REQ(logname), KIVO_REQ(devType),
        KIVO_REQ(devId), KIVO_REQ(ver), KIVO_OPT(info))
};

// Body of "/login/QRCode?cmd=auth".
struct StQRAuth {
    std::string QRCode;
    std::string devType;
    std::string devId;
    std::string sid;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StQRAuth, KIVO_OPT(QRCode), KIVO_REQ(devType), KIVO_REQ(devId), KIVO_OPT(sid))
};

// Body of "/login/QRCode?cmd=status", for both status polls.
struct StQuery {
    std::string QRCode;
    std::string invite;
    std::string devType;
    std::string devId;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StQuery, KIVO_REQ(QRCode), KIVO_OPT(invite), KIVO_OPT(devType), KIVO_OPT(devId))
};

// The status as the device that logs in reads it: beside the code and its
// status, the login that the scanning device granted. Also on the bus.
struct StQRAuthInfo {
    std::string QRCode;
    std::string status;
    std::string uid;
    std::string cid;
    std::string sid;
    std::string logname;
    std::string info;
    std::string devType;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StQRAuthInfo, KIVO_REQ(QRCode), KIVO_REQ(status), KIVO_OPT(uid), KIVO_OPT(cid), KIVO_OPT(sid),
        KIVO_OPT(logname), KIVO_OPT(info), KIVO_OPT(devType))
};

// The status as the scanning side reads it.
struct StQRInfo {
    std::string QRCode;
    std::string status;
    std::string devId;
    std::string ver;
    std::string devType;
    std::string info;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StQRInfo, KIVO_REQ(QRCode), KIVO_REQ(status), KIVO_OPT(devId), KIVO_OPT(ver), KIVO_OPT(devType),
        KIVO_OPT(info))
};

// ---- QR-code login as callers hand it -------------------------------------

struct ST_QRC_AUTHORIZATION {
    std::string sQRCode;
    std::string sDevType;
    std::string sDevId;
    std::string sSid;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_QRC_AUTHORIZATION, KIVO_REQ(sQRCode), KIVO_REQ(sDevType), KIVO_REQ(sDevId), KIVO_REQ(sSid))
};

struct ST_QRC_BIND {
    bool bAuthed { false };
    std::string sQRCode;
    std::string sDevType;
    std::string sDevId;
    std::string sVersion;
    std::string sLogName;
    std::string sInfo;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_QRC_BIND, KIVO_OPT(bAuthed), KIVO_REQ(sQRCode), KIVO_OPT(sDevType), KIVO_OPT(sDevId),
        KIVO_OPT(sVersion), KIVO_OPT(sLogName), KIVO_OPT(sInfo))
};

// The request for a new code. Also on the bus.
struct ST_QRC_CREARE {
    bool bAuthed { false };
    std::string sLogName;
    std::string sDevType;
    std::string sDevId;
    std::string sVersion;
    std::string sInfo;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_QRC_CREARE, KIVO_REQ(bAuthed), KIVO_OPT(sLogName), KIVO_REQ(sDevType), KIVO_REQ(sDevId),
        KIVO_OPT(sVersion), KIVO_OPT(sInfo))
};

// A status poll. Also on the bus.
struct ST_QRC_QUERY {
    bool bAuthed { false };
    std::string sQRCode;
    std::string sDevType;
    std::string sDevId;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_QRC_QUERY, KIVO_REQ(bAuthed), KIVO_REQ(sQRCode), KIVO_REQ(sDevType), KIVO_REQ(sDevId))
};

// ---- live broadcast ------------------------------------------------------

// Body of "/cloudWebcast/getAssistantsAuthUrl".
struct ST_LIVEINTO_REQ {
    std::string roomId;
    std::string sid;
    std::string uid;
    std::string cid;
    std::string name;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_LIVEINTO_REQ, KIVO_REQ(roomId), KIVO_REQ(sid), KIVO_REQ(uid), KIVO_REQ(cid), KIVO_REQ(name))
};

// Its reply; "data" is passed on unread. Also on the bus to the meeting window.
struct ST_LIVEINTO {
    std::string data;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_LIVEINTO, KIVO_OPT(data))
};

// A broadcast's assistant page.
struct ST_URL_ASS {
    std::string assistant_url;
    std::string webcast_id;
    std::string title;
    std::string player_url;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(ST_URL_ASS, KIVO_REQ(assistant_url), KIVO_REQ(webcast_id), KIVO_REQ(title), KIVO_OPT(player_url))
};

} // namespace KivoSdk
