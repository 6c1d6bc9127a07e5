// Kestrelon: the program's entry. Files to open come as arguments (the
// desktop file passes those opened from the file manager); everything else
// is the application's.
#include <optional>

#include <QApplication>

#include "app/Application.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kn::Application kestrelon(app);
    if (const std::optional<int> code = kestrelon.start(QCoreApplication::arguments()))
        return *code;
    return kestrelon.exec();
}
