// The frame, mask and composite blocks as another process sees them: Python
// reads and writes the mapping in /dev/shm with offsets taken from the block
// tables, not from our structs.
#include "uilib/base/share_memory.h"
#include "uilib/base/share_memory_headers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::wstring BlockName(const char* tag)
{
    std::string s = std::string("corvana-test-") + tag + "-" + std::to_string(getpid());
    return std::wstring(s.begin(), s.end());
}

// ShmName has to bring its own leading slash, since nothing is put between the two parts.
std::string ShmPath(const std::wstring& name) { return "/dev/shm" + sys::ShmName(sys::NamedKind::Mapping, name); }

// Runs a Python script with the block's path as argv[1]; returns its output.
std::string Python(const std::string& script, const std::wstring& name)
{
    // The quoted EOF stops the shell from expanding anything in the script. The script must end in
    // a newline so that EOF stands alone on its line, and the path is unquoted, so block names
    // must hold no spaces or shell characters.
    const std::string command = "python3 - " + ShmPath(name) + " <<'EOF'\n" + script + "EOF\n";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "popen failed";
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    // pclose waits for Python to end, so what a script writes into the block is there when this
    // returns.
    pclose(p);
    return out;
}

// The helper u reads one value at a byte offset; '<' means little-endian with no padding, so the
// offsets are exact.
const char* const kOpen = "import mmap,struct,sys\n"
                          "f=open(sys.argv[1],'r+b'); m=mmap.mmap(f.fileno(),0)\n"
                          "u=lambda fmt,o: struct.unpack_from('<'+fmt,m,o)[0]\n";

TEST(FrameBlocks, ARequestLiesAtTheOffsetsOfTheTable)
{
    const std::wstring name = BlockName("request");
    CxShareMemory block;
    ASSERT_TRUE(block.Open(name, 10368036, true));
    StMemHeader header = MakeResetMemHeader();
    header.flags = 3;
    header.width = 640;
    header.height = 480;
    header.counter = 77;
    for (int i = 0; i < 9; ++i)
        header.levels.levels[i] = 10 + i;
    header.bg.mode = 2;
    header.bg.blurLevel = 6;
    std::snprintf(header.bg.path, sizeof header.bg.path, "/bk/一.png");
    header.multi.newScene = 1;
    header.multi.sceneWidth = 1920;
    header.multi.sceneHeight = 1080;
    std::snprintf(header.multi.layout, sizeof header.multi.layout, "x=0/1|x=1/2");
    std::snprintf(header.multi.scenePath, sizeof header.multi.scenePath, "/scene.png");
    // One and a half bytes per pixel: 640 x 480 gives 460,800, and with the 3,150 header bytes the
    // stored length is 463,950.
    std::vector<uint8_t> frame(640 * 480 * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 13);
    // A stale capacity word must not reach the block: the reserved word is 0.
    block.SetCapacity(0);
    ASSERT_TRUE(block.WriteWithHeader(header, frame.data(), uint32_t(frame.size())));

    // The header starts at byte 8, after the length and the reserved word, and the frame at 8 +
    // 3150 = 3158. Offset 1102 is no multiple of 4, so the struct must stay packed. The last frame
    // byte is printed to show that the copy went to the end.
    const std::string script = std::string(kOpen)
        + "t=lambda o: m[o:m.find(b'\\0',o)].decode()\n"
          "print(u('i',0),u('i',4),u('i',8),u('i',12),u('i',16),u('i',20),u('i',24))\n"
          "print(*[u('i',28+4*i) for i in range(9)])\n"
          "print(u('i',64),u('i',68),hex(u('I',72)),t(76))\n"
          "print(m[1100],u('i',1102),u('i',1106),t(1110),t(2134))\n"
          "print(m[3158],m[3158+1000],m[3158+460799])\n";
    char expected[512];
    std::snprintf(expected, sizeof expected,
        "463950 0 3 640 480 0 77\n10 11 12 13 14 15 16 17 18\n2 6 0xff00ff00 /bk/一.png\n"
        "1 1920 1080 x=0/1|x=1/2 /scene.png\n%d %d %d\n",
        frame[0], frame[1000], frame[460799]);
    EXPECT_EQ(Python(script, name), expected);
}

TEST(FrameBlocks, RepliesMasksAndDoneEntriesAsAnotherProcessWritesAndReadsThem)
{
    const std::wstring name = BlockName("reply");
    CxShareMemory main, helper;
    ASSERT_TRUE(main.Open(name, 10368036, true));
    // Size 0 joins the block at the size it has: the helper later writes 3,686,400 pixel bytes
    // through it.
    ASSERT_TRUE(helper.Open(name, 0, false));

    // A reply written by Python: length 460,800, the frame at 8.
    Python(std::string(kOpen) + "struct.pack_into('<ii',m,0,460800,0)\n"
                                "m[8:8+460800]=bytes((i*7)&255 for i in range(460800))\n",
        name);
    // The spare 100 bytes show that the stored length, not the buffer, ends the read.
    std::vector<uint8_t> back(460800 + 100);
    ASSERT_EQ(main.Read(back.data(), uint32_t(back.size())), 460800u);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1001], uint8_t(1001 * 7));

    // A mask picture of 1280 x 720: length 3,686,430, pixels at 38.
    StMaskInfoHeader info {};
    info.width = 1280;
    info.height = 720;
    std::vector<uint8_t> rgba(1280 * 720 * 4, 9);
    // A first byte unlike the rest exposes an offset wrong by one: byte 37 is still header, 38
    // must be 200 and 39 must be 9.
    rgba[0] = 200;
    ASSERT_TRUE(helper.WriteWithHeader(info, rgba.data(), uint32_t(rgba.size())));
    EXPECT_EQ(Python(std::string(kOpen) + "print(u('i',0),u('i',8),u('i',12),u('i',16),m[20],m[37],m[38],m[39])\n",
                  name),
        "3686430 1280 720 0 0 0 200 9\n");

    // A paint of helper 3 sets its done entry, byte 24, under the block lock.
    StMaskInfoHeader composite {};
    composite.ready = 1;
    composite.width = 1920;
    composite.height = 1080;
    ASSERT_TRUE(main.WriteWithHeader(composite, nullptr, 0));
    StMaskInfoHeader seen {};
    // The callback gets the start of the whole block, so the changed header goes back to byte 8.
    // ready is byte 20 and done begins at 21, which puts done[3] at 24, with zeros expected on
    // both sides of it.
    helper.ReadWithHeader(seen, nullptr, 0, [](StMaskInfoHeader& h, uint8_t* base, uint32_t offset) {
        EXPECT_EQ(offset, 38u);
        h.done[3] = 1;
        std::memcpy(base + 8, &h, sizeof h);
    });
    EXPECT_EQ(seen.ready, 1);
    EXPECT_EQ(Python(std::string(kOpen) + "print(m[20],m[23],m[24],m[25])\n", name), "1 0 1 0\n");
}

TEST(FrameBlocks, AStoredLengthIsTrustedOnlyWithinTheBlock)
{
    const std::wstring name = BlockName("length");
    CxShareMemory main, helper;
    constexpr int kSize = 4000;
    ASSERT_TRUE(main.Open(name, kSize, true));
    ASSERT_TRUE(helper.Open(name, 0, false));
    // Larger than the block, so the buffer never sets the limit, and filled with a byte that shows
    // what was left alone.
    std::vector<uint8_t> big(1 << 20, 0xEE);

    struct Row {
        const char* what;
        const char* length;
        uint32_t copied;
    };
    // The block's body holds kSize - 4 bytes: 3,996 - 3,150 of payload.
    const Row rows[] = {
        { "past the mapping", "0x7ffffff0", kSize - 4 - 3150 },
        { "below the header", "100", 0 },
        { "exactly the header", "3150", 0 },
        { "a short payload", "3160", 10 },
    };
    for (const Row& row : rows) {
        // The length is pasted into the script as text, so hex and decimal both work. 3160 leaves
        // 3160 - 3150 = 10 payload bytes; 0x7ffffff0 is cut to 3996 - 3150 = 846.
        Python(std::string(kOpen) + "struct.pack_into('<I',m,0," + row.length + ")\n", name);
        StMemHeader header {};
        EXPECT_EQ(helper.ReadWithHeader(header, big.data(), uint32_t(big.size())), row.copied) << row.what;
    }
    EXPECT_EQ(big[kSize - 4 - 3150], 0xEE); // nothing past what the block holds
    // Too large for the body: refused, nothing written.
    StMemHeader header = MakeResetMemHeader();
    EXPECT_FALSE(main.WriteWithHeader(header, big.data(), kSize));
}

} // namespace
