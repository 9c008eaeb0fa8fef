// Built with no library of ours: the audio-effect library compiles against
// the audio frame header alone.
#include "platform/rtc/audio_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A processor as the audio-effect library writes one: halves captured samples.
class Halver : public webrtc::AudioFrameProcessor {
public:
    void Process(std::unique_ptr<webrtc::AudioFrame> frame) override
    {
        int16_t* data = frame->mutable_data();
        for (size_t i = 0; i < frame->samples_per_channel_ * frame->num_channels_; ++i)
            data[i] = static_cast<int16_t>(data[i] / 2);
        m_sink(std::move(frame));
    }
    void ProcessOther(webrtc::AudioFrame* frame) override { frame->Mute(); }
    void SetSink(OnAudioFrameCallback sink) override { m_sink = std::move(sink); }

private:
    OnAudioFrameCallback m_sink;
};

TEST(RtcAudioFrame, CarriesTenMillisecondsAndRefusesMoreThanItHolds)
{
    std::vector<int16_t> samples(480 * 2, 1000);
    auto frame = std::make_unique<webrtc::AudioFrame>();
    EXPECT_TRUE(frame->muted());
    EXPECT_EQ(frame->data()[0], 0);
    ASSERT_TRUE(frame->UpdateFrame(7, samples.data(), 480, 48000, webrtc::AudioFrame::kNormalSpeech,
        webrtc::AudioFrame::kVadActive, 2));
    EXPECT_FALSE(frame->muted());
    std::vector<int16_t> tooMany(webrtc::AudioFrame::kMaxDataSizeSamples + 2);
    EXPECT_FALSE(frame->UpdateFrame(8, tooMany.data(), tooMany.size() / 2, 48000, webrtc::AudioFrame::kNormalSpeech,
        webrtc::AudioFrame::kVadActive, 2));
    EXPECT_EQ(frame->timestamp_, 7u);

    Halver halver;
    std::unique_ptr<webrtc::AudioFrame> out;
    webrtc::AudioFrameProcessor& processor = halver;
    processor.SetSink([&](std::unique_ptr<webrtc::AudioFrame> f) { out = std::move(f); });
    processor.Process(std::move(frame));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->data()[959], 500);
    processor.ProcessOther(out.get());
    EXPECT_EQ(out->data()[0], 0);

    webrtc::AudioFrame copy;
    copy.CopyFrom(*out);
    EXPECT_TRUE(copy.muted());
    EXPECT_EQ(copy.samples_per_channel_, 480u);
}

} // namespace
