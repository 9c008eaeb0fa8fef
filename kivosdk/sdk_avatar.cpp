/*
 * Avatar operations turn an item into a local file path through PathOf and talk to the server
 * through a copy of the shared client. An update runs in a fixed order: ask for the server's
 * version, compare it with the stored one, fetch the file, then store the new version.
 */
#include "kivosdk/sdk_avatar.h"

#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/db/sub_stores.h"
#include "kivosdk/sdk_path.h"
#include "kivosdk/sdkglobal/local_files.h"

namespace KivoSdk {

void CxSdkAvatar::Configure(const std::string& server, const std::string& sid)
{
    std::lock_guard lock(m_lock);
    m_client.set(server, sid);
}

kivo::avatar::avatar_client CxSdkAvatar::Client()
{
    // The lock covers only the copy. The request runs on that copy outside the lock, so a slow
    // server does not hold up Configure or other calls.
    std::lock_guard lock(m_lock);
    return m_client;
}

int CxSdkAvatar::Head(const std::string& uid, const std::string& cid, std::string& lastModified)
{
    return Client().head(uid, cid, lastModified);
}

int CxSdkAvatar::Get(const std::string& uid, const std::string& cid, std::string& data, std::string& lastModified)
{
    return Client().get(uid, cid, data, lastModified);
}

int CxSdkAvatar::GetFile(const std::string& uid, const std::string& cid, const std::string& path,
    std::string& lastModified)
{
    return Client().get_file(uid, cid, path, lastModified);
}

int CxSdkAvatar::PostFile(const std::string& path)
{
    return Client().post_file(path);
}

std::string CxSdkAvatar::PathOf(const st_iteminfo& item)
{
    return MakeAvatarPath(MakeLocalFolder(m_root, 1), item);
}

bool CxSdkAvatar::SetMyAvatar(const std::string& image, AvatarResult& result)
{
    st_loginfo me = m_root->GetLoginInfo();
    st_iteminfo mine { me.uid, me.cid, {}, 1 };
    result.path = PathOf(mine);
    // The picture is put in place locally before the upload, so after a failed upload the new file
    // and result.path remain although the answer is false.
    if (result.path.empty() || !CopyFile(image, result.path))
        return false;
    return PostFile(result.path) == 200;
}

bool CxSdkAvatar::UpdateAvatar(const st_iteminfo& item, AvatarResult& result)
{
    result.ok = false;
    std::string path = PathOf(item);
    if (path.empty())
        return false;
    std::string lastModified;
    if (Head(item.text1, item.text2, lastModified) != 200)
        return false;
    IDbObj* roster = m_root->GetSdkSqlite()->GetDb(DB_ROSTER);
    IDbRoster* versions = GetDbSession()->GetDbRoster();
    st_chat_peer key { item.text1, item.text2, {}, item.type };
    // Equal versions mean there is nothing to fetch. The answer is false here too, and code 1008
    // tells this case from a failure.
    if (versions->GetAvatarVersion(roster, key) == lastModified) {
        result.path.clear();
        m_root->GetSdkError()->SetError(1008, "");
        return false;
    }
    std::string fetched;
    if (GetFile(item.text1, item.text2, path, fetched) == 200) {
        result.ok = true;
        result.path = path;
        // The version stored is the one that came with the file, not the one from Head, so it fits
        // the file even if the avatar changed between the two requests. A failed fetch leaves the
        // old version in place, and the next update tries again.
        versions->SetAvatarVersion(roster, key, fetched);
    }
    return result.ok;
}

bool CxSdkAvatar::GetAvatarPath(const st_iteminfo& item, AvatarResult& result)
{
    result.path = PathOf(item);
    // Looks only at the disk; a path that cannot be read is emptied, so a non-empty path comes
    // only with a true answer.
    result.ok = !result.path.empty() && FileReadable(result.path.c_str());
    if (!result.ok)
        result.path.clear();
    return result.ok;
}

} // namespace KivoSdk
