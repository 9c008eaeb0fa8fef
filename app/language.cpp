/*
 * Resolves the interface language from the stored choice, then from the system, and keeps the code
 * in use in one atomic. Reading the setting does not touch that atomic: the caller passes the
 * result of ReadUiLanguage to SetUiLanguage.
 */
#include "app/language.h"

#include "app/folders.h"
#include "app/ini_section.h"
#include "app/ini_writer.h"
#include "platform/sys/locale.h"
#include "uilib/base/text.h"

#include <atomic>

#include <sys/stat.h>

namespace {

std::atomic<int32_t> g_uiLanguage { kUiLangUnset };

} // namespace

const char* LanguageResourceFor(int32_t code)
{
    return code == kUiLangEnglish ? kLangResourceEnglish : kLangResourceChinese;
}

std::wstring RecordConfigPath()
{
    return GetDocumentsDir(L"global") + L"record_cfg.ini";
}

int32_t ReadUiLanguage(bool systemDefault)
{
    const std::wstring path = RecordConfigPath();
    struct stat st;
    // A missing file goes straight to the fallback, and so does a file whose type is anything
    // else, for example "EN".
    if (::stat(UiLib::WideToUtf8(path).c_str(), &st) == 0) {
        CxIniSection language;
        language.Load(path, L"Language");
        const std::wstring& type = language.Get(L"type");
        if (type == L"en")
            return kUiLangEnglish;
        if (type == L"cn")
            return kUiLangChinese;
    }
    if (systemDefault) {
        uint16_t id = sys::GetUserDefaultUILanguage();
        return id == sys::kLangIdChineseSimplified || id == sys::kLangIdChineseTraditional ? kUiLangChinese
                                                                                            : kUiLangEnglish;
    }
    return kUiLangUnset;
}

void SaveUiLanguage(const std::wstring& choice)
{
    // With neither key nor value the whole section is dropped, so the next read finds no type and
    // uses its fallback.
    if (choice.empty())
        WriteProfileString(RecordConfigPath(), L"Language", std::nullopt, std::nullopt);
    else
        WriteProfileString(RecordConfigPath(), L"Language", L"type", choice);
}

int32_t GetUiLanguage() { return g_uiLanguage.load(std::memory_order_acquire); }

void SetUiLanguage(int32_t code) { g_uiLanguage.store(code, std::memory_order_release); }
