#pragma once
// The rich-text engine behind every edit: one story of UTF-16 text with
// character and paragraph formats, the selection, replacement with undo and
// OLE objects in the text, reached through ITextServices and IRichEditOle.
// Positions count UTF-16 units; every line break is stored as one "\r"; an
// object is one position holding U+FFFC. Paragraphs are laid out on Pango
// (platform/gfx/rich_paragraph.h) and drawn into the host's DC the GDI way;
// keys, typed text and the mouse arrive as window messages. The engine uses
// no timers: what would need one (drag-scrolling) happens per mouse move.
// One engine lives on the UI thread of its host and is not locked.

#include "platform/richedit/text_services.h"

namespace richedit {

// The library's "CreateTextServices": the services for host, one reference
// in *out. The host is not AddRef'd: it owns the services.
HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** out);

// Puts the two entries into the loader's table (done once at start-up).
void RegisterTextServicesEntries();

} // namespace richedit
