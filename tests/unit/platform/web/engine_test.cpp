// The engine layer without a display: origins of addresses, engines found by
// file name with entries left out, and script values as handles.

#include "platform/web/engine_module.h"
#include "platform/web/engine_view.h"
#include "platform/web/fake_engine.h"
#include "platform/web/origins.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Origins, AnAddressGivesItsSchemeHostAndPort)
{
    const std::pair<const char*, const char*> rows[] = {
        { "http://127.0.0.1:8000/a/b?c#d", "http://127.0.0.1:8000" },
        { "HTTP://Example.COM/x", "http://example.com" },
        { "http://example.com:80/", "http://example.com" },
        { "https://example.com:443/", "https://example.com" },
        { "https://example.com:8443", "https://example.com:8443" },
        { "http://user:pw@127.0.0.1:9/", "http://127.0.0.1:9" },
        { "http://127.0.0.1:8000@evil.example/", "http://evil.example" },
        { "file:///home/u/page.html", "file://" },
        { "about:blank", "about:blank" },
        { "about:blank#x", "about:blank" },
        { "javascript:alert(1)", "" },
        { "/relative/path", "" },
        { "", "" },
    };
    for (auto [url, origin] : rows)
        EXPECT_EQ(web::OriginOf(url), origin) << url;
    web::OriginSet set;
    set.AllowUrl("http://127.0.0.1:8000/home.html");
    EXPECT_TRUE(set.Allows("http://127.0.0.1:8000/other?x"));
    EXPECT_FALSE(set.Allows("http://127.0.0.1:8001/home.html"));
    EXPECT_FALSE(set.Allows("https://127.0.0.1:8000/home.html"));
    EXPECT_FALSE(set.Allows("not an address"));
}

TEST(EngineModule, EnginesAreFoundByFileNameAndLackWhatTheyWereRegisteredWithout)
{
    web::RegisterFakeEngine(L"Engine-Test.dll", { "jsCall", "wkeOnTitleChanged" });
    web::HMODULE m = web::LoadEngineModule(L"engine-test.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(web::GetEngineProc(m, "wkeCreateWebView"), nullptr);
    EXPECT_NE(web::GetEngineProc(m, "jsGet"), nullptr);
    EXPECT_EQ(web::GetEngineProc(m, "jsCall"), nullptr);
    EXPECT_EQ(web::GetEngineProc(m, "wkeOnTitleChanged"), nullptr);
    EXPECT_EQ(web::GetEngineProc(m, "noSuchFunction"), nullptr);
    EXPECT_EQ(web::LoadEngineModule(L"node.dll"), nullptr);
    EXPECT_EQ(web::GetEngineProc(nullptr, "jsGet"), nullptr);
    // A handle stays usable after its engine is replaced.
    web::RegisterEngine(L"Engine-Test.dll", {});
    EXPECT_EQ(web::LoadEngineModule(L"Engine-Test.dll"), nullptr);
    EXPECT_NE(web::GetEngineProc(m, "jsGet"), nullptr);
}

TEST(ScriptValues, HandlesCarryIntegersAndNameValuesOfTheirState)
{
    web::RegisterFakeEngine(L"values.test");
    web::HMODULE m = web::LoadEngineModule(L"values.test");
    auto jsInt = reinterpret_cast<web::jsIntFn>(web::GetEngineProc(m, "jsInt"));
    auto jsToInt = reinterpret_cast<web::jsToIntFn>(web::GetEngineProc(m, "jsToInt"));
    auto jsStringW = reinterpret_cast<web::jsStringWFn>(web::GetEngineProc(m, "jsStringW"));
    auto jsToStringW = reinterpret_cast<web::jsToStringWFn>(web::GetEngineProc(m, "jsToStringW"));
    auto jsIsObject = reinterpret_cast<web::jsIsObjectFn>(web::GetEngineProc(m, "jsIsObject"));
    auto jsNull = reinterpret_cast<web::jsNullFn>(web::GetEngineProc(m, "jsNull"));
    auto jsUndefined = reinterpret_cast<web::jsUndefinedFn>(web::GetEngineProc(m, "jsUndefined"));
    web::FakeView view;
    web::jsExecState es = view.GlobalExec();
    for (int n : { 0, 1, -1, 2147483647, -2147483647 - 1 })
        EXPECT_EQ(jsToInt(es, jsInt(n)), n);
    web::jsValue s = jsStringW(es, L"42 日");
    EXPECT_STREQ(jsToStringW(es, s), L"42 日");
    EXPECT_EQ(jsToInt(es, s), 42);
    EXPECT_STREQ(jsToStringW(es, jsNull()), L"null");
    EXPECT_STREQ(jsToStringW(es, jsUndefined()), L"undefined");
    EXPECT_FALSE(jsIsObject(s));
    // After a collection a handle names nothing.
    es->Collect();
    EXPECT_STREQ(jsToStringW(es, s), L"undefined");
}

} // namespace
