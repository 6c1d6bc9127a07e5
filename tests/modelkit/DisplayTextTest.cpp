// Names from outside as the model shows, logs and reports them.

#include <gtest/gtest.h>

#include "modelkit/DisplayText.h"

namespace kn {
namespace {

TEST(DisplayText, ShowsEveryNameOnOneLineInWellFormedText)
{
    struct Case {
        std::string bytes;
        QString shown;
    };
    // CR and LF each get a sign of their own, so "\r\n" shows as two. U+0085 and U+2028 also break
    // a line and share one newline sign, while a control without a sign becomes U+FFFD.
    const Case cases[] = {
        {"A001.mov", QStringLiteral("A001.mov")},
        {"Szene 1 – Café.wav", QStringLiteral("Szene 1 – Café.wav")},
        {"take\n1.mp4", QStringLiteral("take␊1.mp4")},
        {"a\r\nb", QStringLiteral("a␍␊b")},
        {"tab\there", QStringLiteral("tab␉here")},
        {"del\x7f", QStringLiteral("del␡")},
        {"bad\xff.wav", QStringLiteral("bad\uFFFD.wav")},
        {"cut\xe2\x82.mov", QStringLiteral("cut\uFFFD.mov")},    // a truncated sequence is one replacement
        {"nel\xc2\x85x", QStringLiteral("nel␤x")},                // U+0085
        {"ls\xe2\x80\xa8x", QStringLiteral("ls␤x")},              // U+2028
        {"c1\xc2\x9bx", QStringLiteral("c1\uFFFDx")},             // another C1 control
        {"", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(displayText(c.bytes), c.shown);
        // The byte form has to be the same text in UTF-8, which is what toStdString returns.
        EXPECT_EQ(displayBytes(c.bytes), c.shown.toStdString());
    }
    EXPECT_EQ(displayText(QStringLiteral("two\nlines")), QStringLiteral("two␊lines"));
}

TEST(DisplayText, NamesThePathAndItsLastComponent)
{
    // The literal is split because a hex escape takes in all hex digits that follow: "\xff1" would
    // be read as one number.
    const std::filesystem::path weird = std::filesystem::path("/card/DCIM\n2") / "A\xff" "1.mov";
    EXPECT_EQ(displayPath(weird), QStringLiteral("/card/DCIM␊2/A\uFFFD1.mov"));
    EXPECT_EQ(displayName(weird), QStringLiteral("A\uFFFD1.mov"));
    // A path ending in a slash has an empty filename(), so the name comes from the component
    // before it.
    EXPECT_EQ(displayName("/card/DCIM/"), QStringLiteral("DCIM"));
    EXPECT_EQ(displayName("/"), QStringLiteral("/"));
}

} // namespace
} // namespace kn
