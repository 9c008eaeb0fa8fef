/*
 * Keeps a mode number and a path together under one lock. Parse and Store write them, CopyFrom
 * takes both from another instance, and HasSource tells whether either one yields a source.
 */
#include "owtroomclient/preprocess_setting.h"

#include "uilib/base/text.h"

#include <cstdlib>
#include <filesystem>

PreprocessSetting::PreprocessSetting() { m_lock.Init(false); }

PreprocessSetting::~PreprocessSetting() { m_lock.Destroy(); }

int32_t PreprocessSetting::GetMode()
{
    CxAutoLock lock(&m_lock);
    return m_mode;
}

std::wstring PreprocessSetting::GetPath()
{
    CxAutoLock lock(&m_lock);
    return m_path;
}

bool PreprocessSetting::HasSource()
{
    // The file check under the lock, so that mode and path belong together.
    CxAutoLock lock(&m_lock);
    if (m_mode > 0)
        return true;
    if (m_path.empty())
        return false;
    // With an error code the check does not throw; a failed lookup counts as no source.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(UiLib::WideToUtf8(m_path)), error);
}

void PreprocessSetting::Assign(PreprocessSetting& other) { CopyFrom(other); }

void PreprocessSetting::CopyFrom(PreprocessSetting& other)
{
    if (&other == this)
        return;
    int32_t mode;
    std::wstring path;
    {
        // The two locks are taken one after the other, never together, so two settings copying
        // from each other cannot deadlock.
        CxAutoLock lock(&other.m_lock);
        mode = other.m_mode;
        path = other.m_path;
    }
    Store(mode, std::move(path));
}

void PreprocessSetting::Parse(const std::string& text)
{
    // Cut at the first "/" only: every path here begins with "/".
    const size_t start = text.find_first_not_of('/');
    // Empty text, or nothing but slashes, leaves both values as they were.
    if (start == std::string::npos)
        return;
    const size_t slash = text.find('/', start);
    const std::string modeText = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // "/2//tmp/a" gives mode 2 and path "/tmp/a". Text that does not start with a number gives
    // mode 0.
    const int32_t mode = static_cast<int32_t>(std::strtol(modeText.c_str(), nullptr, 10));
    CxAutoLock lock(&m_lock);
    m_mode = mode;
    // With nothing after the mode, as in "2" or "2/", the previous path stays.
    if (slash != std::string::npos && slash + 1 < text.size())
        m_path = UiLib::Utf8ToWide(std::string_view(text).substr(slash + 1));
}

void PreprocessSetting::Store(int32_t mode, std::wstring path)
{
    CxAutoLock lock(&m_lock);
    m_mode = mode;
    m_path = std::move(path);
}

PreprocessSetting& GlobalPreprocessSetting()
{
    static PreprocessSetting setting;
    return setting;
}
