#pragma once
// CDataObject and CEnumFormatEtc: a read-only data object over fixed arrays
// of formats and media (copies, owned and freed with it), handing out
// duplicates of its global-memory media, and its format enumerator, which
// holds deep copies of the formats (a target device copied as long as its
// tdSize says, bounded). Reference counted by hand; both delete themselves at
// 0. UI thread only.

#include "platform/sys/ole_transfer.h"

#include <vector>

class CEnumFormatEtc final : public sys::IEnumFORMATETC {
public:
    // E_INVALIDARG when count is 0 or a pointer is null.
    friend sys::HRESULT CreateEnumFormatEtc(sys::ULONG count, const sys::FORMATETC* formats, sys::IEnumFORMATETC** out);

    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override;
    sys::ULONG AddRef() override;
    sys::ULONG Release() override;
    sys::HRESULT Next(sys::ULONG count, sys::FORMATETC* out, sys::ULONG* fetched) override;
    sys::HRESULT Skip(sys::ULONG count) override;
    sys::HRESULT Reset() override;
    sys::HRESULT Clone(sys::IEnumFORMATETC** out) override;

private:
    CEnumFormatEtc(const sys::FORMATETC* formats, sys::ULONG count, sys::ULONG index);
    ~CEnumFormatEtc();

    sys::ULONG m_index { 0 };
    sys::ULONG m_refs { 1 };
    std::vector<sys::FORMATETC> m_formats; // each target device a task-memory copy
};

sys::HRESULT CreateEnumFormatEtc(sys::ULONG count, const sys::FORMATETC* formats, sys::IEnumFORMATETC** out);

// A deep copy of a format: its target device (when any) in new task memory
// of tdSize bytes (at least the fixed head, at most kMaxTargetDeviceBytes).
sys::FORMATETC CopyFormatEtc(const sys::FORMATETC& format);
inline constexpr sys::DWORD kMaxTargetDeviceBytes = 64 * 1024;

class CDataObject final : public sys::IDataObject {
public:
    // E_INVALIDARG for a null out, else S_OK with a new object (count 1).
    // The media are copied (global memory duplicated); the caller keeps its own.
    friend sys::HRESULT CreateDataObject(const sys::FORMATETC* formats, const sys::STGMEDIUM* media, sys::ULONG count,
                                         sys::IDataObject** out);

    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override;
    sys::ULONG AddRef() override;
    sys::ULONG Release() override;
    sys::HRESULT GetData(sys::FORMATETC* format, sys::STGMEDIUM* medium) override;
    sys::HRESULT GetDataHere(sys::FORMATETC*, sys::STGMEDIUM*) override { return sys::DV_E_FORMATETC; }
    sys::HRESULT QueryGetData(sys::FORMATETC* format) override;
    sys::HRESULT GetCanonicalFormatEtc(sys::FORMATETC* in, sys::FORMATETC* out) override;
    sys::HRESULT SetData(sys::FORMATETC*, sys::STGMEDIUM*, sys::BOOL) override { return sys::E_NOTIMPL; }
    sys::HRESULT EnumFormatEtc(sys::DWORD direction, sys::IEnumFORMATETC** out) override;
    sys::HRESULT DAdvise(sys::FORMATETC*, sys::DWORD, sys::IAdviseSink*, sys::DWORD*) override
    {
        return sys::OLE_E_ADVISENOTSUPPORTED;
    }
    sys::HRESULT DUnadvise(sys::DWORD) override { return sys::OLE_E_ADVISENOTSUPPORTED; }
    sys::HRESULT EnumDAdvise(sys::IEnumSTATDATA**) override { return sys::OLE_E_ADVISENOTSUPPORTED; }

private:
    CDataObject() = default;
    ~CDataObject();
    int Lookup(const sys::FORMATETC& request) const;

    sys::ULONG m_refs { 1 };
    std::vector<sys::FORMATETC> m_formats;
    std::vector<sys::STGMEDIUM> m_media;
};

sys::HRESULT CreateDataObject(const sys::FORMATETC* formats, const sys::STGMEDIUM* media, sys::ULONG count,
                              sys::IDataObject** out);
