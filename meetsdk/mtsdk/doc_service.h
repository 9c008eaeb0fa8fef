#pragma once
// The document service client: the share history and state of a document in a
// room, share commands, the meeting's library of shared files and the download
// address of one file. One blocking REST call per operation, always over TLS,
// to the host and port parsed from the configured URL (its scheme only picks
// the default port, its path is not used), with the user's session id in the
// headers "token" and "token_type" ("sid").
//
// Results: the HTTP status; 0 with nothing sent (and the last error unchanged)
// while no URL has parsed; 0 after a request when no reply came. The last error
// is kept per calling thread, as the meeting session's. The parsed URL sits
// behind the client's state lock; an operation copies it at its start.
//
// Reply texts are not logged: the file list and download addresses carry links
// that open the files. The lines give the reply's length instead.

#include "meetsdk/mtsdk/last_result.h"
#include "meetsdk/mtsdk/records.h"

#include <string>
#include <vector>

namespace mtsdk {

class MtClientContext;

class CORVANADS {
public:
    virtual ~CORVANADS() = default;

    virtual int DocShareHistory(const DocShareHistoryReq& request, DocShareHistoryRes& reply, int connectTimeout) = 0;
    virtual int DocShareCall(const DocShareCallReq& request, DocShareCallRes& reply, int connectTimeout) = 0;
    virtual int DocShareInfo(const DocShareInfoReq& request, DocShareInfoRes& reply, int connectTimeout) = 0;
    // Files without a download address, an id and a name are left out of the reply.
    virtual int MeetSharingFileList(const MeetSharingFileListReq& request, MeetSharingFileListRes& reply,
        int connectTimeout) = 0;
    virtual int MeetSharingMediaDownloadUrl(const MeetSharingMediaDownloadUrlReq& request,
        MeetSharingMediaDownloadUrlRes& reply, int connectTimeout) = 0;
    virtual const std::string& GetErrorCode() = 0;
    virtual const std::string& GetErrorDesc() = 0;

    // The name the meeting service facade uses.
    const std::string& GetErrorMessage() { return GetErrorDesc(); }
};

// The parts of a document service URL that the client keeps.
struct DocServerUrl {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;

    bool operator==(const DocServerUrl&) const = default;
};

class CORVANADSImpl final : public CORVANADS {
public:
    explicit CORVANADSImpl(MtClientContext* root);
    CORVANADSImpl(const CORVANADSImpl&) = delete;
    CORVANADSImpl& operator=(const CORVANADSImpl&) = delete;

    int DocShareHistory(const DocShareHistoryReq& request, DocShareHistoryRes& reply, int connectTimeout) override;
    int DocShareCall(const DocShareCallReq& request, DocShareCallRes& reply, int connectTimeout) override;
    int DocShareInfo(const DocShareInfoReq& request, DocShareInfoRes& reply, int connectTimeout) override;
    int MeetSharingFileList(const MeetSharingFileListReq& request, MeetSharingFileListRes& reply,
        int connectTimeout) override;
    int MeetSharingMediaDownloadUrl(const MeetSharingMediaDownloadUrlReq& request,
        MeetSharingMediaDownloadUrlRes& reply, int connectTimeout) override;
    const std::string& GetErrorCode() override;
    const std::string& GetErrorDesc() override;

    // "http" or "https", "://", a host, an optional ":port", path, query and
    // fragment, matched whole (scheme in lower case). A URL that does not match
    // changes nothing; a missing port is 80 or 443 by the scheme.
    void ParseServerUrl(const std::string& url);
    DocServerUrl ServerUrl() const;
    ErrorRes LastError() { return m_last.Get(); }

private:
    MtClientContext* m_root;
    LastResult m_last;
    DocServerUrl m_url; // guarded by the client's state lock
};

// Drops, in place and keeping the order of the rest, every file whose download
// address, id and name are all empty.
void RemoveEmptySharingFiles(std::vector<MeetSharingFile>& files);

} // namespace mtsdk
