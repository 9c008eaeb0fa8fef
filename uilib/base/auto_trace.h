#pragma once
// Scoped markers for the debugger output. CxAutoTrace writes "<name>
// ------------------>begin" and "...>end" lines (and appends them to a log
// file when given one); CxAutoTimer writes how many milliseconds its scope
// took. Instances share nothing; use them on any thread.

#include <cstdint>
#include <string>

class CxAutoTrace {
public:
    explicit CxAutoTrace(std::wstring name, std::wstring logPath = {});
    ~CxAutoTrace();
    CxAutoTrace(const CxAutoTrace&) = delete;
    CxAutoTrace& operator=(const CxAutoTrace&) = delete;

private:
    void Write(const wchar_t* suffix) const;

    std::wstring m_name;
    std::wstring m_logPath;
};

class CxAutoTimer {
public:
    CxAutoTimer();
    explicit CxAutoTimer(std::string name); // UTF-8
    ~CxAutoTimer();
    CxAutoTimer(const CxAutoTimer&) = delete;
    CxAutoTimer& operator=(const CxAutoTimer&) = delete;

private:
    std::string m_name;
    int64_t m_start { 0 };
};
