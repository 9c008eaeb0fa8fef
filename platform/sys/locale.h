#pragma once
// The user's interface language as a Windows language id, read from the
// locale variables in the order gettext honours them: LANGUAGE (its first
// entry), LC_ALL, LC_MESSAGES, LANG; the first one set decides. Any thread;
// the variables are read anew on every call.

#include <cstdint>

namespace sys {

inline constexpr uint16_t kLangIdChineseSimplified = 2052; // zh_CN, zh_SG
inline constexpr uint16_t kLangIdChineseTraditional = 1028; // zh_TW, zh_HK
inline constexpr uint16_t kLangIdEnglishUs = 1033; // everything else, "C" and unset included

uint16_t GetUserDefaultUILanguage();

} // namespace sys
