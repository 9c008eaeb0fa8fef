#pragma once
// What the meeting model asks of its window. The model holds the window
// weakly and calls it on "UiThread" only while it is alive; the meeting window
// implements it.

#include "login/meeting_seam.h"

#include <cstdint>
#include <string>

class CxAncestor;
struct StDocInfo;
struct IDirect3DDevice9;

class IConferenceView {
public:
    virtual ~IConferenceView() = default;
    // 1: the control of that name anywhere in the window, or null.
    virtual CxAncestor* FindControl(const std::wstring& name) = 0;
    // 2: kind 512 microphone, 513 camera; low 16 bits 1 the pre-join panel,
    // 2 the toolbar; high 16 bits 1 = off.
    virtual void SetDeviceState(int32_t kind, int32_t state) = 0;
    // 3
    virtual void QuitShareMode(bool ownShare, QuitHint hint) = 0;
    // 4: status, sharer client id, sharer user id, tool text.
    virtual void OnShareStreamReady(const std::string& status, const std::string& cid, const std::string& uid,
        const std::string& tool)
        = 0;
    // 5
    virtual void NotifyBecameHost(bool host) = 0;
    // 6: modal; true when confirmed. Empty labels keep the box's own.
    virtual bool ShowMsgBox(int32_t style, const std::wstring& caption, const std::wstring& text,
        const std::wstring& affirm, const std::wstring& cancel)
        = 0;
    // 7: the same box without waiting; an earlier one is closed first.
    virtual void ShowPromptBox(int32_t style, const std::wstring& caption, const std::wstring& text,
        const std::wstring& affirm, const std::wstring& cancel)
        = 0;
    // 8
    virtual void ToggleFullScreen() = 0;
    // 9
    virtual IDirect3DDevice9* GetD3DDevice() = 0;
    // 10
    virtual void CloseDocView() = 0;
    // 11
    virtual StDocInfo GetDocInfo() = 0;
    // 12: 1 document shared, 2 desktop shared, 3 both in three panes.
    virtual bool GetShareState(int32_t which) = 0;
    // 13
    virtual void OnShareTakenOver(const std::wstring& uid, const std::wstring& cid) = 0;
    // 14: a missing button counts as enabled.
    virtual bool IsDeviceButtonEnabled(bool audio) = 0;
    // 15
    virtual void SetInterCutFile(const std::string& json) = 0;
    // 16
    virtual bool HasInterCutTools() = 0;
};
