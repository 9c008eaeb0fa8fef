/*
 * Chooses the string a build writes to: the caller's, or a reused member buffer.
 */
#include "kivo/message_builder.h"

namespace kivo {

std::string& message_builder::get_buffer(std::string* out)
{
    if (out)
        return *out;
    if (m_buffer)
        m_buffer->clear();
    else
        m_buffer = std::make_unique<std::string>();
    return *m_buffer;
}

} // namespace kivo
