#pragma once
// The process-wide owner of the three peer connection factories: normal
// (camera and microphone), shared (screen sharing, its module records the
// sound card's output) and custom (an application's audio source). Each
// factory is made and used on a PeerConnectionThread of its own; every
// creation call below runs there while the caller waits (the shared media
// stream and the shared audio track run on the normal factory's thread).
// The object is made by the first Get and lives until the process ends; the
// factories are made once, with the media settings of that moment.

#include "owt/sdk/base/mediasettings.h"
#include "platform/rtc/peer_connection.h"
#include "platform/rtc/video_capturer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace owt::base {

class PeerConnectionThread : public rtc::Thread {
public:
    // Logs and stops the thread.
    ~PeerConnectionThread() override;
};

class PeerConnectionDependencyFactory : public rtc::RefCountInterface {
public:
    // Made, with its factories, on the first call (which takes a second or
    // more); callers add a reference while they use it.
    static PeerConnectionDependencyFactory* Get();

    void AddRef() const override;
    rtc::RefCountReleaseStatus Release() const override;
    bool HasOneRef() const;

    // Makes the factories when the normal one is missing.
    virtual rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> PeerConnectionFactory();
    // The normal and shared factories go; the custom one and the threads stay.
    void ReleasePeerConnectionFactory();

    // Each null when its factory is missing or refuses.
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> CreatePeerConnection(
        const webrtc::PeerConnectionInterface::RTCConfiguration& config, webrtc::PeerConnectionObserver* observer);
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> CreateSharedPeerConnection(
        const webrtc::PeerConnectionInterface::RTCConfiguration& config, webrtc::PeerConnectionObserver* observer);
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> CreateCustomPeerConnection(
        const webrtc::PeerConnectionInterface::RTCConfiguration& config, webrtc::PeerConnectionObserver* observer);
    rtc::scoped_refptr<webrtc::MediaStreamInterface> CreateLocalMediaStream(const std::string& label);
    rtc::scoped_refptr<webrtc::MediaStreamInterface> CreateSharedMediaStream(const std::string& label);
    rtc::scoped_refptr<webrtc::VideoTrackInterface> CreateLocalVideoTrack(
        const std::string& label, webrtc::VideoTrackSourceInterface* source);
    rtc::scoped_refptr<webrtc::VideoTrackInterface> CreateSharedVideoTrack(
        const std::string& label, webrtc::VideoTrackSourceInterface* source);
    rtc::scoped_refptr<webrtc::AudioTrackInterface> CreateLocalAudioTrack(const std::string& label);
    // A screen stream's source, made on the shared factory's thread; it owns
    // the capturer, starts it now and stops it when it goes.
    rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> CreateSharedVideoSource(
        std::unique_ptr<cricket::VideoCapturer> capturer);
    rtc::scoped_refptr<webrtc::AudioTrackInterface> CreateSharedAudioTrack(const std::string& label);
    rtc::scoped_refptr<webrtc::AudioSourceInterface> CreateAudioSource(
        const cricket::AudioOptions& options, webrtc::PeerConnectionFactoryInterface* factory);
    // The shared or the normal factory's module; no reference added.
    webrtc::AudioDeviceModule* GetAudioDeviceModule(bool shared);

    // Runs on the caller's thread.
    void SetEqualizerEnabled(bool enabled);
    void SetAudioSwitch(bool on) { SetEqualizerEnabled(on); }

    // On every video channel of the normal factory, for one SSRC.
    void RegisterPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback, uint32_t ssrc);
    void UnRegisterPreEncodeCallback(uint32_t ssrc);

    // What the factories were made with, for diagnostics.
    std::string field_trials() const;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> normal_factory() const;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> shared_factory() const;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> custom_factory() const;

    // Told, on the thread it runs on, of each creation operation (its name).
    using CallObserver = std::function<void(const char* operation)>;
    static void SetCallObserverForTesting(CallObserver observer);

protected:
    PeerConnectionDependencyFactory();
    virtual ~PeerConnectionDependencyFactory();

private:
    enum Kind { kNormal, kShared, kCustom };
    class AecListener;

    void CreatePeerConnectionFactory();
    void CreatePeerConnectionOnCurrentThread(Kind kind);
    webrtc::AudioProcessing* Pipeline(Kind kind) const;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> Factory(Kind kind) const;
    PeerConnectionThread* ThreadOf(Kind kind) const;
    rtc::scoped_refptr<webrtc::AudioTrackInterface> CreateAudioTrack(Kind kind, const std::string& label);
    template <class R, class F>
    R Run(Kind thread, const char* operation, F&& body);

    mutable std::atomic<int> m_refs { 1 };
    mutable std::mutex m_factoriesMutex; // the three factory fields
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> pc_factory_;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> pc_factory_shared_;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> pc_factory_custom_;
    std::unique_ptr<PeerConnectionThread> pc_thread_;
    std::unique_ptr<PeerConnectionThread> pc_thread_shared_;
    std::unique_ptr<PeerConnectionThread> pc_thread_custom_;
    const bool hardware_acceleration_;
    const bool customized_encoder_;
    mutable std::mutex m_trialsMutex;
    std::string field_trials_ { "WebRTC-H264HighProfile/Enabled/" };
    // The worker, signalling and network threads of each factory, kept for the process.
    std::vector<std::unique_ptr<rtc::Thread>> m_libraryThreads;
};

// The login window's close: releases the factories when they were ever made.
void ReleaseFactories();

} // namespace owt::base
