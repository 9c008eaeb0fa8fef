#pragma once
// The meeting's library of shared files on the document service: the list
// query and its reply, and the download address of one file. Here the whole
// request record is the body.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// A new query asks for up to 10000 files, newest first, with download
// addresses valid for a day; callers set roomId and the wanted status values.
struct MeetSharingFileListReq {
    std::string appName;
    std::string createEndTime;
    std::string createStartTime;
    std::string fileName;
    int32_t limit { 10000 };
    std::string liveId;
    int32_t offset { 0 };
    std::string orderSource;
    std::string orderStatus { "DESC" };
    std::string roomId;
    std::vector<int32_t> status;
    int32_t type { 1 };
    std::string uploaderName;
    int32_t expired { 86400 };
    bool withDownloadUrl { true };

    bool operator==(const MeetSharingFileListReq&) const = default;
    MTSDK_RECORD(MeetSharingFileListReq, MTSDK_REQ(appName), MTSDK_REQ(createEndTime), MTSDK_REQ(createStartTime),
        MTSDK_REQ(fileName), MTSDK_REQ(limit), MTSDK_REQ(liveId), MTSDK_REQ(offset), MTSDK_REQ(orderSource),
        MTSDK_REQ(orderStatus), MTSDK_REQ(roomId), MTSDK_OPT(status), MTSDK_REQ(type), MTSDK_REQ(uploaderName),
        MTSDK_REQ(expired), MTSDK_REQ(withDownloadUrl))
};

// One file; every member optional. "filename" is lower case, unlike the query's.
struct MeetSharingFile {
    std::string appName;
    std::string cid;
    std::string ct;
    int32_t del { 0 };
    std::string downLoadUrl;
    int64_t duration { 0 };
    std::string fileId;
    std::string fileSuffix;
    std::string filename;
    int64_t id { 0 };
    std::string refId;
    std::string roomId;
    int64_t size { 0 };
    int64_t source { 0 };
    std::string srcFileId;
    int32_t status { 0 };
    std::string transFileId;
    int32_t type { 0 };
    std::string uid;
    std::string uploaderName;
    std::string ut;

    bool operator==(const MeetSharingFile&) const = default;
    MTSDK_RECORD(MeetSharingFile, MTSDK_OPT(appName), MTSDK_OPT(cid), MTSDK_OPT(ct), MTSDK_OPT(del),
        MTSDK_OPT(downLoadUrl), MTSDK_OPT(duration), MTSDK_OPT(fileId), MTSDK_OPT(fileSuffix), MTSDK_OPT(filename),
        MTSDK_OPT(id), MTSDK_OPT(refId), MTSDK_OPT(roomId), MTSDK_OPT(size), MTSDK_OPT(source), MTSDK_OPT(srcFileId),
        MTSDK_OPT(status), MTSDK_OPT(transFileId), MTSDK_OPT(type), MTSDK_OPT(uid), MTSDK_OPT(uploaderName),
        MTSDK_OPT(ut))
};

// `responseTime` is 32 bits here, 64 in the download reply.
struct MeetSharingFileListRes {
    std::vector<MeetSharingFile> data;
    std::string host;
    std::string logKey;
    std::string message;
    int32_t responseTime { 0 };
    int32_t status { 0 };

    bool operator==(const MeetSharingFileListRes&) const = default;
    MTSDK_RECORD(MeetSharingFileListRes, MTSDK_OPT(data), MTSDK_REQ(host), MTSDK_REQ(logKey), MTSDK_REQ(message),
        MTSDK_REQ(responseTime), MTSDK_REQ(status))
};

struct MeetSharingMediaDownloadUrlReq {
    int32_t expired { 0 };
    std::string fileId;

    bool operator==(const MeetSharingMediaDownloadUrlReq&) const = default;
    MTSDK_RECORD(MeetSharingMediaDownloadUrlReq, MTSDK_REQ(expired), MTSDK_REQ(fileId))
};

// `data` is the download address, a text.
struct MeetSharingMediaDownloadUrlRes {
    std::string data;
    std::string host;
    std::string logKey;
    std::string message;
    int64_t responseTime { 0 };
    int32_t status { 0 };

    bool operator==(const MeetSharingMediaDownloadUrlRes&) const = default;
    MTSDK_RECORD(MeetSharingMediaDownloadUrlRes, MTSDK_REQ(data), MTSDK_REQ(host), MTSDK_REQ(logKey),
        MTSDK_REQ(message), MTSDK_REQ(responseTime), MTSDK_REQ(status))
};

} // namespace mtsdk
