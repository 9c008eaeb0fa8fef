#pragma once
// One encoded channel message, ready to go out: the SDK builds it (header
// lines, the empty line and the body) and a writer sends its text as one frame.
// Freed through the virtual destructor by whoever holds it.

#include <string>

namespace kivo {

class IProtocol {
public:
    virtual ~IProtocol() = default;
    // The complete message text; it stays owned by the object.
    virtual const std::string* text() const = 0;
};

} // namespace kivo
