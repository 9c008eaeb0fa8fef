/*
 * Tests tag names without regard to case and appends wide text to files as UTF-16LE, with the
 * folding and encoding done by text.h.
 */
#include "uilib/base/small_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace UiLib {

bool IsImgTag(const std::wstring& name) { return ToLowerWide(name) == L"img"; }
bool IsButtonTag(const std::wstring& name) { return ToLowerWide(name) == L"button"; }
bool IsAnchorTag(const std::wstring& name) { return ToLowerWide(name) == L"a"; }
std::wstring ToLower(const std::wstring& text) { return ToLowerWide(text); }

void AppendToFile(const std::wstring& path, const std::wstring& text)
{
    if (path.empty())
        return;
    int fd = ::open(WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    std::string bytes = EncodeUtf16LE(text);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return or any error but an interruption ends the loop, so the file may keep only
        // the first part of the text.
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace UiLib
