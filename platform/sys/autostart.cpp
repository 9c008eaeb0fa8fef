/*
 * Writes, reads and removes the desktop entry that starts a program at log-on. Writing takes the
 * program path through two layers, first the quoting of the Exec argument and then the escapes of
 * a string value; reading undoes them in the opposite order. The file is the only state, so each
 * call works out its path from the environment again.
 */
#include "platform/sys/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {
namespace {

std::string AutostartDir()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over, and HOME decides instead.
    if (config && config[0] == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/autostart";
}

// Creates the missing levels from the top: for /a/b it makes /a, then /a/b. Starting at 1 skips
// the leading slash, and the end of the path counts as a separator so that the last level is made
// too.
bool MakeDirs(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// The string-type escapes of a desktop entry value (applied before quoting).
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Accepts more than EscapeValue writes, namely \s and \; as well. An unknown escape or a lone
// backslash at the end makes the whole value unreadable.
std::optional<std::string> UnescapeValue(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 's': out += ' '; break;
        case ';': out += ';'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::string AutostartEntryPath(const std::string& name)
{
    return AutostartDir() + "/" + name + ".desktop";
}

std::string DesktopExecFor(const std::string& program)
{
    // Always one quoted argument; inside it ", `, $ and \ take a backslash,
    // and a literal % is written %% (field codes).
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The value escapes must come last, over the quoting. For /a$b%c the quoted form is
    // "/a\$b%%c", and this step doubles the backslash to give "/a\\$b%%c".
    return EscapeValue(quoted);
}

std::optional<std::string> ProgramOfDesktopExec(const std::string& exec)
{
    std::optional<std::string> value = UnescapeValue(exec);
    if (!value)
        return std::nullopt;
    const std::string& v = *value;
    std::string arg;
    size_t i = 0;
    if (!v.empty() && v[0] == '"') {
        for (i = 1; i < v.size() && v[i] != '"'; ++i) {
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            arg += v[i];
        }
        if (i == v.size())
            return std::nullopt; // no closing quote
    } else {
        // An unquoted argument ends at the first blank; whatever follows it is ignored.
        for (; i < v.size() && v[i] != ' '; ++i)
            arg += v[i];
    }
    std::string program;
    // Each %% becomes one %, while a single % stays, so a field code such as %u is kept as text.
    for (size_t k = 0; k < arg.size(); ++k) {
        program += arg[k];
        if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%')
            ++k;
    }
    return program;
}

std::optional<std::string> ReadAutostartProgram(const std::string& name)
{
    std::ifstream in(AutostartEntryPath(name));
    if (!in)
        return std::nullopt;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Other groups, such as desktop actions, may hold an Exec of their own, which must not
            // be taken for the main one.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.rfind("Exec=", 0) == 0)
            return ProgramOfDesktopExec(line.substr(5));
    }
    return std::nullopt;
}

bool WriteAutostartEntry(const std::string& name, const std::string& displayName, const std::string& program)
{
    const std::string path = AutostartEntryPath(name);
    if (!MakeDirs(AutostartDir()))
        return false;
    // The text goes to a neighbouring file that is then renamed over the entry, so a reader meets
    // the old entry or the new one, never half of one. The inner block closes the stream before
    // the rename.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << EscapeValue(displayName) << "\n"
            << "Exec=" << DesktopExecFor(program) << "\n";
        if (!out.flush())
            return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool RemoveAutostartEntry(const std::string& name)
{
    return ::unlink(AutostartEntryPath(name).c_str()) == 0 || errno == ENOENT;
}

} // namespace sys
