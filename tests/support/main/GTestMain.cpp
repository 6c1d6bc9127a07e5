// The main of the test programs without Qt: GoogleTest's own, in a home of
// the run's own.
#include <gtest/gtest.h>

#include "support/TestHome.h"

int main(int argc, char** argv)
{
    const kn::test::TestHome home(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
