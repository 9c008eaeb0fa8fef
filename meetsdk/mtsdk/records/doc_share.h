#pragma once
// Records of the document service: a participant's share command, the share
// history of a room, and a room's current share state with its annotations.
// One idea is typed differently from record to record (page, zoomSize,
// annotation, ts); each record keeps its own type, as the service sends it.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// Always written as {}; a read wants an object or array under its key.
struct DocShareCallReqContent {
    bool operator==(const DocShareCallReqContent&) const = default;
    MTSDK_RECORD(DocShareCallReqContent)
};

struct DocShareCallReq {
    bool annotation { false };
    int32_t cmd { 0 };
    DocShareCallReqContent content;
    std::string fileId;
    std::string fileTitle;
    std::string id;
    std::string msgId;
    int32_t page { 0 };
    std::string pageTurning;
    std::string roomId;
    std::string shareId;
    std::string userName;
    int32_t zoomSize { 0 };

    bool operator==(const DocShareCallReq&) const = default;
    MTSDK_RECORD(DocShareCallReq, MTSDK_REQ(annotation), MTSDK_REQ(cmd), MTSDK_REQ(content), MTSDK_REQ(fileId),
        MTSDK_REQ(fileTitle), MTSDK_REQ(id), MTSDK_REQ(msgId), MTSDK_REQ(page), MTSDK_REQ(pageTurning),
        MTSDK_REQ(roomId), MTSDK_REQ(shareId), MTSDK_REQ(userName), MTSDK_REQ(zoomSize))
};

// The reply's data must be an object or array; its content is not read.
struct DocShareCallResData {
    bool operator==(const DocShareCallResData&) const = default;
    MTSDK_RECORD(DocShareCallResData)
};

struct DocShareCallRes {
    DocShareCallResData data;
    std::string host;
    std::string logKey;
    std::string message;
    int64_t responseTime { 0 };
    int32_t status { 0 };

    bool operator==(const DocShareCallRes&) const = default;
    MTSDK_RECORD(DocShareCallRes, MTSDK_REQ(data), MTSDK_REQ(host), MTSDK_REQ(logKey), MTSDK_REQ(message),
        MTSDK_REQ(responseTime), MTSDK_REQ(status))
};

// Fills the query of the history path; never sent as a body.
struct DocShareHistoryReq {
    std::string room_id;
    int32_t cmd { 0 };
    std::string page;

    bool operator==(const DocShareHistoryReq&) const = default;
    MTSDK_RECORD(DocShareHistoryReq, MTSDK_REQ(room_id), MTSDK_REQ(cmd), MTSDK_REQ(page))
};

struct DocShareHistoryData {
    std::string cid;
    int32_t cmd { 0 };
    std::string content;
    std::string fileId;
    std::string fileTitle;
    std::string host;
    std::string id;
    std::string page;
    std::string roomId;
    std::string shareId;
    std::string uid;

    bool operator==(const DocShareHistoryData&) const = default;
    MTSDK_RECORD(DocShareHistoryData, MTSDK_REQ(cid), MTSDK_REQ(cmd), MTSDK_REQ(content), MTSDK_REQ(fileId),
        MTSDK_REQ(fileTitle), MTSDK_REQ(host), MTSDK_REQ(id), MTSDK_REQ(page), MTSDK_REQ(roomId), MTSDK_REQ(shareId),
        MTSDK_REQ(uid))
};

struct DocShareHistoryRes {
    std::vector<DocShareHistoryData> data;
    std::string host;
    std::string logKey;
    std::string message;
    int64_t responseTime { 0 };
    int32_t status { 0 };

    bool operator==(const DocShareHistoryRes&) const = default;
    MTSDK_RECORD(DocShareHistoryRes, MTSDK_REQ(data), MTSDK_REQ(host), MTSDK_REQ(logKey), MTSDK_REQ(message),
        MTSDK_REQ(responseTime), MTSDK_REQ(status))
};

// Fills the query of the info path; never sent as a body.
struct DocShareInfoReq {
    std::string roomId;
    std::string annotation;

    bool operator==(const DocShareInfoReq&) const = default;
    MTSDK_RECORD(DocShareInfoReq, MTSDK_REQ(roomId), MTSDK_REQ(annotation))
};

struct DocShareAnnotation {
    std::string cid;
    int32_t cmd { 0 };
    std::string content;
    std::string fileId;
    std::string id;
    std::string page;
    std::string roomId;
    std::string shareId;
    int64_t ts { 0 };
    std::string uid;

    bool operator==(const DocShareAnnotation&) const = default;
    MTSDK_RECORD(DocShareAnnotation, MTSDK_OPT(cid), MTSDK_OPT(cmd), MTSDK_OPT(content), MTSDK_OPT(fileId),
        MTSDK_OPT(id), MTSDK_OPT(page), MTSDK_OPT(roomId), MTSDK_OPT(shareId), MTSDK_OPT(ts), MTSDK_OPT(uid))
};

struct DocShareInfoData {
    std::string annotation;
    std::vector<DocShareAnnotation> annotations;
    std::string cid;
    std::string fileId;
    std::string fileTitle;
    std::string host;
    std::string page;
    std::string pageTurning;
    std::string roomId;
    std::string shareId;
    int32_t status { 0 };
    std::string ts;
    std::string uid;
    std::string userName;
    std::string viewUrl;
    std::string zoomSize;

    bool operator==(const DocShareInfoData&) const = default;
    MTSDK_RECORD(DocShareInfoData, MTSDK_OPT(annotation), MTSDK_OPT(annotations), MTSDK_OPT(cid), MTSDK_OPT(fileId),
        MTSDK_OPT(fileTitle), MTSDK_OPT(host), MTSDK_OPT(page), MTSDK_OPT(pageTurning), MTSDK_OPT(roomId),
        MTSDK_OPT(shareId), MTSDK_OPT(status), MTSDK_OPT(ts), MTSDK_OPT(uid), MTSDK_OPT(userName), MTSDK_OPT(viewUrl),
        MTSDK_OPT(zoomSize))
};

// Every member optional: a read always succeeds.
struct DocShareInfoRes {
    DocShareInfoData data;
    std::string host;
    std::string logKey;
    std::string message;
    int64_t responseTime { 0 };
    int32_t status { 0 };

    bool operator==(const DocShareInfoRes&) const = default;
    MTSDK_RECORD(DocShareInfoRes, MTSDK_OPT(data), MTSDK_OPT(host), MTSDK_OPT(logKey), MTSDK_OPT(message),
        MTSDK_OPT(responseTime), MTSDK_OPT(status))
};

} // namespace mtsdk
