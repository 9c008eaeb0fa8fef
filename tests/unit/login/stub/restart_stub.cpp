// Stands in for the program that a restart starts: writes the command line it
// was given (the NUL-separated words of /proc/self/cmdline) to the file that
// CORVANA_RESTART_STUB_OUT names, and ends.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main()
{
    const char* out = std::getenv("CORVANA_RESTART_STUB_OUT");
    if (!out)
        return 2;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string part = std::string(out) + ".part";
    {
        std::ofstream file(part, std::ios::binary);
        file << line;
    }
    // Whole or not at all, so that a reader never sees half of it.
    return std::rename(part.c_str(), out) == 0 ? 0 : 1;
}
