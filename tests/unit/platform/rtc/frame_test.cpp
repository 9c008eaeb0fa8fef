/*
 * Follows a picture from raw capture bytes to the sink that shows it: conversion to I420 and back,
 * rotation, scaling, buffer reuse, and delivery through a source and a track. Most pictures are
 * one flat colour, so that chroma subsampling costs nothing and a plain tolerance per channel is
 * enough. Buffers are reference counted, and the pool test relies on this: a buffer can be handed
 * out again once nobody holds it. The last tests check how sinks, tracks and streams are added,
 * changed and removed, and which of those steps observers hear of.
 */
#include "platform/rtc/i420_buffer_pool.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/video_convert.h"
#include "platform/rtc/video_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using webrtc::I420Buffer;
using webrtc::VideoFrame;
using webrtc::VideoType;

namespace {

// A colour in reading order; the pixel buffers store it as B, G, R.
struct Rgb {
    uint8_t r, g, b;
};

// ARGB words: B, G, R, A in memory.
std::vector<uint8_t> FlatArgb(int width, int height, Rgb c)
{
    // The width is widened before the multiplication, so the product is not computed in int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = c.b;
        pixels[i + 1] = c.g;
        pixels[i + 2] = c.r;
        pixels[i + 3] = 255;
    }
    return pixels;
}

// The largest difference in any colour channel of any pixel. The fourth byte, alpha, is left out.
// The bytes are promoted to int before the subtraction, so negative differences are seen.
int MaxChannelError(const std::vector<uint8_t>& argb, Rgb c)
{
    int worst = 0;
    for (size_t i = 0; i < argb.size(); i += 4) {
        worst = std::max({worst, std::abs(argb[i] - c.b), std::abs(argb[i + 1] - c.g), std::abs(argb[i + 2] - c.r)});
    }
    return worst;
}

const Rgb kColours[] = {
    {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {200, 100, 50}, {16, 235, 128},
};

TEST(RtcFrames, FlatColoursSurviveArgbToI420AndBackWithinFivePerChannel)
{
    for (const Rgb& c : kColours) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        // A flat picture has the same chroma everywhere, so what is lost on the way comes from
        // rounding and from the narrower range of the YUV values.
        const int w = 64, h = 48;
        auto argb = FlatArgb(w, h, c);
        auto i420 = I420Buffer::Create(w, h);
        ASSERT_EQ(webrtc::ConvertToI420(VideoType::kARGB, argb.data(), 0, 0, w, h, argb.size(),
                      webrtc::kVideoRotation_0, i420.get()),
            0);
        std::vector<uint8_t> back(argb.size());
        ASSERT_EQ(webrtc::ConvertFromI420(VideoFrame(i420, webrtc::kVideoRotation_0, 0), VideoType::kARGB, 0,
                      back.data()),
            0);
        EXPECT_LE(MaxChannelError(back, c), 5);
    }
}

TEST(RtcFrames, OddSizesUseRoundedUpChromaPlanes)
{
    auto buffer = I420Buffer::Create(1281, 721);
    // Rounded up, so the last odd column and row still have a chroma sample: (1281 + 1) / 2 = 641
    // and (721 + 1) / 2 = 361.
    EXPECT_EQ(buffer->ChromaWidth(), 641);
    EXPECT_EQ(buffer->ChromaHeight(), 361);
    EXPECT_EQ(buffer->StrideU(), 641);
    // 923,601 luma bytes and twice 231,401 for chroma, 1,386,403 in all. Rounding down would leave
    // the buffer too small.
    EXPECT_EQ(webrtc::CalcBufferSize(VideoType::kI420, 1281, 721), 1281u * 721 + 2u * 641 * 361);
    // The last chroma sample of an odd picture is written and read back.
    auto argb = FlatArgb(1281, 721, {255, 0, 0});
    // The source size is passed as 0 here and the conversion still has to succeed, unlike a size
    // that is given but too short.
    ASSERT_EQ(webrtc::ConvertToI420(VideoType::kARGB, argb.data(), 0, 0, 1281, 721, 0, webrtc::kVideoRotation_0,
                  buffer.get()),
        0);
    // Row 360 and column 640 are the last of the V plane. Pure red has a V near 240, the top of
    // its range.
    EXPECT_NEAR(buffer->DataV()[360 * buffer->StrideV() + 640], 240, 5);
    std::vector<uint8_t> back(argb.size());
    ASSERT_EQ(webrtc::ConvertFromI420(VideoFrame(buffer, webrtc::kVideoRotation_0, 0), VideoType::kARGB, 0,
                  back.data()),
        0);
    EXPECT_LE(MaxChannelError(back, {255, 0, 0}), 5);
}

// Each capture format of the FourCC table, a flat grey picture, reaches I420 as grey.
TEST(RtcFrames, EveryCaptureFourCCConvertsToI420)
{
    const int w = 32, h = 16;
    struct Row {
        uint32_t fourcc;
        std::vector<uint8_t> picture;
    };
    const uint8_t y = 126, uv = 128; // BT.601 studio-range grey of RGB 128
    // 512 luma bytes followed by 256 of chroma. As U and V are equal, the same bytes are a valid
    // grey picture in I420, YV12, NV12 and NV21, whatever the order of the chroma.
    std::vector<uint8_t> planar(w * h, y);
    planar.resize(w * h + 2 * (w / 2) * (h / 2), uv);
    std::vector<uint8_t> yuy2, uyvy;
    // Each group of four bytes covers two pixels, so there are w * h / 2 groups, 1024 bytes. The
    // two formats differ only in whether luma or chroma comes first.
    for (int i = 0; i < w * h / 2; ++i) {
        yuy2.insert(yuy2.end(), {y, uv, y, uv});
        uyvy.insert(uyvy.end(), {uv, y, uv, y});
    }
    std::vector<uint8_t> rgb24(w * h * 3, 128);
    std::vector<uint8_t> argb = FlatArgb(w, h, {128, 128, 128});
    Row rows[] = {
        {cricket::FOURCC_I420, planar},
        {cricket::FOURCC_YV12, planar},
        {cricket::FOURCC_YUY2, yuy2},
        {cricket::FOURCC_UYVY, uyvy},
        {cricket::FOURCC_NV12, planar},
        {cricket::FOURCC_NV21, planar},
        {cricket::FOURCC_ARGB, argb},
        {cricket::FOURCC_24BG, rgb24},
    };
    for (const Row& row : rows) {
        VideoType type = cricket::VideoTypeFromFourCC(row.fourcc);
        SCOPED_TRACE(static_cast<int>(type));
        ASSERT_NE(type, VideoType::kUnknown);
        // The table has to lead back to the same FourCC, so two codes sharing one type would fail
        // here.
        EXPECT_EQ(cricket::FourCCFromVideoType(type), row.fourcc);
        auto out = I420Buffer::Create(w, h);
        ASSERT_EQ(webrtc::ConvertToI420(type, row.picture.data(), 0, 0, w, h, row.picture.size(),
                      webrtc::kVideoRotation_0, out.get()),
            0);
        // Sample 259 is row 8, column 3: inside the picture, away from its edges.
        EXPECT_NEAR(out->DataY()[w * h / 2 + 3], y, 2);
        EXPECT_NEAR(out->DataU()[5], uv, 2);
        EXPECT_NEAR(out->DataV()[5], uv, 2);
    }
    EXPECT_EQ(cricket::VideoTypeFromFourCC(cricket::MakeFourCC('H', '2', '6', '4')), VideoType::kUnknown);
    // A short picture is refused instead of read past its end.
    auto out = I420Buffer::Create(w, h);
    // 1023 bytes of the 1024 that 32 x 16 takes in YUY2.
    EXPECT_EQ(webrtc::ConvertToI420(VideoType::kYUY2, yuy2.data(), 0, 0, w, h, yuy2.size() - 1,
                  webrtc::kVideoRotation_0, out.get()),
        -1);
}

// The fixture was written by ImageMagick (4:2:2, as cameras send MJPG): 64x48 of RGB 200,100,50.
TEST(RtcFrames, MjpgFromACameraDecodesToI420)
{
    std::ifstream in(std::string(CORVANA_TEST_DIR) + "/fixtures/orange-422.jpg", std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing fixture is reported here and not as a failed decode.
    ASSERT_FALSE(jpeg.empty());
    auto out = I420Buffer::Create(64, 48);
    ASSERT_EQ(webrtc::ConvertToI420(VideoType::kMJPEG, jpeg.data(), 0, 0, 64, 48, jpeg.size(),
                  webrtc::kVideoRotation_0, out.get()),
        0);
    std::vector<uint8_t> argb(64 * 48 * 4);
    ASSERT_EQ(webrtc::ConvertFromI420(VideoFrame(out, webrtc::kVideoRotation_0, 0), VideoType::kARGB, 0, argb.data()), 0);
    // Wider than the 5 for raw colours, because JPEG is itself lossy.
    EXPECT_LE(MaxChannelError(argb, {200, 100, 50}), 8);
    // These bytes lack even the marker that opens a JPEG, so the decoder has to give an error and
    // not a picture.
    std::vector<uint8_t> garbage(200, 0x42);
    EXPECT_EQ(webrtc::ConvertToI420(VideoType::kMJPEG, garbage.data(), 0, 0, 64, 48, garbage.size(),
                  webrtc::kVideoRotation_0, out.get()),
        -1);
}

TEST(RtcFrames, RotationAndScalingKeepThePicture)
{
    // Left half white, right half black; turned by 90 degrees the top is white.
    const int w = 64, h = 32;
    // Starts out black with alpha 255. The loop then sets three bytes in each pixel of the left
    // half, which leaves alpha alone.
    std::vector<uint8_t> argb = FlatArgb(w, h, {0, 0, 0});
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w / 2; ++col)
            std::fill_n(&argb[(row * w + col) * 4], 3, 255);
    // A quarter turn swaps the sides, so the target is made 32 wide and 64 high; the size passed
    // to the conversion stays that of the source.
    auto turned = I420Buffer::Create(h, w);
    ASSERT_EQ(webrtc::ConvertToI420(VideoType::kARGB, argb.data(), 0, 0, w, h, 0, webrtc::kVideoRotation_90,
                  turned.get()),
        0);
    // The left edge becomes the top. Row 2 is therefore white, with a luma near 235, and row 61
    // black, near 16; the limits leave room on both sides.
    EXPECT_GT(turned->DataY()[2 * turned->StrideY() + 5], 200);
    EXPECT_LT(turned->DataY()[(w - 3) * turned->StrideY() + 5], 40);

    auto big = I420Buffer::Create(1280, 720);
    I420Buffer::SetBlack(big.get());
    // An odd target size: the checks read the last luma sample at 640, 360 and the last chroma
    // sample at 320, 180, where a plane rounded down would end too early.
    auto small = I420Buffer::Create(641, 361);
    small->ScaleFrom(*big);
    // SetBlack writes luma 0 and not 16, and scaling has to keep that value.
    EXPECT_EQ(small->DataY()[360 * small->StrideY() + 640], 0);
    EXPECT_EQ(small->DataU()[180 * small->StrideU() + 320], 128);

    std::vector<uint8_t> scaled(32 * 16 * 4);
    // Strides are in bytes, four to a pixel, while widths are in pixels.
    ASSERT_EQ(webrtc::ScaleARGB(argb.data(), w * 4, w, h, scaled.data(), 32 * 4, 32, 16), 0);
    // At half size the border lies at column 16, so column 2 is well inside the white half and
    // column 29 inside the black one.
    EXPECT_EQ(scaled[(8 * 32 + 2) * 4], 255);
    EXPECT_EQ(scaled[(8 * 32 + 29) * 4], 0);
    EXPECT_EQ(webrtc::ScaleARGB(argb.data(), w * 4, w, h, scaled.data(), 32 * 4, 0, 16), -1);
}

// A back end's own buffer (a decoder surface) that can give I420 on request.
class NativeGrey : public webrtc::VideoFrameBuffer {
public:
    // Being kNative, it offers no planes directly; a reader has to go through ToI420, which makes
    // a new buffer on each call.
    Type type() const override { return Type::kNative; }
    int width() const override { return 8; }
    int height() const override { return 4; }
    rtc::scoped_refptr<webrtc::I420BufferInterface> ToI420() override
    {
        auto buffer = I420Buffer::Create(8, 4);
        I420Buffer::SetBlack(buffer.get());
        return buffer;
    }
};

TEST(RtcFrames, NativeBuffersConvertOnRequestAndFramesKeepTheirTimes)
{
    rtc::scoped_refptr<webrtc::VideoFrameBuffer> native = rtc::make_ref_counted<NativeGrey>();
    // GetI420 is only a view of a buffer that is I420 already and gives null for others; ToI420 is
    // the call that converts. An I420 buffer returns itself, as checked further down.
    EXPECT_EQ(native->GetI420(), nullptr);
    // The constructor takes the RTP time and the render time in milliseconds. The frame keeps the
    // latter as microseconds: 1234 becomes 1,234,000.
    VideoFrame frame(native, 90000, 1234, webrtc::kVideoRotation_180);
    frame.set_ntp_time_ms(5678);
    EXPECT_TRUE(frame.is_texture());
    EXPECT_EQ(frame.timestamp(), 90000u);
    EXPECT_EQ(frame.render_time_ms(), 1234);
    EXPECT_EQ(frame.timestamp_us(), 1234000);
    EXPECT_EQ(frame.ntp_time_ms(), 5678);
    EXPECT_EQ(frame.rotation(), webrtc::kVideoRotation_180);
    // A size in pixels, 8 * 4, and not in bytes.
    EXPECT_EQ(frame.size(), 32u);
    // Filled with a value that is neither 0 nor 255, so the checks below show that the conversion
    // wrote both the colour and the alpha.
    std::vector<uint8_t> argb(8 * 4 * 4, 0xAA);
    ASSERT_EQ(webrtc::ConvertFromI420(frame, VideoType::kARGB, 0, argb.data()), 0);
    EXPECT_EQ(argb[0], 0);
    EXPECT_EQ(argb[3], 255);
    auto i420 = I420Buffer::Create(8, 4);
    EXPECT_EQ(i420->GetI420().get(), i420.get());
    // MJPEG can be read but not written: there is no conversion in this direction.
    EXPECT_EQ(webrtc::ConvertFromI420(frame, VideoType::kMJPEG, 0, argb.data()), -1);
}

TEST(RtcFrames, ThePoolAllocatesNothingAtASteadySize)
{
    webrtc::I420BufferPool pool;
    const I420Buffer* first = nullptr;
    const I420Buffer* second = nullptr;
    // Both buffers are released at the end of each round, so the next round has to get the same
    // two back, in the same order.
    for (int frame = 0; frame < 50; ++frame) {
        auto a = pool.CreateBuffer(640, 480);
        auto b = pool.CreateBuffer(640, 480); // while a is held: another buffer
        if (frame == 0) {
            first = a.get();
            second = b.get();
        }
        EXPECT_EQ(a.get(), first);
        EXPECT_EQ(b.get(), second);
    }
    // Never more than two were in use at once, so fifty rounds have allocated two buffers.
    EXPECT_EQ(pool.size(), 2u);
    // A frame that still holds a buffer keeps it out of the pool.
    VideoFrame kept(pool.CreateBuffer(640, 480), webrtc::kVideoRotation_0, 0);
    // One of the two is held by the frame, so the other has to be given out. The size stays at 2,
    // which shows that none was added.
    EXPECT_NE(pool.CreateBuffer(640, 480).get(), kept.video_frame_buffer().get());
    EXPECT_EQ(pool.size(), 2u);
    // A new size starts over.
    EXPECT_EQ(pool.CreateBuffer(320, 240)->width(), 320);
    // The buffers of the old size have left the pool. The one in the frame stays valid through the
    // frame's own reference.
    EXPECT_EQ(pool.size(), 1u);

    // Asks for zeroed buffers and at most one of them. While that one is held, the pool answers
    // with null and does not go over its limit.
    webrtc::I420BufferPool capped(true, 1);
    auto only = capped.CreateBuffer(16, 16);
    EXPECT_EQ(only->DataY()[0], 0);
    EXPECT_EQ(capped.CreateBuffer(16, 16), nullptr);
}

class CountingSink : public rtc::VideoSinkInterface<VideoFrame> {
public:
    void OnFrame(const VideoFrame& frame) override
    {
        ++frames;
        last_y = frame.video_frame_buffer()->ToI420()->DataY()[0];
        last_width = frame.width();
    }
    int frames { 0 };
    // Starts at -1, which no luma byte can be, so "no frame yet" differs from black.
    int last_y { -1 };
    int last_width { 0 };
};

TEST(RtcSources, SinksGetFramesByTheirWantsAndADisabledTrackSendsBlack)
{
    auto source = rtc::make_ref_counted<webrtc::VideoTrackSource>(false);
    auto track = webrtc::VideoTrack::Create("camera", source.get());
    CountingSink plain;
    CountingSink small;
    rtc::VideoSinkWants wants;
    // Well above the 512 pixels of the frames sent below, so this sink gets them at full size.
    wants.max_pixel_count = 640 * 360;
    wants.max_framerate_fps = 15;
    track->AddOrUpdateSink(&plain, {});
    track->AddOrUpdateSink(&small, wants);
    track->AddOrUpdateSink(&small, wants); // an update, not a second sink
    // The source sees the wants of its sinks combined, and the strictest limit wins: the sink
    // without limits does not lift those of the other.
    EXPECT_EQ(source->wants().max_pixel_count, 640 * 360);
    EXPECT_EQ(source->wants().max_framerate_fps, 15);

    auto white = I420Buffer::Create(32, 16);
    std::fill_n(white->MutableDataY(), 32 * 16, 235);
    source->OnFrame(VideoFrame(white, webrtc::kVideoRotation_0, 1000));
    EXPECT_EQ(plain.frames, 1);
    EXPECT_EQ(small.frames, 1);
    EXPECT_EQ(plain.last_y, 235);

    // Returns whether the state changed, so the same call again gives false.
    EXPECT_TRUE(track->set_enabled(false));
    EXPECT_FALSE(track->set_enabled(false));
    source->OnFrame(VideoFrame(white, webrtc::kVideoRotation_0, 2000));
    // A disabled track does not go quiet: the sink still gets a frame, of the same width but with
    // luma 0.
    EXPECT_EQ(plain.last_y, 0);
    EXPECT_EQ(plain.last_width, 32);
    track->set_enabled(true);
    source->OnFrame(VideoFrame(white, webrtc::kVideoRotation_0, 3000));
    EXPECT_EQ(plain.last_y, 235);

    track->RemoveSink(&plain);
    source->OnFrame(VideoFrame(white, webrtc::kVideoRotation_0, 4000));
    EXPECT_EQ(plain.frames, 3);
    // All four frames arrived although they are only 1 ms apart and this sink asked for 15 a
    // second. The source passes the wants on; it does not thin out the frames itself.
    EXPECT_EQ(small.frames, 4);
    // Removing the other sink leaves this one's limits in force.
    EXPECT_EQ(source->wants().max_framerate_fps, 15);
    // The sinks are declared after the track and so are destroyed first; both have been taken off
    // by then.
    track->RemoveSink(&small);
}

class ChangeCounter : public webrtc::ObserverInterface {
public:
    void OnChanged() override { ++changes; }
    int changes { 0 };
};

TEST(RtcStreams, TracksKeepIdKindAndStateAndStreamsHoldThemById)
{
    auto audio = webrtc::AudioTrack::Create("mic", webrtc::LocalAudioSource::Create().get());
    auto video = webrtc::VideoTrack::Create("cam", rtc::make_ref_counted<webrtc::VideoTrackSource>(false).get());
    EXPECT_EQ(audio->kind(), "audio");
    EXPECT_EQ(video->kind(), "video");
    EXPECT_EQ(video->id(), "cam");
    EXPECT_TRUE(video->enabled());
    ChangeCounter observer;
    video->RegisterObserver(&observer);
    EXPECT_EQ(video->state(), webrtc::MediaStreamTrackInterface::kLive);
    EXPECT_TRUE(video->set_state(webrtc::MediaStreamTrackInterface::kEnded));
    EXPECT_FALSE(video->set_state(webrtc::MediaStreamTrackInterface::kLive)); // ended for good
    EXPECT_EQ(video->state(), webrtc::MediaStreamTrackInterface::kEnded);
    // The refused return to kLive notifies nobody, so the observer has counted only the change to
    // kEnded.
    EXPECT_EQ(observer.changes, 1);
    video->UnregisterObserver(&observer);

    auto stream = webrtc::MediaStream::Create("stream-1");
    ChangeCounter streamObserver;
    stream->RegisterObserver(&streamObserver);
    EXPECT_TRUE(stream->AddTrack(audio.get()));
    EXPECT_TRUE(stream->AddTrack(video.get()));
    EXPECT_FALSE(stream->AddTrack(video.get()));
    EXPECT_EQ(stream->GetAudioTracks().size(), 1u);
    EXPECT_EQ(stream->FindVideoTrack("cam").get(), video.get());
    // The id exists, but for a video track; each kind is searched on its own.
    EXPECT_EQ(stream->FindAudioTrack("cam"), nullptr);
    EXPECT_TRUE(stream->RemoveTrack(video.get()));
    EXPECT_FALSE(stream->RemoveTrack(video.get()));
    // Two additions and one removal. The repeated add and the repeated remove returned false and
    // were not announced.
    EXPECT_EQ(streamObserver.changes, 3);
}

} // namespace
