#pragma once
// Constraints on a media source: ordered (key, value) texts, a mandatory and
// an optional list. The keys below are the ones the capture code reads.

#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

class MediaConstraintsInterface {
public:
    struct Constraint {
        std::string key;
        std::string value;
    };

    class Constraints : public std::vector<Constraint> {
    public:
        using std::vector<Constraint>::vector;
        // The value of the first constraint with the key; false when there is none.
        bool FindFirst(const std::string& key, std::string* value) const
        {
            for (const Constraint& c : *this)
                if (c.key == key) {
                    if (value)
                        *value = c.value;
                    return true;
                }
            return false;
        }
    };

    static constexpr const char* kMinAspectRatio = "minAspectRatio";
    static constexpr const char* kMaxAspectRatio = "maxAspectRatio";
    static constexpr const char* kMaxWidth = "maxWidth";
    static constexpr const char* kMinWidth = "minWidth";
    static constexpr const char* kMaxHeight = "maxHeight";
    static constexpr const char* kMinHeight = "minHeight";
    static constexpr const char* kMaxFrameRate = "maxFrameRate";
    static constexpr const char* kMinFrameRate = "minFrameRate";
    static constexpr const char* kNoiseReduction = "googNoiseReduction";

    virtual const Constraints& GetMandatory() const = 0;
    virtual const Constraints& GetOptional() const = 0;

protected:
    virtual ~MediaConstraintsInterface() = default;
};

// Constraints held by value, for callers that build them.
class MediaConstraints : public MediaConstraintsInterface {
public:
    MediaConstraints() = default;
    MediaConstraints(Constraints mandatory, Constraints optional)
        : m_mandatory(std::move(mandatory)), m_optional(std::move(optional))
    {
    }
    ~MediaConstraints() override = default;
    const Constraints& GetMandatory() const override { return m_mandatory; }
    const Constraints& GetOptional() const override { return m_optional; }
    void AddMandatory(const std::string& key, const std::string& value) { m_mandatory.push_back({key, value}); }
    void AddOptional(const std::string& key, const std::string& value) { m_optional.push_back({key, value}); }

private:
    Constraints m_mandatory;
    Constraints m_optional;
};

} // namespace corvana
} // namespace webrtc
