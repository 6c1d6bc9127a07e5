#pragma once

// The body of every Qt test program's main: fresh HOME and XDG folders for the
// run (so settings, the undo journal and the activity log never touch a real
// user's files), then the application the program's own main makes, then
// every test.

#include <functional>
#include <memory>

class QCoreApplication;

namespace kn::test {

using TestApplicationMaker = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;

int runQtTests(int argc, char** argv, const TestApplicationMaker& makeApplication);

} // namespace kn::test
