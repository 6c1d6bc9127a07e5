#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/Utf8.h"

using namespace kn::text;

// Runs of ASCII are checked a word at a time: a bad sequence at any place in
// or after such a run, or cut off at the end, is still found.
TEST(Utf8, ValidityIsCheckedAtEveryPlaceOfLongAsciiRuns)
{
    const std::vector<std::string> bad{"\x80", "\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
                                       "\xE2\x82"};
    const std::vector<std::string> good{"\u00e9", "\u20ac", "\U0001F600", "\x7F"};
    const std::string ascii(40, 'a');
    for (size_t at = 0; at <= ascii.size(); ++at) {
        for (const std::string& sequence : bad) {
            std::string text = ascii;
            text.insert(at, sequence);
            EXPECT_FALSE(isValidUtf8(text)) << "bad sequence at " << at;
        }
        for (const std::string& sequence : good) {
            std::string text = ascii;
            text.insert(at, sequence);
            EXPECT_TRUE(isValidUtf8(text)) << "good sequence at " << at;
        }
    }
    EXPECT_TRUE(isValidUtf8(ascii));
    EXPECT_TRUE(isValidUtf8(""));
}

TEST(Utf8, LeadingCharactersCountCodePoints)
{
    EXPECT_EQ(leadingCharacters("a\u00e9\u20ac\U0001F600b", 4), "a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(leadingCharacters("\u20ac\u20ac", 1), "\u20ac");
    EXPECT_EQ(leadingCharacters("abc", 10), "abc");
    EXPECT_EQ(leadingCharacters("abc", 0), "");
}
