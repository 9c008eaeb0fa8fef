#pragma once
// CxSdkAvatar: the avatars of users, groups, discussion groups and
// applications, kept as files below the account's folder and fetched from
// the avatar server only when its Last-Modified differs from the version in
// roster.db. Any thread; the lock guards the client's server and session id,
// which the root object sets each time it hands the object out.

#include "kivo/http_post_client.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <mutex>
#include <string>

namespace KivoSdk {

class CxSdkAvatar : public ISdkAvatar {
public:
    explicit CxSdkAvatar(IKivoSdk* root)
        : m_root(root)
    {
    }

    bool SetMyAvatar(const std::string& image, AvatarResult& result) override;
    bool UpdateAvatar(const st_iteminfo& item, AvatarResult& result) override;
    bool GetAvatarPath(const st_iteminfo& item, AvatarResult& result) override;

    // HTTP status or -1.
    int Head(const std::string& uid, const std::string& cid, std::string& lastModified);
    int Get(const std::string& uid, const std::string& cid, std::string& data, std::string& lastModified);
    int GetFile(const std::string& uid, const std::string& cid, const std::string& path, std::string& lastModified);
    int PostFile(const std::string& path);

    // Each is replaced only by a non-empty value.
    void Configure(const std::string& server, const std::string& sid);

private:
    kivo::avatar::avatar_client Client();
    std::string PathOf(const st_iteminfo& item);

    IKivoSdk* m_root;
    std::mutex m_lock; // guards m_client
    kivo::avatar::avatar_client m_client;
};

} // namespace KivoSdk
