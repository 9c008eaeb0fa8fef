#pragma once
// Conversions between the program's clipboard formats and the types other
// programs use, for the display back-ends (clipboard and drag and drop);
// stateless, any thread. Every input may come from another program: sizes
// and offsets are checked against the block, and what does not hold up
// gives nothing.
//   "HTML Format" (a header of offsets, then the page) <-> text/html (the fragment)
//   CF_DIB (BITMAPINFOHEADER, then the pixels)          <-> image/png
//   CF_HDROP (DROPFILES, then UTF-16 paths)             <-> text/uri-list (file:// URIs)

#include "platform/ui/clipboard.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::formats {

// The fragment between StartFragment and EndFragment (the whole page when
// there are no fragment offsets); nothing when the header does not hold up.
std::optional<ClipboardBlock> HtmlFragmentOf(const ClipboardBlock& cfHtml);
// Another program's HTML (UTF-8, or UTF-16 with its byte-order mark) with our
// header and markers around it, ending in a 0.
ClipboardBlock CfHtmlOf(const ClipboardBlock& html);

std::optional<ClipboardBlock> PngOfDib(const ClipboardBlock& dib);
// A 32-bit bottom-up DIB with straight alpha.
std::optional<ClipboardBlock> DibOfPng(const ClipboardBlock& png);

std::optional<ClipboardBlock> UriListOfDrop(const ClipboardBlock& drop);
// Only local files (file:///path or file://localhost/path); nothing when there are none.
std::optional<ClipboardBlock> DropOfUriList(const ClipboardBlock& uris);

// A DROPFILES block of wide paths (UTF-16 in the block).
ClipboardBlock DropOfPaths(const std::vector<std::u32string>& paths);
std::optional<std::vector<std::u32string>> PathsOfDrop(const ClipboardBlock& drop);

} // namespace ui::formats
