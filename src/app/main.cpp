// Kestrelon: the program's entry. Files to open come as arguments (the
// desktop file passes those opened from the file manager); everything else
// is the application's.
#include <optional>
#include <utility>

#include <QApplication>
#include <QByteArrayList>

#include "app/Application.h"
#include "app/automation/Snapshot.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The arguments Qt did not take for itself, as the bytes they are: a
    // file's name need not be UTF-8, and Qt's own list of them would turn
    // such a name into another that names no file.
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    kn::Application::Options options;
    // Does nothing unless "DLM_SNAPSHOT" names a folder.
    options.harness = &kn::Snapshot::run;
    kn::Application kestrelon(app, std::move(options));
    if (const std::optional<int> code = kestrelon.start(arguments))
        return *code;
    return kestrelon.exec();
}
