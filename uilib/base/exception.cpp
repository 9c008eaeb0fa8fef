/*
 * Fills and copies the exception's fixed message buffer, cutting longer texts to fit.
 */
#include "uilib/base/exception.h"

#include <cstring>

namespace UiLib {

Exception::Exception(const char* message, int)
{
    if (!message)
        message = "Exception";
    std::strncpy(m_message, message, sizeof(m_message) - 1);
    // strncpy writes no terminator when the text fills the whole count, so it is set here.
    m_message[sizeof(m_message) - 1] = '\0';
}

Exception::Exception(const Exception& other) noexcept
    : std::exception(other)
{
    std::memcpy(m_message, other.m_message, sizeof(m_message));
}

Exception& Exception::operator=(const Exception& other) noexcept
{
    std::memcpy(m_message, other.m_message, sizeof(m_message));
    return *this;
}

} // namespace UiLib
