/*
 * Cuts texts into words and passes requests on as posts on the global bus. HandleShareCommand runs
 * SplitText twice, on blanks and then on "=", and reads the values with ReadDecimal. The signal
 * and layout functions are lookups without state.
 */
#include "app/shell_helpers.h"

#include "app/global_bus.h"
#include "platform/ui/types.h"
#include "uilib/base/bus_call.h"

#include <array>
#include <climits>

std::atomic<bool> RestartPending { false };

namespace {

// A decimal number as the C run time reads one: blanks, a sign, the digits up
// to the first other character, held to the int range; 0 without digits.
int32_t ReadDecimal(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // The cap is one above INT_MAX so that "-2147483648" still comes out exactly, while the
        // same digits without the sign are cut to 2147483647 below. Capping at each digit also
        // keeps a long number from overflowing 64 bits.
        if (value > int64_t { INT_MAX } + 1)
            value = int64_t { INT_MAX } + 1;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int32_t>(value);
}

// Indexed by mode and not in ascending order: mode 9 has 16 cells, mode 10 has 10 and mode 11 has
// 16 again.
constexpr std::array<int32_t, 12> kLayoutCells = { 0, 1, 2, 3, 4, 6, 8, 9, 13, 16, 10, 16 };

} // namespace

void SplitText(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& out)
{
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t cut = text.find_first_of(delimiters, pos);
        size_t end = cut == std::wstring::npos ? text.size() : cut;
        if (end > pos)
            out.push_back(text.substr(pos, end - pos));
        if (cut == std::wstring::npos)
            break;
        pos = cut + 1;
    }
}

bool HandleShareCommand(const std::wstring& text)
{
    std::vector<std::wstring> words;
    SplitText(text, L" ", words);
    if (words.empty() || words[0] != L"SHARE")
        return false;
    bool note = true;
    ui::HWND window = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        std::vector<std::wstring> pair;
        SplitText(words[i], L"=", pair);
        // "NOTE=" splits into one part and "HWND=1=2" into three; both are skipped, and the
        // defaults, note true and window 0, stay.
        if (pair.size() != 2)
            continue;
        if (pair[0] == L"HWND")
            window = static_cast<ui::HWND>(ReadDecimal(pair[1]));
        else if (pair[0] == L"NOTE")
            note = ReadDecimal(pair[1]) != 0;
    }
    BusPost(GlobalBus(), kTopicShareSelectResult, note, window);
    return true;
}

void QuitConferenceForRestart()
{
    // Set before the posts, because a listener of the quit topic reads it to tell a restart from
    // an ordinary end.
    RestartPending = true;
    BusPost(GlobalBus(), kTopicQuitConferenceAndClear, kQuitForRestartCode);
    BusPost(GlobalBus(), kTopicQuitConference, true);
}

std::string SignalText(int32_t level)
{
    if (level == kSignalBad)
        return "Bad";
    if (level == kSignalGood)
        return "Good";
    return "Normal";
}

int32_t LayoutCellCount(uint16_t mode)
{
    return mode < kLayoutCells.size() ? kLayoutCells[mode] : 0;
}
