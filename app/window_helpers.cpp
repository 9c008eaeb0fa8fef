#include "app/window_helpers.h"

#include "app/ini_section.h"

#include "uilib/controls/button.h"
#include "uilib/controls/list_item.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/controls/tab.h"

#include <memory>

namespace {

constexpr int kMenuBackground = 1910;
constexpr int kMenuBkDrawMode = 7;
constexpr uint32_t kMenuText = 0xFE333333;
constexpr uint32_t kMenuTextDisabled = 0xFE7F7F7F;
constexpr uint32_t kMenuHighlight = 0xFE3CB8FE;
constexpr uint32_t kMenuHighlightClear = 0x003CB8FE;

struct MenuRow {
    int id;
    const wchar_t* key;
    int letter; // 0: none
};

constexpr MenuRow kMenuRows[] = {
    { kRichMenuCut, L"NIM_STR_CUT", 't' },
    { kRichMenuCopy, L"NIM_STR_COPY", 'c' },
    { kRichMenuPaste, L"NIM_STR_PASTE", 'p' },
    { kRichMenuSelectAll, L"NIM_STR_SELALL", 'a' },
    { kRichMenuClear, L"NIM_STR_CLEAR", 0 },
};

} // namespace

void BuildRichEditMenu(CxRichEdit* edit, CxIniSection& texts, int item)
{
    if (!edit)
        return;
    CxMenu& menu = edit->GetMenu();
    menu.SetBkImage(kMenuBackground, L"PNG");
    menu.SetBkDrawMode(kMenuBkDrawMode);
    for (const MenuRow& row : kMenuRows) {
        if (item != 0 && item != row.id)
            continue;
        auto* entry = new CxListItem;
        entry->SetOptionFlag(true);
        entry->SetRect(CxRect(0, 0, 100, 30), true);
        entry->SetImageDrawMode(4);
        entry->SetId(row.id);
        entry->SetTextPadding(CxRect(30, 0, 0, 0));
        entry->SetText(texts.Get(row.key), false);
        entry->SetTextColors(kMenuText, kMenuText, kMenuText, kMenuTextDisabled, true);
        if (row.letter)
            entry->SetShortcutKey(row.letter);
        entry->SetStateColors(kMenuHighlightClear, kMenuHighlight, kMenuHighlight, kMenuHighlightClear);
        entry->SetMargins(CxRect(21, 0, 0, 0), true);
        edit->AddMenuItem(entry);
    }
}

CxTab* BuildEmptyListHint(const StEmptyHint& hint)
{
    auto* panel = new CxTab;
    panel->Create(hint.host, hint.rect, 0);
    panel->SetAnchors(kAnchorCenterH | kAnchorCenterV);
    panel->SetId(hint.panelId);

    auto picture = std::make_unique<CxButton>();
    picture->SetStateImages(hint.picture, L"PNG", -1, L"PNG", -1, L"PNG", hint.picture, L"PNG");
    picture->SetEnabled(false);
    picture->Create(hint.host, CxRect(0, 0, 0, 0, false), 0);
    picture->SetAnchors(kAnchorCenterH);
    picture->SetLayoutRect(CxRect(0, 1, 0, 0), true);
    panel->Add(std::move(picture));

    auto made = std::make_unique<CxButton>();
    made->SetEnabled(false);
    made->Create(hint.host, CxRect(0, 0, 0, 20, false), 0);
    made->SetAnchors(kAnchorCenterH);
    made->SetLayoutRect(CxRect(0, hint.textTop, 0, 0), true);
    CxButton& text = panel->Add(std::move(made));
    text.SetText(hint.text, true);
    text.SetTextColors(hint.textColor, hint.textColor, hint.textColor, hint.textColor, true);
    return panel;
}
