#pragma once
// The library's exception: a message of at most 255 characters, kept in a
// fixed array so copying it never allocates or throws.

#include <exception>

namespace UiLib {

class Exception : public std::exception {
public:
    // A null message gives "Exception"; the code is accepted and not kept.
    explicit Exception(const char* message = nullptr, int code = 0);
    Exception(const Exception& other) noexcept;
    Exception& operator=(const Exception& other) noexcept;

    virtual const char* Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message; }

private:
    char m_message[256] {};
};

} // namespace UiLib
