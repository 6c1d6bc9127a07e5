#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "AppHarness.h"
#include "app/SingleInstance.h"
#include "app/StartRefusal.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/Alert.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// Puts the variables that place the one-program lock back when it goes.
class PlacesOfTheLock {
public:
    PlacesOfTheLock() : runtime_(qgetenv("XDG_RUNTIME_DIR")), cache_(qgetenv("XDG_CACHE_HOME")) {}
    ~PlacesOfTheLock()
    {
        qputenv("XDG_RUNTIME_DIR", runtime_);
        qputenv("XDG_CACHE_HOME", cache_);
    }
    PlacesOfTheLock(const PlacesOfTheLock&) = delete;
    PlacesOfTheLock& operator=(const PlacesOfTheLock&) = delete;

private:
    QByteArray runtime_;
    QByteArray cache_;
};

// A cache folder under a home folder too long for a socket's name beside the
// lock, and no runtime folder: no later start can ever reach the program.
void placeTheLockWhereNoSocketFits(const fs::path& base)
{
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((base / std::string(100, 'u') / ".cache").native()));
}

TEST(StartRefusal, AsksSomeoneOnlyWhereAPersonCanAnswer)
{
    struct Case {
        const char* platform;
        const char* variable; // set, when not null
        bool asks;
    };
    const Case cases[] = {
        {"xcb", nullptr, true},
        {"wayland", nullptr, true},
        {"offscreen", nullptr, false},
        {"minimal", nullptr, false},
        {"xcb", "DLM_SNAPSHOT", false},
        {"xcb", "DLM_SESSION", false},
        {"wayland", "DLM_DROP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + (c.variable ? c.variable : ""));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/editor"));
        if (c.variable)
            environment.insert(QString::fromLatin1(c.variable), QString());
        EXPECT_EQ(StartRefusal::canAskSomeone(QString::fromLatin1(c.platform), environment), c.asks);
    }
    // These tests run offscreen.
    EXPECT_FALSE(StartRefusal::canAskSomeone());
}

// What a start from the file manager shows when the running program cannot
// be reached: the text standard error gets, and an OK that closes it.
TEST(StartRefusal, TheAlertSaysWhatStandardErrorSays)
{
    Animations::setEnabled(false);
    test::TempDir dir;
    PlacesOfTheLock restore;
    placeTheLockWhereNoSocketFits(dir.path());
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::first);
    SingleInstance later;
    ASSERT_EQ(later.start({"/shoot/A001.mov"}), SingleInstance::Role::unavailable);
    const QString text = later.failureText();
    ASSERT_EQ(text, "Kestrelon is already running but a later start cannot reach it, so these files were not opened. "
                    "Add them from its window.");

    // In the program's look, with its icon, as the application sets them up
    // before it starts.
    Application::Options options;
    options.sessionView = &test::makeStandInSessionView;
    const Application app(*qApp, options);
    const std::unique_ptr<Alert> alert = StartRefusal::makeAlert(text);
    EXPECT_EQ(alert->objectName(), "StartRefusal");
    EXPECT_EQ(alert->windowTitle(), "Kestrelon");
    const auto* shown = alert->findChild<QLabel*>(QStringLiteral("Alert.title"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), text);
    auto* ok = alert->findChild<BigButton*>(QStringLiteral("StartRefusal.ok"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(alert->defaultButton(), ok);
    alert->show();
    EXPECT_FALSE(test::savePicture(*alert, QStringLiteral("start-refusal")).isEmpty());
    ok->click();
    EXPECT_EQ(alert->result(), QDialog::Accepted);
    EXPECT_FALSE(alert->isVisible());
}

// Under the offscreen platform (tests, scripts) a refused start says why on
// standard error and ends: an alert there would wait for a click for ever.
TEST(StartRefusal, ARefusedStartOffscreenEndsWithoutAnAlert)
{
    test::clearUserFiles();
    test::TempDir dir;
    PlacesOfTheLock restore;
    placeTheLockWhereNoSocketFits(dir.path());
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::first);

    // Runs inside an alert's own loop, were one shown: it is noted and closed.
    bool alertShown = false;
    QTimer::singleShot(0, qApp, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "StartRefusal" && widget->isVisible()) {
                alertShown = true;
                widget->close();
            }
    });
    Application::Options options;
    options.sessionView = &test::makeStandInSessionView;
    Application app(*qApp, options);
    EXPECT_EQ(app.start({"kestrelon", "/shoot/A001.mov"}), 1);
    EXPECT_FALSE(app.window()) << "no window of its own";
    test::processEvents();
    EXPECT_FALSE(alertShown);
}

} // namespace
} // namespace kn
