/*
 * Checks how text is percent-encoded byte by byte and how named values are joined into a query
 * string and a request target.
 */
#include "kivo/query_params.h"

#include <gtest/gtest.h>

TEST(QueryParams, EncodesEveryByteButLettersDigitsUnderscoreDashAndDot)
{
    struct Row {
        const char* text;
        const char* encoded;
    } rows[] = {
        { "aZ09_-.", "aZ09_-." },
        { "a b", "a%20b" },
        { "~*+/?&=#%", "%7E%2A%2B%2F%3F%26%3D%23%25" },
        { "\xE4\xB8\xAD", "%E4%B8%AD" },
        { "", "" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(kivo::query_encode(row.text), row.encoded) << row.text;
    // The length is given because a C string would end at the zero byte, and that byte must be
    // encoded too.
    EXPECT_EQ(kivo::query_encode(std::string("\0\n", 2)), "%00%0A");
}

TEST(QueryParams, KeepsTheOrderAddedAndARepeatedNameReplacesItsValueInPlace)
{
    kivo::query_params q;
    // Without parameters no question mark is added.
    EXPECT_EQ(q.target("/"), "/");
    q.add("action", "upload");
    q.add("file name", "a&b");
    q.add("sid", "1");
    q.add("action", "download");
    EXPECT_EQ(q.to_string(), "action=download&file%20name=a%26b&sid=1");
    EXPECT_EQ(q.target("/p"), "/p?action=download&file%20name=a%26b&sid=1");
}
