#pragma once
// Statistics of a peer connection in the two shapes the callers read: the
// legacy reports (a type, an id and typed values by numeric value id) and the
// standard report (objects with an id, a type and named members). The value
// ids are those of the legacy statistics generation the SDK reports (67);
// only the ids that callers read are named here.

#include "platform/rtc/ref_count.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace webrtc {
inline namespace corvana {

class StatsReport {
public:
    enum StatsType {
        kStatsReportTypeSession,
        kStatsReportTypeTransport,
        kStatsReportTypeComponent,
        kStatsReportTypeCandidatePair,
        kStatsReportTypeBwe,
        kStatsReportTypeSsrc,
        kStatsReportTypeRemoteSsrc,
        kStatsReportTypeTrack,
        kStatsReportTypeIceLocalCandidate,
        kStatsReportTypeIceRemoteCandidate,
        kStatsReportTypeCertificate,
        kStatsReportTypeDataChannel,
    };

    enum StatsValueName {
        kStatsValueNameAudioInputLevel = 0x02,
        kStatsValueNameBytesReceived = 0x04,
        kStatsValueNameBytesSent = 0x05,
        kStatsValueNamePacketsLost = 0x0E,
        kStatsValueNamePacketsReceived = 0x0F,
        kStatsValueNamePacketsSent = 0x10,
        kStatsValueNameTotalAudioEnergy = 0x17,
        kStatsValueNameTotalSamplesDuration = 0x18,
        kStatsValueNameAdaptationChanges = 0x26,
        kStatsValueNameAvailableReceiveBandwidth = 0x27,
        kStatsValueNameAvailableSendBandwidth = 0x28,
        kStatsValueNameBandwidthLimitedResolution = 0x2A,
        kStatsValueNameCodecName = 0x34,
        kStatsValueNameCpuLimitedResolution = 0x38,
        kStatsValueNameCurrentDelayMs = 0x39,
        kStatsValueNameDecodeMs = 0x3A,
        kStatsValueNameFirsReceived = 0x4C,
        kStatsValueNameFirsSent = 0x4D,
        kStatsValueNameFrameHeightInput = 0x4E,
        kStatsValueNameFrameHeightReceived = 0x4F,
        kStatsValueNameFrameHeightSent = 0x50,
        kStatsValueNameFrameRateOutput = 0x53,
        kStatsValueNameFrameRateReceived = 0x54,
        kStatsValueNameFrameRateSent = 0x55,
        kStatsValueNameFrameWidthInput = 0x56,
        kStatsValueNameFrameWidthReceived = 0x57,
        kStatsValueNameFrameWidthSent = 0x58,
        kStatsValueNameJitterBufferMs = 0x5E,
        kStatsValueNameNacksReceived = 0x67,
        kStatsValueNameNacksSent = 0x68,
        kStatsValueNamePlisReceived = 0x69,
        kStatsValueNamePlisSent = 0x6A,
        kStatsValueNameRetransmitBitrate = 0x7B,
        kStatsValueNameRtt = 0x7C,
        kStatsValueNameTransmitBitrate = 0x86,
        // "audio" or "video".
        kStatsValueNameMediaType = 0x8C,
    };

    struct Value {
        enum Type { kInt, kInt64, kFloat, kString, kBool };
        StatsValueName name;
        Type type;
        std::variant<int, int64_t, float, std::string, bool> value;

        int int_val() const { return std::get<int>(value); }
        int64_t int64_val() const { return std::get<int64_t>(value); }
        float float_val() const { return std::get<float>(value); }
        const std::string& string_val() const { return std::get<std::string>(value); }
        bool bool_val() const { return std::get<bool>(value); }
    };

    StatsReport(StatsType type, std::string id) : m_type(type), m_id(std::move(id)) {}

    StatsType type() const { return m_type; }
    // "ssrc", "VideoBwe", ... as the legacy reports name their types.
    const char* TypeToString() const;
    const std::string& id() const { return m_id; }
    double timestamp() const { return m_timestamp; }
    void set_timestamp(double t) { m_timestamp = t; }

    // A value added again replaces the earlier one.
    void AddInt(StatsValueName name, int value) { Add(name, Value::kInt, value); }
    void AddInt64(StatsValueName name, int64_t value) { Add(name, Value::kInt64, value); }
    void AddFloat(StatsValueName name, float value) { Add(name, Value::kFloat, value); }
    void AddString(StatsValueName name, const std::string& value) { Add(name, Value::kString, value); }
    void AddBoolean(StatsValueName name, bool value) { Add(name, Value::kBool, value); }
    // nullptr when the report lacks the value.
    const Value* FindValue(StatsValueName name) const;
    const std::map<StatsValueName, Value>& values() const { return m_values; }

private:
    template <class T>
    void Add(StatsValueName name, Value::Type type, T value)
    {
        m_values.insert_or_assign(name, Value {name, type, std::move(value)});
    }

    StatsType m_type;
    std::string m_id;
    double m_timestamp { 0 };
    std::map<StatsValueName, Value> m_values;
};

using StatsReports = std::vector<const StatsReport*>;

class StatsObserver : public rtc::RefCountInterface {
public:
    // The reports live only during the call.
    virtual void OnComplete(const StatsReports& reports) = 0;
};

// One object of the standard report.
class RTCStats {
public:
    using Member = std::variant<bool, int32_t, uint32_t, int64_t, uint64_t, double, std::string>;

    RTCStats(std::string id, std::string type, int64_t timestamp_us)
        : m_id(std::move(id)), m_type(std::move(type)), m_timestamp(timestamp_us)
    {
    }
    const std::string& id() const { return m_id; }
    const std::string& type() const { return m_type; }
    int64_t timestamp_us() const { return m_timestamp; }
    void SetMember(const std::string& name, Member value) { m_members.insert_or_assign(name, std::move(value)); }
    // nullptr when the member is not defined.
    const Member* GetMember(const std::string& name) const;
    const std::map<std::string, Member>& members() const { return m_members; }

private:
    std::string m_id;
    std::string m_type;
    int64_t m_timestamp;
    std::map<std::string, Member> m_members;
};

class RTCStatsReport : public rtc::RefCountInterface {
public:
    static rtc::scoped_refptr<RTCStatsReport> Create(int64_t timestamp_us);

    int64_t timestamp_us() const { return m_timestamp; }
    // False (and the object dropped) when an object of that id is there already.
    bool AddStats(std::unique_ptr<RTCStats> stats);
    const RTCStats* Get(const std::string& id) const;
    size_t size() const { return m_stats.size(); }
    // The objects of one type, in id order.
    std::vector<const RTCStats*> GetStatsOfType(const std::string& type) const;

protected:
    explicit RTCStatsReport(int64_t timestamp_us) : m_timestamp(timestamp_us) {}

private:
    int64_t m_timestamp;
    std::map<std::string, std::unique_ptr<RTCStats>> m_stats;
};

class RTCStatsCollectorCallback : public rtc::RefCountInterface {
public:
    virtual void OnStatsDelivered(const rtc::scoped_refptr<const RTCStatsReport>& report) = 0;
};

} // namespace corvana
} // namespace webrtc
