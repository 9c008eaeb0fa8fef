/*
 * Fills in a request for a save or an open dialog, hands it to the window layer and turns the
 * reply into one path. Both public functions end in Answer, which folds a cancelled dialog, an
 * empty path and a path too long for its room into the same empty text, so callers need to test
 * only for emptiness.
 */
#include "app/file_dialogs.h"

#include "platform/ui/file_dialog.h"
#include "uilib/base/text.h"

namespace {

// Cuts a text to at most `units` UTF-16 units, never inside a pair.
std::wstring CutToUnits(const std::wstring& text, size_t units)
{
    // wchar_t holds a whole code point here, so one above 0xFFFF costs 2 units. With units = 3 and
    // two such characters, the first brings used to 2 and the second would make 4, so only the
    // first is kept.
    std::wstring out;
    size_t used = 0;
    for (wchar_t c : text) {
        size_t n = static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
        if (used + n > units)
            break;
        out += c;
        used += n;
    }
    return out;
}

std::vector<ui::FileDialogFilter> ParseFilterList(const std::wstring& filter)
{
    std::vector<std::wstring> parts;
    size_t pos = 0;
    while (pos < filter.size()) {
        size_t zero = filter.find(L'\0', pos);
        std::wstring part = filter.substr(pos, zero == std::wstring::npos ? std::wstring::npos : zero - pos);
        if (part.empty())
            break; // the double zero ends the list
        parts.push_back(std::move(part));
        pos = zero == std::wstring::npos ? filter.size() : zero + 1;
    }
    std::vector<ui::FileDialogFilter> filters;
    // Parts pair up as description and pattern; a last part without a partner is dropped, so three
    // parts give one filter.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        filters.push_back({ parts[i], parts[i + 1] });
    return filters;
}

std::wstring Answer(const ui::FileDialogRequest& request, size_t room)
{
    std::optional<std::wstring> path = ui::ShowFileDialog(request);
    // The room counts the terminating zero: with 260, a path of 259 units passes and one of 260 is
    // refused.
    if (!path || path->empty() || UiLib::Utf16Length(*path) >= room)
        return {};
    return *path;
}

} // namespace

std::wstring ShowSaveFileDialog(const std::wstring& proposedName, ui::HWND owner)
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.owner = owner;
    size_t dot = proposedName.rfind(L'.');
    // "report.v2.pdf" gives the name "report.v2" and the extension "pdf"; without a dot the whole
    // text is the name and no default extension is set.
    std::wstring name = dot == std::wstring::npos ? proposedName : proposedName.substr(0, dot);
    if (dot != std::wstring::npos)
        request.defaultExtension = proposedName.substr(dot + 1);
    // The proposal shares the path room with its terminating zero.
    request.fileName = CutToUnits(name, kSavePathRoom - 1);
    request.pathMustExist = true;
    return Answer(request, kSavePathRoom);
}

std::wstring ShowOpenFileDialog(const std::wstring& title, ui::HWND owner, const std::wstring& filter)
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.owner = owner;
    request.title = title;
    request.filters = ParseFilterList(filter);
    request.filterIndex = 1;
    request.pathMustExist = true;
    request.fileMustExist = true;
    return Answer(request, kOpenPathRoom);
}
