// The main of the widget test programs: a QApplication on the offscreen platform.
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "support/qt/QtTestMain.h"

int main(int argc, char** argv)
{
    return kn::test::runQtTests(argc, argv, [](int& count, char** arguments) -> std::unique_ptr<QCoreApplication> {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return std::make_unique<QApplication>(count, arguments);
    });
}
