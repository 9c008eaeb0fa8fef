// The hardware coding paths and the application-codec proxies, each on its
// own: start codes and NAL fragments (checked against ffmpeg's own reading of
// an H.264 stream), the Media SDK frame allocators, the decoder's input
// buffer, the codec factories (no GPU here: the SDK's sessions cannot be made)
// and the proxies with a test encoder and decoder.

#include "owt/sdk/base/customizedvideodecoderproxy.h"
#include "owt/sdk/base/customizedvideoencoderproxy.h"
#include "owt/sdk/base/nalusplitter.h"
#include "owt/sdk/base/videocodecfactories.h"
#include "owt/sdk/base/win/msdkallocators.h"
#include "owt/sdk/base/win/msdkbitstream.h"
#include "owt/sdk/base/win/msdkvideodecoder.h"
#include "owt/sdk/base/win/msdkvideoencoder.h"
#include "platform/rtc/ref_count.h"
#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace owt::base;
using Bytes = std::vector<uint8_t>;

// ---- start codes and fragments ----

struct StartCodeCase {
    const char* name;
    Bytes data;
    // Index of the first byte of the start code, or -1 when there is none; the length is then not
    // compared.
    int position;
    int length;
};

TEST(StartCodes, FoundWhereTheTableSays)
{
    // A zero directly before 00 00 01 belongs to the code: in 11 00 00 00 01 the code starts at 1
    // and is 4 long, not at 2 with 3. A code with nothing behind it does not count, as the last
    // row shows: its 00 00 00 01 ends the data, so the answer is -1.
    const StartCodeCase cases[] = {
        {"three bytes", {0, 0, 1, 0x65, 0x88, 0x80}, 0, 3},
        {"four bytes", {0, 0, 0, 1, 0x67, 0x42, 0x00}, 0, 4},
        {"after 00 00 02", {0, 0, 2, 0, 0, 1, 0x09, 0xf0}, 3, 3},
        {"after a zero run", {0x11, 0, 0, 0, 1, 0x41, 0x9a, 0x00}, 1, 4},
        {"fewer than four bytes", {0, 0, 1}, -1, 0},
        {"none", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, -1, 0},
        {"only in the last four bytes", {0x11, 0x22, 0, 0, 0, 1}, -1, 0},
    };
    for (const auto& c : cases) {
        const StartCode code = FindStartCode(c.data.data(), c.data.size());
        EXPECT_EQ(code.position, c.position) << c.name;
        if (c.position >= 0)
            EXPECT_EQ(code.length, c.length) << c.name;
    }
}

TEST(StartCodes, FortyUnitsGiveThirtyTwoFragmentsTheLastHoldingTheRest)
{
    // Each unit is 7 bytes, a 4-byte start code and 3 of payload, so the frame has 280. The filler
    // i + 2 runs from 2 to 41 and is never 0 or 1, so no payload can be taken for a start code.
    Bytes frame;
    for (int i = 0; i < 40; ++i) {
        frame.insert(frame.end(), {0, 0, 0, 1, uint8_t(0x41), uint8_t(i + 2), uint8_t(i + 2)});
    }
    webrtc::RTPFragmentationHeader fragments;
    ASSERT_TRUE(SplitNalUnits(frame.data(), frame.size(), fragments));
    ASSERT_EQ(fragments.fragmentationVectorSize, 32u);
    for (size_t i = 0; i < 31; ++i) {
        // Offsets point behind the start code: unit 2 begins at byte 14 and its fragment at 18.
        EXPECT_EQ(fragments.fragmentationOffset[i], i * 7 + 4);
        EXPECT_EQ(fragments.fragmentationLength[i], 3u);
    }
    // The header's 32 entries are used up here, so the last fragment starts at 221 and runs to
    // byte 280. Its 59 bytes hold units 31 to 39, with the start codes between them.
    EXPECT_EQ(fragments.fragmentationOffset[31], 31u * 7 + 4);
    EXPECT_EQ(fragments.fragmentationOffset[31] + fragments.fragmentationLength[31], frame.size());

    // Data without a start code is refused instead of being passed on as one fragment.
    const Bytes none {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_FALSE(SplitNalUnits(none.data(), none.size(), fragments));
}

// Collects what the command writes to its standard output. A command that cannot be started gives
// an empty string, and the exit status is not reported, so callers must check the text itself.
// Error output is included only if the command redirects it.
std::string RunAndRead(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// ffmpeg makes an H.264 stream of several slices per frame and prints, with
// its trace_headers filter, each packet's size and its NAL unit types.
TEST(StartCodes, EachFramesFragmentsMatchFfmpegsNalUnits)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/corvana-nalu-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string file = std::string(dir) + "/stream.h264";
    // Three slices per frame make each packet hold several units, and a key frame at least every 5
    // frames puts more than one key frame among the 12. The bitstream filter ensures the
    // start-code form that SplitNalUnits reads.
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostats -y -f lavfi -i testsrc=size=320x240:rate=30 "
                           "-frames:v 12 -c:v libx264 -x264-params slices=3:keyint=5 -bsf:v h264_mp4toannexb -f h264 "
                           + file)
                              .c_str()),
        0);
    // Copying the stream leaves its units as they are. The filter's findings go to the log on
    // standard error, hence the redirection, and at a level that the first command's "-loglevel
    // error" would hide.
    const std::string trace = RunAndRead(
        "ffmpeg -hide_banner -nostats -i " + file + " -c:v copy -bsf:v trace_headers -f null - 2>&1");
    std::ifstream in(file, std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream is in memory and the trace has been read, so the file can go before the
    // assertions below, which may leave the test early.
    std::remove(file.c_str());
    rmdir(dir);

    // Packet lines come before their units; units before the first packet are the extradata's.
    std::vector<size_t> sizes;
    std::vector<std::vector<int>> types;
    // A unit line gives the field's bits and then its value: from "nal_unit_type 00111 = 7" the
    // second expression takes 7.
    const std::regex packet(R"(Packet: (\d+) bytes)"), unit(R"(nal_unit_type\s+[01]+ = (\d+))");
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, packet)) {
            sizes.push_back(std::stoul(m[1]));
            types.emplace_back();
        } else if (std::regex_search(line, m, unit) && !types.empty()) {
            types.back().push_back(std::stoi(m[1]));
        }
    }
    ASSERT_EQ(sizes.size(), 12u) << trace;
    // Start of the current packet in the file. The file is the packets laid end to end, so adding
    // each size finds the next one.
    size_t at = 0;
    for (size_t f = 0; f < sizes.size(); ++f) {
        ASSERT_LE(at + sizes[f], stream.size());
        webrtc::RTPFragmentationHeader fragments;
        ASSERT_TRUE(SplitNalUnits(stream.data() + at, sizes[f], fragments)) << "frame " << f;
        std::vector<int> ours;
        // The low five bits of an H.264 unit's first byte are its type: 0x65 & 0x1F is 5, an IDR
        // slice. This also proves that the offset points at the header byte and not into the start
        // code.
        for (size_t i = 0; i < fragments.fragmentationVectorSize; ++i)
            ours.push_back(stream[at + fragments.fragmentationOffset[i]] & 0x1F);
        EXPECT_EQ(ours, types[f]) << "frame " << f;
        at += sizes[f];
    }
    // The packets must cover the whole file; a missed packet line would leave bytes over.
    EXPECT_EQ(at, stream.size());
}

// ---- frame allocators ----

mfxFrameAllocRequest Request(mfxU32 fourcc, mfxU16 width, mfxU16 height, mfxU16 type, mfxU16 frames, mfxU32 id = 0)
{
    // The fields not set below stay zero. The minimum and the suggested count are the same, so a
    // request leaves no choice between two numbers.
    mfxFrameAllocRequest r {};
    r.AllocId = id;
    r.Info.FourCC = fourcc;
    r.Info.Width = width;
    r.Info.Height = height;
    r.Type = type;
    r.NumFrameSuggested = frames;
    r.NumFrameMin = frames;
    return r;
}

// Memory type of an encoder's input frames in system memory; the allocator tests use it wherever
// sharing between decoder requests is not the point.
constexpr mfxU16 kSystemInput = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_EXTERNAL_FRAME;

TEST(SystemMemoryAllocator, AnNv12FrameSitsBehindItsHeadersWhereTheLayoutSays)
{
    SystemMemoryFrameAllocator allocator;
    ASSERT_EQ(allocator.Init(nullptr), MFX_ERR_NONE);
    // Neither side is a multiple of 32, so the rounding shows: 1278 becomes 1280 and 718 becomes
    // 736.
    auto request = Request(MFX_FOURCC_NV12, 1278, 718, kSystemInput, 1);
    mfxFrameAllocResponse response {};
    ASSERT_EQ(allocator.AllocateFrames(&request, &response), MFX_ERR_NONE);
    ASSERT_EQ(response.NumFrameActual, 1);

    // 1280 * 736 is 942,080 bytes of luma. NV12 adds half of that for chroma, which makes
    // 1,413,120, and the 96 bytes are the room for the frame's header in front of the planes.
    const size_t frameBytes = 1280 * 736 * 3 / 2 + 96;
    const auto* block = static_cast<const uint8_t*>(response.mids[0]);
    EXPECT_EQ(std::memcmp(block, "BUFF", 4), 0);
    // The block header is the tag, a 32-bit size at byte 4 and a 16-bit type at byte 8. The fields
    // are copied out byte by byte, so the test needs no matching struct.
    uint32_t size;
    uint16_t type;
    std::memcpy(&size, block + 4, 4);
    std::memcpy(&type, block + 8, 2);
    EXPECT_EQ(size, frameBytes);
    EXPECT_EQ(type, kSystemInput);
    // Leaves at least 32 bytes for the block header and rounds up to a multiple of 32. A block at
    // address 16 gives 16 + 63 = 79, cut down to 64, so the frame header would start 48 bytes into
    // the block.
    const auto* data = reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t(31));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 32, 0u);
    EXPECT_EQ(std::memcmp(data, "FRME", 4), 0);
    mfxFrameInfo info;
    std::memcpy(&info, data + 4, sizeof info);
    // The stored info keeps the size that was asked for; the rounding affects only the layout and
    // the pitch.
    EXPECT_EQ(info.Width, 1278);
    EXPECT_EQ(info.Height, 718);

    mfxFrameData planes {};
    ASSERT_EQ(allocator.LockFrame(response.mids[0], &planes), MFX_ERR_NONE);
    // The planes follow the 96-byte header: luma first, then U and V interleaved, so V is one byte
    // after U. The pitch is the rounded width, not 1278.
    EXPECT_EQ(planes.Y, data + 96);
    EXPECT_EQ(planes.UV, data + 96 + 1280 * 736);
    EXPECT_EQ(planes.V, planes.UV + 1);
    EXPECT_EQ(planes.Pitch, 1280);
    // The frame's last byte is inside the block (ASan would see an overrun).
    planes.Y[frameBytes - 96 - 1] = 0x5a;
    ASSERT_EQ(allocator.UnlockFrame(response.mids[0], &planes), MFX_ERR_NONE);
    // Unlocking clears the pointers in the caller's structure, so they cannot be used by mistake
    // after the unlock.
    EXPECT_EQ(planes.Y, nullptr);
    EXPECT_EQ(allocator.FreeFrames(&response), MFX_ERR_NONE);
    // The first free forgets the response, so a second one is reported as an invalid handle and
    // does not release the memory again.
    EXPECT_EQ(allocator.FreeFrames(&response), MFX_ERR_INVALID_HANDLE);
}

struct PlaneCase {
    const char* name;
    mfxU32 fourcc;
    int y, u, v, a; // offsets from the planes' start, -1 for none
    int pitch;
};

TEST(SystemMemoryAllocator, PlanesPerFourCc)
{
    // Both sides are multiples of 32, so rounding does not enter the offsets and the table can be
    // written in W and H alone.
    constexpr int W = 64, H = 32;
    // With these sizes luma takes 2048 bytes. YV12 stores V first, at 2048, and U behind its 32 *
    // 16 bytes, at 2560. P010 has two bytes per sample, so chroma starts at 4096 and V follows U
    // by 2. In the packed formats the offsets are places within the first pixels and the pitch
    // covers all channels.
    const PlaneCase cases[] = {
        {"NV12", MFX_FOURCC_NV12, 0, W * H, W * H + 1, -1, W},
        {"NV16", MFX_FOURCC_NV16, 0, W * H, W * H + 1, -1, W},
        {"P010", MFX_FOURCC_P010, 0, 2 * W * H, 2 * W * H + 2, -1, 2 * W},
        {"YV12", MFX_FOURCC_YV12, 0, W * H + (W / 2) * (H / 2), W * H, -1, W},
        {"YUY2", MFX_FOURCC_YUY2, 0, 1, 3, -1, 2 * W},
        {"UYVY", MFX_FOURCC_UYVY, 1, 0, 2, -1, 2 * W},
        // R, G, B share the Y, U, V pointers.
        {"RGB3", MFX_FOURCC_RGB3, 2, 1, 0, -1, 3 * W},
        {"RGB4", MFX_FOURCC_RGB4, 2, 1, 0, 3, 4 * W},
        {"AYUV", MFX_FOURCC_AYUV, 2, 1, 0, 3, 4 * W},
        {"R16", MFX_FOURCC_R16, 0, -1, -1, -1, 2 * W},
    };
    SystemMemoryFrameAllocator allocator;
    ASSERT_EQ(allocator.Init(nullptr), MFX_ERR_NONE);
    for (const auto& c : cases) {
        auto request = Request(c.fourcc, W, H, kSystemInput, 1);
        mfxFrameAllocResponse response {};
        ASSERT_EQ(allocator.AllocateFrames(&request, &response), MFX_ERR_NONE) << c.name;
        mfxFrameData d {};
        ASSERT_EQ(allocator.LockFrame(response.mids[0], &d), MFX_ERR_NONE) << c.name;
        // Start of the planes, worked back from a pointer the lock returned. In UYVY the first
        // byte is U, so U is the start itself; elsewhere the table's Y offset is taken off.
        const uint8_t* p0 = c.name == std::string("UYVY") ? d.U : d.Y - c.y;
        // A null pointer maps to -1, the table's mark for a plane the format does not have.
        auto at = [&](const void* p) { return p ? int(static_cast<const uint8_t*>(p) - p0) : -1; };
        EXPECT_EQ(at(d.Y), c.y) << c.name;
        EXPECT_EQ(at(d.U), c.u) << c.name;
        EXPECT_EQ(at(d.V), c.v) << c.name;
        EXPECT_EQ(at(d.A), c.a) << c.name;
        // The pitch is split into two 16-bit halves, so it has to be put together before it is
        // compared.
        EXPECT_EQ((d.PitchHigh << 16) | d.PitchLow, c.pitch) << c.name;
        allocator.UnlockFrame(response.mids[0], &d);
        allocator.FreeFrames(&response);
    }
    // Three refusals with their codes: an unknown format and a video-memory type are unsupported,
    // while a request for zero frames counts as a failed allocation.
    auto unknown = Request(MFX_MAKEFOURCC('A', 'B', 'C', 'D'), W, H, kSystemInput, 1);
    mfxFrameAllocResponse response {};
    EXPECT_EQ(allocator.AllocateFrames(&unknown, &response), MFX_ERR_UNSUPPORTED);
    auto video = Request(MFX_FOURCC_NV12, W, H, MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_DECODE, 1);
    EXPECT_EQ(allocator.AllocateFrames(&video, &response), MFX_ERR_UNSUPPORTED);
    auto none = Request(MFX_FOURCC_NV12, W, H, kSystemInput, 0);
    EXPECT_EQ(allocator.AllocateFrames(&none, &response), MFX_ERR_MEMORY_ALLOC);
}

TEST(SystemMemoryAllocator, TwoDecoderRequestsOfOneAllocIdShareTheFramesUntilTheSecondFree)
{
    SystemMemoryFrameAllocator allocator;
    ASSERT_EQ(allocator.Init(nullptr), MFX_ERR_NONE);
    constexpr mfxU16 type = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_EXTERNAL_FRAME;
    // The first request creates 4 frames under id 7. The second asks for 3 and gets the same array
    // with all 4; the third wants 5, more than exist, and fails, since a shared set does not grow.
    auto first = Request(MFX_FOURCC_NV12, 320, 240, type, 4, 7);
    auto second = Request(MFX_FOURCC_NV12, 320, 240, type, 3, 7);
    auto larger = Request(MFX_FOURCC_NV12, 320, 240, type, 5, 7);
    mfxFrameAllocResponse a {}, b {}, c {};
    ASSERT_EQ(allocator.AllocateFrames(&first, &a), MFX_ERR_NONE);
    EXPECT_EQ(a.AllocId, 7u);
    ASSERT_EQ(allocator.AllocateFrames(&second, &b), MFX_ERR_NONE);
    EXPECT_EQ(b.mids, a.mids);
    EXPECT_EQ(b.NumFrameActual, 4);
    EXPECT_EQ(allocator.AllocateFrames(&larger, &c), MFX_ERR_MEMORY_ALLOC);

    // Each successful request holds one share of the frames. This gives back the first, the free
    // of b gives back the second and releases them, and one more free finds nothing.
    ASSERT_EQ(allocator.FreeFrames(&a), MFX_ERR_NONE);
    mfxFrameData d {};
    EXPECT_EQ(allocator.LockFrame(b.mids[3], &d), MFX_ERR_NONE) << "the frames outlive the first free";
    allocator.UnlockFrame(b.mids[3], &d);
    ASSERT_EQ(allocator.FreeFrames(&b), MFX_ERR_NONE);
    EXPECT_EQ(allocator.FreeFrames(&b), MFX_ERR_INVALID_HANDLE);

    // Another id makes frames of its own.
    auto other = Request(MFX_FOURCC_NV12, 320, 240, type, 2, 8);
    ASSERT_EQ(allocator.AllocateFrames(&other, &c), MFX_ERR_NONE);
    // Both shares of id 7 were freed above, so this request starts a new set, which has to be
    // distinct from that of id 8 still in use.
    ASSERT_EQ(allocator.AllocateFrames(&first, &a), MFX_ERR_NONE);
    EXPECT_NE(a.mids, c.mids);
}

TEST(SystemMemoryAllocator, TheTableForwardsAndANullObjectFails)
{
    SystemMemoryFrameAllocator allocator;
    ASSERT_EQ(allocator.Init(nullptr), MFX_ERR_NONE);
    // The SDK calls allocators through a table of plain functions, with pthis naming the object.
    // The calls below go that way to show that each entry reaches the object's method.
    mfxFrameAllocator* table = allocator.Table();
    auto request = Request(MFX_FOURCC_NV12, 64, 64, kSystemInput, 2);
    mfxFrameAllocResponse response {};
    ASSERT_EQ(table->Alloc(table->pthis, &request, &response), MFX_ERR_NONE);
    mfxHDL handle = nullptr;
    // Frames in system memory have no device surface behind them, so there is no handle to give.
    EXPECT_EQ(table->GetHDL(table->pthis, response.mids[0], &handle), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(table->Free(table->pthis, &response), MFX_ERR_NONE);
    EXPECT_EQ(table->Alloc(nullptr, &request, &response), MFX_ERR_MEMORY_ALLOC);

    // A parameter type this allocator does not know is refused at Init, although a null pointer is
    // accepted above.
    struct OtherParams : mfxAllocatorParams {} other;
    SystemMemoryFrameAllocator refusing;
    EXPECT_EQ(refusing.Init(&other), MFX_ERR_NOT_INITIALIZED);
}

TEST(D3D9Allocator, AnUnknownFourCcIsPrintedInHexAndUnsupportedAndNoServiceMeansNoMemory)
{
    uint32_t token = 0;
    gfx::d3d::DeviceManager9* manager = nullptr;
    ASSERT_EQ(gfx::d3d::DXVA2CreateDirect3DDeviceManager9(&token, &manager), gfx::S_OK);
    D3D9FrameAllocator allocator;
    // Unlike the system-memory allocator, this one cannot do without parameters: it needs a device
    // manager.
    EXPECT_EQ(allocator.Init(nullptr), MFX_ERR_NOT_INITIALIZED);
    D3D9AllocatorParams params;
    params.pManager = manager;
    ASSERT_EQ(allocator.Init(&params), MFX_ERR_NONE);
    constexpr mfxU16 type = MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_EXTERNAL_FRAME;

    // The capture must be in place before the call that prints.
    testsupport::OutputCapture output;
    auto unknown = Request(MFX_MAKEFOURCC('A', 'B', 'C', 'D'), 320, 240, type, 4);
    mfxFrameAllocResponse response {};
    EXPECT_EQ(allocator.AllocateFrames(&unknown, &response), MFX_ERR_UNSUPPORTED);
    // The first character of a FourCC is its lowest byte, so 'A' to 'D' (0x41 to 0x44) read
    // backwards in hex as 44434241.
    EXPECT_EQ(output.Stdout(), "D3D Allocator: invalid fourcc is provided (0X44434241), exitting\n");

    // NV12 passes the format check and fails later, when surfaces are to be made, so the code
    // differs from the unknown format's.
    auto nv12 = Request(MFX_FOURCC_NV12, 320, 240, type, 4);
    EXPECT_EQ(allocator.AllocateFrames(&nv12, &response), MFX_ERR_MEMORY_ALLOC);
    auto system = Request(MFX_FOURCC_NV12, 320, 240, kSystemInput, 4);
    EXPECT_EQ(allocator.AllocateFrames(&system, &response), MFX_ERR_UNSUPPORTED);
    // Close comes before the count, because the allocator holds a device handle from the manager
    // until then. The manager itself is released last, after its final use.
    allocator.Close();
    EXPECT_EQ(manager->OpenHandles(), 0) << "closing gives the device handle back";
    manager->Release();
}

TEST(D3D9Allocator, AnArgbSurfaceLocksIntoItsFourChannels)
{
    auto* surface = new gfx::d3d::Surface9(gfx::Surface::Create(16, 8), true);
    // The pair is put together by hand, so locking can be tested without Init or an allocation.
    // The test keeps its own reference to the surface and releases it at the end.
    D3D9FrameAllocator::SurfacePair pair {surface, nullptr};
    D3D9FrameAllocator allocator;
    mfxFrameData d {};
    ASSERT_EQ(allocator.LockFrame(&pair, &d), MFX_ERR_NONE);
    // In memory an ARGB pixel lies as B, G, R, A, so the other channels follow B by 1, 2 and 3
    // bytes.
    EXPECT_EQ(d.G, d.B + 1);
    EXPECT_EQ(d.R, d.B + 2);
    EXPECT_EQ(d.A, d.B + 3);
    // A row is at least 16 pixels of 4 bytes, or 64; it may be longer, because a surface may pad
    // its rows.
    EXPECT_GE(d.Pitch, 16 * 4);
    mfxHDL handle = nullptr;
    EXPECT_EQ(allocator.GetFrameHandle(&pair, &handle), MFX_ERR_NONE);
    EXPECT_EQ(handle, surface);
    ASSERT_EQ(allocator.UnlockFrame(&pair, &d), MFX_ERR_NONE);
    EXPECT_EQ(d.B, nullptr);
    // A pair without a surface and a missing pair are told apart by their error codes.
    D3D9FrameAllocator::SurfacePair empty;
    EXPECT_EQ(allocator.LockFrame(&empty, &d), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(allocator.LockFrame(nullptr, &d), MFX_ERR_NULL_PTR);
    surface->Release();
}

// ---- the decoder's input ----

Bytes H264Unit(int type, size_t size)
{
    // Builds a start code, a header byte and filler. The type goes into the low five bits: 7 gives
    // 0x67, an SPS, and 5 gives 0x65, an IDR slice. The size counts the whole unit, these 5 bytes
    // included, and must be at least 5. The 0xAB filler cannot form another start code.
    Bytes b {0, 0, 0, 1, uint8_t(0x60 | type)};
    b.resize(size, 0xAB);
    return b;
}

TEST(DecoderBitstream, GrowsToTwiceWhatItNeedsAndHoldsHeaderlessGarbageWithinEightMegabytes)
{
    DecoderBitstream bitstream;
    EXPECT_EQ(bitstream.Capacity(), 1048576u);
    // One such piece fits the initial 1,048,576 bytes, two do not, so the second append has to
    // grow the buffer and keep the first piece.
    const Bytes half(600000, 0xAB);
    ASSERT_TRUE(bitstream.Append(half.data(), half.size(), true, false));
    EXPECT_EQ(bitstream.Capacity(), 1048576u);
    ASSERT_TRUE(bitstream.Append(half.data(), half.size(), true, false));
    EXPECT_EQ(bitstream.Capacity(), 2400000u) << "twice the needed 1,200,000";
    EXPECT_EQ(bitstream.Buffered(), 1200000u);
    // Consumed bytes make room: 1,000,000 consumed, 200,000 held + 2,300,000 new pass 2,400,000.
    bitstream.Get().DataOffset = 1000000;
    bitstream.Get().DataLength = 200000;
    const Bytes big(2300000, 0xCD);
    ASSERT_TRUE(bitstream.Append(big.data(), big.size(), true, false));
    // The capacity follows from the bytes still held, not from all that ever arrived: 200,000 +
    // 2,300,000 is 2,500,000, and twice that is 5,000,000.
    EXPECT_EQ(bitstream.Capacity(), 5000000u);
    // The held bytes have moved to the front: the old 0xAB fill starts at 0 and the new 0xCD data
    // directly behind the 200,000 kept.
    EXPECT_EQ(bitstream.Get().DataOffset, 0u);
    EXPECT_EQ(bitstream.Get().Data[0], 0xAB);
    EXPECT_EQ(bitstream.Get().Data[200000], 0xCD);

    DecoderBitstream waiting;
    // Twenty of these make 20,000,000 bytes, well above the limit, and no parameter set has
    // arrived yet. Some appends must therefore answer false, and the limit has to hold after each
    // step, not just at the end.
    const Bytes garbage = H264Unit(1, 1000000);
    size_t dropped = 0;
    for (int i = 0; i < 20; ++i) {
        dropped += !waiting.Append(garbage.data(), garbage.size(), false, false);
        EXPECT_LE(waiting.Buffered(), DecoderBitstream::kHeaderlessLimit);
    }
    EXPECT_GT(dropped, 0u);
    const Bytes sps = H264Unit(7, 20);
    // The last argument marks data that carries a parameter set. A decoder can start from there,
    // so what was waiting before it is useless and only these 20 bytes stay.
    ASSERT_TRUE(waiting.Append(sps.data(), sps.size(), false, true));
    EXPECT_EQ(waiting.Buffered(), sps.size()) << "the garbage before the parameter set is dropped";
    // Later frames are buffered after it.
    ASSERT_TRUE(waiting.Append(garbage.data(), garbage.size(), false, false));
    EXPECT_EQ(waiting.Buffered(), sps.size() + garbage.size());
}

TEST(DecoderBitstream, ParameterSetsByCodec)
{
    const Bytes idr = H264Unit(5, 30);
    // The same IDR as above with an SPS in front: the answer changes with the parameter set, not
    // with the key frame.
    Bytes spsThenIdr = H264Unit(7, 12);
    spsThenIdr.insert(spsThenIdr.end(), idr.begin(), idr.end());
    // An H.265 unit's type is in bits 1 to 6 of its first byte: 0x40 >> 1 is 32, a VPS, and 0x26
    // >> 1 is 19, an IDR slice. As in H.264, a slice alone does not count.
    const Bytes hevcVps {0, 0, 0, 1, 0x40, 0x01, 0x0c, 0x01, 0xff, 0xff};
    const Bytes hevcSlice {0, 0, 0, 1, 0x26, 0x01, 0xaf, 0x00, 0x00, 0x00};
    // VP8 has no separate parameter sets; a key frame brings its own header. The lowest bit of the
    // first byte is 0 for a key frame, and since the two arrays differ only in that byte, it
    // decides.
    const Bytes vp8Key {0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x01, 0xf0, 0x00};
    const Bytes vp8Delta {0x11, 0x02, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x01, 0xf0, 0x00};
    struct Case {
        const char* name;
        webrtc::VideoCodecType type;
        // A reference, so the arrays above have to outlive the table.
        const Bytes& data;
        bool expected;
    } cases[] = {
        {"H.264 IDR alone", webrtc::kVideoCodecH264, idr, false},
        {"H.264 SPS then IDR", webrtc::kVideoCodecH264, spsThenIdr, true},
        {"H.265 VPS", webrtc::kVideoCodecH265, hevcVps, true},
        {"H.265 slice", webrtc::kVideoCodecH265, hevcSlice, false},
        {"VP8 key frame", webrtc::kVideoCodecVP8, vp8Key, true},
        {"VP8 delta frame", webrtc::kVideoCodecVP8, vp8Delta, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CarriesParameterSet(c.type, c.data.data(), c.data.size()), c.expected) << c.name;
}

// ---- factories ----

std::vector<webrtc::SdpVideoFormat> H264Entries(const std::vector<const char*>& ids)
{
    // The entries differ only in the profile-level-id; the other two parameters are the same for
    // each, and the comparisons below include them.
    std::vector<webrtc::SdpVideoFormat> out;
    for (const char* id : ids)
        out.push_back({"H264", {{"profile-level-id", id}, {"level-asymmetry-allowed", "1"}, {"packetization-mode", "1"}}});
    return out;
}

TEST(CodecFactories, AdvertiseTheirListsAsWritten)
{
    const webrtc::SdpVideoFormat h265 {
        "H265", {{"profile-space", "0"}, {"profile-id", "1"}, {"tier-flag", "0"}, {"level-id", "120"}}};
    // The order is part of the expectation, since the vectors are compared element by element. The
    // hardware list opens with H264 without parameters and closes with H265, which a later test
    // relies on when it takes the last entry.
    auto hardware = H264Entries({"42001f", "64001f", "640c1f", "42e01f"});
    hardware.insert(hardware.begin(), webrtc::SdpVideoFormat {"H264", {}});
    hardware.push_back(h265);
    EXPECT_EQ(HardwareVideoEncoderFactory().GetSupportedFormats(), hardware);

    std::vector<webrtc::SdpVideoFormat> customized {{"VP8", {}}, {"VP9", {}}, h265};
    // The customized list has one H.264 profile less than the hardware list: 42001f is not in it.
    for (auto& f : H264Entries({"64001f", "640c1f", "42e01f"}))
        customized.push_back(f);
    EXPECT_EQ(CustomizedVideoEncoderFactory().GetSupportedFormats(), customized);

    EXPECT_EQ(HardwareVideoDecoderFactory().SupportedCodecTypes(),
        (std::vector<webrtc::VideoCodecType> {webrtc::kVideoCodecVP8, webrtc::kVideoCodecH264, webrtc::kVideoCodecH265}));
    EXPECT_EQ(CustomizedVideoDecoderFactory(nullptr).SupportedCodecTypes(),
        (std::vector<webrtc::VideoCodecType> {webrtc::kVideoCodecH264, webrtc::kVideoCodecVP8}));
}

TEST(CodecFactories, HardwareFactoriesDeclineWhatTheyDoNotCodeAndNothingOpensWithoutAGpu)
{
    HardwareVideoEncoderFactory encoders;
    // The list's H264 entry without parameters does not stand in for other profiles, so an id that
    // is not listed is declined.
    EXPECT_FALSE(encoders.CreateVideoEncoder(H264Entries({"4d001f"})[0])) << "Main profile matches no entry";
    // VP8 is declined for encoding only; the decoder factory below does make a VP8 decoder.
    EXPECT_FALSE(encoders.CreateVideoEncoder({"VP8", {}}));
    EXPECT_FALSE(encoders.EncoderTypeHasInternalSource(webrtc::kVideoCodecH264));
    HardwareVideoDecoderFactory decoders;
    EXPECT_FALSE(decoders.CreateVideoDecoder(webrtc::kVideoCodecVP9));
    EXPECT_FALSE(decoders.CreateVideoDecoder(webrtc::SdpVideoFormat {"VP9", {}}));

    // No GPU and no /dev/dri here: the SDK's session cannot be made.
    for (const char* id : {"42e01f", "640c1f"}) {
        // Making the encoder opens nothing and succeeds; the missing session shows in InitEncode.
        // A caller must therefore check both results.
        auto encoder = encoders.CreateVideoEncoder(H264Entries({id})[0]);
        ASSERT_TRUE(encoder) << id;
        webrtc::VideoCodec settings;
        settings.codecType = webrtc::kVideoCodecH264;
        settings.width = 640;
        settings.height = 360;
        settings.maxBitrate = 800;
        EXPECT_EQ(encoder->InitEncode(settings, 1, 1200), webrtc::WEBRTC_VIDEO_CODEC_ERROR) << id;
    }
    // Takes H265 from the end of the advertised list. Creation is expected to work here too,
    // though no session could be opened.
    auto h265 = encoders.CreateVideoEncoder(encoders.GetSupportedFormats().back());
    ASSERT_TRUE(h265);
    for (auto type : {webrtc::kVideoCodecVP8, webrtc::kVideoCodecH264, webrtc::kVideoCodecH265}) {
        auto decoder = decoders.CreateVideoDecoder(type);
        ASSERT_TRUE(decoder) << type;
        // Missing settings fail the call with the same code as a session that cannot be made.
        EXPECT_EQ(decoder->InitDecode(nullptr, 1), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
        webrtc::VideoCodec settings;
        settings.codecType = type;
        EXPECT_EQ(decoder->InitDecode(&settings, 1), webrtc::WEBRTC_VIDEO_CODEC_ERROR) << type;
        webrtc::EncodedImage image;
        image.data = H264Unit(7, 16);
        // After a failed InitDecode the decoder still counts as not initialized, so it answers
        // with that code even though the image starts with an SPS.
        EXPECT_EQ(decoder->Decode(image, false, nullptr, nullptr, 0), webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED);
    }
}

TEST(CodecFactories, CustomizedFactoriesMapNamesToTypes)
{
    CustomizedVideoEncoderFactory encoders;
    // What is advertised must also be creatable, or a negotiated format could end without an
    // encoder.
    for (const auto& format : encoders.GetSupportedFormats())
        EXPECT_TRUE(encoders.CreateVideoEncoder(format)) << format.name;
    EXPECT_FALSE(encoders.CreateVideoEncoder({"AV1", {}}));
    EXPECT_FALSE(encoders.CreateVideoEncoder(H264Entries({"42001f"})[0])) << "Baseline is not listed";
}

struct EncoderParameterCase {
    webrtc::VideoCodecType type;
    int width, height;
    bool hevcBuffer;
};

TEST(MsdkEncoderParameters, FollowTheSettingsAndAttachTheHevcSizeOnlyForARemainderOfEight)
{
    // The extra buffer is expected when either side leaves 8 on division by 16: 1080 is 67 * 16 +
    // 8, while 720, 1088 and 1920 divide evenly. The last row has the same remainder on both sides
    // but is H.264, so it gets no buffer.
    const EncoderParameterCase cases[] = {
        {webrtc::kVideoCodecH265, 1080, 720, true},
        {webrtc::kVideoCodecH265, 1088, 720, false},
        {webrtc::kVideoCodecH265, 1920, 1080, true}, // 1080 % 16 == 8
        {webrtc::kVideoCodecH265, 1920, 1088, false},
        {webrtc::kVideoCodecH264, 1080, 1080, false},
    };
    for (const auto& c : cases) {
        webrtc::VideoCodec settings;
        settings.codecType = c.type;
        settings.width = c.width;
        settings.height = c.height;
        settings.maxBitrate = 2500;
        MsdkVideoEncoder::Parameters p;
        MsdkVideoEncoder::FillParameters(settings, p);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(p.video.mfx.CodecId, c.type == webrtc::kVideoCodecH265 ? MFX_CODEC_HEVC : MFX_CODEC_AVC) << name;
        // The coded size is rounded up to a multiple of 16, (1080 + 15) / 16 * 16 = 1088, while
        // the crop size keeps the picture's 1080.
        EXPECT_EQ(p.video.mfx.FrameInfo.Width, (c.width + 15) / 16 * 16) << name;
        EXPECT_EQ(p.video.mfx.FrameInfo.Height, (c.height + 15) / 16 * 16) << name;
        EXPECT_EQ(p.video.mfx.FrameInfo.CropW, c.width) << name;
        EXPECT_EQ(p.video.mfx.FrameInfo.CropH, c.height) << name;
        EXPECT_EQ(p.video.mfx.TargetKbps, 2500) << name;
        EXPECT_EQ(p.video.mfx.MaxKbps, 2500) << name;
        EXPECT_EQ(p.video.mfx.GopPicSize, 3000) << name;
        EXPECT_EQ(p.video.IOPattern, MFX_IOPATTERN_IN_SYSTEM_MEMORY) << name;
        // An assertion, because the lines below index the array: element 3 exists only when the
        // HEVC buffer is attached.
        ASSERT_EQ(p.video.NumExtParam, c.hevcBuffer ? 4 : 3) << name;
        EXPECT_EQ(p.video.ExtParam[0]->BufferId, mfxU32(MFX_EXTBUFF_CODING_OPTION)) << name;
        EXPECT_EQ(p.video.ExtParam[2]->BufferId, mfxU32(MFX_EXTBUFF_CODING_OPTION3)) << name;
        if (c.hevcBuffer) {
            EXPECT_EQ(p.video.ExtParam[3]->BufferId, mfxU32(MFX_EXTBUFF_HEVC_PARAM)) << name;
            // The HEVC buffer carries the exact size, not the rounded one: 1080 here against 1088
            // in the frame info.
            EXPECT_EQ(p.hevc.PicWidthInLumaSamples, c.width) << name;
            EXPECT_EQ(p.hevc.PicHeightInLumaSamples, c.height) << name;
        }
    }
}

// ---- proxies ----

TEST(CustomizedEncoderProxy, Vp9KeyFrameBitByProfileAndShowExisting)
{
    struct Case {
        const char* name;
        uint8_t b0, b1;
        bool key;
    } cases[] = {
        // profile 0..2: show-existing is bit 3, frame type bit 2 (or b1 bit 7 when showing an existing frame)
        {"profile 0 key", 0x80, 0x00, true},
        {"profile 0 delta", 0x84, 0x00, false},
        {"profile 1 key", 0x90, 0x00, true},
        {"profile 2 delta", 0xA4, 0x00, false},
        {"profile 0 show-existing key", 0x88, 0x00, true},
        {"profile 0 show-existing delta", 0x88, 0x80, false},
        // profile 3: show-existing is bit 2, frame type bit 1 (or b1 bit 6)
        {"profile 3 key", 0xB0, 0x00, true},
        {"profile 3 delta", 0xB2, 0x00, false},
        {"profile 3 show-existing key", 0xB4, 0x00, true},
        {"profile 3 show-existing delta", 0xB4, 0x40, false},
    };
    // Two rows traced: 0x84 is 1000 0100, bits 5 and 4 are not both set and bit 3 is clear, so bit
    // 2 decides, and it says delta. 0xB2 is 1011 0010, bits 5 and 4 are both set, which means
    // profile 3, so everything moves down one place and bit 1 says delta.
    for (const auto& c : cases) {
        const uint8_t data[] {c.b0, c.b1, 0x00};
        EXPECT_EQ(CustomizedVideoEncoderProxy::IsVp9KeyFrame(data, sizeof data), c.key) << c.name;
    }
    // These are the first two bytes of the first key-frame row; cut to that length, they are too
    // short to judge and do not count as a key frame.
    const uint8_t two[] {0x80, 0x00};
    EXPECT_FALSE(CustomizedVideoEncoderProxy::IsVp9KeyFrame(two, 2));
}

// Stands for the application's encoder. The proxy works with a duplicate and not with this object,
// so the tests set up the original and read what happened from lastCopy.
struct TestEncoder : ExternalVideoEncoder {
    explicit TestEncoder(Bytes out) : output(std::move(out)) {}
    bool InitContext(Resolution& r, uint32_t fps, uint32_t kbps, int codec) override
    {
        initWidth = r.width;
        initCodec = codec;
        return initOk;
    }
    bool EncodeFrame(std::vector<uint8_t>& buffer, bool key) override
    {
        keyRequested = key;
        buffer = output;
        return true;
    }
    bool Release() override { return true; }
    ExternalVideoEncoder* Duplicate() override
    {
        if (!duplicable)
            return nullptr;
        // Only the output and initOk pass to the copy; what it records starts from the defaults.
        // lastCopy does not own the copy, so it may be used only while the proxy that received it
        // lives.
        auto* copy = new TestEncoder(output);
        copy->initOk = initOk;
        lastCopy = copy;
        return copy;
    }
    Bytes output;
    bool initOk { true };
    bool duplicable { true };
    bool keyRequested { false };
    int initWidth { 0 };
    int initCodec { 0 };
    TestEncoder* lastCopy { nullptr };
};

// A frame in encoded-frame mode: its native handle names the application's encoder.
class SourceBuffer : public webrtc::VideoFrameBuffer {
public:
    // The source is not owned and must outlive the frames made from it; it may be null, to test a
    // frame without one.
    explicit SourceBuffer(EncodedFrameSource* source) : m_source(source) {}
    Type type() const override { return Type::kNative; }
    int width() const override { return 320; }
    int height() const override { return 180; }
    // There are no pixels to convert: the frame only points to where encoded data comes from.
    rtc::scoped_refptr<webrtc::I420BufferInterface> ToI420() override { return nullptr; }
    void* native_handle() const override { return m_source; }

private:
    EncodedFrameSource* m_source;
};

// Keeps all images but only the latest codec type and fragments, as copies that can be read after
// the call. An image is recorded even when fail is set, so a failing callback still saw it.
struct Sink : webrtc::EncodedImageCallback {
    Result OnEncodedImage(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo* info,
        const webrtc::RTPFragmentationHeader* fragmentation) override
    {
        images.push_back(image);
        type = info ? info->codecType : webrtc::kVideoCodecGeneric;
        fragments = fragmentation ? *fragmentation : webrtc::RTPFragmentationHeader {};
        return {fail ? Result::ERROR_SEND_FAILED : Result::OK};
    }
    std::vector<webrtc::EncodedImage> images;
    webrtc::VideoCodecType type { webrtc::kVideoCodecGeneric };
    webrtc::RTPFragmentationHeader fragments;
    bool fail { false };
};

webrtc::VideoFrame FrameOf(EncodedFrameSource* source)
{
    // 9000 is the RTP timestamp, which must come out unchanged on the encoded image.
    return webrtc::VideoFrame(rtc::make_ref_counted<SourceBuffer>(source), 9000u, 33, webrtc::kVideoRotation_0);
}

TEST(CustomizedEncoderProxy, AnEncodedFrameReachesTheCallbackWithItsFragments)
{
    // An SPS of 10 bytes, then a PPS and an IDR slice of 12 each. The second unit starts at 10, so
    // its fragment is expected behind the start code at 14.
    Bytes h264 = H264Unit(7, 10);
    for (int t : {8, 5}) {
        const Bytes u = H264Unit(t, 12);
        h264.insert(h264.end(), u.begin(), u.end());
    }
    TestEncoder application(h264);
    EncodedFrameSource source {0, &application, 320, 180, 30, 600};
    CustomizedVideoEncoderProxy proxy(webrtc::kVideoCodecH264);
    Sink sink;
    proxy.RegisterEncodeCompleteCallback(&sink);
    EXPECT_TRUE(proxy.SupportsNativeHandle());
    const std::vector<webrtc::FrameType> key {webrtc::kVideoFrameKey};
    ASSERT_EQ(proxy.Encode(FrameOf(&source), &key), webrtc::WEBRTC_VIDEO_CODEC_OK);
    ASSERT_EQ(sink.images.size(), 1u);
    EXPECT_EQ(sink.images[0].data, h264);
    EXPECT_EQ(sink.images[0].timestamp, 9000u);
    EXPECT_EQ(sink.images[0].encodedWidth, 320);
    EXPECT_TRUE(sink.images[0].completeFrame);
    EXPECT_EQ(sink.type, webrtc::kVideoCodecH264);
    ASSERT_EQ(sink.fragments.fragmentationVectorSize, 3u);
    EXPECT_EQ(sink.fragments.fragmentationOffset[1], 14u);
    ASSERT_TRUE(application.lastCopy);
    EXPECT_EQ(application.lastCopy->initWidth, 320);
    // The application gets the codec as a plain number: 3 for H.264 here, and 1 for VP8 in the
    // decoder test below.
    EXPECT_EQ(application.lastCopy->initCodec, 3);
    EXPECT_TRUE(application.lastCopy->keyRequested);

    // An error of the callback fails the call; a frame without start codes fails.
    sink.fail = true;
    EXPECT_EQ(proxy.Encode(FrameOf(&source), nullptr), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
    // Changing the earlier copy has an effect, which shows that the proxy keeps its duplicate from
    // the first frame; a new duplicate would return the original stream and succeed.
    application.lastCopy->output = {1, 2, 3, 4, 5, 6};
    sink.fail = false;
    EXPECT_EQ(proxy.Encode(FrameOf(&source), nullptr), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
    // The proxy already holds a working copy, yet a frame whose source names no encoder, or that
    // has no source, still fails: the source is checked for each frame.
    EncodedFrameSource withoutEncoder {0, nullptr, 320, 180, 30, 600};
    EXPECT_EQ(proxy.Encode(FrameOf(&withoutEncoder), nullptr), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
    EXPECT_EQ(proxy.Encode(FrameOf(nullptr), nullptr), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
}

TEST(CustomizedEncoderProxy, Vp8IsOneFragmentAndAFailedDuplicateOrContextFails)
{
    TestEncoder application(Bytes {0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, 1, 2});
    EncodedFrameSource source {0, &application, 320, 180, 30, 600};
    CustomizedVideoEncoderProxy vp8(webrtc::kVideoCodecVP8);
    Sink sink;
    vp8.RegisterEncodeCompleteCallback(&sink);
    ASSERT_EQ(vp8.Encode(FrameOf(&source), nullptr), webrtc::WEBRTC_VIDEO_CODEC_OK);
    // VP8 has no start codes to split at, so the whole output of 8 bytes is one fragment, starting
    // at its first byte.
    ASSERT_EQ(sink.fragments.fragmentationVectorSize, 1u);
    EXPECT_EQ(sink.fragments.fragmentationLength[0], 8u);
    EXPECT_EQ(sink.type, webrtc::kVideoCodecVP8);

    application.duplicable = false;
    // A new proxy is needed, since the one above already has its duplicate and would not ask for
    // another.
    CustomizedVideoEncoderProxy noCopy(webrtc::kVideoCodecVP8);
    EXPECT_EQ(noCopy.Encode(FrameOf(&source), nullptr), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
    // Duplicating works again, so this failure can come only from InitContext; initOk is handed on
    // to the copy.
    application.duplicable = true;
    application.initOk = false;
    CustomizedVideoEncoderProxy noContext(webrtc::kVideoCodecVP9);
    EXPECT_EQ(noContext.Encode(FrameOf(&source), nullptr), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
}

struct TestDecoder : ExternalVideoDecoder {
    // Counts through a pointer to the test's variable, since the object is gone when the count is
    // read. The pointer must be set before the object is destroyed; Duplicate passes it on, so the
    // original and its copies add to one total.
    ~TestDecoder() override { ++*deleted; }
    bool InitContext(int codec) override
    {
        initCodec = codec;
        return true;
    }
    bool Release() override { return releaseOk; }
    bool OnEncodedFrame(EncodedFrameRecord* frame) override
    {
        // The fields are copied before the record is deleted. The decoder owns the record it
        // receives and frees it even when it then refuses the frame.
        records.push_back({frame->length, frame->timestamp, frame->is_key_frame});
        delete frame;
        return accept;
    }
    ExternalVideoDecoder* Duplicate() override
    {
        auto* copy = new TestDecoder;
        copy->deleted = deleted;
        ++duplicates;
        return copy;
    }
    struct Seen {
        size_t length;
        uint32_t timestamp;
        bool key;
    };
    std::vector<Seen> records;
    int initCodec { 0 };
    bool accept { true };
    bool releaseOk { true };
    int duplicates { 0 };
    int* deleted { nullptr };
};

struct NoPictures : webrtc::DecodedImageCallback {
    int32_t Decoded(webrtc::VideoFrame&) override { return 0; }
};

TEST(CustomizedDecoderProxy, DecodeAnswersByCallbackInputAndDecoder)
{
    // Declared outside the inner scope, so that it can be read after the factory and its decoder
    // are destroyed.
    int deleted = 0;
    auto* application = new TestDecoder;
    application->deleted = &deleted;
    {
        CustomizedVideoDecoderFactory factory(application);
        EXPECT_FALSE(factory.CreateVideoDecoder(webrtc::kVideoCodecVP9));
        auto decoder = factory.CreateVideoDecoder(webrtc::kVideoCodecH264);
        ASSERT_TRUE(decoder);
        EXPECT_STREQ(decoder->ImplementationName(), "customized");
        // The factory handed out a duplicate and kept the application's decoder; the two refused
        // or accepted requests above made only one copy.
        EXPECT_EQ(application->duplicates, 1);
        webrtc::VideoCodec settings;
        settings.codecType = webrtc::kVideoCodecH264;
        ASSERT_EQ(decoder->InitDecode(&settings, 1), webrtc::WEBRTC_VIDEO_CODEC_OK);

        webrtc::EncodedImage image;
        image.data = H264Unit(5, 40);
        image.timestamp = 4500;
        image.frameType = webrtc::kVideoFrameKey;
        // Even after a successful InitDecode there is nowhere to deliver pictures, so decoding
        // without a callback is refused as not initialized.
        EXPECT_EQ(decoder->Decode(image, false, nullptr, nullptr, 0), webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED);
        NoPictures pictures;
        decoder->RegisterDecodeCompleteCallback(&pictures);
        // With the callback set, the input is what gets checked: an image without data and one
        // marked with another codec are both parameter errors. A missing codec info, as in the
        // calls around them, is accepted.
        webrtc::EncodedImage empty;
        EXPECT_EQ(decoder->Decode(empty, false, nullptr, nullptr, 0), webrtc::WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
        webrtc::CodecSpecificInfo vp8;
        vp8.codecType = webrtc::kVideoCodecVP8;
        EXPECT_EQ(decoder->Decode(image, false, nullptr, &vp8, 0), webrtc::WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
        ASSERT_EQ(decoder->Decode(image, false, nullptr, nullptr, 0), webrtc::WEBRTC_VIDEO_CODEC_OK);
        EXPECT_EQ(decoder->Release(), webrtc::WEBRTC_VIDEO_CODEC_OK);
        // Release ends the decoding but deletes nothing; the decoders go when the proxy and the
        // factory are destroyed.
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 2) << "the proxy's copy and the factory's decoder";

    CustomizedVideoDecoderProxy bare(webrtc::kVideoCodecVP8, nullptr);
    webrtc::VideoCodec settings;
    settings.codecType = webrtc::kVideoCodecVP8;
    EXPECT_EQ(bare.InitDecode(&settings, 1), webrtc::WEBRTC_VIDEO_CODEC_OK);
    NoPictures pictures;
    bare.RegisterDecodeCompleteCallback(&pictures);
    webrtc::EncodedImage image;
    image.data = {1, 2, 3};
    EXPECT_EQ(bare.Decode(image, false, nullptr, nullptr, 0), webrtc::WEBRTC_VIDEO_CODEC_OK) << "no decoder: nothing to do";
}

TEST(CustomizedDecoderProxy, TheApplicationsRecordAndItsRefusals)
{
    int deleted = 0;
    // Handed directly to the proxy, without a factory and so without a duplicate, which lets the
    // test read the records from this object. The proxy deletes it, so the pointer must not be
    // used after the proxy is gone.
    auto* application = new TestDecoder;
    application->deleted = &deleted;
    CustomizedVideoDecoderProxy proxy(webrtc::kVideoCodecVP8, application);
    webrtc::VideoCodec settings;
    settings.codecType = webrtc::kVideoCodecVP8;
    ASSERT_EQ(proxy.InitDecode(&settings, 1), webrtc::WEBRTC_VIDEO_CODEC_OK);
    EXPECT_EQ(application->initCodec, 1);
    NoPictures pictures;
    proxy.RegisterDecodeCompleteCallback(&pictures);
    webrtc::EncodedImage image;
    image.data = Bytes(25, 0x11);
    image.timestamp = 777;
    image.frameType = webrtc::kVideoFrameDelta;
    ASSERT_EQ(proxy.Decode(image, false, nullptr, nullptr, 0), webrtc::WEBRTC_VIDEO_CODEC_OK);
    ASSERT_EQ(application->records.size(), 1u);
    // The length, timestamp and key flag arrive as set on the image: 25 bytes, 777 and a delta
    // frame.
    EXPECT_EQ(application->records[0].length, 25u);
    EXPECT_EQ(application->records[0].timestamp, 777u);
    EXPECT_FALSE(application->records[0].key);
    // From here the decoder refuses, first a frame and then its release. Each false answer must
    // reach the caller as an error and not be swallowed by the proxy.
    application->accept = false;
    EXPECT_EQ(proxy.Decode(image, false, nullptr, nullptr, 0), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
    application->releaseOk = false;
    EXPECT_EQ(proxy.Release(), webrtc::WEBRTC_VIDEO_CODEC_ERROR);
}

} // namespace
