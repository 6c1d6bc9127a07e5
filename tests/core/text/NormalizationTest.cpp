#include <gtest/gtest.h>

#include "core/text/Normalization.h"

namespace kn::text {
namespace {

TEST(Normalization, CanonicallyEquivalentNamesAreEqual)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& c : {Case{"Caf\u00e9", "Cafe\u0301", true},       // composed and decomposed é
                          Case{"\u00c5ngstr\u00f6m", "A\u030angstro\u0308m", true},
                          Case{"\u212b", "\u00c5", true},                // the Angstrom sign is Å
                          Case{"Mix", "mix", false},                     // letter case counts
                          Case{"\ufb01le", "file", false},               // compatibility forms stay apart
                          Case{"Boom", "Boom", true}})
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(nfc("Cafe\u0301"), "Caf\u00e9");
    EXPECT_EQ(nfc("Caf\u00e9"), "Caf\u00e9");
}

TEST(Normalization, LeavesDamagedTextAsItIs)
{
    EXPECT_EQ(nfc("Cafe\u0301\xff"), "Cafe\u0301\xff");
    EXPECT_FALSE(canonicallyEqual("a\xff", "a\xfe")); // not both made U+FFFD
}

} // namespace
} // namespace kn::text
