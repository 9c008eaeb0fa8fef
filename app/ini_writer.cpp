/*
 * Edits an INI file as a list of raw lines: it reads the whole file, finds the section's range,
 * changes or removes lines in it and writes everything back through a temporary file. Names and
 * values are turned into the file's encoding before they are compared or written, so the rest of
 * the file is never decoded. Deleting something that is not there succeeds without touching the
 * disk.
 */
#include "app/ini_writer.h"

#include "platform/netkit/charset.h"
#include "uilib/base/text.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v";

std::string_view Trim(std::string_view text)
{
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Folds only A to Z by hand, so the result does not depend on the locale; bytes outside that range
// must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string ToFileText(const std::wstring& text)
{
    std::string out;
    // Text that GBK can't hold is written as UTF-8 instead, so the write goes on rather than
    // failing.
    if (!netkit::Utf8ToGbk(UiLib::WideToUtf8(text), out))
        out = UiLib::WideToUtf8(text);
    return out;
}

// The section name of a bracket line, or nothing.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // For "[ab]" close is 3 and substr(1, 2) gives "ab". Text after the bracket is ignored, and
    // blanks inside the brackets are trimmed.
    return Trim(line.substr(1, close - 1));
}

std::optional<std::string_view> KeyOf(std::string_view line)
{
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    // A commented line "#x=1" gives the key "#x", so it is not taken for "x" and stays as it is.
    return Trim(line.substr(0, equals));
}

bool WriteReplacing(const std::string& path, const std::string& bytes)
{
    struct stat old;
    // The new file takes over the old one's permission bits, since the rename would otherwise
    // leave it with those mkstemp gave; a file that did not exist gets 0600.
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
    // The temporary file sits in the target's own folder, because rename can't move a file across
    // file systems.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write that was interrupted before any byte went out is tried again; a short write goes
        // on from done.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The call stands before "&& ok", here and on the next line, so that the descriptor is closed
    // even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename comes only after the bytes were written, flushed and closed without an error.
    // Until then the old file is untouched, and on failure only the temporary one is removed.
    if (ok && ::rename(name.data(), path.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
}

} // namespace

bool WriteProfileString(const std::wstring& path, const std::wstring& section,
    const std::optional<std::wstring>& key, const std::optional<std::wstring>& value)
{
    const std::string file = UiLib::WideToUtf8(path);
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        // A file that does not exist is treated as empty and gets created. One that exists but
        // can't be opened is an error, as going on would replace its content with the new entry
        // alone.
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        else if (::access(file.c_str(), F_OK) == 0)
            return false;
    }
    // One CRLF anywhere makes new lines end in CRLF, as does an empty or new file; otherwise they
    // end in a plain line feed.
    const std::string newline = bytes.find("\r\n") != std::string::npos || bytes.empty() ? "\r\n" : "\n";

    // Lines with their line ends, so that untouched lines are written back byte for byte.
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < bytes.size();) {
        size_t feed = bytes.find('\n', pos);
        size_t end = feed == std::string::npos ? bytes.size() : feed + 1;
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end;
    }
    // Without this, an entry added at the end would be joined to an unfinished last line.
    if (!lines.empty() && lines.back().back() != '\n')
        lines.back() += newline;

    const std::string wantedSection = ToFileText(section);
    // [begin, end) of the section's lines, header included; the first match counts.
    size_t begin = lines.size(), end = lines.size();
    // With the lines "[a]", "x=1", "[b]" and section "a", begin is 0 and end is 2. A begin of
    // lines.size() means that the section was not found, and end stays there when the section is
    // the last one.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string_view> name = SectionOf(lines[i]);
        if (!name)
            continue;
        if (begin == lines.size()) {
            if (EqualsNoCase(*name, wantedSection))
                begin = i;
        } else {
            end = i;
            break;
        }
    }

    if (!key) {
        if (begin == lines.size())
            return true;
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(begin), lines.begin() + static_cast<ptrdiff_t>(end));
    } else {
        const std::string wantedKey = ToFileText(*key);
        size_t found = lines.size();
        if (begin != lines.size()) {
            for (size_t i = begin + 1; i < end; ++i) {
                std::optional<std::string_view> name = KeyOf(lines[i]);
                if (name && EqualsNoCase(*name, wantedKey)) {
                    found = i;
                    break;
                }
            }
        }
        if (!value) {
            if (found == lines.size())
                return true;
            lines.erase(lines.begin() + static_cast<ptrdiff_t>(found));
        } else {
            // The whole line is rewritten, so an existing key takes the caller's spelling and
            // loses any blanks around its "=".
            std::string entry = wantedKey + "=" + ToFileText(*value) + newline;
            if (found != lines.size()) {
                lines[found] = entry;
            } else if (begin != lines.size()) {
                // After the section's last non-blank line, before the blank lines that part it from the next.
                size_t at = end;
                // With a header at 0, an entry at 1, a blank line at 2 and the next header at 3,
                // at goes from 3 to 2. The bound begin + 1 keeps the entry below its header when
                // the section holds only blank lines.
                while (at > begin + 1 && Trim(lines[at - 1]).empty())
                    --at;
                lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), entry);
            } else {
                lines.push_back("[" + wantedSection + "]" + newline);
                lines.push_back(entry);
            }
        }
    }

    std::string out;
    for (const std::string& line : lines)
        out += line;
    return WriteReplacing(file, out);
}
