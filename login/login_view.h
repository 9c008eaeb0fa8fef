#pragma once
// ILoginView: what the login model asks of the login window. The model holds
// the window weakly and calls it on "UiThread" only while it is alive.

#include <cstdint>
#include <string>

class CxAncestor;

inline constexpr int32_t kViewOptionAutoLogin = 256; // "AutoLogin"
inline constexpr int32_t kViewOptionKeepPassword = 257; // "CachePSW"

class ILoginView {
public:
    virtual ~ILoginView() = default;

    // The window's control of that name in any nested container; null when none.
    virtual CxAncestor* FindControl(const std::wstring& name) = 0;
    // True the account page, false the join-meeting page.
    virtual void SwitchPage(bool account) = 0;
    virtual void ShowLoading(bool show) = 0;
    virtual void SetLoginOption(int32_t option, bool checked) = 0;
    virtual void SetQrAutoLogin(bool checked) = 0;
    // The listener of "event/id/ui/login/loginresult".
    virtual void OnLoginResult(bool success, int32_t code) = 0;
    virtual void SetQrCode(const unsigned char* bitmap, int32_t length) = 0;
    virtual void ShowQrRefresh(bool show) = 0;
    virtual void ShowQrVerify(bool show) = 0;
    // 0 none, 480, or another code.
    virtual void ShowQrHint(int32_t code) = 0;
};
