#pragma once
// The clipboard through data objects. OleSetClipboard renders every
// global-memory format the object offers onto the clipboard at once and keeps
// a reference to the object until it is flushed or set again (once the
// clipboard changed, it is no longer current); the rendered blocks are the clipboard's, so they outlive the
// object. OleGetClipboard gives a data object that reads the clipboard as it
// is at each call (each GetData a copy the caller frees). Any thread; the
// clipboard is opened and closed inside each call, so these fail with
// CLIPBRD_E_CANT_OPEN while another thread holds it open.

#include "platform/sys/ole_transfer.h"

namespace ui {

inline constexpr sys::HRESULT CLIPBRD_E_CANT_OPEN = int32_t(0x800401D0);

// Null empties the clipboard and drops the object held.
sys::HRESULT OleSetClipboard(sys::IDataObject* data);
sys::HRESULT OleGetClipboard(sys::IDataObject** out);
// Drops the object held; what it put on the clipboard stays.
sys::HRESULT OleFlushClipboard();
// S_OK while data is the object last set and nothing changed the clipboard since.
sys::HRESULT OleIsCurrentClipboard(sys::IDataObject* data);

} // namespace ui
