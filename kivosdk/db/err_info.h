#pragma once
// The last error of one SDK thread: a code and a short text. Every thread that
// asks gets its own record, made on first use and freed when the thread ends
// (the main thread's lives until the process ends), so no lock is needed and
// one thread never sees another's error.

#include <cstdint>
#include <string>

namespace KivoSdk {

class ITlsObjErrInfo {
public:
    virtual ~ITlsObjErrInfo() = default;
    virtual void SetError(int32_t code, const std::string& text) = 0;
    virtual int32_t GetCode() = 0;
    virtual std::string GetText() = 0;
};

// Base of every object kept per thread.
class ITlsObject {
public:
    virtual ~ITlsObject() = default;
};

class CxErrInfo : public ITlsObjErrInfo, public ITlsObject {
public:
    static constexpr size_t kMaxText = 100;

    // Keeps at most kMaxText bytes of the text, cut bytewise.
    void SetError(int32_t code, const std::string& text) override;
    int32_t GetCode() override { return m_code; }
    std::string GetText() override { return std::string(m_text); }

private:
    int32_t m_code { 0 };
    char m_text[kMaxText + 1] {};
};

// The calling thread's record, created when the thread has none.
CxErrInfo* GetThreadErrInfo();

} // namespace KivoSdk
