/*
 * Turns the locale environment variables into one of three language ids. GetUserDefaultUILanguage
 * takes the string that FirstSetLocale picks, has LanguageAndTerritory cut and fold it, and
 * compares the result with four Chinese locales.
 */
#include "platform/sys/locale.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace sys {
namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "zh_CN.UTF-8@modifier" -> "zh_cn"; "zh-TW" reads like "zh_TW".
std::string LanguageAndTerritory(std::string_view locale)
{
    size_t end = locale.find_first_of(".@");
    std::string out = Lower(locale.substr(0, end));
    for (char& c : out) {
        if (c == '-')
            c = '_';
    }
    return out;
}

std::string_view FirstSetLocale()
{
    // An empty variable counts as unset, and a LANGUAGE such as ":zh_CN", whose first entry is
    // empty, falls through to the variables below.
    if (const char* v = std::getenv("LANGUAGE"); v && *v) {
        std::string_view list(v);
        std::string_view first = list.substr(0, list.find(':'));
        if (!first.empty())
            return first;
    }
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (const char* v = std::getenv(name); v && *v)
            return v;
    }
    return {};
}

} // namespace

uint16_t GetUserDefaultUILanguage()
{
    std::string locale = LanguageAndTerritory(FirstSetLocale());
    // The whole string must match, so a bare "zh" gets English.
    if (locale == "zh_cn" || locale == "zh_sg")
        return kLangIdChineseSimplified;
    if (locale == "zh_tw" || locale == "zh_hk")
        return kLangIdChineseTraditional;
    return kLangIdEnglishUs;
}

} // namespace sys
