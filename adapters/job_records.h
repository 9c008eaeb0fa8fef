#pragma once
// The records of the QR-login and live-information jobs as they travel on the
// bus between the login model, the meeting window and the job thread. The
// SDK's own records of them arrive with its QR and live parts; until then
// these carry the same fields under the same names, and the models above
// take them from here, so both ends of each topic have one type.

#include <string>

// The request for a new QR identifier.
struct QrUuidRequest {
    bool bAuthed { false };
    std::string sLogName;
    std::string sDevType;
    std::string sDevId;
    std::string sVersion;
    std::string sInfo;
};

// One poll of a QR identifier's state.
struct QrStatusQuery {
    bool bAuthed { false };
    std::string sQRCode;
    std::string sDevType;
    std::string sDevId;
};

// The reply of a QR status query.
struct QrAuthReply {
    std::string uuid;
    std::string state; // "merge" or "auth"
    std::string name;
    std::string sid;
    std::string uid;
    std::string cid;
};

// The reply of the live-broadcast assistant request.
struct LiveInfoReply {
    std::string data;
};
