// The edit's side of "HTML Format": a range of text and pictures into a
// fragment, and received items back into the text.

#include "uilib/richedit/rich_edit.h"

#include "uilib/base/file_helpers.h"
#include "uilib/windows/active_control.h"
#include "uilib/richedit/html_format.h"
#include "uilib/base/text.h"

#include "platform/gfx/codecs/image_codecs.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/sys/com_automation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace richedit;
using sys::ComPtr;

namespace {

constexpr size_t kImageKeyLength = 36; // a GUID text: the key of a picture
constexpr wchar_t kFileScheme[] = L"file://";

std::wstring TakeBstr(sys::BSTR text)
{
    std::wstring out = text ? UiLib::FromUtf16(std::u16string_view(text, sys::SysStringLen(text))) : std::wstring();
    sys::SysFreeString(text);
    return out;
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat st;
    return !path.empty() && ::stat(UiLib::WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A source from another program names a file of ours to open: only an
// absolute path to a regular file that begins like an image is taken (no
// relative paths, devices or pipes, and nothing is read past its first bytes).
bool IsLocalImageFile(const std::wstring& path)
{
    if (path.empty() || path[0] != L'/')
        return false;
    const int fd = ::open(UiLib::WideToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    uint8_t head[16] {};
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got > 0 && gfx::codecs::SniffFormat(std::span<const uint8_t>(head, size_t(got))) != gfx::codecs::ImageFormat::Unknown;
}

// "file://" before an absolute path; a Windows-style "file:///C:..." source has no file here.
std::wstring PathOfSource(const std::wstring& source)
{
    if (source.compare(0, 8, L"file:///") == 0)
        return source.substr(std::wstring(kFileScheme).size());
    return source;
}

} // namespace

void CxRichEdit::RangeToHtml(CxHtmlFormat& format, const std::wstring& text, int start)
{
    // A password's text must not reach another program.
    if (!HasServices() || IsPassword())
        return;
    auto ole = ComPtr<IRichEditOle>::Adopt(GetOleInterface());
    std::wstring pending;
    int cp = start;
    for (wchar_t c : text) {
        const int at = cp;
        cp += c > 0xFFFF ? 2 : 1; // positions count UTF-16 units
        REOBJECT record;
        record.cbStruct = sizeof(REOBJECT);
        record.cp = at;
        if (!ole || ole->GetObject(REO_IOB_USE_CP, &record, REO_GETOBJ_POLEOBJ) != sys::S_OK || !record.poleobj) {
            pending += c;
            continue;
        }
        auto object = ComPtr<IOleObject>::Adopt(record.poleobj);
        ComPtr<IActiveControl> control;
        if (object->QueryInterface(IID_IActiveControl, control.PutVoid()) != sys::S_OK || !control)
            continue;
        sys::BSTR keyText = nullptr, dragText = nullptr;
        control->GetShortKey(&keyText);
        control->GetTextForDrag(&dragText);
        const std::wstring key = TakeBstr(keyText);
        const std::wstring drag = TakeBstr(dragText);
        if (!drag.empty()) {
            pending += drag;
            continue;
        }
        if (key.size() != kImageKeyLength) {
            pending += key;
            continue;
        }
        format.AppendItem(pending, 0);
        pending.clear();
        sys::BSTR pathText = nullptr;
        control->GetImgPath(&pathText);
        std::wstring path = TakeBstr(pathText);
        if (!IsRegularFile(path)) {
            uint8_t* bytes = nullptr;
            int32_t size = 0;
            uint32_t type = 0;
            control->GetMemory(&bytes, &size, &type);
            // No bytes, no file: an empty file would be referenced as a picture.
            path = (bytes && size > 0) ? UiLib::WriteTempFile(L"", bytes, size) : std::wstring();
            std::free(bytes);
        }
        if (IsRegularFile(path))
            format.AppendItem(path, 1);
    }
    format.AppendItem(pending, 0);
}

bool CxRichEdit::InsertHtmlItems(const std::vector<CxHtmlItem>& items, bool fromPaste)
{
    if (fromPaste) {
        bool picture = false;
        for (const CxHtmlItem& item : items)
            picture = picture || item.Tag == L"IMG";
        if (!picture)
            return false;
    }
    const bool atSelection = !fromPaste;
    auto insert = [&](const std::wstring& text) { return InsertTextLimited(text, true, atSelection, true); };
    for (size_t i = 0; i < items.size(); ++i) {
        const CxHtmlItem& item = items[i];
        if (item.Tag == L"DT") {
            if ((i > 0 && !insert(L"\r\n")) || !insert(item.Text) || !insert(L"\r\n"))
                break;
        } else if (item.Tag == L"A") {
            if (!insert(item.Text))
                break;
        } else if (item.Tag == L"BR") {
            if (!insert(L"\r\n"))
                break;
        } else if (item.Tag == L"IMG") {
            std::wstring path = PathOfSource(item.Text);
            if (!IsLocalImageFile(path))
                path = GetCachedFile(path);
            if (!IsLocalImageFile(path))
                continue;
            std::string key = UiLib::NewGuidString();
            InsertFileObject(path, UiLib::Utf8ToWide(key), false, nullptr, L"");
        } else {
            if (!insert(item.Text) || !insert(L" "))
                break;
        }
    }
    return true;
}

bool CxRichEdit::PasteHtml()
{
    CxHtmlFormat format;
    format.ReadClipboard(GetHostWindow());
    std::vector<CxHtmlItem> items;
    format.ParseItems(format.GetHtml(), items);
    return InsertHtmlItems(items, true);
}
