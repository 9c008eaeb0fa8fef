/*
 * Checks the built-in VP8, VP9 and H.264 coders against their interface and against ffmpeg, which
 * is run through the shell. In one direction OpenEncoder codes scrolling bars into a Collector,
 * and the collected images are written as IVF or Annex B files for ffprobe and ffmpeg to read. In
 * the other, clips made by ffmpeg are cut into frames by IvfFrames or AccessUnits and fed to our
 * decoders. The remaining tests cover the offered formats, their matching, key-frame detection and
 * rate control. A coder has to be initialised and given its callback before it is used, and ffmpeg
 * and ffprobe must be found by the shell.
 */
#include "platform/rtc/field_trial.h"
#include "platform/rtc/video_codec.h"

#include "scrolling_bars.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace webrtc;
using corvana_test::ScrollingBars;

namespace {

// The size and rate shared by the encoder settings, the IVF header and the ffmpeg commands. The
// ffprobe answer "640,480,90" is written out by hand further down and has to change along with
// them.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 30;

// A folder that lives as long as the object. The destructor also runs when a failed ASSERT returns
// early from the test, so the large raw clips do not stay behind.
struct TempDir {
    TempDir()
    {
        char name[] = "/tmp/corvana-codec-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Gives a plain string and not a filesystem path, so the result can be joined straight into a
    // shell command.
    std::string operator/(const std::string& file) const { return path + "/" + file; }
    std::string path;
};

// The command's output (stdout and stderr) and whether it exited with 0.
std::pair<std::string, bool> Shell(const std::string& command)
{
    std::string out;
    // ffmpeg writes its log, the PSNR summary included, to stderr, so stderr is merged into the
    // pipe that is read here.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {"popen failed", false};
    char chunk[4096];
    // Reads until the command closes its end. Waiting for the exit first could block for ever,
    // with the command stuck on a full pipe.
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    // The braces evaluate from left to right: the text is taken first, then pclose waits for the
    // command. Its status is 0 only after a normal exit with code 0.
    return {out, pclose(pipe) == 0};
}

// Reads the whole file; one that cannot be opened gives an empty vector and no error.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a command opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Low byte first, as IVF wants it: 0x1234 is appended as 34 12. Bits above the lowest 16 are
// dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // The low half goes first, which makes the four bytes little-endian as a whole.
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
// The counterpart of Put32. The top byte is made unsigned before its shift, since a value of 128
// or more moved up by 24 would not fit an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// VP8 and VP9 frames in an IVF file, one frame a tick of 1/30 s.
std::vector<uint8_t> Ivf(const char* fourcc, const std::vector<EncodedImage>& frames)
{
    // The fields up to the frame count and the closing zero add up to 32 bytes, the header length
    // stated in the second Put16 and the offset at which IvfFrames starts.
    std::vector<uint8_t> out {'D', 'K', 'I', 'F'};
    Put16(out, 0);
    Put16(out, 32);
    out.insert(out.end(), fourcc, fourcc + 4);
    Put16(out, kWidth);
    Put16(out, kHeight);
    // Rate 30 over scale 1, so that the frame index can serve as the time stamp below.
    Put32(out, kFps);
    Put32(out, 1);
    Put32(out, uint32_t(frames.size()));
    Put32(out, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Twelve bytes precede each frame: its size, then a 64-bit time stamp written as a low
        // half, the index, and a high half of 0.
        Put32(out, uint32_t(frames[i].data.size()));
        Put32(out, uint32_t(i));
        Put32(out, 0);
        out.insert(out.end(), frames[i].data.begin(), frames[i].data.end());
    }
    return out;
}

std::vector<std::vector<uint8_t>> IvfFrames(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> frames;
    // Goes on while a full 12-byte frame header fits. With one frame of 100 bytes the file is 144
    // long: the frame is bytes 44 to 143, then 144 + 12 is past the end and the loop stops.
    for (size_t at = 32; at + 12 <= file.size();) {
        const uint32_t size = Get32(&file[at]);
        at += 12;
        // A frame that claims more bytes than are left ends the loop and is not returned in part.
        if (at + size > file.size())
            break;
        frames.emplace_back(file.begin() + long(at), file.begin() + long(at + size));
        at += size;
    }
    return frames;
}

// An Annex B stream cut into access units: a unit ends before an access unit
// delimiter, SEI, SPS or PPS, or before a slice whose first macroblock is 0,
// once the unit holds a slice.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& stream)
{
    // First pass: note where each NAL unit starts. The second pass then groups them.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            // A start code may have three or four bytes. A zero just before 00 00 01 is counted
            // with this start code, so that it does not end up as a stray byte on the previous NAL
            // unit.
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            // Together with the loop's own step this resumes right behind the 01.
            i += 2;
        }
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> unit;
    bool hasSlice = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t begin = starts[n];
        // A NAL unit runs to the next start code, the last one to the end of the stream.
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
        size_t header = begin;
        // Cannot run past the end, because the scan above saw a 01 behind these zeros.
        while (stream[header] == 0)
            ++header;
        ++header; // the 01 of the start code
        // The low five bits of the NAL header are its type: 1 is a slice of an ordinary picture, 5
        // of an IDR picture.
        const int type = stream[header] & 0x1f;
        const bool slice = type == 1 || type == 5;
        // The slice header opens with the number of its first macroblock in Exp-Golomb code, where
        // 0 is the single bit 1. A set top bit therefore means that a new picture starts, while
        // further slices of the same picture have it clear.
        const bool firstSlice = slice && header + 1 < stream.size() && (stream[header + 1] & 0x80);
        // Without the hasSlice condition the parameter sets would be split from the picture they
        // introduce. For SPS, PPS, SEI, IDR, P, P the units are {SPS, PPS, SEI, IDR}, {P} and {P}.
        if (hasSlice && (type == 6 || type == 7 || type == 8 || type == 9 || firstSlice)) {
            units.push_back(std::move(unit));
            // A moved-from vector has an unspecified content, so it is cleared before it is filled
            // again.
            unit.clear();
            hasSlice = false;
        }
        unit.insert(unit.end(), stream.begin() + long(begin), stream.begin() + long(end));
        hasSlice = hasSlice || slice;
    }
    // The last unit has no successor to close it.
    if (!unit.empty())
        units.push_back(std::move(unit));
    return units;
}

// Copies row by row, leaving out any padding between width and stride. The result is the tight
// yuv420p layout of ffmpeg's raw video: 307,200 luma and 2 * 76,800 chroma bytes, 460,800 for a
// 640 x 480 frame.
void AppendI420(std::vector<uint8_t>& out, const I420BufferInterface& b)
{
    for (int y = 0; y < b.height(); ++y)
        out.insert(out.end(), b.DataY() + y * b.StrideY(), b.DataY() + y * b.StrideY() + b.width());
    for (const auto& [data, stride] : {std::pair {b.DataU(), b.StrideU()}, std::pair {b.DataV(), b.StrideV()}})
        for (int y = 0; y < b.ChromaHeight(); ++y)
            out.insert(out.end(), data + y * stride, data + y * stride + b.ChromaWidth());
}

// Receives the output of both directions and keeps copies, so the tests can look at it after the
// coder has moved on. The encoder tests declare it before the encoder, so that it is destroyed
// after it.
struct Collector : EncodedImageCallback, DecodedImageCallback {
    Result OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo*, const RTPFragmentationHeader*) override
    {
        encoded.push_back(image);
        return {};
    }
    int32_t Decoded(VideoFrame& frame) override
    {
        decoded.push_back(frame);
        return 0;
    }
    std::vector<EncodedImage> encoded;
    std::vector<VideoFrame> decoded;
};

// Gives a frame both of its clocks: 3000 ticks a frame is 90,000 a second at 30 frames. Frame 30
// has the RTP time 90,000 and 1,000,000 microseconds.
VideoFrame BarsFrame(int index, int width = kWidth, int height = kHeight)
{
    VideoFrame frame(ScrollingBars(width, height, index), uint32_t(index * 3000), 0, kVideoRotation_0);
    // Multiplied before it is divided, so rounding does not add up: frame 1 is at 33,333 and frame
    // 3 at exactly 100,000.
    frame.set_timestamp_us(int64_t(index) * 1'000'000 / kFps);
    return frame;
}

struct EncoderCase {
    const char* name;
    SdpVideoFormat format;
    const char* fourcc; // nullptr: Annex B
};

// The order matters, as a later test takes the H.264 entry by its index 2. That entry uses the
// last offered format, the one with profile 42e01f.
const EncoderCase kEncoders[] = {
    {"VP8", {"VP8", {}}, "VP80"},
    {"VP9", {"VP9", {}}, "VP90"},
    {"H264", BuiltinVideoCodecs()[3], nullptr},
};

// Start and maximum rate are the same, so the encoder has one target from the first frame on.
// Returns null when the format has no encoder.
std::unique_ptr<VideoEncoder> OpenEncoder(const EncoderCase& c, Collector& sink, unsigned kbps, bool dropping, int cores = 1)
{
    auto encoder = CreateBuiltinVideoEncoder(c.format);
    if (!encoder)
        return nullptr;
    VideoCodec settings;
    settings.codecType = PayloadStringToCodecType(c.format.name);
    settings.width = kWidth;
    settings.height = kHeight;
    settings.startBitrate = kbps;
    settings.maxBitrate = kbps;
    settings.maxFramerate = kFps;
    settings.frameDroppingOn = dropping;
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(encoder->InitEncode(settings, cores, 1200), WEBRTC_VIDEO_CODEC_OK);
    encoder->RegisterEncodeCompleteCallback(&sink);
    return encoder;
}

TEST(BuiltinVideoCodecs, OffersListVp8Vp9ThenTheTwoBaselineH264Profiles)
{
    const auto& list = BuiltinVideoCodecs();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "VP8");
    EXPECT_EQ(list[1].name, "VP9");
    const std::map<std::string, std::string> baseline {
        {"profile-level-id", "42001f"}, {"level-asymmetry-allowed", "1"}, {"packetization-mode", "1"}};
    // The two H.264 offers differ in nothing but the profile-level-id.
    auto constrained = baseline;
    constrained["profile-level-id"] = "42e01f";
    EXPECT_EQ(list[2].name, "H264");
    EXPECT_EQ(list[2].parameters, baseline);
    EXPECT_EQ(list[3].name, "H264");
    EXPECT_EQ(list[3].parameters, constrained);
    // The level is appended in hexadecimal: 31 becomes 1f.
    EXPECT_EQ(H264ProfileLevelId("640c", 31), "640c1f");
}

TEST(BuiltinVideoCodecs, MatchByNameIgnoringCaseAndByTheH264AndVp9Profile)
{
    // The H.264 level does not count: 42E01F and 42e00b differ only in their last byte and match.
    // A missing profile-level-id matches 42e01f, and a missing VP9 profile-id counts as 0. An id
    // that cannot be read matches nothing, not even the same text.
    struct Row {
        SdpVideoFormat a, b;
        bool same;
    } rows[] = {
        {{"vp8", {}}, {"VP8", {}}, true},
        {{"VP8", {}}, {"VP9", {}}, false},
        {{"H264", {{"profile-level-id", "42E01F"}}}, {"h264", {{"profile-level-id", "42e00b"}}}, true},
        {{"H264", {{"profile-level-id", "4d001f"}}}, BuiltinVideoCodecs()[2], false},
        {{"H264", {{"profile-level-id", "4d001f"}}}, BuiltinVideoCodecs()[3], false},
        {{"H264", {}}, BuiltinVideoCodecs()[3], true},
        {{"H264", {{"profile-level-id", "nonsense"}}}, {"H264", {{"profile-level-id", "nonsense"}}}, false},
        {{"VP9", {{"profile-id", "0"}}}, {"VP9", {}}, true},
        {{"VP9", {{"profile-id", "2"}}}, {"VP9", {}}, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsSameCodec(row.a, row.b), row.same) << row.a.name << " / " << row.b.name;
}

TEST(BuiltinVideoCodecs, MakeNoCoderForH265OrAnUnofferedH264Profile)
{
    EXPECT_EQ(CreateBuiltinVideoEncoder({"H265", {}}), nullptr);
    // The name alone is not enough: 64001f is a profile that the offered list does not contain.
    EXPECT_EQ(CreateBuiltinVideoEncoder({"H264", {{"profile-level-id", "64001f"}}}), nullptr);
    EXPECT_EQ(CreateBuiltinVideoDecoder(kVideoCodecH265), nullptr);
    EXPECT_EQ(CreateBuiltinVideoDecoder(kVideoCodecGeneric), nullptr);
    EXPECT_NE(CreateBuiltinVideoEncoder({"VP9", {}}), nullptr);
    // The lower-case name has to work here as it does in the matching.
    EXPECT_NE(CreateBuiltinVideoEncoder({"h264", {{"profile-level-id", "42001f"}}}), nullptr);
    for (auto type : {kVideoCodecVP8, kVideoCodecVP9, kVideoCodecH264})
        EXPECT_NE(CreateBuiltinVideoDecoder(type), nullptr);
}

TEST(BuiltinVideoCodecs, EncodeBeforeInitOrWithBadSettingsFailsCleanly)
{
    for (const auto& c : kEncoders) {
        auto encoder = CreateBuiltinVideoEncoder(c.format);
        EXPECT_EQ(encoder->Encode(BarsFrame(0), nullptr), WEBRTC_VIDEO_CODEC_UNINITIALIZED) << c.name;
        // Default settings, without a codec, size or rate filled in, have to be turned down by
        // InitEncode itself.
        VideoCodec bad;
        EXPECT_EQ(encoder->InitEncode(bad, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER) << c.name;
        auto decoder = CreateBuiltinVideoDecoder(PayloadStringToCodecType(c.format.name));
        // Null settings are fine for a decoder here: it has to open without being told a size.
        ASSERT_EQ(decoder->InitDecode(nullptr, 1), WEBRTC_VIDEO_CODEC_OK);
        EncodedImage junk;
        // 300 equal bytes contain no H.264 start code and no valid VP8 or VP9 frame. A negative
        // result is required, whichever code it is.
        junk.data.assign(300, 0xa5);
        EXPECT_LT(decoder->Decode(junk, false, nullptr, nullptr, 0), 0) << c.name;
    }
}

// Our encoders' 3 s of scrolling bars, read by ffmpeg, against the input.
TEST(BuiltinVideoCodecs, EncodedClipsDecodeWithFfmpegAtThirtyDecibelsOrMore)
{
    TempDir dir;
    const int frames = 3 * kFps;
    std::vector<uint8_t> input;
    for (int i = 0; i < frames; ++i)
        AppendI420(input, *ScrollingBars(kWidth, kHeight, i));
    WriteFile(dir / "input.yuv", input);
    // One core, and four as a call gives them (the coding threads, VP9's tiles and rows).
    for (int cores : { 1, 4 })
    for (const auto& c : kEncoders) {
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(cores) + " cores");
        Collector sink;
        auto encoder = OpenEncoder(c, sink, 1500, false, cores);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(encoder->Encode(BarsFrame(i), nullptr), WEBRTC_VIDEO_CODEC_OK);
        // One image for each Encode call, and all of them there without a flush: with dropping
        // off, the encoder may neither skip a frame nor hold one back.
        ASSERT_EQ(sink.encoded.size(), size_t(frames));
        std::string file;
        if (c.fourcc) {
            // The core count is part of the name, so the second round does not write over the
            // first.
            file = dir / (std::string(c.name) + std::to_string(cores) + ".ivf");
            WriteFile(file, Ivf(c.fourcc, sink.encoded));
        } else {
            // Annex B carries its own start codes, so the images are simply joined. It has no
            // frame times like those of IVF, which is why ffmpeg is given a rate before the input
            // below.
            file = dir / ("clip" + std::to_string(cores) + ".h264");
            std::vector<uint8_t> stream;
            for (const auto& e : sink.encoded)
                stream.insert(stream.end(), e.data.begin(), e.data.end());
            WriteFile(file, stream);
        }
        // count_frames makes ffprobe decode the clip, so 90 is the number of frames that really
        // came out and not one read from a header.
        auto [count, counted] = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames,width,height -of csv=p=0 "
            + file);
        ASSERT_TRUE(counted) << count;
        EXPECT_EQ(count, "640,480,90\n");
        // The psnr filter compares frame by frame, our clip first and the raw input second. Its
        // summary is in the log, which Shell returns.
        auto [out, ok] = Shell("ffmpeg -hide_banner -nostdin -r 30 -i " + file + " -f rawvideo -pix_fmt yuv420p -s 640x480 -r "
            + std::to_string(kFps) + " -i " + (dir / "input.yuv") + " -lavfi \"[0:v][1:v]psnr\" -f null -");
        ASSERT_TRUE(ok) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("average:([0-9.]+|inf)"))) << out;
        // ffmpeg prints "inf" for identical pictures; 99 stands in for it as a value far above the
        // limit.
        const double psnr = m[1] == "inf" ? 99.0 : std::stod(m[1]);
        EXPECT_GE(psnr, 30.0) << out;
    }
}

// ffmpeg's own clips: ours decode each to the same frames ffmpeg decodes, within 1.
TEST(BuiltinVideoCodecs, FfmpegClipsDecodeWithOursLikeFfmpegsOwnDecode)
{
    TempDir dir;
    struct Clip {
        const char* name;
        const char* encode;
        // Picks both the decoder and the way the file is cut into frames.
        VideoCodecType type;
    } clips[] = {
        {"vp9.ivf", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 1M", kVideoCodecVP9},
        {"high.h264", "-c:v libx264 -profile:v high -preset fast -b:v 1M", kVideoCodecH264},
        {"baseline.h264", "-c:v libx264 -profile:v baseline -preset fast -b:v 1M", kVideoCodecH264},
    };
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.name);
        const std::string file = dir / clip.name;
        auto [made, ok] = Shell(std::string("ffmpeg -hide_banner -nostdin -f lavfi -i testsrc2=size=640x480:rate=30 -t 2 "
                                          "-pix_fmt yuv420p ")
            + clip.encode + " " + file);
        ASSERT_TRUE(ok) << made;
        // ffmpeg's decode of the same file is the reference. Comparing with the source picture
        // instead would measure the loss of the encoding.
        auto [decoded, ok2] = Shell("ffmpeg -hide_banner -nostdin -i " + file + " -f rawvideo -pix_fmt yuv420p " + file + ".yuv");
        ASSERT_TRUE(ok2) << decoded;
        const auto reference = ReadFile(file + ".yuv");

        const auto bytes = ReadFile(file);
        const auto units = clip.type == kVideoCodecVP9 ? IvfFrames(bytes) : AccessUnits(bytes);
        auto decoder = CreateBuiltinVideoDecoder(clip.type);
        Collector sink;
        ASSERT_EQ(decoder->InitDecode(nullptr, 1), WEBRTC_VIDEO_CODEC_OK);
        decoder->RegisterDecodeCompleteCallback(&sink);
        for (size_t i = 0; i < units.size(); ++i) {
            EncodedImage image;
            image.data = units[i];
            image.timestamp = uint32_t(i * 3000);
            // Only negative results are errors; a positive code is accepted.
            ASSERT_GE(decoder->Decode(image, false, nullptr, nullptr, int64_t(i)), 0) << "unit " << i;
        }
        // Comes before the count, so that a picture handed over during Release is still included.
        // With B-frames, as x264 may use them in the high profile, output can lag behind input.
        decoder->Release();
        std::vector<uint8_t> ours;
        for (const auto& frame : sink.decoded) {
            EXPECT_EQ(frame.width(), kWidth);
            EXPECT_EQ(frame.height(), kHeight);
            AppendI420(ours, *frame.video_frame_buffer()->ToI420());
        }
        EXPECT_EQ(sink.decoded.size(), size_t(2 * kFps));
        // Has to stop the test on a mismatch, because the loop below indexes both buffers by the
        // length of ours.
        ASSERT_EQ(ours.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(reference[i])));
        // One maximum over every byte of all planes and frames, so a single sample that is off by
        // 2 fails the clip. An average would hide it.
        EXPECT_LE(worst, 1);
    }
}

// The H.264 stream's first IDR without its SPS and PPS.
std::vector<uint8_t> WithoutParameterSets(const std::vector<uint8_t>& unit)
{
    std::vector<uint8_t> out;
    // The same scan for start codes as in AccessUnits, with the optional fourth byte counted in.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1)
            starts.push_back(i > 0 && unit[i - 1] == 0 ? i - 1 : i), i += 2;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : unit.size();
        size_t h = starts[n];
        while (unit[h] == 0)
            ++h;
        // h stopped on the 01 of the start code, so the NAL header is one further. Types 7 and 8
        // are SPS and PPS; the rest is copied with its start code unchanged.
        const int type = unit[h + 1] & 0x1f;
        if (type != 7 && type != 8)
            out.insert(out.end(), unit.begin() + long(starts[n]), unit.begin() + long(end));
    }
    return out;
}

TEST(BuiltinVideoCodecs, KeyFramesAreFlaggedAsTheReceiveSideReadsThem)
{
    for (const auto& c : kEncoders) {
        SCOPED_TRACE(c.name);
        Collector sink;
        auto encoder = OpenEncoder(c, sink, 1000, false);
        const std::vector<FrameType> key {kVideoFrameKey};
        // Frame 0 has to be a key frame unasked, and frame 4 because it is requested.
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(encoder->Encode(BarsFrame(i), i == 4 ? &key : nullptr), WEBRTC_VIDEO_CODEC_OK);
        ASSERT_EQ(sink.encoded.size(), 6u);
        const auto type = PayloadStringToCodecType(c.format.name);
        for (int i = 0; i < 6; ++i) {
            const auto expected = i == 0 || i == 4 ? kVideoFrameKey : kVideoFrameDelta;
            const auto& data = sink.encoded[size_t(i)].data;
            EXPECT_EQ(sink.encoded[size_t(i)].frameType, expected) << i;
            // Compares two independent answers: the flag set by the encoder and the type read from
            // the coded bytes alone.
            EXPECT_EQ(ReceivedFrameType(type, data.data(), data.size()), expected) << i;
        }
        // A key frame of a new size comes by itself.
        ASSERT_EQ(encoder->Encode(BarsFrame(6, 320, 240), nullptr), WEBRTC_VIDEO_CODEC_OK);
        // The encoder was opened for 640 x 480 and gets no new InitEncode; the 320 x 240 frame
        // alone makes it change over.
        EXPECT_EQ(sink.encoded.back().frameType, kVideoFrameKey);
        EXPECT_EQ(sink.encoded.back().encodedWidth, 320);
    }
}

TEST(BuiltinVideoCodecs, AnIdrWithoutParameterSetsIsKeyOnlyWithoutTheTrial)
{
    Collector sink;
    auto encoder = OpenEncoder(kEncoders[2], sink, 1000, false);
    ASSERT_EQ(encoder->Encode(BarsFrame(0), nullptr), WEBRTC_VIDEO_CODEC_OK);
    const auto full = sink.encoded[0].data;
    const auto bare = WithoutParameterSets(full);
    // Shows that the encoder did put parameter sets in front of the IDR and that they were
    // removed. Otherwise both rows below would look at the same bytes.
    ASSERT_LT(bare.size(), full.size());
    // The trial changes only the answer for the bare IDR; the full unit is a key frame either way.
    struct Row {
        const char* trials;
        FrameType full, bare;
    } rows[] = {
        {nullptr, kVideoFrameKey, kVideoFrameKey},
        {"WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/", kVideoFrameKey, kVideoFrameDelta},
    };
    for (const auto& row : rows) {
        field_trial::InitFieldTrialsFromString(row.trials);
        EXPECT_EQ(ReceivedFrameType(kVideoCodecH264, full.data(), full.size()), row.full);
        EXPECT_EQ(ReceivedFrameType(kVideoCodecH264, bare.data(), bare.size()), row.bare);
    }
    // The trials are global state, so they are reset before other tests run.
    field_trial::InitFieldTrialsFromString(nullptr);
    EXPECT_EQ(ReceivedFrameType(kVideoCodecH264, nullptr, 0), kEmptyFrame);
}

// Aimed at 90% of a 300,032 bit/s cap, as the sender aims, on 7 s of bars.
TEST(BuiltinVideoCodecs, RateControlHoldsACapFromTheFirstSecondToTheSixth)
{
    constexpr int kCapBps = 300'032;
    for (const auto& c : kEncoders) {
        SCOPED_TRACE(c.name);
        Collector sink;
        // In whole numbers: 300,032 * 9 / 10 is 270,028, and divided by 1000 that gives the
        // encoder a target of 270 kbit/s.
        auto encoder = OpenEncoder(c, sink, kCapBps * 9 / 10 / 1000, true);
        // A skipped frame may be reported by a positive code, so only negative results fail.
        for (int i = 0; i < 7 * kFps; ++i)
            ASSERT_GE(encoder->Encode(BarsFrame(i), nullptr), 0);
        int64_t bytes = 0;
        for (const auto& e : sink.encoded)
            if (e.timestamp >= 90'000 && e.timestamp < 6 * 90'000)
                bytes += int64_t(e.data.size());
        // Bytes to bits, over the five seconds of that window.
        const double bps = double(bytes) * 8 / 5;
        // The upper limit comes to about 330 kbit/s and the lower one to about 75.
        EXPECT_LE(bps, kCapBps * 1.10);
        // The bars are easy: an encoder may stay well below, but not at nothing.
        EXPECT_GE(bps, kCapBps * 0.25) << "starved";
        RecordProperty(std::string(c.name) + "_bps", int(bps));
        // Counted over the whole clip: more than 150 of the 210 frames have to be coded, so the
        // cap cannot be met by dropping most of them.
        EXPECT_GT(sink.encoded.size(), size_t(5 * kFps)) << "too many frames skipped";
    }
}

} // namespace
