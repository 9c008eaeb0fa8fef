#pragma once
// What the engine hands to the clipboard and to drags of its own: plain
// UTF-16 text (CF_UNICODETEXT, line breaks as "\r\n", with its 0) in a data
// object of one format, and the drop source of an engine drag (the left
// button's release drops, Escape cancels). Private to the engine; its UI
// thread.

#include "platform/sys/ole_transfer.h"

#include <optional>
#include <string>
#include <string_view>

namespace richedit {

sys::ComPtr<sys::IDataObject> MakeTextDataObject(std::u16string_view text);
sys::ComPtr<sys::IDropSource> MakeDropSource();

// Empties the clipboard and puts the text on it; false when it cannot be opened.
bool PutTextOnClipboard(std::u16string_view text);
// The clipboard's CF_UNICODETEXT up to its first 0, or nothing.
std::optional<std::u16string> TextOnClipboard();

} // namespace richedit
