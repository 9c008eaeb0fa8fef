#pragma once
// The local folders of the signed-in account, below the folder its stores
// were opened in: CxSdkPath for callers, MakeLocalFolder and the folder table
// for the SDK's own parts. Any thread.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <cstdint>
#include <string>

namespace KivoSdk {

// Folders below the account's folder, each ending with a separator.
inline constexpr const char* kUserAvatarFolder = "head/user/";
inline constexpr const char* kGroupAvatarFolder = "head/group/";
inline constexpr const char* kDiscussionAvatarFolder = "head/discussion/";
inline constexpr const char* kAppAvatarFolder = "head/app/";
inline constexpr const char* kImageFolder = "msgfile/image/";
inline constexpr const char* kVoiceFolder = "msgfile/voice/";
inline constexpr const char* kFileFolder = "msgfile/file/";
inline constexpr const char* kAvatarFolder = "head/";

// Kind 0: empty; 1 the account's folder; 2 images; 3 voice clips; 4 files;
// 5 avatars. A non-empty result is made as a folder with its parents (names
// are used as they are: UTF-8). Any other kind: empty and error 1003.
std::string MakeLocalFolder(IKivoSdk* root, int32_t kind);

class CxSdkPath : public ISdkPath {
public:
    explicit CxSdkPath(IKivoSdk* root)
        : m_root(root)
    {
    }
    std::string GetPath(int32_t kind) override { return MakeLocalFolder(m_root, kind); }

private:
    IKivoSdk* m_root;
};

} // namespace KivoSdk
