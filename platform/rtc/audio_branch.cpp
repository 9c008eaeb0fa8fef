#include "platform/rtc/detail/audio_branch.h"

#include "platform/rtc/logging.h"

#include <gst/app/gstappsrc.h>

namespace webrtc {
inline namespace corvana {
namespace detail {

namespace {

GstElement* MakeElement(const char* factory)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        RTC_LOG(LS_ERROR) << "GStreamer has no " << factory << " element.";
    return e;
}

} // namespace

AudioRecordingGate::~AudioRecordingGate()
{
    if (m_started && m_module)
        m_module->StopRecording();
}

bool AudioRecordingGate::Acquire()
{
    std::lock_guard lock(m_mutex);
    ++m_users;
    if (!m_module)
        return false;
    if (m_module->Recording())
        return true;
    m_started = m_module->InitRecording() == 0 && m_module->StartRecording() == 0;
    if (!m_started)
        RTC_LOG(LS_WARNING) << "The audio device module does not record: the senders send silence.";
    return m_started;
}

void AudioRecordingGate::Release()
{
    std::lock_guard lock(m_mutex);
    if (--m_users > 0 || !m_started)
        return;
    m_module->StopRecording();
    m_started = false;
}

std::unique_ptr<AudioSendBranch> AudioSendBranch::Create(GstElement* pipeline, GstPad* webrtc_sink, uint32_t ssrc,
    int payload_type, std::shared_ptr<AudioRecordingGate> gate)
{
    std::unique_ptr<AudioSendBranch> branch(new AudioSendBranch(gate));
    const bool recording = gate && gate->Acquire();
    GstElement* src = MakeElement(recording ? "appsrc" : "audiotestsrc");
    GstElement* conv = MakeElement("audioconvert");
    GstElement* resample = MakeElement("audioresample");
    GstElement* enc = MakeElement("opusenc");
    GstElement* pay = MakeElement("rtpopuspay");
    GstElement* all[] = {src, conv, resample, enc, pay};
    for (GstElement* e : all) {
        if (e)
            continue;
        for (GstElement* made : all)
            if (made)
                gst_object_unref(made);
        return nullptr; // the gate is released with the branch
    }
    if (recording) {
        g_object_set(src, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, nullptr);
    } else {
        gst_util_set_object_arg(G_OBJECT(src), "wave", "silence");
        g_object_set(src, "is-live", TRUE, "samplesperbuffer", 480, nullptr);
    }
    gst_util_set_object_arg(G_OBJECT(enc), "frame-size", "20");
    g_object_set(pay, "pt", guint(payload_type), "ssrc", ssrc, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, conv, resample, enc, pay, nullptr);
    bool linked = gst_element_link_many(src, conv, resample, enc, pay, nullptr);
    GstPad* paySrc = gst_element_get_static_pad(pay, "src");
    linked = linked && gst_pad_link(paySrc, webrtc_sink) == GST_PAD_LINK_OK;
    gst_object_unref(paySrc);
    if (!linked) {
        RTC_LOG(LS_ERROR) << "AddTrack: the audio branch does not link.";
        return nullptr;
    }
    for (GstElement* e : {pay, enc, resample, conv, src})
        gst_element_sync_state_with_parent(e);
    branch->m_encoder = enc;
    if (recording) {
        branch->m_appsrc = GST_ELEMENT(gst_object_ref(src));
        gate->transport()->AddSender(branch.get());
    }
    return branch;
}

AudioSendBranch::~AudioSendBranch()
{
    if (m_gate) {
        // Waits for a delivery that is running.
        if (m_appsrc)
            m_gate->transport()->RemoveSender(this);
        m_gate->Release();
    }
    if (m_appsrc)
        gst_object_unref(m_appsrc);
}

void AudioSendBranch::SendAudioData(std::unique_ptr<AudioFrame> frame)
{
    if (!m_appsrc || !frame || frame->samples_per_channel_ == 0 || frame->num_channels_ == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (frame->sample_rate_hz_ != m_rate || frame->num_channels_ != m_channels) {
            GstCaps* c = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                "interleaved", "rate", G_TYPE_INT, frame->sample_rate_hz_, "channels", G_TYPE_INT,
                int(frame->num_channels_), nullptr);
            gst_app_src_set_caps(GST_APP_SRC(m_appsrc), c);
            gst_caps_unref(c);
            m_rate = frame->sample_rate_hz_;
            m_channels = frame->num_channels_;
        }
        ++m_pushed;
    }
    const size_t bytes = frame->samples_per_channel_ * frame->num_channels_ * sizeof(int16_t);
    GstBuffer* buffer = gst_buffer_new_memdup(frame->data(), bytes);
    gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer);
}

int AudioSendBranch::PushedBlocks() const
{
    std::lock_guard lock(m_mutex);
    return m_pushed;
}

} // namespace detail
} // namespace corvana
} // namespace webrtc
