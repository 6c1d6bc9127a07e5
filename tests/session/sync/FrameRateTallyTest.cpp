#include <gtest/gtest.h>

#include "session/sync/FrameRateTally.h"

namespace kn {
namespace {

TEST(FrameRateTally, MostCommonRateAndTexts)
{
    FrameRateTally empty;
    EXPECT_FALSE(empty.mostCommon());

    FrameRateTally tally;
    for (int i = 0; i < 2; ++i)
        tally.add({50, 1});
    for (int i = 0; i < 10; ++i)
        tally.add({25, 1});
    tally.add({24000, 1001});
    EXPECT_EQ(tally.mostCommon(), (FrameRate{25, 1}));
    EXPECT_EQ(tally.countTexts(),
              (std::vector<std::string>{"50 fps \u00d7 2", "25 fps \u00d7 10", "23.976 fps \u00d7 1"}));

    // A tie keeps the rate met first; equal fps in another fraction is another rate.
    FrameRateTally tie;
    tie.add({48000, 2002});
    tie.add({24000, 1001});
    EXPECT_EQ(tie.size(), 2u);
    EXPECT_EQ(tie.mostCommon(), (FrameRate{48000, 2002}));
}

} // namespace
} // namespace kn
