#pragma once
// CxLogger marks a long SDK operation in the log: a start line when it is
// made, an end line when it goes out of scope, also when an exception leaves
// the operation. Lives on the stack of the thread whose operation made it.

#include "platform/netkit/log.h"

#include <string>

namespace KivoSdk {

class CxLogger {
public:
    CxLogger(const std::string& tag, const std::string& function)
        : m_tag(tag)
        , m_function(function)
    {
        NETKIT_LOG_INFO("KivoSdk::CxLogger::CxLogger", "[%s]: %s %s", m_tag.c_str(), m_function.c_str(),
            "----start~~------->");
    }
    ~CxLogger()
    {
        NETKIT_LOG_INFO("KivoSdk::CxLogger::~CxLogger", "[%s]: %s %s", m_tag.c_str(), m_function.c_str(),
            "----end~~------->");
    }
    CxLogger(const CxLogger&) = delete;
    CxLogger& operator=(const CxLogger&) = delete;

private:
    std::string m_tag;
    std::string m_function;
};

} // namespace KivoSdk
