#pragma once
// CxSdkUpload and CxSdkDownload: files, pictures and voice clips of messages
// through the file server (kind 7). An upload sends a local file whole and
// gives back the service's key and description; a download fetches a key
// into the account's message-file folders and writes the saved path into the
// stored message that carries it. Each call makes its own client, holds the
// whole file in memory and blocks the caller's thread; no state, no lock.

#include "kivosdk/sdk_parts.h"

namespace KivoSdk {

class CxSdkUpload : public CxSdkPart<ISdkUpload> {
public:
    using CxSdkPart::CxSdkPart;

    ST_UPLOAD_RES UpLoadFile(const ST_UPLOAD_REQ& request, bool thumbnail) override;
};

class CxSdkDownload : public CxSdkPart<ISdkDownload> {
public:
    using CxSdkPart::CxSdkPart;

    ST_DOWNLOAD_RES DownLoadFile(const ST_DOWNLOAD_REQ& request) override;

private:
    // The first picture or voice node of the key gets the path; the message
    // is rewritten only when one did.
    void SetLocalPath(const ST_DOWNLOAD_REQ& request, const std::string& path);
};

} // namespace KivoSdk
