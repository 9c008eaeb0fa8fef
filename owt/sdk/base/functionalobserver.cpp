/*
 * Forwards the results of peer connection operations to stored callables and condenses a list of
 * legacy statistics reports into one ConnectionStats. For statistics, OnComplete sorts the reports
 * by type, direction and medium, and a builder for each of the four stream kinds copies the values
 * into a record. The builders read through small typed helpers that turn a missing value into 0,
 * false or an empty text, so an incomplete report still yields a record.
 */
#include "owt/sdk/base/functionalobserver.h"

#include <memory>

namespace owt::base {
namespace {

using webrtc::StatsReport;
using Name = StatsReport::StatsValueName;

// Numbers of any stored type read as the asked type; a missing value or a text reads 0.
template <class T>
T Number(const StatsReport& report, Name name)
{
    const StatsReport::Value* value = report.FindValue(name);
    if (!value)
        return T {};
    switch (value->type) {
    case StatsReport::Value::kInt: return static_cast<T>(value->int_val());
    case StatsReport::Value::kInt64: return static_cast<T>(value->int64_val());
    // A cast to an integer type drops the fraction: 29.97 read through Int gives 29.
    case StatsReport::Value::kFloat: return static_cast<T>(value->float_val());
    case StatsReport::Value::kBool: return static_cast<T>(value->bool_val() ? 1 : 0);
    case StatsReport::Value::kString: break;
    }
    return T {};
}

int32_t Int(const StatsReport& r, Name n) { return Number<int32_t>(r, n); }
int64_t Int64(const StatsReport& r, Name n) { return Number<int64_t>(r, n); }
// Stored as single precision and widened.
double Double(const StatsReport& r, Name n) { return static_cast<double>(Number<float>(r, n)); }
// Goes through int32_t, so a stored number counts as true when its integer part is not 0: 2 is
// true, while 0.5 is cut to 0 and reads false, as does a missing value.
bool Bool(const StatsReport& r, Name n) { return Number<int32_t>(r, n) != 0; }

// Numbers are not converted to text; a value stored as anything but a string reads as empty, just
// like a missing one.
std::string Text(const StatsReport& report, Name name)
{
    const StatsReport::Value* value = report.FindValue(name);
    return value && value->type == StatsReport::Value::kString ? value->string_val() : std::string();
}

// Tests presence only, whatever the type or value: a counter that is present and still 0 counts.
// OnComplete relies on this to tell the direction of a stream that has not sent anything yet.
bool Has(const StatsReport& report, Name name) { return report.FindValue(name) != nullptr; }

std::unique_ptr<AudioReceiveRecord> AudioReceive(const StatsReport& r)
{
    auto record = std::make_unique<AudioReceiveRecord>();
    // Byte totals are read as 64 bits because a long call can pass 2147483647 bytes, about 2.1 GB,
    // the most an int32_t holds.
    record->bytes_rcvd = Int64(r, StatsReport::kStatsValueNameBytesReceived);
    record->packets_rcvd = Int(r, StatsReport::kStatsValueNamePacketsReceived);
    record->packets_lost = Int(r, StatsReport::kStatsValueNamePacketsLost);
    record->estimated_delay = Int(r, StatsReport::kStatsValueNameCurrentDelayMs);
    record->codec_name = Text(r, StatsReport::kStatsValueNameCodecName);
    record->nacks_sent = Int(r, StatsReport::kStatsValueNameNacksSent);
    return record;
}

std::unique_ptr<AudioSendRecord> AudioSend(const StatsReport& r)
{
    auto record = std::make_unique<AudioSendRecord>();
    record->bytes_sent = Int64(r, StatsReport::kStatsValueNameBytesSent);
    record->packets_sent = Int(r, StatsReport::kStatsValueNamePacketsSent);
    record->packets_lost = Int(r, StatsReport::kStatsValueNamePacketsLost);
    record->round_trip_time = Int64(r, StatsReport::kStatsValueNameRtt);
    record->codec_name = Text(r, StatsReport::kStatsValueNameCodecName);
    record->audio_input_level = Int(r, StatsReport::kStatsValueNameAudioInputLevel);
    // The energy and duration totals can be fractions; read through Int, a total of 0.75 would
    // become 0.
    record->total_audio_energy = Double(r, StatsReport::kStatsValueNameTotalAudioEnergy);
    record->total_samples_duration = Double(r, StatsReport::kStatsValueNameTotalSamplesDuration);
    record->nacks_rcvd = Int(r, StatsReport::kStatsValueNameNacksReceived);
    return record;
}

std::unique_ptr<VideoSendRecord> VideoSend(const StatsReport& r)
{
    auto record = std::make_unique<VideoSendRecord>();
    record->bytes_sent = Int64(r, StatsReport::kStatsValueNameBytesSent);
    record->packets_sent = Int(r, StatsReport::kStatsValueNamePacketsSent);
    record->packets_lost = Int(r, StatsReport::kStatsValueNamePacketsLost);
    record->firs_rcvd = Int(r, StatsReport::kStatsValueNameFirsReceived);
    record->plis_rcvd = Int(r, StatsReport::kStatsValueNamePlisReceived);
    record->nacks_rcvd = Int(r, StatsReport::kStatsValueNameNacksReceived);
    // The sent and the input size come from separate values, so a reader can see scaling: an input
    // of 1280x720 sent as 640x360 shows up as two different pairs.
    record->frame_width = Int(r, StatsReport::kStatsValueNameFrameWidthSent);
    record->frame_height = Int(r, StatsReport::kStatsValueNameFrameHeightSent);
    record->input_frame_width = Int(r, StatsReport::kStatsValueNameFrameWidthInput);
    record->input_frame_height = Int(r, StatsReport::kStatsValueNameFrameHeightInput);
    record->framerate_sent = Int(r, StatsReport::kStatsValueNameFrameRateSent);
    // Only one reason fits in the record, and the CPU is asked first: with both flags set the
    // result is kCpuLimitation. kUnknown covers both flags being false and both being absent.
    VideoAdaptReason reason = Bool(r, StatsReport::kStatsValueNameCpuLimitedResolution)
        ? VideoAdaptReason::kCpuLimitation
        : Bool(r, StatsReport::kStatsValueNameBandwidthLimitedResolution) ? VideoAdaptReason::kBandwidthLimitation
                                                                          : VideoAdaptReason::kUnknown;
    record->adapt_reason = static_cast<int32_t>(reason);
    record->adapt_changes = Int(r, StatsReport::kStatsValueNameAdaptationChanges);
    record->round_trip_time = Int64(r, StatsReport::kStatsValueNameRtt);
    record->codec_name = Text(r, StatsReport::kStatsValueNameCodecName);
    return record;
}

// As in the other builders, a 0 can mean either a real zero or a value the report did not carry;
// the record does not tell the two apart.
std::unique_ptr<VideoReceiveRecord> VideoReceive(const StatsReport& r)
{
    auto record = std::make_unique<VideoReceiveRecord>();
    record->bytes_rcvd = Int64(r, StatsReport::kStatsValueNameBytesReceived);
    record->packets_rcvd = Int(r, StatsReport::kStatsValueNamePacketsReceived);
    record->packets_lost = Int(r, StatsReport::kStatsValueNamePacketsLost);
    record->firs_sent = Int(r, StatsReport::kStatsValueNameFirsSent);
    record->plis_sent = Int(r, StatsReport::kStatsValueNamePlisSent);
    record->nacks_sent = Int(r, StatsReport::kStatsValueNameNacksSent);
    record->frame_width = Int(r, StatsReport::kStatsValueNameFrameWidthReceived);
    record->frame_height = Int(r, StatsReport::kStatsValueNameFrameHeightReceived);
    // The received and the output frame rate are separate values and may differ, so neither can
    // stand in for the other.
    record->framerate_rcvd = Int(r, StatsReport::kStatsValueNameFrameRateReceived);
    record->framerate_output = Int(r, StatsReport::kStatsValueNameFrameRateOutput);
    record->current_delay_ms = Int(r, StatsReport::kStatsValueNameCurrentDelayMs);
    record->decode_ms = Int(r, StatsReport::kStatsValueNameDecodeMs);
    record->codec_name = Text(r, StatsReport::kStatsValueNameCodecName);
    record->jitter_buffer_ms = Int(r, StatsReport::kStatsValueNameJitterBufferMs);
    return record;
}

} // namespace

rtc::scoped_refptr<CreateSdpCallbackObserver> CreateSdpCallbackObserver::Create(
    std::function<void(webrtc::SessionDescriptionInterface*)> on_success,
    std::function<void(const std::string&)> on_failure)
{
    // The constructor is protected; make_ref_counted can still use it because it instantiates a
    // counted class derived from this one. The returned reference keeps the observer alive until
    // the last holder lets go.
    return rtc::make_ref_counted<CreateSdpCallbackObserver>(std::move(on_success), std::move(on_failure));
}

CreateSdpCallbackObserver::CreateSdpCallbackObserver(
    std::function<void(webrtc::SessionDescriptionInterface*)> on_success,
    std::function<void(const std::string&)> on_failure)
    : m_onSuccess(std::move(on_success)), m_onFailure(std::move(on_failure))
{
}

void CreateSdpCallbackObserver::OnSuccess(webrtc::SessionDescriptionInterface* desc)
{
    // Exactly one branch disposes of the description. Nothing here touches desc after the callable
    // returns, so the callable may free it at once or keep it for later.
    if (m_onSuccess)
        m_onSuccess(desc);
    else
        delete desc; // handed to us and taken by nobody
}

// The text is passed on by reference; a callable that needs it after returning, for instance in a
// task posted to another thread, must copy it.
void CreateSdpCallbackObserver::OnFailure(const std::string& error)
{
    if (m_onFailure)
        m_onFailure(error);
}

rtc::scoped_refptr<SetSdpCallbackObserver> SetSdpCallbackObserver::Create(
    std::function<void()> on_success, std::function<void(const std::string&)> on_failure)
{
    return rtc::make_ref_counted<SetSdpCallbackObserver>(std::move(on_success), std::move(on_failure));
}

SetSdpCallbackObserver::SetSdpCallbackObserver(
    std::function<void()> on_success, std::function<void(const std::string&)> on_failure)
    : m_onSuccess(std::move(on_success)), m_onFailure(std::move(on_failure))
{
}

void SetSdpCallbackObserver::OnSuccess()
{
    if (m_onSuccess)
        m_onSuccess();
}

void SetSdpCallbackObserver::OnFailure(const std::string& error)
{
    if (m_onFailure)
        m_onFailure(error);
}

rtc::scoped_refptr<StatsCallbackObserver> StatsCallbackObserver::Create(
    std::function<void(std::shared_ptr<ConnectionStats>)> on_complete)
{
    return rtc::make_ref_counted<StatsCallbackObserver>(std::move(on_complete));
}

StatsCallbackObserver::StatsCallbackObserver(std::function<void(std::shared_ptr<ConnectionStats>)> on_complete)
    : m_onComplete(std::move(on_complete))
{
}

// Makes one ConnectionStats for the whole request and calls the callable once, even when the list
// is empty or holds no report of a handled type.
void StatsCallbackObserver::OnComplete(const webrtc::StatsReports& reports)
{
    if (!m_onComplete)
        return;
    auto stats = std::make_shared<ConnectionStats>();
    // This is the wall-clock time of the conversion, not a time taken from the reports. The system
    // clock can be adjusted, so the difference between two results is not a strict measure of
    // elapsed time.
    stats->timestamp = std::chrono::system_clock::now();
    for (const StatsReport* report : reports) {
        if (!report)
            continue;
        // Stream and bandwidth reports are the two types used; a report of another type adds
        // nothing to the result.
        if (report->type() == StatsReport::kStatsReportTypeSsrc) {
            // The presence of a bytes-sent value alone decides the direction, so a report without
            // one is filed as received.
            bool send = Has(*report, StatsReport::kStatsValueNameBytesSent);
            const auto* kind = report->FindValue(StatsReport::kStatsValueNameMediaType);
            // The media type decides when it says "video"; otherwise a frame width of either
            // direction is enough. A report with no media type but a received frame width is
            // therefore still video, and one with neither sign is filed as audio.
            bool video = (kind && kind->type == StatsReport::Value::kString && kind->string_val() == "video")
                || Has(*report, StatsReport::kStatsValueNameFrameWidthReceived)
                || Has(*report, StatsReport::kStatsValueNameFrameWidthSent);
            if (video && send)
                stats->video_sender_reports.push_back(VideoSend(*report));
            else if (video)
                stats->video_receiver_reports.push_back(VideoReceive(*report));
            else if (send)
                stats->audio_sender_reports.push_back(AudioSend(*report));
            else
                stats->audio_receiver_reports.push_back(AudioReceive(*report));
        } else if (report->type() == StatsReport::kStatsReportTypeBwe) {
            // There is one bandwidth record per result, not a list. A second bandwidth report
            // would overwrite all four fields, writing 0 for each value it lacks.
            BandwidthRecord& bw = stats->video_bandwidth_stats;
            bw.available_send_bandwidth = Int(*report, StatsReport::kStatsValueNameAvailableSendBandwidth);
            bw.available_receive_bandwidth = Int(*report, StatsReport::kStatsValueNameAvailableReceiveBandwidth);
            bw.transmit_bitrate = Int(*report, StatsReport::kStatsValueNameTransmitBitrate);
            bw.retransmit_bitrate = Int(*report, StatsReport::kStatsValueNameRetransmitBitrate);
        }
    }
    // The records hold copied numbers and strings rather than pointers into the reports, so the
    // callable may keep the shared result after this call has ended.
    m_onComplete(stats);
}

} // namespace owt::base
