#pragma once
// The SDK's small services beside the message channel, each one blocking
// HTTP command per operation on the caller's thread, with no state of their
// own: files of messages through the file server, login by QR code, the
// live-broadcast assistant address, and the account's registration and
// devices. A failure leaves its code and text in the calling thread's error
// record; an HTTP status other than 200 is kept as the code, unmapped, with
// the reply body as the text (-1 when no reply came).

#include "kivo/identity_records.h"
#include "kivosdk/sdkdefine/device_qr_live_records.h"

#include <cstdint>
#include <string>

namespace KivoSdk {

// ---- files ---------------------------------------------------------------

struct ST_UPLOAD_REQ {
    int32_t nKind { 0 }; // not used by the upload
    std::string sCType; // sent as the content type
    std::string sFileName; // the name the service keeps
    std::string sLocalPath;
};

// The service's description of the stored file, and the request's path.
struct ST_UPLOAD_RES {
    bool bOk { false };
    std::string sName;
    std::string sOwner;
    std::string sUrl;
    std::string sLocalPath;
    std::string sKey;
    std::string sCType;
    std::string sSType;
    int32_t nSize { 0 };
    int32_t nCTime { 0 };
    int32_t nTtl { 0 };
};

struct ST_DOWNLOAD_REQ {
    int32_t nKind { 0 }; // 1 picture, 2 voice, any other a plain file
    std::string sMsgId; // the stored message that carries the file
    std::string sKey;
    std::string sExtra; // handed back unchanged
    int32_t nChatKind { 0 }; // 1 personal chat, 2 group chat
    bool bThumbnail { false };
};

struct ST_DOWNLOAD_RES {
    bool bOk { false };
    std::string sLocalPath; // the saved file
    int32_t nSize { 0 };
    std::string sKey;
    std::string sExtra;
    std::string sMsgId;
    int32_t nChatKind { 1 };
};

// Sends one local file whole, kept by the service for seven days.
class ISdkUpload {
public:
    virtual ~ISdkUpload() = default;
    // Error 1004 when the file does not open; a failed transfer sets none.
    virtual ST_UPLOAD_RES UpLoadFile(const ST_UPLOAD_REQ& request, bool thumbnail) = 0;
};

// Fetches a file by its key into the account's message-file folders and
// writes the saved path into the stored message that carries it.
class ISdkDownload {
public:
    virtual ~ISdkDownload() = default;
    // Error 3091 for a 404, 2005 for any other failed transfer.
    virtual ST_DOWNLOAD_RES DownLoadFile(const ST_DOWNLOAD_REQ& request) = 0;
};

// ---- QR-code login -------------------------------------------------------

// The four steps of a QR login; the caller repeats the status poll. Error
// 1003 when a body cannot be encoded.
class ISdkQRCode {
public:
    virtual ~ISdkQRCode() = default;
    // On 200, qrcode gets the reply's code when the reply reads; true on any 200.
    virtual bool CreateQRCode(const ST_QRC_CREARE& request, std::string& qrcode) = 0;
    virtual bool MergeQRCode(const ST_QRC_BIND& request) = 0;
    virtual bool AuthorizeQRCode(const ST_QRC_AUTHORIZATION& request) = 0;
    // On 200, read afresh: true when the reply has its code and status (error untouched).
    virtual bool QueryQRCodeAuth(const ST_QRC_QUERY& request, StQRAuthInfo& out) = 0;
    virtual bool QueryQRCodeInfo(const ST_QRC_QUERY& request, StQRInfo& out) = 0;
};

// ---- live broadcast ------------------------------------------------------

class ISdkLive {
public:
    virtual ~ISdkLive() = default;
    // The assistant page of the room for the signed-in user, read afresh on
    // 200. False without touching the error when no live-broadcast server is known.
    virtual bool GetAssistantsAuthUrl(const std::string& roomId, ST_LIVEINTO& out) = 0;
};

// ---- account -------------------------------------------------------------

// Registration, remembered in config.db (sealed: it holds the password),
// and the account's devices. Not deleted through this interface.
class ISdkAccount {
public:
    virtual bool Register(const kivo::account_register_t& request) = 0;
    // False without error when nothing (readable) is saved.
    virtual bool GetRegistInfo(kivo::account_register_t& out) = 0;
    virtual bool ClearRegistInfo() = 0;
    // On 200 the output is read afresh: true also when the list does not read.
    virtual bool ListDevices(const ST_USER_SID& request, ST_DEV_LIST& out) = 0;
    virtual bool ListMyDevices(ST_DEV_LIST& out) = 0;
    virtual bool KickDevice(const std::string& devId) = 0;
    virtual bool KickDevice(const ST_DEV_KICKOUT& request) = 0;

protected:
    ~ISdkAccount() = default;
};

} // namespace KivoSdk
