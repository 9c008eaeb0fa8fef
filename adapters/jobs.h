#pragma once
// The job classes of the background job thread: each takes its request when
// it is made, makes one blocking call on its own thread, publishes the result
// topic and ends with IJob::Finish. Jobs that need the collaboration SDK take
// it through the current adapter (job_links.h) and, without one, skip the
// call and publish nothing, but still end.

#include "adapters/job.h"
#include "adapters/job_records.h"

#include "kivo/identity_records.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "platform/ui/types.h"

#include <functional>
#include <string>

// A meeting-group request: runs its task once.
class CxTaskNetwork final : public IJob {
public:
    void SetTask(std::function<void()> task) { m_task = std::move(task); }
    void Run() override;

private:
    std::function<void()> m_task;
};

// Registers an account, then logs the adapter in with it.
class CxWkAccountRegister final : public IJob {
public:
    explicit CxWkAccountRegister(kivo::account_register_t request) : m_request(std::move(request)) {}
    void Run() override;

private:
    kivo::account_register_t m_request;
};

class CxWkCreateQrUuidInfo final : public IJob {
public:
    explicit CxWkCreateQrUuidInfo(QrUuidRequest request) : m_request(std::move(request)) {}
    void Run() override;

private:
    QrUuidRequest m_request;
};

// The number the captcha request carries.
inline constexpr int32_t kCaptchaLength = 20;

class CxWkGetCaptcha final : public IJob {
public:
    explicit CxWkGetCaptcha(std::string account) : m_account(std::move(account)) {}
    void Run() override;

private:
    std::string m_account;
};

class CxWkGetLiveInfo final : public IJob {
public:
    CxWkGetLiveInfo(int32_t tag, std::string id) : m_tag(tag), m_id(std::move(id)) {}
    void Run() override;

private:
    int32_t m_tag { 0 };
    std::string m_id;
};

class CxWkGetRoster final : public IJob {
public:
    CxWkGetRoster(KivoSdk::st_iteminfo item, KivoSdk::kivo_get_option option)
        : m_item(std::move(item))
        , m_option(std::move(option))
    {
    }
    void Run() override;

private:
    KivoSdk::st_iteminfo m_item;
    KivoSdk::kivo_get_option m_option;
};

class CxWkGetSessionKey final : public IJob {
public:
    CxWkGetSessionKey(std::string first, std::string second) : m_first(std::move(first)), m_second(std::move(second)) {}
    void Run() override;

private:
    std::string m_first;
    std::string m_second;
};

class CxWkGetUserInfo final : public IJob {
public:
    explicit CxWkGetUserInfo(KivoSdk::st_iteminfo item) : m_item(std::move(item)) {}
    void Run() override;

private:
    KivoSdk::st_iteminfo m_item;
};

// Runs a task of the inter-cut tool once; an empty one is not called.
class CxWkNetRequest final : public IJob {
public:
    explicit CxWkNetRequest(std::function<void()> task) : m_task(std::move(task)) {}
    void Run() override;

private:
    std::function<void()> m_task;
};

class CxWkQueryQrInfo final : public IJob {
public:
    explicit CxWkQueryQrInfo(QrStatusQuery request) : m_request(std::move(request)) {}
    void Run() override;

private:
    QrStatusQuery m_request;
};

// The outside share helper's pipe and the kind of the share job.
inline constexpr const wchar_t* kShareHelperPipe = L"\\\\.\\pipe\\ZelvoExternal";
inline constexpr int32_t kShareSelectKind = 0xF001;

// Writes the share selection (or its cancel) into the share helper's pipe.
class CxWkShareSelect final : public IJob {
public:
    // A cancel.
    explicit CxWkShareSelect(std::wstring processPipe) : m_share(false), m_processPipe(std::move(processPipe)) {}
    // A selection; the helper answers on processPipe.
    CxWkShareSelect(ui::HWND hwnd, ui::HWND selectId, bool note, std::wstring processPipe)
        : m_note(note)
        , m_hwnd(hwnd)
        , m_selectId(selectId)
        , m_processPipe(std::move(processPipe))
    {
    }
    void Run() override;
    int32_t Kind() const override { return kShareSelectKind; }

    // The message text (UTF-16 on the pipe, without a terminator).
    std::wstring Message() const;

private:
    bool m_share { true };
    bool m_note { true };
    ui::HWND m_hwnd { 0 };
    ui::HWND m_selectId { 0 };
    std::wstring m_processPipe;
};

class CxWkUpdateGpInfo final : public IJob {
public:
    explicit CxWkUpdateGpInfo(KivoSdk::st_iteminfo item) : m_item(std::move(item)) {}
    void Run() override;

private:
    KivoSdk::st_iteminfo m_item;
};

class CxWkUpdateRoster final : public IJob {
public:
    void Run() override;
};
