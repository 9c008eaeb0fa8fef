#include "platform/sys/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

sys::ModuleHandle CorvanaResources_platform_sys_test_bundle();

namespace {

std::string FixtureBytes(const char* name)
{
    std::ifstream in(std::string(CORVANA_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Bytes(std::span<const unsigned char> data) { return std::string(data.begin(), data.end()); }

TEST(ResourceBundle, BuiltBundleReadsBackTheFiles)
{
    auto module = sys::FindResourceModule("corvana-sys-test");
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(CorvanaResources_platform_sys_test_bundle(), *module); // explicit registration is the same bundle

    struct Case {
        sys::ModuleHandle module;
        const char* type;
        int id;
        const char* file;
    } cases[] = {
        { *module, "TEXT", 1, "hello.txt" },
        { *module, "BIN", 7, "all-bytes.bin" },
        { *module, "bin", 7, "all-bytes.bin" }, // types match without regard to case
        { *module, "PNG", 1203, "all-bytes.bin" },
        { *module, "TEXT", 2, "empty.txt" },
        { sys::kProgramModule, "TEXT", 1, "hello.txt" }, // handle 0 is the program's bundle
    };
    for (const auto& c : cases) {
        auto data = sys::FindResource(c.module, c.type, c.id);
        ASSERT_TRUE(data.has_value()) << c.type << " " << c.id;
        EXPECT_EQ(Bytes(*data), FixtureBytes(c.file)) << c.type << " " << c.id;
    }
    EXPECT_EQ(FixtureBytes("all-bytes.bin").size(), 768u);
    EXPECT_TRUE(sys::FindResource(*module, "TEXT", 2)->empty());
}

TEST(ResourceBundle, EachModuleReadsItsOwnBundle)
{
    auto first = sys::FindResourceModule("corvana-sys-test");
    auto second = sys::FindResourceModule("corvana-sys-second");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(Bytes(*sys::FindResource(*second, "TEXT", 1)), FixtureBytes("second.txt"));
    EXPECT_FALSE(sys::FindResource(*second, "PNG", 1203).has_value());
    EXPECT_TRUE(sys::FindResourceModule("Velmora-manifest-check").has_value());
}

TEST(ResourceBundle, UnknownModulesTypesAndIdsFindNothing)
{
    auto module = *sys::FindResourceModule("corvana-sys-test");
    EXPECT_FALSE(sys::FindResource(module, "TEXT", 99).has_value());
    EXPECT_FALSE(sys::FindResource(module, "GIF", 1).has_value());
    EXPECT_FALSE(sys::FindResource(12345, "TEXT", 1).has_value());
    EXPECT_FALSE(sys::FindResourceModule("no-such-bundle").has_value());
}

TEST(ResourceBundle, RegisteringInCodeAndTwice)
{
    static const unsigned char data[] = { 'x', 'y' };
    const sys::ResourceEntry entries[] = { { "ICON", 5, data, sizeof data } };
    auto a = sys::RegisterResourceBundle("corvana-sys-in-code", entries, true);
    auto b = sys::RegisterResourceBundle("corvana-sys-in-code", {}, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Bytes(*sys::FindResource(a, "icon", 5)), "xy");
    // The first program bundle keeps handle 0.
    EXPECT_EQ(Bytes(*sys::FindResource(sys::kProgramModule, "TEXT", 1)), FixtureBytes("hello.txt"));
}

} // namespace
