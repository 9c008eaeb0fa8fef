// The object inside a window host: marks, hover, animation, hosted controls,
// caption boxes, drawing through the paint context and the view-change sink.

#include "uilib/windows/active_control.h"
#include "uilib/windows/active_control_module.h"

#include "tests/unit/uilib/ctrl_test_support.h"

#include "uilib/paint/paint_context.h"
#include "uilib/base/text.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace sys;
using ctrltest::CtrlHostFixture;
using ctrltest::Probe;

namespace {

constexpr int kMarkId = 4101;
constexpr int kMarkHoverId = 4102;
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kYellow = 0xFFFF00;

// Plays the edit for the object under test. Tests set the view rectangle, the layered flag and the
// control, and read back the notifications and capture calls; scrolling and the caret do nothing
// here.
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
    void OnNotify(int code, void* data, int) override
    {
        codes.push_back(code);
        // The data is read as zero-terminated wide text and copied, so the test can compare it
        // after the call has returned. A null pointer is kept as an empty string.
        notifiedKey = data ? static_cast<const wchar_t*>(data) : L"";
    }
    void SetCaptureOwner(intptr_t id, bool set) override { captures.push_back({ id, set }); }
    bool IsLayeredHost() override { return layered; }
    CxAncestor* GetControl() override { return control; }

    ui::RECT view { 10, 20, 300, 180 };
    bool layered { false };
    CxAncestor* control { nullptr };
    std::vector<int> codes;
    std::wstring notifiedKey;
    std::vector<std::pair<intptr_t, bool>> captures;
};

// A square drawing target whose pixels can be read directly: bits points into the memory of the
// bitmap selected into dc, so whatever is drawn through dc appears there.
struct Surface {
    explicit Surface(int w) : width(w)
    {
        bitmap = gfx::CreateDIBSection(w, w, reinterpret_cast<void**>(&bits));
        dc = gfx::CreateCompatibleDC(nullptr);
        old = gfx::SelectObject(dc, bitmap);
    }
    ~Surface()
    {
        // The old object goes back first, because GDI does not delete a bitmap that is still
        // selected into a device context.
        gfx::SelectObject(dc, old);
        gfx::DeleteDC(dc);
        gfx::DeleteObject(bitmap);
    }
    // Drops the top byte, so expected colours are plain RGB and alpha plays no part in a
    // comparison. A black or untouched pixel both read as 0.
    uint32_t At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
    void Fill(uint32_t argb) { std::fill(bits, bits + width * width, argb); }
    void Keep(const std::string& name) const
    {
        // Writes a picture only when the environment variable names a directory, so a normal run
        // leaves no files. Alpha is forced to 255, since drawing may leave it at other values and
        // the PNG would then look transparent.
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN")) {
            auto shot = gfx::Surface::Create(width, width);
            for (int y = 0; y < width; ++y)
                for (int x = 0; x < width; ++x)
                    shot->SetPixel(x, y, bits[y * width + x] | 0xFF000000u);
            shot->WritePng(std::string(dir) + "/" + name + ".png");
        }
    }
    int width;
    uint32_t* bits { nullptr };
    gfx::HBITMAP bitmap {};
    gfx::HDC dc {};
    gfx::HGDIOBJ old {};
};

// PNG bytes of a solid square, through the image layer's encoder.
std::vector<uint8_t> SolidPng(int size, uint32_t argb, const std::wstring& key)
{
    uint32_t* bits = nullptr;
    gfx::HBITMAP bitmap = gfx::CreateDIBSection(size, size, reinterpret_cast<void**>(&bits));
    std::fill(bits, bits + size * size, argb);
    CxUiImage image;
    image.LoadBitmapHandle(bitmap, key);
    uint8_t* out = nullptr;
    int length = 0;
    image.EncodeToMemory(&out, &length, 3, 100);
    // The encoder's buffer is copied into the vector before it is freed, so the returned bytes
    // stand on their own.
    std::vector<uint8_t> bytes(out, out + length);
    std::free(out);
    gfx::DeleteObject(bitmap);
    return bytes;
}

// The two mark pictures as "PNG" resources of the program: green, yellow under the pointer.
void RegisterMarkResources()
{
    // The entries below hold bare pointers into these two vectors. Both are static so that the
    // bytes stay in place after this function returns and the pictures can still be looked up.
    static std::vector<uint8_t> normal = SolidPng(8, 0xFF00FF00, L"mark-normal-src");
    static std::vector<uint8_t> hover = SolidPng(8, 0xFFFFFF00, L"mark-hover-src");
    static const ResourceEntry entries[] = {
        { "PNG", kMarkId, normal.data(), normal.size() },
        { "PNG", kMarkHoverId, hover.data(), hover.size() },
    };
    // The initialiser of a static runs once, so the bundle is registered a single time although
    // several tests call this function. The comma expression only supplies a value to store.
    static bool once = (RegisterResourceBundle("activecontroltest", entries, true), true);
    (void)once;
}

// The caller owns the returned string and frees it with SysFreeString.
BSTR Bstr(const std::wstring& text) { return SysAllocString(std::u16string_view(UiLib::ToUtf16(text))); }

// Creates the control through the class factory, as a COM client would. The edit is handed over as
// a number, not as a counted reference, so rich must outlive the control: the control still calls
// it when it is released with a hosted control inside.
ComPtr<IActiveControl> NewControl(FakeRich& rich)
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_CxActiveControl, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IActiveControl> control;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IActiveControl, control.PutVoid()), S_OK);
    // The cast to IRichImpl comes before the cast to a number, so that the number is the address
    // of the interface and not that of the derived class.
    control->SetCallBack(reinterpret_cast<uintptr_t>(static_cast<IRichImpl*>(&rich)));
    return control;
}

void LoadSolid(IActiveControl* control, int w, int h, uint32_t argb, const std::wstring& key)
{
    uint32_t* bits = nullptr;
    gfx::HBITMAP bitmap = gfx::CreateDIBSection(w, h, reinterpret_cast<void**>(&bits));
    std::fill(bits, bits + w * h, argb);
    BSTR k = Bstr(key);
    // Both the bitmap and the key are freed right after this call, while the tests draw later, so
    // the picture must not depend on either of them once the load returns.
    control->LoadFromHBitMap(reinterpret_cast<uintptr_t>(bitmap), k);
    SysFreeString(k);
    gfx::DeleteObject(bitmap);
}

// Returns void because the ASSERT macros of GoogleTest need it. A failed assertion leaves this
// helper but not the test that called it. The box is given before the view's offset is added.
void DrawView(IActiveControl* control, Surface& surface, const ui::RECT& box)
{
    ComPtr<richedit::IViewObject> view;
    ASSERT_EQ(control->QueryInterface(richedit::IID_IViewObject, view.PutVoid()), S_OK);
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, surface.dc, &box, nullptr, nullptr, 0), S_OK);
}

// The variant carries only the address, so the object behind p must live as long as the variant is
// used.
VARIANT ByRef(void* p)
{
    VARIANT v;
    v.vt = VT_BYREF;
    v.byref = p;
    return v;
}

VARIANT Packed(int x, int y)
{
    VARIANT v;
    v.vt = VT_UINT;
    // Puts x in the low 16 bits and y in the high 16: (71, 51) becomes 51 * 65536 + 71 = 3342407.
    // The narrowing to 16 bits keeps a negative x from spilling into the half that holds y.
    v.uintVal = uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
    return v;
}

class ActiveControlHost : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        // The edit covers the host from (0, 0), so a point in the edit and the same point in the
        // host have equal coordinates.
        Add(&edit, CxRect(0, 0, kHostWidth, kHostHeight));
        rich.control = &edit;
    }
    void TearDown() override
    {
        // The mark ids are set for the library as a whole and not for one control. Left in place
        // they would reach the next test, and the hover test counts on starting without them.
        UiLib::SetObjectMarkImages(0, 0);
        CtrlHostFixture::TearDown();
    }
    Probe edit;
    FakeRich rich;
};

// The view moves the box by (10, 20): box (5, 5, 65, 35) is drawn at (15, 25, 75, 55).
constexpr ui::RECT kBox { 5, 5, 65, 35 };

TEST_F(ActiveControlHost, MarkShowsOnlyOnAPictureWiderThanItsBoxWithBothIdsSet)
{
    RegisterMarkResources();
    struct Row {
        int pictureWidth;
        bool idsSet;
        uint32_t atMark;
    } rows[] = {
        { 100, false, kRed },  // wider, no ids: no mark
        { 100, true, kGreen }, // wider, both ids: the mark
        { 50, true, kRed },    // narrower than its box: no mark
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pictureWidth);
        UiLib::SetObjectMarkImages(row.idsSet ? kMarkId : 0, row.idsSet ? kMarkHoverId : 0);
        ComPtr<IActiveControl> control = NewControl(rich);
        // The key contains the width, because pictures are pooled by key: 100 and 50 wide must not
        // share one. The two rows of 100 use the same key for the same picture.
        LoadSolid(control.Get(), row.pictureWidth, 30, 0xFFFF0000, L"mark-pic-" + std::to_wstring(row.pictureWidth));
        Surface surface(200);
        DrawView(control.Get(), surface, kBox);
        // The drawn box ends at (75, 55), so this point lies 4 pixels inside its lower right
        // corner, where the mark goes. The point (20, 30) near the opposite corner shows the
        // picture in each row.
        EXPECT_EQ(surface.At(71, 51), row.atMark);
        EXPECT_EQ(surface.At(20, 30), kRed);
        surface.Keep("mark-" + std::to_string(row.pictureWidth) + (row.idsSet ? "-ids" : ""));
    }
}

TEST_F(ActiveControlHost, PointOnTheDrawnMarkIsInsideAndHoverGoesBackWhenThePointerLeaves)
{
    RegisterMarkResources();
    ComPtr<IActiveControl> control = NewControl(rich);
    LoadSolid(control.Get(), 100, 30, 0xFFFF0000, L"hover-pic");
    VARIANT onMark = Packed(71, 51);
    EXPECT_EQ(control->IsInSelf(&onMark), S_FALSE); // not drawn yet

    Surface surface(200);
    DrawView(control.Get(), surface, kBox);
    EXPECT_EQ(control->IsInSelf(&onMark), S_FALSE); // ids never set: no mark to be on

    // With the ids set and the object drawn again there is a mark, and the point that was refused
    // twice is now accepted.
    UiLib::SetObjectMarkImages(kMarkId, kMarkHoverId);
    control->ResetUpdateRect(0);
    DrawView(control.Get(), surface, kBox);
    VARIANT beside = Packed(20, 30);
    EXPECT_EQ(control->IsInSelf(&beside), S_FALSE);
    // The cursor is placed in screen coordinates, the host's origin plus the point, while IsInSelf
    // takes the point relative to the host. Both have to name the same spot for the hover to last.
    ui::SetCursorPos(kHostX + 71, kHostY + 51);
    EXPECT_EQ(control->IsInSelf(&onMark), S_OK);
    DrawView(control.Get(), surface, kBox);
    EXPECT_EQ(surface.At(71, 51), kYellow);

    ctrltest::RunFor(clock, 300, 10); // the pointer stays: the hover mark stays
    DrawView(control.Get(), surface, kBox);
    EXPECT_EQ(surface.At(71, 51), kYellow);

    // No IsInSelf call reports that the pointer has left. Only the cursor moves and the clock
    // runs, so the control has to find out by itself and go back to the normal mark.
    ui::SetCursorPos(kHostX + 20, kHostY + 30);
    ctrltest::RunFor(clock, 100, 10);
    DrawView(control.Get(), surface, kBox);
    EXPECT_EQ(surface.At(71, 51), kGreen);
}

TEST_F(ActiveControlHost, GifFramesStepByTheirDelaysAndStopWhileNotDrawn)
{
    std::string path = testing::TempDir() + "active_control_anim.gif";
    // Builds a GIF of two frames, red with a delay of 2 and blue with a delay of 20, using
    // ImageMagick's convert. The test fails at the next line on a machine without that tool.
    std::string make = "convert -delay 2 -size 16x16 xc:'#FF0000' -delay 20 xc:'#0000FF' -loop 0 " + path;
    ASSERT_EQ(std::system(make.c_str()), 0);
    ComPtr<IActiveControl> control = NewControl(rich);
    BSTR file = Bstr(UiLib::Utf8ToWide(path));
    control->LoadFromFile(file);
    SysFreeString(file);
    BSTR got = nullptr;
    control->GetImgPath(&got);
    EXPECT_EQ(UiLib::FromUtf16(std::u16string_view(got, SysStringLen(got))), UiLib::Utf8ToWide(path));
    SysFreeString(got);
    // Loading the animated file must already have started the timer. Without it no step would be
    // seen, so the test stops here.
    ASSERT_NE(UiLib::ActiveControlAnimationTimer(), 0u);

    Surface surface(200);
    const ui::RECT box { 0, 0, 16, 16 };
    // Draws before it reads, and the draw matters as much as the colour: it gives the object its
    // box again after a step. The box moved by the view is (10, 20, 26, 36), which contains the
    // point (15, 25).
    auto colour = [&] {
        DrawView(control.Get(), surface, box);
        return surface.At(15, 25);
    };
    // A step empties the box, so DrawOleControl draws nothing until the edit draws again.
    auto stepped = [&] {
        // Clearing first makes 0 mean that nothing was drawn. Neither frame is black, so a drawn
        // frame cannot be mistaken for a step.
        surface.Fill(0);
        CxGraphics graphics(surface.dc, CxRect(0, 0, 200, 200));
        control->DrawOleControl(reinterpret_cast<uintptr_t>(&graphics));
        return surface.At(15, 25) == 0;
    };
    // Moves the clock on by 10 ms at a time and returns the moments, counted from the start of the
    // run, at which a step was seen. It redraws after each step; otherwise the object would stay
    // without a box and the animation would stand still after the first one.
    auto runAndRedraw = [&](uint64_t ms) {
        std::vector<uint64_t> steps;
        uint64_t start = clock.Now();
        while (clock.Now() - start < ms) {
            clock.Advance(10);
            ctrltest::Pump();
            if (stepped()) {
                steps.push_back(clock.Now() - start);
                colour();
            }
        }
        return steps;
    };
    ctrltest::RunFor(clock, 60, 10); // the first tick only takes the time
    ASSERT_EQ(colour(), kRed);
    // Four steps take about 100 + 200 + 100 + 200 = 600 ms, so a run of 720 leaves room for a late
    // first step.
    std::vector<uint64_t> steps = runAndRedraw(720);
    ASSERT_GE(steps.size(), 4u);
    // This step is measured from the start of the run and not from another step, so it is allowed
    // 50 ms either way. The later ones are differences between steps and must fit within 10.
    EXPECT_NEAR(double(steps[0]), 100, 50);            // frame 0: 2 hundredths, raised to 100 ms
    EXPECT_NEAR(double(steps[1] - steps[0]), 200, 10); // frame 1: 20 hundredths
    EXPECT_NEAR(double(steps[2] - steps[1]), 100, 10);
    EXPECT_NEAR(double(steps[3] - steps[2]), 200, 10);

    // Not drawn (scrolled out): no steps; drawn again, it goes on from where it stood.
    uint32_t stood = colour();
    control->ResetUpdateRect(0);
    ctrltest::RunFor(clock, 1000, 10);
    EXPECT_EQ(colour(), stood);
    // The longest frame lasts 200 ms, so a run of 260 has to contain a step if the animation has
    // really gone on.
    std::vector<uint64_t> resumed = runAndRedraw(260);
    ASSERT_FALSE(resumed.empty());
    EXPECT_LE(resumed[0], 250u);
}

// A probe that remembers the rectangle it was told to paint and fills it with blue, so a test can
// check both the rectangle and the pixels.
class Hosted : public Probe {
public:
    void Paint(CxGraphics* graphics, const CxRect& rect, const CxRect&, int) override
    {
        painted = rect;
        UiFillRect(graphics, gfx::Rect { rect.left, rect.top, rect.right, rect.bottom }, CxArgb(255, 0, 0, 255));
    }
    CxRect painted;
};

TEST_F(ActiveControlHost, HandleMessageCases)
{
    ComPtr<IActiveControl> control = NewControl(rich);
    BSTR key = Bstr(L"item-7");
    control->SetShortKey(key);
    SysFreeString(key);
    ui::MSG record;
    VARIANT message;
    message.vt = VT_UINT;
    // The variant holds the address of the record, so the changes made to the record below reach
    // HandleMessage without filling the variant again.
    message.uintVal = reinterpret_cast<uintptr_t>(&record);
    for (ui::UINT m : { ui::WM_MOUSEMOVE, ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP, ui::WM_LBUTTONDOWN }) {
        record.message = m;
        EXPECT_EQ(control->HandleMessage(&message), S_FALSE) << m; // nothing hosted
    }
    EXPECT_TRUE(rich.codes.empty());

    // The control takes over the hosted object, so the test never deletes it. The flag lives
    // outside the object and is how the test learns of its destruction.
    auto* hosted = new Hosted();
    bool deleted = false;
    hosted->deleted = &deleted;
    hosted->SetRect(CxRect(20, 20, 80, 60), false);
    hosted->Attach(host.GetHwnd(), nullptr);
    VARIANT give = ByRef(hosted);
    control->SetOleControl(&give);
    EXPECT_EQ(hosted->GetAnchors(), 12);

    // The press is answered with S_OK but is not passed on to the probe. The release of the button
    // becomes one notification to the edit, carrying the short key set at the start.
    record.message = ui::WM_RBUTTONDOWN;
    EXPECT_EQ(control->HandleMessage(&message), S_OK);
    EXPECT_TRUE(hosted->seen.empty());
    record.message = ui::WM_RBUTTONUP;
    EXPECT_EQ(control->HandleMessage(&message), S_OK);
    ASSERT_EQ(rich.codes.size(), 1u);
    EXPECT_EQ(rich.codes[0], 0x40000008);
    EXPECT_EQ(rich.notifiedKey, L"item-7");
    record.message = ui::WM_LBUTTONDOWN;
    EXPECT_EQ(control->HandleMessage(&message), S_OK); // the probe consumed it
    record.message = ui::WM_MOUSEMOVE;
    // Packs y into the high half and x into the low half, giving (30, 30). That lies inside the
    // hosted rectangle (20, 20, 80, 60), and the move makes the object claim the capture.
    record.lParam = (30 << 16) | 30;
    control->HandleMessage(&message);
    ASSERT_FALSE(rich.captures.empty());
    EXPECT_TRUE(rich.captures.back().second);
    EXPECT_EQ(hosted->seen.back(), ui::WM_MOUSEMOVE);

    // Only a number or a by-reference variant carries the record.
    VARIANT wrongKind;
    wrongKind.vt = VT_I4;
    wrongKind.lVal = 1234;
    EXPECT_EQ(control->HandleMessage(&wrongKind), S_FALSE);

    control->SetOleControl(&give); // the same control: kept
    EXPECT_FALSE(deleted);
    // Giving a different control destroys the one held before. The new one lives until it is
    // replaced in turn or the object itself goes.
    auto* other = new Hosted();
    bool otherDeleted = false;
    other->deleted = &otherDeleted;
    VARIANT second = ByRef(other);
    control->SetOleControl(&second);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(otherDeleted);

    Surface surface(200);
    DrawView(control.Get(), surface, kBox);
    EXPECT_EQ(other->painted, CxRect(15, 25, 75, 55));
    EXPECT_EQ(surface.At(40, 40), kBlue);

    // DrawView has already let go of its view interface, so Reset drops the last reference. That
    // must destroy the hosted control and add exactly one capture call, a release.
    size_t before = rich.captures.size();
    control.Reset();
    EXPECT_TRUE(otherDeleted);
    ASSERT_EQ(rich.captures.size(), before + 1);
    EXPECT_FALSE(rich.captures.back().second);
}

TEST_F(ActiveControlHost, ExtendedInfoFillsTheBoxAndKeepsTheTextInsideItsOffsets)
{
    ComPtr<IActiveControl> control = NewControl(rich);
    StExOleInfo info;
    VARIANT v = ByRef(&info);
    control->SetExOleInfo(&v);
    Surface surface(200);
    surface.Fill(0xFF000000);
    DrawView(control.Get(), surface, kBox);
    EXPECT_EQ(surface.At(40, 40), 0u); // defaults: transparent box, no text

    struct Row {
        // The offsets are added to the edges of the drawn box (15, 25, 75, 55). With (4, 0, -4, 0)
        // the text may use x from 19 up to 71, which leaves four columns free on each side.
        CxRect offsets;
        bool inkInTheFirstFour;
    } rows[] = { { CxRect(0, 0, 0, 0), true }, { CxRect(4, 0, -4, 0), false } };
    for (const Row& row : rows) {
        info.colors[2] = 0xFFFFFFFF;
        info.colors[0] = 0xFF000000;
        // Long enough to overrun a box 60 pixels wide, so without offsets the ink reaches both
        // edges. A short text would leave the right edge empty in both rows and prove nothing.
        info.text = L"MMMMMMMMMMMMMMMMMMMMMMMM";
        info.format = 0x20; // single line, from the left
        info.textRect = row.offsets;
        control->SetExOleInfo(&v);
        info.colors[2] = 0xFF00FF00; // the caller's record changes afterwards: the copy does not
        surface.Fill(0xFF000000);
        control->ResetUpdateRect(0);
        DrawView(control.Get(), surface, kBox);
        surface.Keep(row.inkInTheFirstFour ? "caption-whole" : "caption-inset");
        // Green at this point would mean that the control reads the caller's record while drawing
        // instead of the copy it took in SetExOleInfo.
        EXPECT_EQ(surface.At(15, 26), 0xFFFFFFu); // the box is filled white
        // Ink is any pixel that is not pure white, smoothed edges included. The columns are split
        // into 15 to 18, 71 to 74 and the part between them.
        bool inkLeft = false, inkRight = false, inkInside = false;
        for (int y = 25; y < 55; ++y) {
            for (int x = 15; x < 19; ++x)
                inkLeft |= surface.At(x, y) != 0xFFFFFFu;
            for (int x = 71; x < 75; ++x)
                inkRight |= surface.At(x, y) != 0xFFFFFFu;
            for (int x = 19; x < 71; ++x)
                inkInside |= surface.At(x, y) != 0xFFFFFFu;
        }
        EXPECT_TRUE(inkInside);
        EXPECT_EQ(inkLeft, row.inkInTheFirstFour);
        EXPECT_EQ(inkRight, row.inkInTheFirstFour);
    }
}

// Counts view changes. It lives on the stack, so Release lowers the count but never deletes, and
// the count starts at 1 for the test's own hold.
class CountingSink final : public IAdviseSink {
public:
    HRESULT QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void OnViewChange(DWORD, LONG) override { ++changes; }
    void OnRename(IMoniker*) override {}
    void OnSave() override {}
    void OnClose() override {}
    ULONG refs { 1 };
    int changes { 0 };
};

TEST_F(ActiveControlHost, LayeredHostDrawsThroughDrawOleControlAndUpdateReachesTheViewSink)
{
    ComPtr<IActiveControl> control = NewControl(rich);
    LoadSolid(control.Get(), 60, 30, 0xFF0000FF, L"layered-pic");
    rich.layered = true;
    Surface surface(200);
    DrawView(control.Get(), surface, kBox);
    EXPECT_EQ(surface.At(40, 40), 0u); // a layered edit draws its objects itself
    {
        CxGraphics graphics(surface.dc, CxRect(0, 0, 200, 200));
        // Takes no rectangle: it uses the box remembered from the DrawView call above, which
        // therefore had to be recorded even though nothing was drawn. The box ends at x = 75, so x
        // = 80 stays empty.
        control->DrawOleControl(reinterpret_cast<uintptr_t>(&graphics));
    }
    EXPECT_EQ(surface.At(40, 40), kBlue);
    EXPECT_EQ(surface.At(80, 40), 0u);
    surface.Keep("draw-ole-control");

    CountingSink sink;
    ComPtr<richedit::IViewObject> view;
    control->QueryInterface(richedit::IID_IViewObject, view.PutVoid());
    view->SetAdvise(DVASPECT_CONTENT, 0, &sink);
    ComPtr<richedit::IOleObject> object;
    control->QueryInterface(richedit::IID_IOleObject, object.PutVoid());
    object->Update();
    EXPECT_EQ(sink.changes, 0); // no extent yet
    // OLE extents are in hundredths of a millimetre, 2540 to the inch, so this is half an inch by
    // a quarter. Once there is an extent, Update reaches the sink.
    richedit::SIZEL extent { 1270, 635 };
    object->SetExtent(DVASPECT_CONTENT, &extent);
    object->Update();
    EXPECT_EQ(sink.changes, 1);
    // The sink is destroyed before the control at the end of the test, so it is detached here to
    // keep the control from holding a dead pointer.
    view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);

    void* out = nullptr;
    EXPECT_EQ(control->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    DISPID id = 0;
    const char16_t name[] = u"SetShortKey";
    LPOLESTR names[] = { const_cast<LPOLESTR>(name) };
    EXPECT_EQ(control->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = Bstr(L"by-id");
    DISPPARAMS params { &arg, nullptr, 1, 0 };
    // The name was refused just above, yet the call by number works: id 5 sets the short key, as
    // GetShortKey shows below.
    EXPECT_EQ(control->Invoke(5, IID_IDispatch, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    // Frees the string that was passed in. The key is read after this, so the control must have
    // kept its own copy.
    VariantClear(&arg);
    BSTR key = nullptr;
    control->GetShortKey(&key);
    EXPECT_EQ(UiLib::FromUtf16(std::u16string_view(key, SysStringLen(key))), L"by-id");
    SysFreeString(key);
}

} // namespace
