#pragma once
// CxIDropTargetImpl: the drop target a window host registers for its window.
// It hands every dropped global-memory medium of an accepted format to the
// window's IDropDataToDeal: "HTML Format" first and alone when the source
// has it, else every accepted format in the source's order. Its count only
// counts; the window host creates and deletes it. UI thread of the window.

#include "uilib/paint/containers.h"

#include "platform/sys/ole_transfer.h"
#include "platform/ui/drag_drop.h"

#include <vector>

class IDropDataToDeal;

class CxIDropTargetImpl final : public sys::IDropTarget {
public:
    CxIDropTargetImpl();
    ~CxIDropTargetImpl();
    CxIDropTargetImpl(const CxIDropTargetImpl&) = delete;
    CxIDropTargetImpl& operator=(const CxIDropTargetImpl&) = delete;

    sys::HRESULT Register(ui::HWND hwnd);
    sys::HRESULT Revoke();
    void SetReceiver(IDropDataToDeal* receiver) { m_receiver = receiver; }
    void AddFormat(uint32_t format);
    void RemoveFormat(uint32_t format);
    // The accepted formats, in the order added.
    std::vector<uint32_t> Formats();

    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override;
    sys::ULONG AddRef() override { return ++m_refs; }
    sys::ULONG Release() override { return --m_refs; }
    sys::HRESULT DragEnter(sys::IDataObject* data, sys::DWORD keyState, sys::POINTL point, sys::DWORD* effect) override;
    sys::HRESULT DragOver(sys::DWORD keyState, sys::POINTL point, sys::DWORD* effect) override;
    sys::HRESULT DragLeave() override;
    sys::HRESULT Drop(sys::IDataObject* data, sys::DWORD keyState, sys::POINTL point, sys::DWORD* effect) override;

private:
    bool Accepts(uint32_t format);

    ui::HWND m_hwnd { 0 };
    sys::ComPtr<ui::IDropTargetHelper> m_helper;
    sys::ComPtr<sys::IDataObject> m_data;
    sys::ULONG m_refs { 0 };
    CxL::CxList<unsigned long> m_formats;
    IDropDataToDeal* m_receiver { nullptr };
};

// "HTML Format", registered on first use and kept for the process.
uint32_t HtmlClipboardFormat();
