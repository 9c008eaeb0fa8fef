#include "owt/sdk/base/peerconnectiondependencyfactory.h"

#include "owt/sdk/base/audiodevicemodules.h"
#include "owt/sdk/base/logging.h"
#include "owt/sdk/base/videocodecfactories.h"
#include "platform/rtc/field_trial.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/ssl_adapter.h"
#include "platform/sys/output.h"

#include <chrono>
#include <utility>
#include <cstdio>
#include <thread>

namespace owt::base {

namespace {

// The shared and custom modules settle before their factory uses them.
constexpr auto kModuleSettleTime = std::chrono::milliseconds(500);

std::mutex g_getMutex; // the singleton's making and the release at close
PeerConnectionDependencyFactory* g_factory = nullptr;

std::mutex g_callObserverMutex;
PeerConnectionDependencyFactory::CallObserver g_callObserver;

void TellCallObserver(const char* operation)
{
    PeerConnectionDependencyFactory::CallObserver observer;
    {
        std::lock_guard lock(g_callObserverMutex);
        observer = g_callObserver;
    }
    if (observer)
        observer(operation);
}

const char* const kThreadNames[] = {"PeerConnectionThread", "PeerConnectionThreadShared", "PeerConnectionThreadCustom"};

} // namespace

PeerConnectionThread::~PeerConnectionThread()
{
    OWT_LOG(kInfo, "Quit a PeerConnectionThread.");
    Stop();
}

// Handed to the normal factory's pipeline; passes its value on to the shared
// factory's pipeline (the screen-sharing side's canceller follows the
// microphone side's).
class PeerConnectionDependencyFactory::AecListener : public webrtc::AudioProcessingListener {
public:
    explicit AecListener(PeerConnectionDependencyFactory* owner) : m_owner(owner) {}

    void OnFormat(int sample_rate_hz, int channels) override
    {
        char line[64];
        std::snprintf(line, sizeof line, "sample=%d,channels=%d\r\n", sample_rate_hz, channels);
        sys::WriteStdout(line);
    }
    void OnStart() override {}
    const char* Name() const override { return "AecListen"; }
    void OnAnalyze(const int16_t*, size_t, int) override {}
    void OnValue(int value) override
    {
        if (auto* pipeline = m_owner->Pipeline(kShared))
            pipeline->AcceptValue(value);
    }
    void OnStop() override {}

private:
    const rtc::scoped_refptr<PeerConnectionDependencyFactory> m_owner;
};

PeerConnectionDependencyFactory* PeerConnectionDependencyFactory::Get()
{
    std::lock_guard lock(g_getMutex);
    if (!g_factory) {
        g_factory = new PeerConnectionDependencyFactory();
        g_factory->CreatePeerConnectionFactory();
        // Never destroyed while the program runs.
        g_factory->AddRef();
    }
    return g_factory;
}

void ReleaseFactories()
{
    std::lock_guard lock(g_getMutex);
    if (g_factory)
        g_factory->ReleasePeerConnectionFactory();
}

void PeerConnectionDependencyFactory::SetCallObserverForTesting(CallObserver observer)
{
    std::lock_guard lock(g_callObserverMutex);
    g_callObserver = std::move(observer);
}

PeerConnectionDependencyFactory::PeerConnectionDependencyFactory()
    : pc_thread_(std::make_unique<PeerConnectionThread>())
    , pc_thread_shared_(std::make_unique<PeerConnectionThread>())
    , pc_thread_custom_(std::make_unique<PeerConnectionThread>())
    , hardware_acceleration_(g_hardware_acceleration)
    , customized_encoder_(g_customized_encoder)
{
    for (Kind kind : {kNormal, kShared, kCustom}) {
        ThreadOf(kind)->SetName(kThreadNames[kind], nullptr);
        ThreadOf(kind)->Start();
    }
}

PeerConnectionDependencyFactory::~PeerConnectionDependencyFactory() = default;

void PeerConnectionDependencyFactory::AddRef() const
{
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

rtc::RefCountReleaseStatus PeerConnectionDependencyFactory::Release() const
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        return rtc::RefCountReleaseStatus::kDroppedLastRef;
    }
    return rtc::RefCountReleaseStatus::kOtherRefsRemained;
}

bool PeerConnectionDependencyFactory::HasOneRef() const
{
    return m_refs.load(std::memory_order_acquire) == 1;
}

PeerConnectionThread* PeerConnectionDependencyFactory::ThreadOf(Kind kind) const
{
    switch (kind) {
    case kNormal:
        return pc_thread_.get();
    case kShared:
        return pc_thread_shared_.get();
    case kCustom:
        return pc_thread_custom_.get();
    }
    return nullptr;
}

rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> PeerConnectionDependencyFactory::Factory(Kind kind) const
{
    std::lock_guard lock(m_factoriesMutex);
    switch (kind) {
    case kNormal:
        return pc_factory_;
    case kShared:
        return pc_factory_shared_;
    case kCustom:
        return pc_factory_custom_;
    }
    return nullptr;
}

rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> PeerConnectionDependencyFactory::normal_factory() const
{
    return Factory(kNormal);
}
rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> PeerConnectionDependencyFactory::shared_factory() const
{
    return Factory(kShared);
}
rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> PeerConnectionDependencyFactory::custom_factory() const
{
    return Factory(kCustom);
}

std::string PeerConnectionDependencyFactory::field_trials() const
{
    std::lock_guard lock(m_trialsMutex);
    return field_trials_;
}

template <class R, class F>
R PeerConnectionDependencyFactory::Run(Kind thread, const char* operation, F&& body)
{
    PeerConnectionThread* t = ThreadOf(thread);
    return t->Invoke<R>(rtc::Location(operation, __FILE__, __LINE__), [&]() -> R {
        RTC_DCHECK(t->IsCurrent());
        TellCallObserver(operation);
        return body();
    });
}

void PeerConnectionDependencyFactory::CreatePeerConnectionFactory()
{
    RTC_CHECK(!Factory(kNormal).get() && !Factory(kShared).get() && !Factory(kCustom).get())
        << "!pc_factory_.get() && !pc_factory_shared_.get() && !pc_factory_custom_.get()";
    OWT_LOG(kInfo, "PeerConnectionDependencyFactory::CreatePeerConnectionFactory()");
    RTC_CHECK(pc_thread_) << "pc_thread_";
    pc_thread_->Invoke<void>(RTC_FROM_HERE, [this] { CreatePeerConnectionOnCurrentThread(kNormal); });
    RTC_CHECK(pc_thread_shared_) << "pc_thread_shared_";
    pc_thread_shared_->Invoke<void>(RTC_FROM_HERE, [this] { CreatePeerConnectionOnCurrentThread(kShared); });
    RTC_CHECK(pc_thread_custom_) << "pc_thread_custom_";
    pc_thread_custom_->Invoke<void>(RTC_FROM_HERE, [this] { CreatePeerConnectionOnCurrentThread(kCustom); });
    RTC_CHECK(Factory(kNormal).get() && Factory(kShared).get() && Factory(kCustom).get())
        << "pc_factory_.get() && pc_factory_shared_.get() && pc_factory_custom_.get()";
}

void PeerConnectionDependencyFactory::CreatePeerConnectionOnCurrentThread(Kind kind)
{
    OWT_LOG(kInfo, "CreatePeerConnectionOnCurrentThread");
    {
        std::lock_guard lock(m_trialsMutex);
        const bool aec3 = g_echo_cancellation && g_aec3;
        if (kind == kNormal) {
            if (aec3)
                field_trials_ += "ICS-EchoCanceller3/Enabled/";
            if (g_sps_pps_idr_keyframe)
                field_trials_ += "WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/";
        } else {
            if (aec3)
                field_trials_ += "OWT-EchoCanceller3/Enabled/";
            if (g_sps_pps_idr_keyframe)
                field_trials_ += "WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/";
            field_trials_ += "WebRTC-Aec3TransparentModeHmmKillSwitch/Enabled/";
        }
        webrtc::field_trial::InitFieldTrialsFromString(field_trials_.c_str());
    }
    if (!rtc::InitializeSSL()) {
        OWT_LOG(kError, "Failed to initialize SSL.");
        return;
    }

    auto worker = rtc::Thread::Create();
    auto signaling = rtc::Thread::Create();
    auto network = rtc::Thread::Create();
    worker->SetName("worker_thread", nullptr);
    signaling->SetName("signaling_thread", nullptr);
    network->SetName("network_thread", nullptr);
    RTC_CHECK(worker->Start() && signaling->Start() && network->Start())
        << "worker_thread->Start() && signaling_thread->Start() && network_thread->Start(): Failed to start threads";

    std::unique_ptr<webrtc::VideoEncoderFactory> encoders;
    std::unique_ptr<webrtc::VideoDecoderFactory> decoders;
    if (hardware_acceleration_) {
        if (!customized_encoder_)
            encoders = std::make_unique<HardwareVideoEncoderFactory>();
        decoders = std::make_unique<HardwareVideoDecoderFactory>();
    }
    // The application's own codecs; nothing in this program sets them, so
    // these stay unused in a meeting.
    if (ExternalVideoDecoder* decoder = std::exchange(g_customized_decoder, nullptr))
        decoders = std::make_unique<CustomizedVideoDecoderFactory>(decoder);
    if (customized_encoder_)
        encoders = std::make_unique<CustomizedVideoEncoderFactory>();

    rtc::scoped_refptr<webrtc::AudioDeviceModule> module;
    if (kind == kShared) {
        module = worker->Invoke<rtc::scoped_refptr<webrtc::AudioDeviceModule>>(
            RTC_FROM_HERE, [] { return CreateAudioCardAudioDeviceModule(); });
        if (module)
            sys::WriteStdout("CreateAudioCardAudioDeviceModuleOnCurrentThread\n");
    } else if (kind == kCustom) {
        CustomizedAudioSource* source = std::exchange(g_customized_audio_source, nullptr);
        module = worker->Invoke<rtc::scoped_refptr<webrtc::AudioDeviceModule>>(
            RTC_FROM_HERE, [source] { return CreateCustomizedAudioDeviceModule(source); });
        if (module)
            sys::WriteStdout("CreateCustomizedAudioDeviceModuleOnCurrentThread\n");
    }
    if (kind != kNormal)
        std::this_thread::sleep_for(kModuleSettleTime);
    else
        InstallDefaultAudioDeviceModuleMaker(); // the media layer makes the normal module itself

    auto factory = webrtc::CreatePeerConnectionFactory(network.get(), worker.get(), signaling.get(), module,
        std::move(encoders), std::move(decoders), kind == kNormal ? g_audio_frame_processor : nullptr);
    {
        std::lock_guard lock(m_factoriesMutex);
        (kind == kNormal ? pc_factory_ : kind == kShared ? pc_factory_shared_ : pc_factory_custom_) = factory;
    }
    m_libraryThreads.push_back(std::move(worker));
    m_libraryThreads.push_back(std::move(signaling));
    m_libraryThreads.push_back(std::move(network));

    if (kind == kNormal) {
        if (auto* pipeline = Pipeline(kNormal))
            pipeline->RegisterListener(std::make_unique<AecListener>(this));
    }
    OWT_LOG(kInfo, "CreatePeerConnectionOnCurrentThread finished.");
}

webrtc::AudioProcessing* PeerConnectionDependencyFactory::Pipeline(Kind kind) const
{
    auto factory = Factory(kind);
    if (!factory)
        return nullptr;
    cricket::ChannelManager* channels = factory->channel_manager();
    if (!channels)
        return nullptr;
    // The audio state is only passed through; the pipeline lives with the factory.
    webrtc::AudioProcessing* pipeline = nullptr;
    if (auto state = channels->media_engine()->GetAudioState())
        pipeline = state->audio_processing();
    return pipeline;
}

rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> PeerConnectionDependencyFactory::PeerConnectionFactory()
{
    if (!Factory(kNormal))
        CreatePeerConnectionFactory();
    auto factory = Factory(kNormal);
    RTC_CHECK(factory.get()) << "pc_factory_.get()";
    return factory;
}

void PeerConnectionDependencyFactory::ReleasePeerConnectionFactory()
{
    RTC_CHECK(Factory(kNormal).get()) << "pc_factory_.get()";
    OWT_LOG(kInfo, "PeerConnectionDependencyFactory::ReleasePeerConnectionFactory()");
    pc_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
        rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> gone;
        std::lock_guard lock(m_factoriesMutex);
        gone = std::move(pc_factory_);
        pc_factory_ = nullptr;
    });
    pc_thread_shared_->Invoke<void>(RTC_FROM_HERE, [this] {
        rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> gone;
        std::lock_guard lock(m_factoriesMutex);
        gone = std::move(pc_factory_shared_);
        pc_factory_shared_ = nullptr;
    });
}

rtc::scoped_refptr<webrtc::PeerConnectionInterface> PeerConnectionDependencyFactory::CreatePeerConnection(
    const webrtc::PeerConnectionInterface::RTCConfiguration& config, webrtc::PeerConnectionObserver* observer)
{
    return Run<rtc::scoped_refptr<webrtc::PeerConnectionInterface>>(kNormal, "CreatePeerConnection", [&] {
        auto f = Factory(kNormal);
        return f ? f->CreatePeerConnection(config, observer) : nullptr;
    });
}

rtc::scoped_refptr<webrtc::PeerConnectionInterface> PeerConnectionDependencyFactory::CreateSharedPeerConnection(
    const webrtc::PeerConnectionInterface::RTCConfiguration& config, webrtc::PeerConnectionObserver* observer)
{
    return Run<rtc::scoped_refptr<webrtc::PeerConnectionInterface>>(kShared, "CreateSharedPeerConnection", [&] {
        auto f = Factory(kShared);
        return f ? f->CreatePeerConnection(config, observer) : nullptr;
    });
}

rtc::scoped_refptr<webrtc::PeerConnectionInterface> PeerConnectionDependencyFactory::CreateCustomPeerConnection(
    const webrtc::PeerConnectionInterface::RTCConfiguration& config, webrtc::PeerConnectionObserver* observer)
{
    return Run<rtc::scoped_refptr<webrtc::PeerConnectionInterface>>(kCustom, "CreateCustomPeerConnection", [&] {
        auto f = Factory(kCustom);
        return f ? f->CreatePeerConnection(config, observer) : nullptr;
    });
}

rtc::scoped_refptr<webrtc::MediaStreamInterface> PeerConnectionDependencyFactory::CreateLocalMediaStream(
    const std::string& label)
{
    return Run<rtc::scoped_refptr<webrtc::MediaStreamInterface>>(kNormal, "CreateLocalMediaStream", [&] {
        auto f = Factory(kNormal);
        return f ? f->CreateLocalMediaStream(label) : nullptr;
    });
}

rtc::scoped_refptr<webrtc::MediaStreamInterface> PeerConnectionDependencyFactory::CreateSharedMediaStream(
    const std::string& label)
{
    return Run<rtc::scoped_refptr<webrtc::MediaStreamInterface>>(kNormal, "CreateSharedMediaStream", [&] {
        auto f = Factory(kShared);
        return f ? f->CreateLocalMediaStream(label) : nullptr;
    });
}

rtc::scoped_refptr<webrtc::VideoTrackInterface> PeerConnectionDependencyFactory::CreateLocalVideoTrack(
    const std::string& label, webrtc::VideoTrackSourceInterface* source)
{
    return Run<rtc::scoped_refptr<webrtc::VideoTrackInterface>>(kNormal, "CreateLocalVideoTrack", [&] {
        auto f = Factory(kNormal);
        return f ? f->CreateVideoTrack(label, source) : nullptr;
    });
}

rtc::scoped_refptr<webrtc::VideoTrackInterface> PeerConnectionDependencyFactory::CreateSharedVideoTrack(
    const std::string& label, webrtc::VideoTrackSourceInterface* source)
{
    return Run<rtc::scoped_refptr<webrtc::VideoTrackInterface>>(kShared, "CreateSharedVideoTrack", [&] {
        auto f = Factory(kShared);
        return f ? f->CreateVideoTrack(label, source) : nullptr;
    });
}

rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> PeerConnectionDependencyFactory::CreateSharedVideoSource(
    std::unique_ptr<cricket::VideoCapturer> capturer)
{
    if (!capturer)
        return nullptr;
    return Run<rtc::scoped_refptr<webrtc::VideoTrackSourceInterface>>(kShared, "CreateSharedVideoSource", [&] {
        return rtc::scoped_refptr<webrtc::VideoTrackSourceInterface>(
            rtc::make_ref_counted<webrtc::VideoCapturerTrackSource>(std::move(capturer)));
    });
}

rtc::scoped_refptr<webrtc::AudioTrackInterface> PeerConnectionDependencyFactory::CreateAudioTrack(
    Kind kind, const std::string& label)
{
    auto f = Factory(kind);
    if (!f)
        return nullptr;
    if (g_echo_cancellation && g_gain_control && g_noise_suppression)
        return f->CreateAudioTrack(label, nullptr);
    cricket::AudioOptions options;
    options.echo_cancellation = g_echo_cancellation;
    options.extended_filter_aec = g_echo_cancellation;
    options.auto_gain_control = g_gain_control;
    options.noise_suppression = g_noise_suppression;
    auto source = CreateAudioSource(options, f.get());
    return f->CreateAudioTrack(label, source.get());
}

rtc::scoped_refptr<webrtc::AudioTrackInterface> PeerConnectionDependencyFactory::CreateLocalAudioTrack(
    const std::string& label)
{
    return Run<rtc::scoped_refptr<webrtc::AudioTrackInterface>>(
        kNormal, "CreateLocalAudioTrack", [&] { return CreateAudioTrack(kNormal, label); });
}

rtc::scoped_refptr<webrtc::AudioTrackInterface> PeerConnectionDependencyFactory::CreateSharedAudioTrack(
    const std::string& label)
{
    return Run<rtc::scoped_refptr<webrtc::AudioTrackInterface>>(
        kNormal, "CreateSharedAudioTrack", [&] { return CreateAudioTrack(kShared, label); });
}

rtc::scoped_refptr<webrtc::AudioSourceInterface> PeerConnectionDependencyFactory::CreateAudioSource(
    const cricket::AudioOptions& options, webrtc::PeerConnectionFactoryInterface* factory)
{
    return Run<rtc::scoped_refptr<webrtc::AudioSourceInterface>>(kNormal, "CreateAudioSource", [&] {
        return factory ? factory->CreateAudioSource(options) : nullptr;
    });
}

webrtc::AudioDeviceModule* PeerConnectionDependencyFactory::GetAudioDeviceModule(bool shared)
{
    return Run<webrtc::AudioDeviceModule*>(shared ? kShared : kNormal, "adm", [&]() -> webrtc::AudioDeviceModule* {
        auto f = Factory(shared ? kShared : kNormal);
        return f ? f->audio_device_module() : nullptr;
    });
}

void PeerConnectionDependencyFactory::SetEqualizerEnabled(bool enabled)
{
    if (auto* pipeline = Pipeline(kNormal))
        pipeline->EnableEqualizer(enabled);
}

void PeerConnectionDependencyFactory::RegisterPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback, uint32_t ssrc)
{
    auto f = Factory(kNormal);
    cricket::ChannelManager* channels = f ? f->channel_manager() : nullptr;
    if (!channels)
        return;
    for (auto& channel : channels->video_channels())
        channel->RegisterPreEncodeCallback(callback, ssrc);
}

void PeerConnectionDependencyFactory::UnRegisterPreEncodeCallback(uint32_t ssrc)
{
    auto f = Factory(kNormal);
    cricket::ChannelManager* channels = f ? f->channel_manager() : nullptr;
    if (!channels)
        return;
    for (auto& channel : channels->video_channels())
        channel->UnRegisterPreEncodeCallback(ssrc);
}

} // namespace owt::base
