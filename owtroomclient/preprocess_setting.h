#pragma once
// PreprocessSetting: the picture or video that stands in for the camera when
// the virtual camera is chosen. Its stored text (the setting "dummy/file") is
// the mode in decimal, "/" and the UTF-8 path. A mode of 1 or more names a
// built-in picture (a "PNG" resource of that id); below 1 the path is used.
// Any thread: every operation takes the record's own (re-entrant) lock, and
// no operation holds two records' locks at once, so two records may copy from
// each other on two threads. The lock is never copied.

#include "uilib/base/lock.h"

#include <cstdint>
#include <string>

class PreprocessSetting {
public:
    PreprocessSetting();
    ~PreprocessSetting();
    PreprocessSetting(const PreprocessSetting&) = delete;
    PreprocessSetting& operator=(const PreprocessSetting&) = delete;

    int32_t GetMode();
    std::wstring GetPath();
    // A built-in picture (mode above 0), or a path naming something that exists.
    bool HasSource();

    // Both take the other's mode and path first, then store them: the two
    // locks are never held together.
    void Assign(PreprocessSetting& other);
    void CopyFrom(PreprocessSetting& other);

    // Reads the stored text. Leading "/"s are skipped; the mode is the decimal
    // value of the text up to the next "/" (0 when it is no number), the path
    // everything after that "/", its own slashes kept. What the text lacks
    // (no mode, an empty path) is left as it was.
    void Parse(const std::string& text);

private:
    void Store(int32_t mode, std::wstring path);

    CxLock m_lock;
    int32_t m_mode { -1 };
    std::wstring m_path;
};

// The process-wide choice that the camera and preview renderers are given.
PreprocessSetting& GlobalPreprocessSetting();
