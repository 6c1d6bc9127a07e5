/*
 * Fixes the lifetimes in a Qt test run: home folders outermost, the application inside them,
 * GoogleTest innermost.
 */
#include "support/qt/QtTestMain.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/TestHome.h"

namespace kn::test {

int runQtTests(int argc, char** argv, const TestApplicationMaker& makeApplication)
{
    // Declared before the application, so it is destroyed after it.
    const TestHome home(argc, argv);
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace kn::test
