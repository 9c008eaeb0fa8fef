#pragma once
// Composite keys: two identifiers joined with "/" ("cid/uid"). Any thread.

#include "app/info_member.h"

#include <string>

std::string JoinWithSlash(const std::string& a, const std::string& b);
// a + "/" + b, converted from UTF-8.
std::wstring JoinWithSlashW(const std::string& a, const std::string& b);
std::wstring JoinWideWithSlash(const std::wstring& a, const std::wstring& b);
// The member's key: its cid, "/", its uid.
std::wstring MemberKey(const CxInfoMember& member);
// Splits at the first "/"; without one both outputs stay as they were.
void SplitAtSlash(const std::wstring& text, std::wstring& first, std::wstring& second);
