#pragma once
// Observers of a peer connection's asynchronous operations that forward to
// callables: creating a description, applying one, and a statistics request
// (whose legacy reports become one ConnectionStats). An empty callable absorbs
// the result; a created description nobody takes is freed. The callables run
// on the thread the connection calls back on; the observers take no locks.

#include "owt/sdk/base/connectionstats.h"
#include "platform/rtc/jsep.h"
#include "platform/rtc/stats.h"

#include <functional>
#include <memory>
#include <string>

namespace owt::base {

class CreateSdpCallbackObserver : public webrtc::CreateSessionDescriptionObserver {
public:
    static rtc::scoped_refptr<CreateSdpCallbackObserver> Create(
        std::function<void(webrtc::SessionDescriptionInterface*)> on_success,
        std::function<void(const std::string&)> on_failure);

    // Hands the description to on_success, which takes it over.
    void OnSuccess(webrtc::SessionDescriptionInterface* desc) override;
    void OnFailure(const std::string& error) override;

protected:
    CreateSdpCallbackObserver(std::function<void(webrtc::SessionDescriptionInterface*)> on_success,
        std::function<void(const std::string&)> on_failure);

private:
    std::function<void(webrtc::SessionDescriptionInterface*)> m_onSuccess;
    std::function<void(const std::string&)> m_onFailure;
};

class SetSdpCallbackObserver : public webrtc::SetSessionDescriptionObserver {
public:
    static rtc::scoped_refptr<SetSdpCallbackObserver> Create(
        std::function<void()> on_success, std::function<void(const std::string&)> on_failure);

    void OnSuccess() override;
    void OnFailure(const std::string& error) override;

protected:
    SetSdpCallbackObserver(std::function<void()> on_success, std::function<void(const std::string&)> on_failure);

private:
    std::function<void()> m_onSuccess;
    std::function<void(const std::string&)> m_onFailure;
};

class StatsCallbackObserver : public webrtc::StatsObserver {
public:
    static rtc::scoped_refptr<StatsCallbackObserver> Create(
        std::function<void(std::shared_ptr<ConnectionStats>)> on_complete);

    void OnComplete(const webrtc::StatsReports& reports) override;

protected:
    explicit StatsCallbackObserver(std::function<void(std::shared_ptr<ConnectionStats>)> on_complete);

private:
    std::function<void(std::shared_ptr<ConnectionStats>)> m_onComplete;
};

} // namespace owt::base
