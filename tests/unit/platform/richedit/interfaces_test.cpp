#include "platform/richedit/engine.h"
#include "platform/richedit/formats.h"
#include "platform/richedit/loader.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/richedit/text_services.h"

#include "tests/support/vtable_slot.h"

#include <gtest/gtest.h>

using namespace richedit;

namespace {

// Stands for the services a filled table hands out: answers IUnknown and
// the services' identifier, and counts what is alive.
struct FakeServices : IUnknown {
    static inline int live = 0;
    static inline ITextHost* lastHost = nullptr;
    FakeServices() { ++live; }
    virtual ~FakeServices() { --live; }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == sys::IID_IUnknown || iid == IID_ITextServices) {
            *out = this;
            AddRef();
            return sys::S_OK;
        }
        return sys::E_NOINTERFACE;
    }
    sys::ULONG AddRef() override { return ++refs; }
    sys::ULONG Release() override
    {
        sys::ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    sys::ULONG refs { 1 };
};

HRESULT FakeCreate(IUnknown* outer, ITextHost* host, IUnknown** out)
{
    if (outer)
        return sys::CLASS_E_NOAGGREGATION;
    FakeServices::lastHost = host;
    *out = new FakeServices;
    return sys::S_OK;
}

sys::IID g_servicesIid = IID_ITextServices;

// What the host does with the library, as far as the table goes: open it,
// find both entries, create and ask for the services' interface.
HRESULT OpenServicesThroughTheTable(IUnknown** services)
{
    *services = nullptr;
    HMODULE module = LoadTextServicesModule(u"riched20.dll");
    if (!module)
        return sys::E_FAIL;
    auto create = reinterpret_cast<PCreateTextServices>(GetTextServicesEntry(module, kCreateTextServicesEntry));
    auto* iid = static_cast<const sys::IID*>(GetTextServicesEntry(module, kTextServicesIidEntry));
    if (!create || !iid)
        return sys::E_FAIL;
    IUnknown* created = nullptr;
    HRESULT hr = create(nullptr, nullptr, &created);
    if (sys::Failed(hr))
        return hr;
    hr = created->QueryInterface(*iid, reinterpret_cast<void**>(services));
    created->Release();
    return hr;
}

} // namespace

TEST(TextServicesLoader, AnEmptyTableFailsAsAMissingLibraryEntryWould)
{
    ClearTextServicesEntries();
    IUnknown* services = nullptr;
    EXPECT_EQ(OpenServicesThroughTheTable(&services), sys::E_FAIL);
    EXPECT_EQ(services, nullptr);

    SetTextServicesEntry(kCreateTextServicesEntry, reinterpret_cast<void*>(&FakeCreate));
    EXPECT_EQ(OpenServicesThroughTheTable(&services), sys::E_FAIL) << "the identifier is missing still";
    SetTextServicesEntry(kTextServicesIidEntry, &g_servicesIid);
    ASSERT_EQ(OpenServicesThroughTheTable(&services), sys::S_OK);
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(FakeServices::live, 1);
    services->Release();
    EXPECT_EQ(FakeServices::live, 0);

    HMODULE module = LoadTextServicesModule(u"RichEd20.DLL");
    EXPECT_NE(module, nullptr) << "names are matched without case";
    EXPECT_EQ(LoadTextServicesModule(u"msftedit.dll"), nullptr);
    EXPECT_EQ(GetTextServicesEntry(reinterpret_cast<HMODULE>(&module), kCreateTextServicesEntry), nullptr);
    EXPECT_EQ(GetTextServicesEntry(module, "DllGetClassObject"), nullptr);

    ClearTextServicesEntries();
    EXPECT_EQ(GetTextServicesEntry(module, kCreateTextServicesEntry), nullptr) << "tests can empty it again";
    RegisterTextServicesEntries();
    EXPECT_NE(GetTextServicesEntry(module, kCreateTextServicesEntry), nullptr);
    FreeTextServicesModule(module);
}

TEST(TextServicesInterfaces, SlotsAreInTheOrderTheirCallersUse)
{
    struct Row {
        const char* name;
        int slot;
        int expected;
    };
    // IUnknown takes slots 0-2 everywhere.
    const Row rows[] = {
        { "ITextServices::TxSendMessage", VtableSlot(&ITextServices::TxSendMessage), 3 },
        { "ITextServices::TxDraw", VtableSlot(&ITextServices::TxDraw), 4 },
        { "ITextServices::OnTxInPlaceActivate", VtableSlot(&ITextServices::OnTxInPlaceActivate), 9 },
        { "ITextServices::TxSetText", VtableSlot(&ITextServices::TxSetText), 14 },
        { "ITextServices::OnTxPropertyBitsChange", VtableSlot(&ITextServices::OnTxPropertyBitsChange), 19 },
        { "ITextHost::TxGetDC", VtableSlot(&ITextHost::TxGetDC), 3 },
        { "ITextHost::TxInvalidateRect", VtableSlot(&ITextHost::TxInvalidateRect), 9 },
        { "ITextHost::TxGetCharFormat", VtableSlot(&ITextHost::TxGetCharFormat), 26 },
        { "ITextHost::TxNotify", VtableSlot(&ITextHost::TxNotify), 38 },
        { "ITextHost::TxGetSelectionBarWidth", VtableSlot(&ITextHost::TxGetSelectionBarWidth), 41 },
        { "host's TxWindowProc", VtableSlot(&ITextHostWindow::TxWindowProc), 42 },
        { "host's TxGetHorzExtent", VtableSlot(&ITextHostWindow::TxGetHorzExtent), 54 },
        { "ITextEditControl::TxWindowProc", VtableSlot(&ITextEditControl::TxWindowProc), 3 },
        { "callback GetNewStorage", VtableSlot(&IRichEditOleCallback::GetNewStorage), 3 },
        { "callback DeleteObject", VtableSlot(&IRichEditOleCallback::DeleteObject), 7 },
        { "callback GetContextMenu", VtableSlot(&IRichEditOleCallback::GetContextMenu), 12 },
        { "IRichEditOle::InsertObject", VtableSlot(&IRichEditOle::InsertObject), 7 },
        { "IOleObject::SetExtent", VtableSlot(&IOleObject::SetExtent), 17 },
        { "IViewObjectEx::GetRect", VtableSlot(&IViewObjectEx::GetRect), 10 },
        { "IOleInPlaceObjectWindowless::OnWindowMessage",
          VtableSlot(&IOleInPlaceObjectWindowless::OnWindowMessage), 9 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.slot, row.expected) << row.name;
}

TEST(TextServicesRecords, SizesThatCallersCheckAndDefaults)
{
    CHARFORMATW cf;
    CHARFORMAT2W cf2;
    PARAFORMAT pf;
    PARAFORMAT2 pf2;
    EXPECT_EQ(cf.cbSize, 92u);
    EXPECT_EQ(cf2.cbSize, 116u);
    EXPECT_EQ(pf.cbSize, 156u);
    EXPECT_EQ(pf2.cbSize, 188u);
    REOBJECT object;
    EXPECT_EQ(object.cbStruct, sizeof(REOBJECT)) << "pointers make it larger than 56 here";
    EXPECT_EQ(object.dvaspect, sys::DVASPECT_CONTENT);
    // The masks the host builds from these names.
    EXPECT_EQ(ENM_CHANGE | ENM_SCROLL | ENM_SELCHANGE | ENM_LINK, 0x04080005u);
    EXPECT_EQ(IMF_AUTOKEYBOARD | IMF_AUTOFONT | IMF_AUTOFONTSIZEADJUST | IMF_DUALFONT, 0x93u);
    EXPECT_EQ(CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET | CFM_BACKCOLOR | 0x3Fu, 0xFC00003Fu);
    EXPECT_EQ(CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR | 0xFu, 0x4400000Fu);
    EXPECT_EQ(PFM_OFFSETINDENT | PFM_RTLPARA | 0x3Fu, 0x8001003Fu);
    EXPECT_EQ(EM_SETTOUCHOPTIONS, 0x537u);
    EXPECT_EQ(EM_SETOLECALLBACK, 0x446u);
}
