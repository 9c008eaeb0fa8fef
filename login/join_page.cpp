// The join-meeting page of the login window: a display name and a meeting
// ID, filled with the last join's values, and the join button.
#include "login/initial_ui.h"

#include "app/language.h"
#include "app/ndb_keys.h"
#include "uilib/base/bus_call.h"
#include "uilib/controls/button.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/controls/tab.h"
#include "uilib/base/text.h"

namespace {

// One call builds the page hidden and runs both rows of a table through the same steps: a frame,
// an edit inside it, the stored text or the hint, then the limits. The edits carry the names that
// LoginController::Join looks up, so the button passes no text along. The controller has to be set
// before this runs.
constexpr int kNameLimit = 64;
constexpr int kIdLimit = 10;

} // namespace

void CxInitialUi::BuildJoinPage(CxAncestor* signIn)
{
    CheckOwnerThread();
    const ui::HWND hwnd = GetHwnd();
    m_joinFont = std::make_shared<StHintFont>();
    CxIniSection texts;
    texts.Load(LanguageResourceFor(GetUiLanguage()), "common");

    auto* page = new CxTab;
    page->SetName(L"LoginConference");
    page->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    page->SetLayoutRect(CxRect(30, 165, -30, -1), true);
    page->SetVisible(false);
    signIn->AddChild(page, true);

    struct Field {
        const wchar_t* frame;
        const wchar_t* name;
        int icon;
        int top;
        const wchar_t* hint;
        const StNdbKey* key;
    };
    const Field fields[] = {
        { L"UserNameTip", L"UserName", 2022, 42, L"LOGIN_STR_NAME", &kNdbLoginConferName },
        { L"IDTip", L"ID", 2021, 100, L"LOGIN_STR_ID", &kNdbLoginConferId },
    };
    for (const Field& f : fields) {
        CxTab* frame = MakeFieldFrame(f.frame, f.icon, CxRect(5, f.top, -5, 0));
        page->AddChild(frame, true);

        CxRichEdit* edit = MakeLoginEdit(f.name, texts.Get(f.hint), m_joinFont, texts);
        const std::wstring stored = UiLib::Utf8ToWide(BusCall(m_bus, "event/ndb/read", std::string(f.key->key)));
        if (stored.empty())
            ShowHint(edit);
        else
            SetTypedText(edit, stored);
        // The row is told by the address of its key, not by the key's text, so the table must
        // point at kNdbLoginConferId itself; a copy would get the name's limit.
        if (f.key == &kNdbLoginConferId) {
            edit->LimitText(kIdLimit);
            edit->SetNumberOnly(true);
            edit->SetImeDisabled(true);
        } else {
            edit->LimitText(kNameLimit);
        }
        edit->SetInset(CxRect(0, 8, 0, 0), true);
        frame->AddChild(edit, true);
    }

    // The button holds its own reference: the controller lives as long as the handler, a
    // controller set later is not picked up, and with none set a press does nothing.
    std::shared_ptr<LoginController> controller = m_controller;
    CxButton* join = MakePageButton(L"RapidJoin", texts.Get(L"LOGIN_STR_QUICKJOIN"), 185, [controller] {
        if (controller)
            controller->Join();
    });
    page->AddChild(join, true);
}
