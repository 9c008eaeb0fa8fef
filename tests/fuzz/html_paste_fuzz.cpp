// The paste of "HTML Format" data: the header's numbers cut the fragment, the
// HTML engine gives its items, the tag tree and the image source are read.
#include "platform/richedit/html_document.h"
#include "uilib/richedit/html_format.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CxHtmlFormat format;
    format.SetHtmlBytes(bytes);
    format.TrimToFragment(false);
    const std::wstring fragment = format.GetHtml();
    std::vector<CxHtmlItem> items;
    format.ParseItems(fragment, items);
    CxHtmlFormat::FindImageSource(fragment);
    CxHtmlFormat tree;
    tree.Parse(fragment);

    std::string error;
    if (auto doc = richedit::HtmlDocument::Parse(bytes, &error)) {
        for (size_t i = 0; i < std::min<size_t>(doc->ElementCount(), 32); ++i) {
            doc->TagName(i);
            doc->InnerText(i);
            if (doc->OuterHtml(i).size() < doc->InnerHtmlLength(i))
                __builtin_trap();
        }
    }
    return 0;
}
