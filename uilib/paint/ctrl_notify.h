#pragma once
// What composite controls tell their owners: the notification record and its
// sink (CxCtrlNotify), and the re-placing hook of controls whose inner parts
// follow their size or images (IPosReset) with a guard that calls it at the
// end of a scope. UI thread.

#include <cstdint>

class CxAncestor;

inline constexpr int kNotifyCheckClicked = 0xF001;
inline constexpr int kNotifyChoiceChanged = 0xF002;
inline constexpr int kNotifyDropDownChanged = 0xF003;

struct StCtrlNotifyRecord {
    CxAncestor* sender { nullptr };
    int code { 0 };
    int value { 0 };
    // Pointer-sized: the drop-down hands a row or a text pointer here.
    intptr_t data { 0 };
    int spare { 0 };
    int proceed { 1 }; // a sink may clear it to refuse a choice
};

class CxCtrlNotify {
public:
    virtual ~CxCtrlNotify() = default;
    virtual void OnNotify(StCtrlNotifyRecord* record) = 0;
};

class IPosReset {
public:
    virtual ~IPosReset() = default;
    virtual void ResetPosition() = 0;
};

// Calls ResetPosition when the scope ends, when both pointers are set.
class CxPosResetGuard {
public:
    CxPosResetGuard() = default;
    CxPosResetGuard(CxAncestor* control, IPosReset* target)
        : m_control(control)
        , m_target(target)
    {
    }
    CxPosResetGuard(const CxPosResetGuard&) = default;
    CxPosResetGuard& operator=(const CxPosResetGuard&) = default;
    ~CxPosResetGuard()
    {
        if (m_control && m_target)
            m_target->ResetPosition();
    }

private:
    CxAncestor* m_control { nullptr };
    IPosReset* m_target { nullptr };
};
