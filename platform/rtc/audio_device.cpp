/*
 * Keeps one process-wide maker behind a mutex and builds default modules from it. Creation falls
 * back to the dummy when the maker is empty or returns null, so installing an empty maker restores
 * the dummy.
 */
#include "platform/rtc/audio_device.h"

#include "platform/rtc/logging.h"

#include <mutex>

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

namespace {

// Function-local statics are built on first use, so a maker can be installed even during static
// initialisation.
std::mutex& MakerMutex()
{
    static std::mutex mutex;
    return mutex;
}

DefaultAudioDeviceModuleMaker& Maker()
{
    static DefaultAudioDeviceModuleMaker maker;
    return maker;
}

} // namespace

void SetDefaultAudioDeviceModuleMaker(DefaultAudioDeviceModuleMaker maker)
{
    std::lock_guard lock(MakerMutex());
    Maker() = std::move(maker);
}

rtc::scoped_refptr<AudioDeviceModule> CreateDefaultAudioDeviceModule()
{
    DefaultAudioDeviceModuleMaker maker;
    {
        // Only the copy happens under the lock: a maker that itself installs another maker would
        // otherwise deadlock.
        std::lock_guard lock(MakerMutex());
        maker = Maker();
    }
    rtc::scoped_refptr<AudioDeviceModule> module = maker ? maker() : nullptr;
    return module ? module : CreateDummyAudioDeviceModule();
}

} // namespace corvana
} // namespace webrtc
