// "HTML Format" through the real X11 clipboard: xclip reads what the edit
// wrote (and Python checks it), and a block Python built and xclip offers is
// pasted into the edit with its text and picture. The screen is kept for a
// look when CORVANA_KEEP_DRAWN names a folder.

#include "uilib/windows/core_ui.h"
#include "uilib/richedit/html_format.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/base/text.h"

#include "platform/richedit/messages.h"
#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::XvfbDisplay;
namespace fs = std::filesystem;

namespace {

// Checks the clipboard's HTML block in both directions against independent programs. On the way
// out, an edit's content is turned into a block and put on the clipboard, xclip saves it and the
// Python checker turns it into JSON to compare. On the way in, the checker builds a block, xclip
// offers it and a second edit pastes it. The steps hand their results on as files in one temporary
// folder, read back whole and in binary here; a missing file reads as empty and so fails the
// comparison.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The start of a shell command; the caller adds "read" or "build" with an input and an output
// file.
std::string Checker() { return "python3 " + std::string(CORVANA_TEST_DIR) + "/richedit/html_format_check.py"; }

TEST(HtmlFormatX11, XclipReadsWhatTheEditWroteAndOffersWhatIsPasted)
{
    XvfbDisplay display(XvfbDisplay::Options {});
    ASSERT_TRUE(display.Ok()) << "no Xvfb display";
    std::string error;
    auto backend = ui::MakeX11Backend(display.Name().c_str(), &error);
    ASSERT_TRUE(backend) << error;
    ui::SetBackend(std::move(backend));

    // The process id keeps parallel runs in separate folders.
    const fs::path dir = fs::temp_directory_path() / ("corvana-html-x11-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The blank in the name puts a path with a space through both directions; it is also why the
    // paths are quoted in the shell commands.
    const fs::path picture = dir / "a picture.png";
    fs::copy_file(fs::path(CORVANA_SOURCE_DIR) / "tests/fixtures/images/opaque.png", picture,
                  fs::copy_options::overwrite_existing);
    const uint32_t format = ui::RegisterClipboardFormat(L"HTML Format");
    {
        // The window and both edits live in this inner block, so they are gone before the back-end
        // is taken away below.
        CxCoreUi window;
        window.SetMovable(false);
        window.GetHostState()->SetSyncEvents(true);
        ASSERT_TRUE(window.Create(0, CxRect(60, 60, 460, 300), L"corvana-html", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        const CxRect at(10, 10, 390, 110);
        CxRichEdit source;
        ASSERT_EQ(source.Create(window.GetHwnd(), at, int(richedit::ES_MULTILINE)), 1);
        source.SetTransparentBackground(false);
        SetRichEditFont(&source, 16, 0x00202020, L"");
        source.SetRect(at, false);
        source.SetLayoutRect(at, false);
        window.AddCtrl(&source, false);
        // Holds the characters HTML has to escape, and others that take three or four bytes in
        // UTF-8, so that byte counts and character counts differ.
        source.SetText(L"x < y & 中文 😀 ");
        // The picture has to land after the text: the JSON expected below lists the text first,
        // then the image.
        source.SetSel(-1, -1);
        ASSERT_TRUE(source.InsertFileObject(UiLib::Utf8ToWide(picture.string()), L"", false, nullptr, L""));

        CxHtmlFormat written;
        source.RangeToHtml(written, source.GetText(), 0);
        // The order is that of the Win32 clipboard: open it for a window, empty it, set the data,
        // close it.
        ASSERT_TRUE(ui::OpenClipboard(window.GetHwnd()));
        ui::EmptyClipboard();
        ASSERT_TRUE(ui::SetClipboardData(format, written.MakeGlobal()));
        ui::CloseClipboard();
        // TARGETS is the X11 request for the list of formats the selection's owner offers, so this
        // checks the name other programs look for.
        ASSERT_TRUE(display.Run("xclip -o -selection clipboard -t TARGETS").find("HTML Format") != std::string::npos);
        display.Run("xclip -o -selection clipboard -t 'HTML Format' > '" + (dir / "ours.bin").string() + "'");
        // The block as it stands: the text, its NUL and three more zero bytes.
        EXPECT_EQ(ReadFile(dir / "ours.bin"), written.BuildClipboardText() + std::string(4, '\0'));
        display.Run(Checker() + " read '" + (dir / "ours.bin").string() + "' '" + (dir / "ours.json").string() + "'");
        const std::string json = ReadFile(dir / "ours.json");
        // An empty list means the checker found nothing to object to; the JSON is printed
        // otherwise.
        EXPECT_NE(json.find("\"problems\": []"), std::string::npos) << json;
        // Blanks come back as no-break spaces, while the escaped < and & are plain characters
        // again once parsed.
        EXPECT_NE(json.find("[\"A\", \"x\u00A0<\u00A0y\u00A0&\u00A0中文\u00A0😀\u00A0\"], [\"IMG\", \"file://" + picture.string() + "\"]"),
                  std::string::npos)
            << json;

        // Python's block, offered by xclip as another program.
        std::ofstream(dir / "items.json") << "[[\"text\", \"from xclip: <b> & \\u00a9\\n\"], [\"img\", \"" + picture.string() + "\"]]";
        display.Run(Checker() + " build '" + (dir / "items.json").string() + "' '" + (dir / "theirs.bin").string() + "'");
        // xclip has to stay alive to serve the selection, so it runs in the background. Its output
        // is sent away because Run collects output, and a process still holding it open could keep
        // Run waiting.
        display.Run("sh -c \"xclip -i -selection clipboard -t 'HTML Format' '" + (dir / "theirs.bin").string()
                    + "' >/dev/null 2>&1 &\"");
        // The bytes the clipboard must deliver before the paste; until then the first edit's block
        // may still be the one on offer.
        const std::string theirs = ReadFile(dir / "theirs.bin");
        // Our side is served by the back-end's own thread: nothing to pump meanwhile.
        EXPECT_TRUE(XvfbDisplay::WaitFor([&] { return display.Run("xclip -o -selection clipboard -t 'HTML Format'") == theirs; }, 5000));

        // Starts 10 pixels under the first edit, so both show in the kept screenshot.
        const CxRect below(10, 120, 390, 230);
        CxRichEdit target;
        ASSERT_EQ(target.Create(window.GetHwnd(), below, int(richedit::ES_MULTILINE)), 1);
        target.SetTransparentBackground(false);
        SetRichEditFont(&target, 16, 0x00202020, L"");
        target.SetRect(below, false);
        target.SetLayoutRect(below, false);
        window.AddCtrl(&target, false);
        EXPECT_TRUE(target.PasteHtml());
        // The line feed arrives as the edit's paragraph mark \r, and the picture takes one
        // character, U+FFFC, the object replacement character.
        EXPECT_EQ(target.GetText(), L"from xclip: <b> & ©\r\uFFFC");
        ui::InvalidateRect(window.GetHwnd(), nullptr, false);
        // Paints at once; no message loop runs in this test to do it later.
        ui::UpdateWindow(window.GetHwnd());
        if (const char* keep = std::getenv("CORVANA_KEEP_DRAWN"))
            display.Run("import -window root '" + std::string(keep) + "/html_format_x11.png'");
        // The edits are local objects, so the window lets go of them before it is destroyed.
        window.DetachCtrl(&target);
        window.DetachCtrl(&source);
        window.Destroy();
    }
    ui::SetBackend(nullptr);
    fs::remove_all(dir);
}

} // namespace
