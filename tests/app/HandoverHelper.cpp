// Plays a second (or first) start of the program for the single-instance
// tests: app_handover_helper <folder>|standard hand|hold [files...]
//   standard: in the standard folders its environment names, as the program;
//   hand: hands the files over (or becomes first) and exits, printing its role;
//   hold: becomes first, prints "first", then "list <n>" for every list of n
//         files handed to it, until it is killed.
// Files are taken as the program takes its arguments: as bytes.
// or: app_handover_helper places <folder>...
//   starts without files in the first of the folders that can be used,
//   prints its role and the folder it took (the last tried when none), and
//   exits.
#include <cstdio>
#include <filesystem>
#include <vector>

#include <QByteArrayList>
#include <QCoreApplication>

#include "app/SingleInstance.h"

namespace {

const char* roleName(kn::SingleInstance::Role role)
{
    switch (role) {
    case kn::SingleInstance::Role::first:
        return "first";
    case kn::SingleInstance::Role::handedOver:
        return "handedOver";
    case kn::SingleInstance::Role::unavailable:
        return "unavailable";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    if (arguments.size() < 3)
        return 2;
    if (arguments[1] == "places") {
        std::vector<std::filesystem::path> folders;
        for (const QByteArray& folder : arguments.mid(2))
            folders.emplace_back(folder.toStdString());
        kn::SingleInstance instance(folders);
        const kn::SingleInstance::Role role = instance.start({});
        std::printf("%s\n%s\n", roleName(role), instance.folder().c_str());
        if (role == kn::SingleInstance::Role::unavailable)
            std::fprintf(stderr, "%s\n", qUtf8Printable(instance.failureText()));
        return role == kn::SingleInstance::Role::unavailable ? 1 : 0;
    }
    const std::vector<std::filesystem::path> folders =
        arguments[1] == "standard" ? kn::SingleInstance::standardFolders()
                                   : std::vector<std::filesystem::path>{arguments[1].toStdString()};
    kn::SingleInstance instance(folders);
    const kn::SingleInstance::Role role = instance.start(kn::SingleInstance::openedPaths(arguments.mid(3)));
    std::printf("%s\n", roleName(role));
    std::fflush(stdout);
    if (role == kn::SingleInstance::Role::unavailable)
        std::fprintf(stderr, "%s\n", qUtf8Printable(instance.failureText()));
    if (arguments[2] != "hold" || role != kn::SingleInstance::Role::first)
        return role == kn::SingleInstance::Role::unavailable ? 1 : 0;
    QObject::connect(&instance, &kn::SingleInstance::filesOpened, &app,
                     [](const std::vector<std::filesystem::path>& files) {
                         std::printf("list %d\n", static_cast<int>(files.size()));
                         std::fflush(stdout);
                     });
    return app.exec();
}
