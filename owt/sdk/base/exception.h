#pragma once
// The error that every failure call-back of the conference toolkit receives,
// always handed over as a sole-owner pointer.

#include <cstdint>
#include <string>

namespace owt::base {

enum class ExceptionType : int32_t {
    kStreamLocalCreationNoMedia = 1104,
    kStreamLocalCreationFailed = 1105,
    kConferenceUnknown = 3001,
    kConferenceAlreadyConnected = 3002,
    kConferenceInvalidResponse = 3004,
    kConferenceServerError = 3005,
    kConferenceInvalidToken = 3006,
    kConferenceNotConnected = 3007,
};

class Exception {
public:
    Exception(const ExceptionType& type, const std::string& message) : m_type(type), m_message(message) {}
    virtual ~Exception() = default;

    ExceptionType Type() const { return m_type; }
    std::string Message() const { return m_message; }

private:
    ExceptionType m_type;
    std::string m_message;
};

} // namespace owt::base
