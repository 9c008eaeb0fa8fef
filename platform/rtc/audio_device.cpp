#include "platform/rtc/audio_device.h"

#include "platform/rtc/logging.h"

namespace webrtc {
inline namespace corvana {

namespace {

class DummyAudioDeviceModule : public AudioDeviceModule {
public:
    int32_t ActiveAudioLayer(AudioLayer* layer) const override
    {
        if (!layer)
            return -1;
        *layer = kDummyAudio;
        return 0;
    }
    int32_t EnableCaptureAudioCard(bool, int32_t) override
    {
        RTC_LOG(LS_ERROR) << "EnableCaptureAudioCard: Not supported on this platform";
        return -1;
    }
};

} // namespace

rtc::scoped_refptr<AudioDeviceModule> CreateDummyAudioDeviceModule()
{
    return rtc::make_ref_counted<DummyAudioDeviceModule>();
}

} // namespace corvana
} // namespace webrtc
