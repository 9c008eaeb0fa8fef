#pragma once
// The base of every record that travels as a channel message body. It ties a
// record to the command number written into the message's "cmd" line and says
// whether the body goes out as raw text instead of the record's JSON. Records
// that only occur inside other records do not derive from it.
// Received records are owned by whoever takes them and freed through the
// virtual destructor.

#include <cstdint>
#include <string>

namespace kivo {

class IInterface {
public:
    virtual ~IInterface() = default;

    virtual int32_t Cmd() const { return 0; }
    virtual bool IsRawBody() const { return false; }
    // A copy of the body text that goes out in place of JSON.
    virtual std::string RawBody() const { return {}; }

protected:
    // Records copy as values (a list element is a copy of a fresh one); a copy
    // through the base alone would slice, so only records themselves may.
    IInterface() = default;
    IInterface(const IInterface&) = default;
    IInterface(IInterface&&) = default;
    IInterface& operator=(const IInterface&) = default;
    IInterface& operator=(IInterface&&) = default;
};

} // namespace kivo
