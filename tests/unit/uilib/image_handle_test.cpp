// The image handle, its records and the pool: keys and sharing, private
// animated images, frame delays, sizes under rotate-flip, the faults mended
// (failed loads, missing delay blocks, UTF-8 paths, the in-process registry),
// and drawing on the three back ends.

#include "uilib/paint/image_draw.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/image_pool.h"

#include "paint_test_support.h"

#include "uilib/base/text.h"

#include "platform/sys/message_box.h"
#include "platform/sys/thread.h"
#include "platform/sys/resources.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using painttest::Canvas;
using painttest::FakeWindows;
using painttest::Tech;

namespace {

std::string FixturePath(const std::string& name) { return std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/" + name; }

std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::wstring Wide(const std::string& s) { return UiLib::Utf8ToWide(s); }

// A resource bundle of the fixtures, registered once.
sys::ModuleHandle Bundle()
{
    static std::vector<std::vector<uint8_t>> bytes;
    static std::vector<sys::ResourceEntry> entries;
    static const sys::ModuleHandle module = [] {
        const std::pair<const char*, std::pair<int, const char*>> list[] = {
            { "PNG", { 1203, "still.png" } }, { "GIF", { 1204, "anim.gif" } }, { "APNG", { 1205, "apng_d0_b0.apng" } },
            { "SVG", { 1206, "drawing.svg" } }, { "ICON", { 1207, "icon.ico" } }, { "JPG", { 1208, "photo.jpg" } },
            { "PNG", { 1209, "opaque.png" } }, { "PNG", { 1210, "too_wide.png" } },
        };
        bytes.reserve(std::size(list));
        for (const auto& [type, item] : list) {
            bytes.push_back(ReadFixture(item.second));
            entries.push_back({ type, item.first, bytes.back().data(), bytes.back().size() });
        }
        return sys::RegisterResourceBundle("imagetest", entries, false);
    }();
    return module;
}

struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& name)
        : path(fs::temp_directory_path() / ("corvana_img_" + std::to_string(::getpid()) + "_" + name))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST(ImageHandle, EveryTypeLoadsFromFilesAndResources)
{
    for (const char* file : { "still.png", "photo.jpg", "anim.gif", "pic.bmp", "pic.tiff", "pic.webp", "icon.ico",
             "drawing.svg", "apng_d0_b0.apng" }) {
        SCOPED_TRACE(file);
        CxUiImage image;
        EXPECT_TRUE(image.LoadFile(Wide(FixturePath(file))));
        EXPECT_TRUE(image.IsLoaded());
    }
    struct Res {
        const wchar_t* type;
        int id, width, height;
        unsigned frames;
    } resources[] = {
        { L"PNG", 1203, 20, 10, 1 }, { L"GIF", 1204, 12, 10, 3 }, { L"APNG", 1205, 32, 24, 3 },
        { L"SVG", 1206, 0, 0, 1 }, { L"ICON", 1207, 32, 32, 1 }, { L"JPG", 1208, 24, 16, 1 },
    };
    for (const auto& r : resources) {
        SCOPED_TRACE(r.id);
        CxUiImage image;
        ASSERT_TRUE(image.LoadResource(Bundle(), r.type, r.id));
        int w = -1, h = -1;
        image.GetSize(&w, &h);
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.height);
        EXPECT_EQ(image.FrameCount(), r.frames);
    }
}

TEST(ImageHandle, TwoHandlesOfOneKeyShareOneRecord)
{
    PoolImage* pool = PoolImage::Instance();
    std::wstring key = std::to_wstring(Bundle()) + L":1209";
    {
        CxUiImage a, b;
        ASSERT_TRUE(a.LoadResource(Bundle(), L"PNG", 1209));
        EXPECT_EQ(a.GetKey(), key);
        CxImgData* shared = a.Data();
        ASSERT_TRUE(b.LoadResource(Bundle(), L"PNG", 1209));
        EXPECT_EQ(b.Data(), shared);
        EXPECT_EQ(pool->RefCountOf(key), 2);
        // The same key again: at once, no new reference.
        EXPECT_TRUE(b.LoadResource(Bundle(), L"PNG", 1209));
        EXPECT_EQ(pool->RefCountOf(key), 2);
        a.Release();
        EXPECT_EQ(pool->RefCountOf(key), 1);
        EXPECT_TRUE(b.IsLoaded());
    }
    // Both gone: the key left the pool and its record was destroyed (once:
    // the address sanitizer would see a second delete).
    EXPECT_EQ(pool->RefCountOf(key), 0);
    CxUiImage none;
    EXPECT_TRUE(none.LoadResource(0, L"PNG", 1209) == false);
    EXPECT_EQ(none.GetKey(), L"");
}

TEST(ImageHandle, ResourceKeysAndRefusedIds)
{
    CxUiImage image;
    EXPECT_FALSE(image.LoadResource(0, L"PNG", 0));
    EXPECT_FALSE(image.LoadResource(0, L"PNG", -3));
    EXPECT_FALSE(image.IsLoaded());
    ASSERT_TRUE(image.LoadResource(Bundle(), L"PNG", 1203));
    EXPECT_EQ(image.GetKey(), std::to_wstring(Bundle()) + L":1203");
    EXPECT_FALSE(image.LoadResource(Bundle(), L"PNG", 0));
    EXPECT_EQ(image.GetKey(), std::to_wstring(Bundle()) + L":1203");
}

TEST(ImageHandle, AnimatedImagesStayPrivatePerHandle)
{
    PoolImage* pool = PoolImage::Instance();
    CxUiImage a, b;
    ASSERT_TRUE(a.LoadResource(Bundle(), L"GIF", 1204));
    ASSERT_TRUE(b.LoadResource(Bundle(), L"GIF", 1204));
    EXPECT_TRUE(a.IsAnimated());
    EXPECT_NE(a.Data(), b.Data());
    EXPECT_EQ(pool->RefCountOf(a.GetKey()), 0);
    EXPECT_EQ(a.SharedData().use_count(), 1);
    // A moved handle keeps its animation and releases it once.
    CxUiImage moved(std::move(a));
    EXPECT_FALSE(a.IsLoaded());
    EXPECT_TRUE(moved.IsAnimated());
    moved.AdvanceFrame(true);
    EXPECT_EQ(moved.CurrentFrame(), 1);
}

TEST(ImageHandle, FailedLoadOfANewKeyReportsFailureAndKeepsTheImage)
{
    CxUiImage image;
    ASSERT_TRUE(image.LoadFile(Wide(FixturePath("still.png"))));
    CxImgData* held = image.Data();
    EXPECT_FALSE(image.LoadFile(L"/nonexistent/picture.png"));
    EXPECT_FALSE(image.LoadResource(Bundle(), L"PNG", 1210)); // refused by the size limit
    EXPECT_FALSE(image.LoadResource(Bundle(), L"PNG", 4444)); // no such resource
    EXPECT_EQ(image.Data(), held);
    int w = 0, h = 0;
    image.GetSize(&w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_FALSE(image.LoadFileScaled(L"/nonexistent/picture.png", 8, 8));
    EXPECT_FALSE(image.IsLoaded());
    // An empty key into an empty handle loads nothing.
    auto bytes = ReadFixture("still.png");
    EXPECT_FALSE(image.LoadMemory(bytes.data(), int(bytes.size()), L""));
    EXPECT_TRUE(image.LoadMemory(bytes.data(), int(bytes.size()), L"mem:still"));
}

TEST(ImageHandle, FileKeysReloadAndUtf8Paths)
{
    TempDir dir("files");
    fs::path folder = dir.path / "图片 ü";
    fs::create_directories(folder);
    fs::path file = folder / "星.png";
    fs::copy_file(FixturePath("still.png"), file);
    std::wstring path = Wide(file.string());
    CxUiImage image;
    ASSERT_TRUE(image.LoadFile(path));
    EXPECT_EQ(image.GetKey(), std::to_wstring(sys::CurrentThreadId()) + L":" + path);
    EXPECT_EQ(UiLib::SniffImageFile(path), 2);
    // Without reload the held file is not read again; with it, a reload of a
    // file that is gone fails and keeps the image.
    fs::remove(file);
    EXPECT_TRUE(image.LoadFile(path));
    EXPECT_FALSE(image.LoadFile(path, true));
    EXPECT_TRUE(image.IsLoaded());
    EXPECT_EQ(UiLib::SniffImageFile(path), 255);
    fs::copy_file(FixturePath("opaque.png"), file);
    EXPECT_TRUE(image.LoadFile(path, true));
    int w = 0, h = 0;
    image.GetSize(&w, &h);
    EXPECT_EQ(w, 24);
}

TEST(ImageHandle, RotateFlipSwapsTheReportedSize)
{
    CxUiImage image;
    ASSERT_TRUE(image.CreateBlank(200, 100, PixelFormat32bppARGB, L"blank:200x100"));
    for (int value = 0; value < 8; ++value) {
        image.SetRotateFlip(value);
        int w = 0, h = 0;
        image.GetSize(&w, &h);
        bool quarter = value % 2 == 1;
        EXPECT_EQ(w, quarter ? 100 : 200) << value;
        EXPECT_EQ(h, quarter ? 200 : 100) << value;
    }
    CxUiImage empty;
    empty.SetRotateFlip(1);
    int w = -1, h = -1;
    empty.GetSize(&w, &h);
    EXPECT_EQ(w + h, 0);
}

TEST(ImageHandle, FrameDelaysFollowTheTable)
{
    // GIF delays of 3, 10 and 0 hundredths: 50, 100 and 50 ms.
    CxUiImage gif;
    ASSERT_TRUE(gif.LoadResource(Bundle(), L"GIF", 1204));
    std::vector<unsigned> delays;
    for (int i = 0; i < 3; ++i) {
        delays.push_back(gif.GetFrameDelay());
        gif.AdvanceFrame(true);
    }
    EXPECT_EQ(delays, (std::vector<unsigned> { 50, 100, 50 }));
    // Animated PNG: 4/100 s is 40 ms, 1/0 is 10 ms; a delay of 0 has no GIF
    // block to fall back to and shows for 100 ms.
    CxUiImage apng;
    ASSERT_TRUE(apng.LoadResource(Bundle(), L"APNG", 1205));
    delays.clear();
    for (int i = 0; i < 3; ++i) {
        delays.push_back(apng.GetFrameDelay());
        apng.AdvanceFrame(true);
    }
    EXPECT_EQ(delays, (std::vector<unsigned> { 40, 10, 100 }));
    // A GIF without any delay item: 100 ms.
    CxUiImage bare;
    ASSERT_TRUE(bare.LoadFile(Wide(FixturePath("anim_nodelay.gif"))));
    EXPECT_TRUE(bare.IsAnimated());
    EXPECT_EQ(bare.GetFrameDelay(), 100u);
    CxUiImage still;
    ASSERT_TRUE(still.LoadResource(Bundle(), L"PNG", 1203));
    EXPECT_EQ(still.GetFrameDelay(), 0u);
}

namespace {
struct CountingSink : IGifFlushImpl {
    int flushes { 0 };
    void FlushFrame() override { ++flushes; }
};
} // namespace

TEST(ImageHandle, FramesAdvanceOnlyAfterADrawAndStopWhenLoopsRunOut)
{
    FakeWindows windows;
    Canvas canvas(Tech::GdiPlus, windows, 40, 30);
    CxUiImage gif;
    ASSERT_TRUE(gif.LoadResource(Bundle(), L"GIF", 1204));
    CountingSink sink;
    gif.StartAnimation(&sink);
    EXPECT_TRUE(UiLib::IsAnimating(&gif));
    gif.AdvanceFrame(false);
    EXPECT_EQ(gif.CurrentFrame(), 0); // not drawn yet
    gif.Draw(canvas.g.get(), 0, 0, 12, 10);
    EXPECT_TRUE(gif.WasDrawn());
    gif.AdvanceFrame(false);
    EXPECT_EQ(gif.CurrentFrame(), 1);
    EXPECT_FALSE(gif.WasDrawn());
    EXPECT_EQ(sink.flushes, 1);
    // One loop left: the last frame stays and asks for no repaint.
    gif.SetLoopsLeft(1);
    gif.AdvanceFrame(true); // selects frame 1, goes to 2
    gif.AdvanceFrame(true); // selects the last frame: loops 1 -> 0, stays
    EXPECT_EQ(gif.CurrentFrame(), 2);
    int before = sink.flushes;
    gif.AdvanceFrame(true);
    EXPECT_EQ(sink.flushes, before);
    EXPECT_EQ(gif.CurrentFrame(), 2);
    // A moved handle takes its place in the clock; releasing leaves it.
    CxUiImage moved(std::move(gif));
    EXPECT_FALSE(UiLib::IsAnimating(&gif));
    EXPECT_TRUE(UiLib::IsAnimating(&moved));
    moved.Release();
    EXPECT_FALSE(UiLib::IsAnimating(&moved));
    EXPECT_FALSE(UiLib::IsAnimationClockRunning());
    // A still image never enters the clock.
    CxUiImage still;
    ASSERT_TRUE(still.LoadResource(Bundle(), L"PNG", 1203));
    still.StartAnimation(&sink);
    EXPECT_FALSE(UiLib::IsAnimating(&still));
}

TEST(ImageHandle, ColourMatrixAlphaGreyAndBrightness)
{
    CxUiImage image;
    EXPECT_FLOAT_EQ(image.GetAlpha(), 1.0f);
    EXPECT_EQ(image.GetColorMatrix(), nullptr);
    image.SetGray(true);
    const gfx::ColorMatrix* m = image.GetColorMatrix();
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->m[0][1], 0.3f);
    EXPECT_FLOAT_EQ(m->m[1][2], 0.59f);
    EXPECT_FLOAT_EQ(m->m[2][0], 0.11f);
    image.SetAlpha(0.25f);
    image.SetBrightness(0.1f);
    image.SetGray(false);
    EXPECT_FLOAT_EQ(m->m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m->m[0][1], 0.0f);
    EXPECT_FLOAT_EQ(m->m[3][3], 0.25f);
    EXPECT_FLOAT_EQ(m->m[4][2], 0.1f);
    EXPECT_FLOAT_EQ(image.GetAlpha(), 0.25f);
}

TEST(ImageDraw, OpacityZeroDrawsNothingOnEveryBackEnd)
{
    FakeWindows windows;
    for (Tech tech : painttest::kAll) {
        SCOPED_TRACE(painttest::Name(tech));
        Canvas canvas(tech, windows, 40, 30);
        CxUiImage image;
        ASSERT_TRUE(image.LoadResource(Bundle(), L"PNG", 1209));
        image.SetAlpha(0.0f);
        image.Draw(canvas.g.get(), 0, 0, 24, 16);
        image.DrawPart(canvas.g.get(), 0, 0, 24, 16, 0, 0, 24, 16);
        EXPECT_FALSE(image.WasDrawn());
        canvas.g->EndDraw();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(canvas.At(x, y) >> 24, 0u) << x << "," << y;
        // The same image at full opacity lands where it was asked to.
        Canvas again(tech, windows, 40, 30);
        image.SetAlpha(1.0f);
        image.Draw(again.g.get(), 4, 2, 24, 16);
        again.g->EndDraw();
        EXPECT_EQ(again.At(10, 8) >> 24, 255u);
        EXPECT_EQ(again.At(30, 8) >> 24, 0u);
    }
}

TEST(ImageDraw, HalfOpacityGivesSpriteAlpha127)
{
    FakeWindows windows;
    Canvas canvas(Tech::D3D, windows, 40, 30);
    CxUiImage image;
    ASSERT_TRUE(image.LoadResource(Bundle(), L"PNG", 1209)); // opaque
    image.SetAlpha(0.5f);
    image.Draw(canvas.g.get(), 0, 0, 24, 16);
    canvas.g->EndDraw();
    EXPECT_EQ(canvas.At(5, 5) >> 24, 127u);
    // Whole draws make one texture at the destination's size, once.
    image.Draw(canvas.g.get(), 0, 0, 24, 16);
    EXPECT_EQ(image.Data()->D3DTextureCount(), 1u);
    image.Draw(canvas.g.get(), 0, 0, 48, 32);
    EXPECT_EQ(image.Data()->D3DTextureCount(), 2u);
    // The context going away drops the pool's textures for it.
    canvas.D3D()->Destroy();
    EXPECT_EQ(image.Data()->D3DTextureCount(), 0u);
}

TEST(ImageDraw, RotateFlipTurnsThePixelsInGdiPlus)
{
    FakeWindows windows;
    Canvas canvas(Tech::GdiPlus, windows, 40, 40);
    CxUiImage image;
    ASSERT_TRUE(image.LoadResource(Bundle(), L"PNG", 1209)); // 24 x 16: red rises with x, green with y
    image.SetRotateFlip(Rotate90FlipNone);
    image.Draw(canvas.g.get(), 0, 0, 16, 24);
    canvas.g->EndDraw();
    // A quarter turn clockwise: the source's bottom-left corner is now the
    // top-left one, its top-left the top-right, its top-right the bottom-right.
    uint32_t topLeft = canvas.At(0, 0), topRight = canvas.At(15, 0), bottomRight = canvas.At(15, 23);
    EXPECT_GT((topLeft >> 8) & 0xFF, 200u);      // green of the last source row
    EXPECT_LT((topLeft >> 16) & 0xFF, 30u);      // red of the first column
    EXPECT_LT((topRight >> 8) & 0xFF, 30u);
    EXPECT_LT((topRight >> 16) & 0xFF, 30u);
    EXPECT_GT((bottomRight >> 16) & 0xFF, 200u); // red of the last column
    EXPECT_LT((bottomRight >> 8) & 0xFF, 30u);
}

TEST(ImageDraw, SvgIsRasterisedAtTheDestinationSize)
{
    FakeWindows windows;
    Canvas canvas(Tech::GdiPlus, windows, 80, 40);
    CxUiImage image;
    ASSERT_TRUE(image.LoadResource(Bundle(), L"SVG", 1206));
    image.Draw(canvas.g.get(), 0, 0, 80, 40);
    image.Draw(canvas.g.get(), 0, 0, 0, 40); // no width: nothing
    canvas.g->EndDraw();
    EXPECT_EQ(canvas.At(10, 20), 0xFFFF0000u);
    EXPECT_NEAR(int(canvas.At(60, 20) >> 24), 128, 2);
}

TEST(ImagePool, AddKeepsTheLiveRecordAViewKeepsItAliveAndTheLastHolderTakesTheKeyAlong)
{
    PoolImage* pool = PoolImage::Create();
    std::shared_ptr<CxImgData> first = PoolImage::NewRecord();
    std::weak_ptr<CxImgData> watch = first;
    EXPECT_EQ(pool->Add(L"k", first), first);
    {
        std::shared_ptr<CxImgData> second = PoolImage::NewRecord();
        EXPECT_EQ(pool->Add(L"k", second), first); // the stored record; the given one is not stored
        EXPECT_EQ(second.use_count(), 1);
    }
    EXPECT_EQ(pool->RefCountOf(L"k"), 1);
    {
        CxImgResul view = pool->Get(L"k");
        EXPECT_EQ(view.Record(), first.get());
        CxImgResul moved(std::move(view));
        EXPECT_EQ(moved.Record(), first.get());
        first.reset();
        EXPECT_FALSE(watch.expired()) << "a view keeps its record while it lives";
    }
    // (No pool call while a view holds a record's lock: the pool's lock comes first.)
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(pool->Count(), 0u);
    EXPECT_FALSE(pool->Get(L"k"));
    EXPECT_FALSE(pool->Get(L"absent"));
    EXPECT_EQ(pool->Add(L"k", nullptr), nullptr);
    EXPECT_EQ(pool->Count(), 0u);
    delete pool;

    std::vector<std::string> boxes;
    auto previous = sys::SetMessageBoxHook([&boxes](const sys::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return sys::kIdOk;
    });
    { CxImgResul bare; }
    sys::SetMessageBoxHook(previous);
    EXPECT_EQ(boxes, (std::vector<std::string> { "~CxImgResul()--can not skip!" }));
}

TEST(ImagePool, TheSharedPoolComesFromTheProcessNeverFromANamedMapping)
{
    // Another process could create the mapping the pool was once published
    // in, holding any address: it is never read.
    std::string name = "/SharePoolImage" + std::to_string(::getpid());
    int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 8), 0);
    uint64_t bogus = 0x4141414141414141ull;
    ASSERT_EQ(write(fd, &bogus, sizeof bogus), ssize_t(sizeof bogus));
    close(fd);
    EXPECT_EQ(PoolImage::FindShared(), nullptr);
    {
        PoolImageShare share;
        EXPECT_EQ(PoolImage::FindShared(), share.Pool());
    }
    EXPECT_EQ(PoolImage::FindShared(), nullptr);
    shm_unlink(name.c_str());
}

TEST(ImagePool, NamedResourceBundleTakesPrecedenceAndAMissingOneFallsBack)
{
    PoolImage* pool = PoolImage::Instance();
    Bundle();
    pool->SetResourceModuleName("no-such-bundle");
    {
        CxUiImage image;
        EXPECT_TRUE(image.LoadResource(Bundle(), L"PNG", 1203)); // falls back to the given module
        CxUiImage other;
        EXPECT_FALSE(other.LoadResource(0, L"PNG", 1203));
    }
    pool->SetResourceModuleName("imagetest");
    {
        CxUiImage image;
        EXPECT_TRUE(image.LoadResource(0, L"PNG", 1203)); // found in the named bundle
    }
    pool->SetResourceModuleName("");
    pool->SetResourceFolder(L"");
    pool->FreeResourceModules();
}

TEST(ImageRoutines, MimeTypesSniffingAndEncoding)
{
    EXPECT_EQ(UiLib::MimeTypeFromPath(L"/a/b.JPEG"), L"image/jpeg");
    EXPECT_EQ(UiLib::MimeTypeFromPath(L"noextension"), L"image/png");
    EXPECT_EQ(UiLib::MimeTypeFromPath(L"x.webp"), L"");
    EXPECT_EQ(UiLib::ImageFormatName(3), L"JPG");
    EXPECT_EQ(UiLib::ImageFormatName(9), L"");
    const uint8_t bmp[] = { 'B', 'M', 0, 0 }, gif[] = { 'G', 'I', 'F', '8' }, ico[] = { 0, 0, 1, 0 }, other[] = { 1, 2, 3, 4 };
    EXPECT_EQ(UiLib::SniffImageBytes(bmp, 4), 0);
    EXPECT_EQ(UiLib::SniffImageBytes(gif, 4), 1);
    EXPECT_EQ(UiLib::SniffImageBytes(ico, 4), 4);
    EXPECT_EQ(UiLib::SniffImageBytes(other, 4), 255);
    EXPECT_EQ(UiLib::SniffImageBytes(nullptr, 0), 255);
    uint8_t px[8] = { 10, 20, 30, 128, 1, 2, 3, 255 };
    UiLib::ConvertToBgra(px, 8, true, true);
    EXPECT_EQ(px[0], 30 * 128 / 255);
    EXPECT_EQ(px[2], 10 * 128 / 255);
    EXPECT_EQ(px[4], 3);

    CxUiImage image;
    ASSERT_TRUE(image.LoadResource(Bundle(), L"PNG", 1209));
    uint8_t* buffer = nullptr;
    int size = 0;
    EXPECT_EQ(image.EncodeToMemory(&buffer, &size, 5, 90), nullptr);
    uint8_t* png = image.EncodeToMemory(&buffer, &size, 3, 150);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(buffer, png);
    EXPECT_EQ(UiLib::SniffImageBytes(png, size_t(size)), 2);
    std::free(png);
    TempDir dir("save");
    std::wstring saved = Wide((dir.path / "out.jpg").string());
    EXPECT_TRUE(image.SaveToFile(saved));
    EXPECT_EQ(UiLib::SniffImageFile(saved), 3);
    EXPECT_FALSE(image.SaveToFile(Wide((dir.path / "out.webp").string())));
}
