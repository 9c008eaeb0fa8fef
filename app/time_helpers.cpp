#include "app/time_helpers.h"

#include "app/language.h"
#include "uilib/base/time_text.h"

namespace {

constexpr int kStyleRelative = 0;
constexpr int kStyleRelativeLocalised = 10;

} // namespace

int64_t GetNowMs() { return UiLib::NowMs(); }

void FormatTime(int64_t ms, std::string& out, int style)
{
    // The library's formatter holds every form; the English relative form is its style 0.
    if (style == kStyleRelativeLocalised && GetUiLanguage() == kUiLangEnglish)
        style = kStyleRelative;
    UiLib::FormatTime(ms, out, style);
}
