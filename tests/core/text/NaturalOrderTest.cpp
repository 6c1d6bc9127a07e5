/*
 * Compares pairs of strings from a table in both directions, then sorts a list of file names with
 * the matching less-than predicate. Digit runs rank by numeric value whatever their length or
 * leading zeros, and letters rank without regard to case.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/NaturalOrder.h"

using kn::text::naturalCompare;

namespace {

TEST(NaturalOrder, Pairs)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"T2", "T10", -1},
        {"t10", "T2", 1},
        {"Sc12_T3_Tr1.wav", "sc12_t3_TR2.wav", -1},
        {"abc", "ABC", 0},
        {"T007", "T7", 0},
        {"T7", "T08", -1},
        {"A", "AB", -1},
        {"", "A", -1},
        {"", "", 0},
        {"file9", "file", 1},
        {"a1b2", "a1b10", -1},
        {"x99999999999999999999999", "x100000000000000000000000", -1},
        {"1", "a", -1},
        {"_1", "_a", -1},
        {"T0", "T00", 0},
    };
    for (const Case& c : cases) {
        int r = naturalCompare(c.a, c.b);
        // The result is folded to -1, 0 or 1 because the table fixes just its sign; the swapped
        // call below must give the opposite one.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        int back = naturalCompare(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(NaturalOrder, SortsFileNames)
{
    std::vector<std::string> names{"T10.wav", "t1.wav", "T2.wav", "T1_b.wav", "T20.wav", "T3.wav"};
    std::stable_sort(names.begin(), names.end(), kn::text::naturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"t1.wav", "T1_b.wav", "T2.wav", "T3.wav", "T10.wav", "T20.wav"}));
}

} // namespace
