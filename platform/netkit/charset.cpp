/*
 * Runs the text through iconv in pieces of up to 4096 output bytes and gathers them in out. The
 * text must not view into out, which is emptied first.
 */
#include "platform/netkit/charset.h"

#include <cerrno>
#include <iconv.h>

namespace netkit {

bool ConvertCharset(std::string_view from, std::string_view to, std::string_view text, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    bool ok = true;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buf[4096];
    for (;;) {
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        // A null input flushes any shift state once the text is consumed.
        size_t r = inLeft ? iconv(cd, &in, &inLeft, &outPtr, &outLeft) : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        // Output is kept before the error check, because a full buffer (E2BIG) is reported as an
        // error too; iconv has advanced in and inLeft, so the next round goes on from there.
        out.append(buf, static_cast<size_t>(outPtr - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            ok = false;
            break;
        }
        if (!inLeft)
            break;
    }
    iconv_close(cd);
    if (!ok)
        out.clear();
    return ok;
}

} // namespace netkit
