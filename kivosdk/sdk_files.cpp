/*
 * Moves whole files between memory and the file server, with a client built for each call. Both
 * directions need a server address and the login's session id, and return early without them. An
 * upload reads the local file and copies the service's description into its result. A download
 * picks the folder by file kind, saves the data under the escaped key, and then has SetLocalPath
 * load the stored message, fill in the matching part and write the body back.
 */
#include "kivosdk/sdk_files.h"

#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdk_path.h"
#include "kivosdk/sdkdefine/logger.h"
#include "kivosdk/sdkglobal/local_files.h"
#include "kivosdk/sdkglobal/message_body.h"

#include "kivo/file_client.h"
#include "platform/netkit/log.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace KivoSdk {

namespace {

constexpr const char* kLogTag = "[KIVOSDK]";
constexpr int32_t kFileServer = 7;
constexpr int kConnectTimeout = 30;
constexpr int kReadWriteTimeout = 30;
constexpr int64_t kFileTtlSeconds = 604800; // seven days

// File kinds of a download, and the folder kinds of MakeLocalFolder.
constexpr int32_t kPictureFile = 1;
constexpr int32_t kVoiceFile = 2;
constexpr int32_t kImageFolderKind = 2;
constexpr int32_t kVoiceFolderKind = 3;
constexpr int32_t kFileFolderKind = 4;

// Download kinds and folder kinds are numbered separately: file kind 1 gives folder kind 2, and 2
// gives 3. Any other value, such as 0 or 7, falls to the general file folder, 4.
int32_t FolderKindOf(int32_t fileKind)
{
    switch (fileKind) {
    case kPictureFile: return kImageFolderKind;
    case kVoiceFile: return kVoiceFolderKind;
    default: return kFileFolderKind;
    }
}

} // namespace

ST_UPLOAD_RES CxSdkUpload::UpLoadFile(const ST_UPLOAD_REQ& request, bool thumbnail)
{
    CxLogger scope(kLogTag, "KivoSdk::CxSdkUpload::UpLoadFile");
    ST_UPLOAD_RES result;
    std::ifstream file(request.sLocalPath, std::ios::binary);
    if (!file.is_open()) {
        NETKIT_LOG_ERROR("KivoSdk::CxSdkUpload::UpLoadFile", "can not open failed! path=%s code=%d!",
            request.sLocalPath.c_str(), errno);
        m_root->GetSdkError()->SetError(1004, "can not open failed!");
        return result;
    }
    // Stream-buffer iterators hand over raw bytes; formatted reading would skip whitespace and so
    // damage the file.
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A read error part way leaves only the beginning of the file in data, so nothing is sent.
    // Unlike the open failure above, no error is set here.
    if (file.bad())
        return result;
    file.close();

    std::string server = m_root->GetSdkServer()->GetServerAddr(kFileServer);
    std::string sid = m_root->GetLoginInfo().authsid;
    if (server.empty() || sid.empty())
        return result;

    kivo::file_client client(server, sid, kConnectTimeout, kReadWriteTimeout);
    kivo::upload upload(client);
    upload.set_thumbnail(thumbnail);
    kivo::fclient::file_info_t info;
    result.bOk = upload.do_upload(request.sFileName, request.sCType, kFileTtlSeconds, data.data(), data.size(), info);
    // The service's description is taken over only on success; after a failed transfer these
    // fields keep their defaults.
    if (result.bOk) {
        result.sName = info.name;
        result.sOwner = info.owner;
        result.sUrl = info.url;
        result.sKey = info.key;
        result.sCType = info.ctype;
        result.sSType = info.stype;
        result.nSize = info.size;
        result.nCTime = info.ctime;
        result.nTtl = info.ttl;
    }
    // Set after a failed transfer as well, but not on the early returns above.
    result.sLocalPath = request.sLocalPath;
    return result;
}

ST_DOWNLOAD_RES CxSdkDownload::DownLoadFile(const ST_DOWNLOAD_REQ& request)
{
    CxLogger scope(kLogTag, "KivoSdk::CxSdkDownload::DownLoadFile");
    ST_DOWNLOAD_RES result;
    // Copied before anything can fail, so an unsuccessful result still tells the caller which key
    // and message it belongs to.
    result.sKey = request.sKey;
    result.sExtra = request.sExtra;
    result.sMsgId = request.sMsgId;
    result.nChatKind = request.nChatKind;

    std::string server = m_root->GetSdkServer()->GetServerAddr(kFileServer);
    std::string sid = m_root->GetLoginInfo().authsid;
    if (server.empty() || sid.empty())
        return result;

    kivo::file_client client(server, sid, kConnectTimeout, kReadWriteTimeout);
    kivo::download download(client);
    download.set_thumbnail(request.bThumbnail);
    std::string data;
    // Successful calls do not reset errno, so it is zeroed to keep an older value out of the error
    // text. It is saved right after the failure, before a later call can change it.
    errno = 0;
    if (!download.do_download(request.sKey, data)) {
        int lastError = errno;
        char text[128];
        std::snprintf(text, sizeof text, "down file error acl_error=%d!,httpcode=%d", lastError, download.status());
        NETKIT_LOG_ERROR("KivoSdk::CxSdkDownload::DownLoadFile", "%s", text);
        // HTTP 404 gets a code of its own, 3091; every other failed download gives 2005.
        m_root->GetSdkError()->SetError(download.status() == 404 ? 3091 : 2005, text);
        return result;
    }

    // From here on bOk stays true whatever happens to the local copy, so a caller who needs the
    // file has to look at sLocalPath.
    result.bOk = true;
    result.nSize = static_cast<int32_t>(data.size());
    // The key is the service's text: it names a file only in escaped form, so
    // it cannot climb out of or point past its folder.
    std::string folder = MakeLocalFolder(m_root, FolderKindOf(request.nKind));
    std::string name = SafeFileName(request.sKey);
    std::string saved;
    if (folder.empty() || name.empty() || !SaveImageData(saved, folder, name, data)) {
        // Still a successful transfer; no path is written for a file that is not there.
        NETKIT_LOG_ERROR("KivoSdk::CxSdkDownload::DownLoadFile", "save file error, folder=%s", folder.c_str());
        return result;
    }
    result.sLocalPath = saved;
    SetLocalPath(request, saved);
    return result;
}

void CxSdkDownload::SetLocalPath(const ST_DOWNLOAD_REQ& request, const std::string& path)
{
    IDbObj* db = m_root->GetSdkSqlite()->GetDb(DB_MSG);
    st_chat_info message = GetDbSession()->MxGetMessage(db, request.nChatKind, request.sMsgId);
    // An empty msgid means the store gave back no such message, so there is nothing to update; the
    // downloaded file stays on disk.
    if (message.msgid.empty())
        return;
    bool found = false;
    for (const auto& part : message.parts) {
        // The parts are held by their base type, so the cast tells pictures from voice clips. Type
        // and key must both fit; a part of another type is passed over even if it belongs to the
        // same file.
        if (auto* image = dynamic_cast<SubMsgImage*>(part.get()); image && image->key == request.sKey) {
            image->local = path;
            found = true;
        } else if (auto* voice = dynamic_cast<SubMsgVoice*>(part.get()); voice && voice->key == request.sKey) {
            voice->local = path;
            found = true;
        }
        if (found)
            break;
    }
    if (!found)
        return;
    st_msg_update update;
    update.type = request.nChatKind;
    update.msgid = request.sMsgId;
    int32_t isJson = 0;
    // The body is built again from all the parts, not only the changed one, so the text and other
    // nodes of the message are kept. The isJson output is required by the call and not used
    // afterwards.
    update.json_details = BuildMsgBody(message.parts, 1, isJson);
    GetDbSession()->MxUpdateMessage(db, update);
}

} // namespace KivoSdk
