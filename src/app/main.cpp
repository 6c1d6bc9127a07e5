// Kestrelon: the program's entry. Files to open come as arguments (the
// desktop file passes those opened from the file manager); everything else
// is the application's.
#include <optional>
#include <utility>

#include <QApplication>

#include "app/Application.h"
#include "app/automation/Snapshot.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kn::Application::Options options;
    // Does nothing unless "DLM_SNAPSHOT" names a folder.
    options.harness = &kn::Snapshot::run;
    kn::Application kestrelon(app, std::move(options));
    if (const std::optional<int> code = kestrelon.start(QCoreApplication::arguments()))
        return *code;
    return kestrelon.exec();
}
