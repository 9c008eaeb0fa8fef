/*
 * Builds the program's paths by taking a base from the system and appending a fixed tail. A shell
 * folder loses one trailing slash before the tail is added, so that the joined path has no double
 * one.
 */
#include "app/folders.h"

#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include <sys/stat.h>

namespace {

std::wstring WithoutTrailingSlash(std::wstring path)
{
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
    return path;
}

} // namespace

std::wstring GetExeDir()
{
    std::wstring path = UiLib::GetModulePath();
    size_t slash = path.rfind(L'/');
    // "/opt/app/prog" gives "/opt/app"; a path without a slash is returned whole.
    return slash == std::wstring::npos ? path : path.substr(0, slash);
}

std::wstring GetAppDataDir()
{
    // A missing base gives "/" here, so the result is "/Zelvo" as without a base.
    return WithoutTrailingSlash(UiLib::GetShellFolder(UiLib::kCsidlLocalAppData)) + L"/Zelvo";
}

std::wstring GetDocumentsDir(const std::wstring& subFolder)
{
    std::wstring dir = WithoutTrailingSlash(UiLib::GetShellFolder(UiLib::kCsidlPersonal)) + L"/Corvana/";
    if (!subFolder.empty())
        dir += subFolder + L"/";
    return dir;
}

bool HasTestMarker()
{
    // stat follows links, so a link to a missing target counts as no marker, as does a path that
    // can't be reached.
    struct stat st;
    return ::stat(UiLib::WideToUtf8(GetAppDataDir() + L"/[M]Test").c_str(), &st) == 0;
}

std::wstring GetConfLogDir()
{
    return WithoutTrailingSlash(UiLib::GetShellFolder(UiLib::kCsidlLocalAppData)) + L"/quorel_4.0_client/";
}
