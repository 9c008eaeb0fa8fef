/*
 * Joins identifiers with "/" and splits them again, without escaping a slash inside a part.
 */
#include "app/slash_keys.h"

#include "uilib/base/text.h"

std::string JoinWithSlash(const std::string& a, const std::string& b) { return a + "/" + b; }

std::wstring JoinWithSlashW(const std::string& a, const std::string& b)
{
    return UiLib::Utf8ToWide(JoinWithSlash(a, b));
}

std::wstring JoinWideWithSlash(const std::wstring& a, const std::wstring& b) { return a + L"/" + b; }

std::wstring MemberKey(const CxInfoMember& member) { return JoinWideWithSlash(member.cid, member.uid); }

void SplitAtSlash(const std::wstring& text, std::wstring& first, std::wstring& second)
{
    // "a/b/c" gives "a" and "b/c", so a joined pair comes back unchanged only if its first part
    // has no slash.
    size_t slash = text.find(L'/');
    if (slash == std::wstring::npos)
        return;
    first = text.substr(0, slash);
    second = text.substr(slash + 1);
}
