/*
 * Builds file names from service ids, saves image data under an extension chosen from its content,
 * copies files and waits on sockets. MakeAvatarPath and SafeFileName both rely on EncodePart, so
 * an id is escaped the same way in either. SaveImageData sends the data through DetectImageFormat
 * and ImageFormatExt before it writes. The functions share no state.
 */
#include "kivosdk/sdkglobal/local_files.h"

#include "platform/netkit/log.h"
#include "platform/sys/output.h"
#include "platform/sys/private_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <strings.h>
#include <system_error>

namespace KivoSdk {

namespace {

namespace fs = std::filesystem;

constexpr size_t kCopyBlock = 10240;

// Text past 2047 bytes is cut. A format with a single %s uses a alone, since printf ignores
// surplus arguments.
void Say(const char* format, const std::string& a, const std::string& b = {})
{
    char text[2048];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    sys::WriteStdout(text);
}

// One part of a file name made of an id from the service.
bool EncodePart(const std::string& part, std::string& out)
{
    // Both names consist of allowed characters, so the escaping below would pass them unchanged.
    if (part == "." || part == "..")
        return false;
    static const char* hex = "0123456789ABCDEF";
    // The bytes must be unsigned: c >> 4 then stays within 0 to 15 for bytes above 127. "/" is
    // 0x2F and becomes "%2F"; "%" itself becomes "%25", which keeps an escaped name distinct from
    // a literal one.
    for (unsigned char c : part) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return true;
}

const char* AvatarFolderOf(int32_t type)
{
    switch (type) {
    case 1: return "head/user/";
    case 2: return "head/group/";
    case 3: return "head/discussion/";
    case 4: return "head/app/";
    default: return nullptr;
    }
}

} // namespace

// The name grows in one string because EncodePart appends. With type 1, text1 "a/b" and text2 "7"
// the file is "head/user/a%2Fb_7.png" below folder.
std::string MakeAvatarPath(const std::string& folder, const st_iteminfo& item)
{
    const char* below = AvatarFolderOf(item.type);
    if (!below || folder.empty())
        return {};
    std::string name;
    if (!EncodePart(item.text1, name))
        return {};
    name += '_';
    if (!EncodePart(item.text2, name))
        return {};
    name += ".png";
    fs::path kindFolder = fs::path(folder) / below;
    fs::path path = (kindFolder / name).lexically_normal();
    // The kind folder ends in "/", so its parent_path is the folder itself without the slash, the
    // same form the file's parent has. Without that slash in AvatarFolderOf every name would be
    // refused here.
    if (path.parent_path() != kindFolder.lexically_normal().parent_path())
        return {};
    sys::MakePrivateFolders(kindFolder.string());
    return path.string();
}

// The empty text is tested here because EncodePart accepts it.
std::string SafeFileName(const std::string& text)
{
    std::string name;
    if (text.empty() || !EncodePart(text, name))
        return {};
    return name;
}

uint8_t DetectImageFormat(const std::string& data)
{
    // Lengths are passed explicitly because the icon signature starts with a zero byte, where
    // strlen would stop. The size test comes first so that short data is not read past its end.
    auto starts = [&](const char* bytes, size_t n) { return data.size() >= n && std::memcmp(data.data(), bytes, n) == 0; };
    if (starts("BM", 2))
        return IMAGE_BMP;
    if (starts("GIF8", 4))
        return IMAGE_GIF;
    if (starts("\x89PNG", 4))
        return IMAGE_PNG;
    if (starts("\xFF\xD8", 2))
        return IMAGE_JPG;
    if (starts("\x00\x00\x01\x00", 4))
        return IMAGE_ICO;
    return IMAGE_OTHER;
}

std::string ImageFormatExt(uint8_t format)
{
    switch (format) {
    case IMAGE_BMP: return "bmp";
    case IMAGE_GIF: return "gif";
    case IMAGE_PNG: return "png";
    case IMAGE_JPG: return "jpg";
    case IMAGE_ICO: return "ico";
    case IMAGE_OTHER: return "other";
    default: return {};
    }
}

// The strings are joined without a separator, so folder must end in one: "/x/", "a" and data
// starting with "BM" give "/x/a.bmp". out is set even when the write fails.
bool SaveImageData(std::string& out, const std::string& folder, const std::string& name, const std::string& data)
{
    sys::MakePrivateFolders(folder);
    out = folder + name + "." + ImageFormatExt(DetectImageFormat(data));
    return sys::WritePrivateFile(out, data);
}

bool FileReadable(const char* path)
{
    if (!path)
        return false;
    // The error_code overload gives false for a missing path instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::error_code ec;
    // This must come before the target is opened, since O_TRUNC would empty a source that is the
    // same file. When the target does not exist yet, equivalent reports through ec and returns
    // false, so the copy goes on.
    if (strcasecmp(from.c_str(), to.c_str()) == 0 || fs::equivalent(from, to, ec)) {
        Say("from(%s) == to(%s)\r\n", from, to);
        return false;
    }
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        Say("open %s error: %s\r\n", from, std::strerror(errno));
        return false;
    }
    // The copy lands in the user's store: private whatever the original's mode.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    // A failed fdopen leaves the descriptor open; after a successful one, fclose closes it.
    if (!out && fd >= 0)
        ::close(fd);
    // The 0600 given to open applies only to a file it creates; an existing target keeps its mode
    // until this call.
    if (out)
        sys::MakeFilePrivate(to);
    if (!out) {
        Say("open %s error: %s\r\n", to, std::strerror(errno));
        std::fclose(in);
        return false;
    }
    char block[kCopyBlock];
    bool ok = true;
    // 25000 bytes take three rounds of 10240, 10240 and 4520; the next read returns 0 and ends the
    // loop.
    while (size_t n = std::fread(block, 1, sizeof block, in)) {
        if (std::fwrite(block, 1, n, out) != n) {
            Say("write to %s error: %s\r\n", to, std::strerror(errno));
            ok = false;
            break;
        }
    }
    std::fclose(in);
    // fclose writes out what is still buffered, so a full disk may show only here. It runs even
    // after a failed write, and ok keeps that failure from being reported twice.
    if (std::fclose(out) != 0 && ok) {
        Say("write to %s error: %s\r\n", to, std::strerror(errno));
        ok = false;
    }
    if (ok)
        Say("create %s ok\r\n", to);
    return ok;
}

int acl_write_wait(int socket, int cancel, int timeout)
{
    // poll, not select: descriptors above 1023 are common in a busy process.
    pollfd fds[2] = { { cancel, POLLIN, 0 }, { socket, POLLOUT, 0 } };
    // poll counts in milliseconds: 5 becomes 5000, 0 checks once without waiting, and below 0
    // waits without limit.
    int ms = timeout < 0 ? -1 : timeout * 1000;
    for (;;) {
        int n = ::poll(fds, 2, ms);
        if (n < 0) {
            // An interrupted poll is no result, so the wait starts again with the same ms.
            if (errno == EINTR || errno == EAGAIN || errno == EINPROGRESS)
                continue;
            NETKIT_LOG_ERROR("acl_write_wait", "%s, %s(%d): poll error(%s), fd(%d)", "acl_write_wait",
                "kivosdk/sdkglobal/local_files", __LINE__, std::strerror(errno), socket);
            return -1;
        }
        if (n == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        // Cancel wins when both are ready. This path leaves errno alone, so only a timeout sets
        // ETIMEDOUT here.
        return (fds[0].revents & POLLIN) ? -1 : 0;
    }
}

} // namespace KivoSdk
