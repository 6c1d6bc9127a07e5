/*
 * Pins down how paths are normalised, turned into file URLs and read back, including bytes that
 * are not valid UTF-8 and URLs that must give no path.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/io/FileUrl.h"

namespace kn {
namespace {

TEST(FileUrl, OnePathFormForEveryWayOfNamingAFolder)
{
    for (const char* form : {"/x/CamA", "/x/CamA/", "/x/./CamA", "/x/B/../CamA", "//x//CamA//"})
        EXPECT_EQ(normalPath(form), "/x/CamA") << form;
    EXPECT_EQ(normalPath("/"), "/");
    EXPECT_TRUE(normalPath("relative/name.wav").is_absolute());
}

TEST(FileUrl, EncodesEveryByteButUnreservedOnesAndReadsThemBack)
{
    // Escaping goes byte by byte: Ü is two bytes in UTF-8 and becomes %C3%9C, while the slashes
    // stay as separators.
    EXPECT_EQ(fileUrl("/a b/Ü#%?.wav"), "file:///a%20b/%C3%9C%23%25%3F.wav");
    const std::string invalidUtf8 = std::string("/shoot/take\xff\n1.wav");
    const std::string url = fileUrl(invalidUtf8);
    EXPECT_EQ(url, "file:///shoot/take%FF%0A1.wav");
    EXPECT_EQ(pathFromFileUrl(url), std::filesystem::path(invalidUtf8));
}

TEST(FileUrl, RefusesWhatIsNotALocalFileUrl)
{
    EXPECT_EQ(pathFromFileUrl("file://localhost/a/b.wav"), std::filesystem::path("/a/b.wav"));
    // A host name is the same in any case.
    EXPECT_EQ(pathFromFileUrl("file://LocalHost/a/b.wav"), std::filesystem::path("/a/b.wav"));
    EXPECT_EQ(pathFromFileUrl("file:///a/../b.wav"), std::filesystem::path("/b.wav"));
    // Among these are an escape cut short, one that is not hexadecimal, an encoded NUL, which no
    // path can hold, and a host that merely begins with "localhost".
    for (const char* bad : {"", "/a/b.wav", "http://host/a.wav", "file://host/a.wav", "file://", "file:///a%2",
                            "file:///a%zz", "file:///a%00b", "file://localhost", "file://localhostile/a.wav"})
        EXPECT_FALSE(pathFromFileUrl(bad)) << bad;
}

} // namespace
} // namespace kn
