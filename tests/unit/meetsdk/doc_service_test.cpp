// The document service URL as the root hands it to the document client, and the
// file-list filter.

#include "meetsdk/mtsdk/mtsdk.h"

#include <gtest/gtest.h>

using namespace mtsdk;

TEST(DocServerUrl, ParsedOnceWhenSet)
{
    struct Row {
        std::string url;
        DocServerUrl expect; // what the client keeps after this URL, set after the one before
    } rows[] = {
        { "https://h:8443/x", { "https", "h", "8443", "/x" } },
        { "https://h", { "https", "h", "443", "" } },
        { "http://h/x", { "http", "h", "80", "/x" } },
        { "https://h2:9/p/q?a=1#f", { "https", "h2", "9", "/p/q" } },
        // No match: what the last matching URL left stays.
        { "HTTPS://other", { "https", "h2", "9", "/p/q" } },
        { "https://a b", { "https", "h2", "9", "/p/q" } },
        { "ftp://h", { "https", "h2", "9", "/p/q" } },
        { "h:443", { "https", "h2", "9", "/p/q" } },
        // The port group takes any text the pattern allows; the kit refuses it later.
        { "https://h3:abc/x", { "https", "h3", "abc", "/x" } },
    };
    std::unique_ptr<MtSdk> root = CreateMtSdk();
    auto& doc = static_cast<CORVANADSImpl&>(*root->GetDocService());
    for (const Row& r : rows) {
        root->SetDocServer(r.url);
        EXPECT_EQ(root->GetDocServer(), r.url); // stored as given, matching or not
        EXPECT_EQ(doc.ServerUrl(), r.expect) << r.url;
    }

    // A new client that never saw a matching URL sends nothing.
    std::unique_ptr<MtSdk> fresh = CreateMtSdk();
    fresh->SetDocServer("HTTPS://h");
    MeetSharingFileListRes files;
    DocShareInfoRes info;
    EXPECT_EQ(fresh->GetDocService()->MeetSharingFileList({}, files, 10), 0);
    EXPECT_EQ(fresh->GetDocService()->DocShareInfo({}, info, 10), 0);
    EXPECT_EQ(fresh->GetCORVANADS(), fresh->GetDocService());
}

TEST(DocServerUrl, EmptyFilesAreDroppedInOrder)
{
    std::vector<MeetSharingFile> files(5);
    files[0].downLoadUrl = "https://d/0";
    files[2].fileId = "f2";
    files[3].uid = "only a uid";
    files[4].filename = "four.pdf";
    RemoveEmptySharingFiles(files);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].downLoadUrl, "https://d/0");
    EXPECT_EQ(files[1].fileId, "f2");
    EXPECT_EQ(files[2].filename, "four.pdf");
}
