#pragma once
// The interface language: the choice stored in "record_cfg.ini" (section
// "Language", key "type": "en" or "cn"), the system language as fallback, and
// the one process-wide code that every window reads to pick its language
// resource. The code is set once at start-up, before the worker and UI
// threads start, and only read afterwards; a change of choice takes effect at
// the next start.

#include <cstdint>
#include <string>

inline constexpr int32_t kUiLangUnset = 1793;   // no choice stored
inline constexpr int32_t kUiLangEnglish = 1794;
inline constexpr int32_t kUiLangChinese = 1795;

// The language resources of the program: English for kUiLangEnglish, the
// Chinese one for every other code (no fallback between them).
inline constexpr const char* kLangResourceChinese = "#532";
inline constexpr const char* kLangResourceEnglish = "#534";
const char* LanguageResourceFor(int32_t code);

// The folder's "record_cfg.ini": GetDocumentsDir("global") + "record_cfg.ini".
std::wstring RecordConfigPath();

// The stored choice ("en" 1794, "cn" 1795, compared exactly). Without one:
// with `systemDefault` the system language decides (Chinese of the PRC or of
// Taiwan 1795, any other 1794), else 1793.
int32_t ReadUiLanguage(bool systemDefault);
// Stores "cn" or "en" as the choice; an empty choice deletes the section.
void SaveUiLanguage(const std::wstring& choice);

int32_t GetUiLanguage();
// Start-up sets the code once from ReadUiLanguage(true).
void SetUiLanguage(int32_t code);
