#pragma once
// The output buffer of one outgoing message build: the caller's buffer when it
// gives one, else the builder's own, made on first use and kept until the
// builder goes. Lives inside one build on the sender's thread.

#include <memory>
#include <string>

namespace kivo {

class message_builder {
public:
    // out when it is given; otherwise the builder's own buffer, emptied.
    std::string& get_buffer(std::string* out);

private:
    std::unique_ptr<std::string> m_buffer;
};

} // namespace kivo
