/*
 * Checks texts with an external python3 process, passing them through a temporary file and judging
 * by both the script's output and its exit status.
 */
#include "records_test_support.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace records_test {

std::string PythonRejects(const std::vector<std::string>& texts)
{
    // mkstemp writes the chosen name over the X characters, so this must be a writable array.
    char path[] = "/tmp/records_test_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "cannot make a temporary file";
    close(fd);
    {
        // The enclosing block destroys the stream, flushing the file before python3 reads it.
        std::ofstream out(path, std::ios::binary);
        for (const std::string& text : texts) {
            if (text.find('\n') != std::string::npos) {
                unlink(path);
                return "a text holds a line break: " + text;
            }
            out << text << '\n';
        }
    }
    std::string command = std::string("python3 ") + CORVANA_TEST_DIR + "/records_check.py " + path + " 2>&1";
    std::string report;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        unlink(path);
        return "cannot start python3";
    }
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe))
        report += buffer.data();
    int status = pclose(pipe);
    unlink(path);
    // Three texts need exactly "checked 3" and a newline, so a wrong count fails even with status
    // 0.
    if (status == 0 && report == "checked " + std::to_string(texts.size()) + "\n")
        return {};
    // The status is pclose's raw wait status: exit code 1 shows as 256 on Linux.
    return report.empty() ? "python3 gave status " + std::to_string(status) : report;
}

} // namespace records_test
