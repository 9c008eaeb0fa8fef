/*
 * Gives each thread its own error record through a pthread key: GetThreadErrInfo looks it up and
 * makes it on the first call, and FreeRecord deletes it when a thread other than the main one
 * ends.
 */
#include "kivosdk/db/err_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KivoSdk {

void CxErrInfo::SetError(int32_t code, const std::string& text)
{
    m_code = code;
    // Zeroing first ends the text: 150 bytes are cut to 100, and m_text[100] stays 0.
    std::memset(m_text, 0, sizeof m_text);
    std::memcpy(m_text, text.data(), std::min(text.size(), kMaxText));
}

namespace {

bool IsMainThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

// The main thread's record is never freed; holding it here keeps it reachable.
CxErrInfo* g_main_record = nullptr;

void FreeRecord(void* value)
{
    if (value && !IsMainThread())
        delete static_cast<CxErrInfo*>(value);
}

pthread_key_t g_key;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void CreateKey()
{
    if (pthread_key_create(&g_key, FreeRecord) != 0)
        std::abort();
}

// Made at start-up, before any thread can ask.
[[maybe_unused]] const bool g_key_made = (pthread_once(&g_once, CreateKey), true);

} // namespace

CxErrInfo* GetThreadErrInfo()
{
    // Repeated here because a static object built earlier may ask before g_key_made is
    // initialised.
    pthread_once(&g_once, CreateKey);
    auto* record = static_cast<CxErrInfo*>(pthread_getspecific(g_key));
    if (!record) {
        record = new CxErrInfo();
        if (pthread_setspecific(g_key, record) != 0)
            std::abort();
        if (IsMainThread())
            g_main_record = record;
    }
    return record;
}

} // namespace KivoSdk
