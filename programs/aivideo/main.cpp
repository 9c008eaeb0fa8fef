// bin/DazaRuroza/ZelvoAiVideo: started by Velmora, never by hand.
#include "aivideo/command_line.h"
#include "aivideo/helper.h"

#include <filesystem>

int main(int argc, char** argv)
{
    std::error_code ec;
    const std::string folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    return aivideo::RunHelper(aivideo::JoinCommandLine(argc, argv), folder);
}
