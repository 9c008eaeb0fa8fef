// A frame block as the AI-video helper reads it: the frame header the other
// process wrote, its frame, and the composite block's header, through face
// beauty, the background effects and the multi-person scene with the stand-in
// kits. Paths in the header are replaced by one picture of ours: a path names
// a file of the same user, not outside input.
#include "aivideo/dazaruroza.h"
#include "aivideo/portrait.h"
#include "platform/facekit/kit.h"
#include "uilib/base/share_memory.h"
#include "uilib/base/share_memory_headers.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Helper {
    fs::path folder;
    std::string picture;
    CxDazaRuroza beauty;
    CxPortrait portrait;
    CxShareMemory composite;
    CxShareMemory mask;

    Helper()
    {
        folder = fs::temp_directory_path() / ("corvana-fuzz-aivideo-" + std::to_string(::getpid()));
        fs::create_directories(folder / "models");
        fs::create_directories(folder / "bkmodels");
        picture = (folder / "scene.png").string();
        cv::imwrite(picture, cv::Mat(36, 64, CV_8UC3, cv::Scalar(200, 60, 20)));
        facekit::InstallKit(facekit::MakeStandInKit());
        beauty.Init(folder.string());
        portrait.Init(folder.string());
        const std::wstring base = L"corvana-fuzz-" + std::to_wstring(::getpid());
        composite.Open(base + L"-composite", 256 * 1024, true);
        mask.Open(base + L"-mask", 256 * 1024, true);
        portrait.SetMaskBlock(&mask);
    }
};

Helper& TheHelper()
{
    static Helper* helper = new Helper;
    return *helper;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Helper& h = TheHelper();
    StMemHeader header {};
    StMaskInfoHeader claimed {};
    const size_t headerBytes = std::min(size, sizeof header);
    std::memcpy(&header, data, headerBytes);
    size_t at = headerBytes;
    const size_t claimedBytes = std::min(size - at, sizeof claimed);
    std::memcpy(&claimed, data + at, claimedBytes);
    at += claimedBytes;
    std::snprintf(header.bg.path, sizeof header.bg.path, "%s", header.bg.path[0] ? h.picture.c_str() : "");
    std::snprintf(header.multi.scenePath, sizeof header.multi.scenePath, "%s", h.picture.c_str());
    header.multi.layout[sizeof header.multi.layout - 1] = 0;

    std::vector<uint8_t> frame(data + at, data + size);
    const auto length = static_cast<uint32_t>(frame.size());
    h.beauty.Process(header, frame.data(), length);
    h.portrait.Process(header, frame.data(), length);

    h.composite.WriteWithHeader(claimed, nullptr, 0);
    h.portrait.UpdateScene(header, &h.composite);
    h.portrait.ProcessMulti(header, frame.data(), length, header.reserved & 15, &h.composite);
    return 0;
}
