/*
 * Shows the environment files as a modal column of buttons. Each button carries its file's path as
 * its name; a click passes that name to the environment code and asks the window to close, which
 * ends the modal run.
 */
#include "app/environment_chooser.h"

#include "uilib/controls/button.h"
#include "uilib/windows/dlg_host.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <functional>

namespace {

constexpr int kButtonLeft = 40;
constexpr int kButtonTop = 15;
constexpr int kButtonStep = 45;
constexpr int kBackgroundDrawMode = 4;

} // namespace

// Three choices give 170, while the third button starts at 15 + 45 * 2 = 105. The button step is
// larger than the 40 added per choice, so check the fit when changing either.
int EnvironmentChooserHeight(int choices) { return 40 * choices + 50; }

void BuildEnvironmentChooser(CxDlgHost& chooser, const std::vector<StEnvironmentChoice>& choices)
{
    chooser.SetBkImage(kChooserBackground);
    chooser.SetBkDrawMode(kBackgroundDrawMode);
    chooser.SetSize(ui::SIZE { kChooserWidth, EnvironmentChooserHeight(static_cast<int>(choices.size())) }, true);
    int index = 0;
    for (const StEnvironmentChoice& choice : choices) {
        auto* button = new CxButton;
        button->SetStateImages(2085, L"PNG", 2087, L"PNG", 2086, L"PNG", -1, L"PNG");
        button->SetImageDrawMode(4);
        button->SetText(choice.label, false);
        // The click handler reads the path back from the name; the label is only for show.
        button->SetName(choice.path);
        button->Create(0, CxRect(kButtonLeft, kButtonTop + kButtonStep * index, 0, 0), 0);
        CxDlgHost* host = &chooser;
        button->OnLButtonUp(std::function<void(CxAncestor*)>([host](CxAncestor* c) { OnEnvironmentChosen(c, host); }));
        // With true the window takes over the button made by new above.
        chooser.AddCtrl(button, true);
        ++index;
    }
    chooser.SetTitle(L"选择环境");
}

std::wstring RunEnvironmentChooser(const std::vector<StEnvironmentChoice>& choices)
{
    auto chooser = std::make_unique<CxDlgHost>();
    BuildEnvironmentChooser(*chooser, choices);
    chooser->RunModal(0);
    // Empty on purpose: a click has already applied the choice during RunModal, and closing the
    // window without one keeps the current file.
    return {};
}

void OnEnvironmentChosen(CxAncestor* button, CxDlgHost* chooser)
{
    if (button)
        OnEnvironmentChosen(button->GetName());
    // Posted so that the click handler returns before the window and its buttons go.
    if (chooser && chooser->GetHwnd())
        ui::PostMessage(chooser->GetHwnd(), ui::WM_CLOSE, 0, 0);
}

// Has an effect only when run before SelectEnvironment.
void InstallEnvironmentChooser() { SetEnvironmentChooser(&RunEnvironmentChooser); }
