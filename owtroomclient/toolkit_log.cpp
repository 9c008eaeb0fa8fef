/*
 * Creates the toolkit's log folder and points the rotating log at it, or reports the failure and
 * leaves the log alone.
 */
#include "owtroomclient/toolkit_log.h"

#include "owt/sdk/base/logging.h"
#include "platform/sys/output.h"
#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include <filesystem>

namespace {

constexpr const char* kToolkitLogFolder = "zureruv_4.0_client/";
// The toolkit's levels: 3 is info.
constexpr int kToolkitLogLevel = 3;
// 50 * 1024 * 1024 bytes.
constexpr uint64_t kToolkitLogBytes = 52428800;

} // namespace

std::string GetToolkitLogDir()
{
    return UiLib::WideToUtf8(UiLib::GetShellFolder(UiLib::kCsidlLocalAppData)) + kToolkitLogFolder;
}

void InitToolkitLog()
{
    const std::string folder = GetToolkitLogDir();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The folder decides, not the error code: one that exists already is fine, and the code only
    // adds a reason to the line.
    if (!std::filesystem::is_directory(folder)) {
        sys::WriteStdout("owt: cannot make the log folder " + folder + (error ? ": " + error.message() : "") + ".\n");
        return;
    }
    owt::base::LogToFileRotate(kToolkitLogLevel, folder, kToolkitLogBytes);
}
