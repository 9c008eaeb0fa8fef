/*
 * Exercises the control from outside, through its COM interfaces: how it is created, when its
 * module may unload, what it reports about a loaded picture, how its extent follows a client
 * rectangle and where it draws. Most tests take a control from NewControl, load a solid picture
 * into it from a bitmap handle, and read the result back through getters, the extent or the pixels
 * of a DIB section. The module tests ask about a lock count shared by all instances, so each test
 * has to give back the references and locks it takes.
 */
#include "uilib/windows/active_control.h"
#include "uilib/windows/active_control_module.h"

#include "uilib/base/dpi.h"

#include "platform/gfx/gdi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace sys;

namespace {

class FakeRich final : public IRichImpl {
public:
    void ShowScrollBar(int, bool) override {}
    void EnableScrollBar(int, int) override {}
    void SetScrollRange(int, int, int, bool) override {}
    void SetScrollPos(int, int, bool) override {}
    void CreateCaret(gfx::HBITMAP, int, int) override {}
    void ShowCaret(bool) override {}
    void SetCaretPos(int, int) override {}
    void GetViewRect(ui::RECT* out) override { *out = view; }
    void GetObjectRect(ui::RECT*, int, richedit::IOleObject*) override {}
    void OnNotify(int code, void*, int) override { lastCode = code; }
    void SetCaptureOwner(intptr_t, bool set) override { captureCalls += set ? 1 : -1; }
    bool IsLayeredHost() override { return false; }
    CxAncestor* GetControl() override { return nullptr; }
    ui::RECT view { 0, 0, 400, 300 };
    int lastCode { 0 };
    int captureCalls { 0 };
};

// A drawing target whose pixels can be read through bits after drawing into dc. The height is not
// stored and At checks no bounds, so callers must stay inside the size they asked for.
struct Surface {
    Surface(int w, int h) : width(w)
    {
        bitmap = gfx::CreateDIBSection(w, h, reinterpret_cast<void**>(&bits));
        dc = gfx::CreateCompatibleDC(nullptr);
        old = gfx::SelectObject(dc, bitmap);
    }
    ~Surface()
    {
        gfx::SelectObject(dc, old);
        gfx::DeleteDC(dc);
        gfx::DeleteObject(bitmap);
    }
    uint32_t At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
    int width;
    uint32_t* bits { nullptr };
    gfx::HBITMAP bitmap {};
    gfx::HDC dc {};
    gfx::HGDIOBJ old {};
};

// A solid picture from a DIB section (BGRA rows).
struct SolidBitmap {
    SolidBitmap(int w, int h, uint32_t argb)
    {
        uint32_t* bits = nullptr;
        handle = gfx::CreateDIBSection(w, h, reinterpret_cast<void**>(&bits));
        for (int i = 0; i < w * h; ++i)
            bits[i] = argb;
    }
    ~SolidBitmap() { gfx::DeleteObject(handle); }
    uintptr_t Address() const { return reinterpret_cast<uintptr_t>(handle); }
    gfx::HBITMAP handle {};
};

// Pictures are pooled by key; an empty key loads nothing.
void LoadSolid(IActiveControl* control, const SolidBitmap& bitmap, const char16_t* key)
{
    BSTR k = SysAllocString(key);
    control->LoadFromHBitMap(bitmap.Address(), k);
    SysFreeString(k);
}

// The factory is released on return, so afterwards the control alone keeps the module in use. No
// edit is attached; a test that needs one calls SetCallBack itself.
ComPtr<IActiveControl> NewControl()
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_CxActiveControl, IID_IClassFactory, reinterpret_cast<void**>(factory.Put())), S_OK);
    ComPtr<IActiveControl> control;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IActiveControl, reinterpret_cast<void**>(control.Put())), S_OK);
    return control;
}

TEST(ActiveControlModule, LocksFollowInstancesLockServerAndClassObjectReferences)
{
    // Holds only if earlier tests in the same process have released their controls and undone
    // their locks.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    {
        ComPtr<IActiveControl> control = NewControl();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ComPtr<IClassFactory> a, b;
    ASSERT_EQ(DllGetClassObject(CLSID_CxActiveControl, IID_IClassFactory, reinterpret_cast<void**>(a.Put())), S_OK);
    ASSERT_EQ(DllGetClassObject(CLSID_CxActiveControl, IID_IClassFactory, reinterpret_cast<void**>(b.Put())), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    // Two locks and one unlock leave 2 - 1 = 1. Both pointers are then released, so the S_FALSE
    // below can come only from that remaining lock.
    a->LockServer(1);
    a->LockServer(1);
    a->LockServer(0);
    a.Reset();
    b.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The last lock is undone through a newly fetched class object, which works because the count
    // belongs to the module and not to the pointer that raised it.
    ComPtr<IClassFactory> c;
    DllGetClassObject(CLSID_CxActiveControl, IID_IClassFactory, reinterpret_cast<void**>(c.Put()));
    c->LockServer(0);
    c.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Starts as a non-null value, so the test can tell that a refused request sets the pointer to
    // null and does not just leave it alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(LIBID_CxActiveControl_DeClare, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DllRegisterServer(), E_NOTIMPL);
}

TEST(ActiveControlModule, ProgIdReachesTheSameClass)
{
    // Registration has to come first, since the lookup by ProgID and CoCreateInstance both depend
    // on it.
    ASSERT_EQ(UiLib::RegisterActiveControlClass(), S_OK);
    CLSID clsid {};
    ASSERT_EQ(CLSIDFromProgID(u"ZARavedoza.CxActiveControl.1", &clsid), S_OK);
    ComPtr<richedit::IOleObject> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, richedit::IID_IOleObject, reinterpret_cast<void**>(object.Put())), S_OK);
    CLSID user {};
    object->GetUserClassID(&user);
    EXPECT_EQ(user, CLSID_CxActiveControl);
    // Released by hand, because the object would otherwise live to the end of the test and the
    // check below would find the module in use.
    object.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ActiveControl, SizesPathAndPngBytes)
{
    ComPtr<IActiveControl> control = NewControl();
    SolidBitmap bitmap(100, 50, 0xFFFF0000);
    LoadSolid(control.Get(), bitmap, u"solid-100x50");
    int32_t w = -1, h = -1;
    control->GetImgWidth(&w);
    control->GetImgHeight(&h);
    // These getters report the picture with 2 pixels added in each direction, 100 + 2 and 50 + 2.
    // GetImageSize, further down, gives the bare 100 by 50.
    EXPECT_EQ(w, 102);
    EXPECT_EQ(h, 52);
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    uint32_t type = 0;
    // The caller receives the buffer and frees it with std::free. That happens at the very end,
    // because the same bytes are loaded back first.
    control->GetMemory(&bytes, &size, &type);
    ASSERT_GT(size, 0);
    EXPECT_EQ(type, 3u);
    std::string file = testing::TempDir() + "active_control.png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), size);
    // ImageMagick's identify reads the file, so the format and size are confirmed by a decoder
    // other than the library's own. The tool must be installed.
    FILE* pipe = popen(("identify -format '%m %w %h' " + file).c_str(), "r");
    char line[64] {};
    ASSERT_TRUE(pipe && fgets(line, sizeof line, pipe));
    pclose(pipe);
    EXPECT_STREQ(line, "PNG 100 50");

    // The bytes load back; a load from memory leaves no path behind.
    BSTR name = SysAllocString(std::u16string_view(u"" + std::u16string(file.begin(), file.end())));
    control->LoadFromFile(name);
    SysFreeString(name);
    BSTR path = nullptr;
    control->GetImgPath(&path);
    EXPECT_EQ(SysStringLen(path), file.size());
    SysFreeString(path);
    BSTR key = SysAllocString(u"from-memory");
    control->LoadFromMemory(reinterpret_cast<uintptr_t>(bytes), size, key);
    SysFreeString(key);
    EXPECT_EQ(control->GetImgPath(&path), S_OK);
    EXPECT_EQ(SysStringLen(path), 0u);
    SysFreeString(path);
    int32_t iw = 0, ih = 0;
    control->GetImageSize(&iw, &ih);
    EXPECT_EQ(iw, 100);
    EXPECT_EQ(ih, 50);
    std::free(bytes);
}

TEST(ActiveControl, ReSizeShrinksOnlyAndNeverEnlarges)
{
    ComPtr<IActiveControl> control = NewControl();
    SolidBitmap bitmap(600, 100, 0xFF00FF00);
    LoadSolid(control.Get(), bitmap, u"solid-600x100");
    ComPtr<richedit::IOleObject> object;
    control->QueryInterface(richedit::IID_IOleObject, reinterpret_cast<void**>(object.Put()));
    // The margin counts on both sides: a client width of 500 leaves 500 - 2 * 5 = 490 for the
    // picture.
    ui::SIZE margins { 5, 5 };
    VARIANT m;
    m.vt = VT_BYREF;
    m.byref = &margins;
    control->SetMarginsSize(&m);
    ui::RECT client { 0, 0, 500, 300 };
    VARIANT c;
    c.vt = VT_BYREF;
    c.byref = &client;
    richedit::SIZEL extent;
    control->ReSize(&c); // zoom off: nothing
    object->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 0);
    control->SetNeedZoomIn(1);
    VARIANT byValue;
    byValue.vt = VT_I4;
    byValue.lVal = 500;
    control->ReSize(&byValue); // not by reference: nothing
    object->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 0);
    control->ReSize(&c);
    object->GetExtent(DVASPECT_CONTENT, &extent);
    int dpi = UiLib::GetDpi();
    EXPECT_EQ(extent.cx, UiLib::MulDiv(490, 2540, dpi));
    // The size including the extra 2 pixels is 602 by 102. The height shrinks by the same factor
    // as the width: 102 * 490 / 602 is about 83.02, cut to 83. At 96 dpi the extent is then about
    // 12965 by 2196.
    EXPECT_EQ(extent.cy, UiLib::MulDiv(int(102 * (490.f / 602.f)), 2540, dpi));
    // Now 990 pixels are free, more than the picture's 602, but the extent must stay at the width
    // for 490.
    client.right = 1000;
    control->ReSize(&c);
    richedit::SIZEL after;
    object->GetExtent(DVASPECT_CONTENT, &after);
    EXPECT_EQ(after.cx, extent.cx);
    EXPECT_FALSE(OleIsRunning(object.Get()));
}

TEST(ActiveControl, ViewDrawPutsThePictureInTheBoxMovedByTheView)
{
    ComPtr<IActiveControl> control = NewControl();
    FakeRich rich;
    rich.view = { 10, 20, 200, 200 };
    control->SetCallBack(reinterpret_cast<uintptr_t>(static_cast<IRichImpl*>(&rich)));
    SolidBitmap bitmap(40, 30, 0xFFFF0000);
    LoadSolid(control.Get(), bitmap, u"solid-40x30");
    ComPtr<richedit::IViewObject> view;
    control->QueryInterface(richedit::IID_IViewObject, reinterpret_cast<void**>(view.Put()));
    Surface surface(200, 200);
    // The bounds are 40 by 30, the same size as the picture. Adding the view's corner (10, 20)
    // gives the place where it is drawn.
    richedit::RECTL bounds { 5, 5, 45, 35 };
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, surface.dc, &bounds, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(surface.At(25, 35), 0xFF0000u);  // inside (15..55, 25..55)
    EXPECT_EQ(surface.At(10, 10), 0u);         // outside
    ComPtr<richedit::IViewObjectEx> ex;
    control->QueryInterface(richedit::IID_IViewObjectEx, reinterpret_cast<void**>(ex.Put()));
    DWORD status = 0;
    ex->GetViewStatus(&status);
    EXPECT_EQ(status, 3u);
}

} // namespace
