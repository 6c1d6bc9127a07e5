// The main of the Qt test programs of the view models: QtCore only, no display.
#include <memory>

#include <QCoreApplication>

#include "support/qt/QtTestMain.h"

int main(int argc, char** argv)
{
    return kn::test::runQtTests(argc, argv, [](int& count, char** arguments) {
        return std::make_unique<QCoreApplication>(count, arguments);
    });
}
