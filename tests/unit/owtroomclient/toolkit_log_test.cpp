// The toolkit's log as the start-up sets it up: its own folder in the local
// application data, from the info level up.
#include "owtroomclient/toolkit_log.h"

#include "owt/sdk/base/logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Joins the contents of all files in the folder, in no fixed order, so the test need not know the
// log file's full name.
std::string ReadFolder(const fs::path& folder)
{
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream buffer;
        buffer << in.rdbuf();
        text += buffer.str();
    }
    return text;
}

TEST(ToolkitLog, TheStartUpMakesItsFolderAndTheToolkitsLinesLandThere)
{
    // The process id keeps runs side by side apart. The inner "data" folder is never made here, so
    // the start-up has to create two levels.
    const fs::path data = fs::temp_directory_path() / ("corvana-toolkit-log-" + std::to_string(getpid())) / "data";
    fs::remove_all(data.parent_path());
    // The application-data folder itself is missing too.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(GetToolkitLogDir(), data.string() + "/zureruv_4.0_client/");
    InitToolkitLog();
    const fs::path folder = data / "zureruv_4.0_client";
    ASSERT_TRUE(fs::is_directory(folder));
    // One line below the threshold and one at it, so a single read shows both that the log works
    // and that it filters.
    OWT_LOG(kVerbose, "a verbose toolkit line");
    OWT_LOG(kInfo, "an info toolkit line");
    const std::string text = ReadFolder(folder);
    EXPECT_NE(text.find("INFO: an info toolkit line"), std::string::npos) << text;
    EXPECT_EQ(text.find("a verbose toolkit line"), std::string::npos) << "below the info level";
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // name begins with the prefix.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().rfind("webrtc_log_", 0), 0u) << entry.path();
    fs::remove_all(data.parent_path());
}

} // namespace
