// A shoot whose recorder file has a Latin-1 name ("Größe.WAV" written on an
// old card), met as a user meets it in the session window: it is added and
// synced, and Save Timeline… and Send to DaVinci Resolve then say, beside the
// commands, which file the timeline cannot name and why; as any other save
// that fails does.

#include <QTest>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/SessionActionBar.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionView.h"
#include "session/views/SymbolLabel.h"
#include "support/TempDir.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

void pressInTheWindow(const BigButton& button)
{
    ASSERT_TRUE(button.isVisible() && button.isEnabled()) << button.label().title.toStdString();
    QTest::mouseClick(const_cast<BigButton*>(&button), Qt::LeftButton);
}

bool windowRefreshed()
{
    return waitUntil([] { return CoalescedCall::pendingCalls() == 0; });
}

TEST(NonUtf8Names, ASaveThatFailsIsToldBesideTheCommandsNamingTheFile)
{
    useViewStyle();
    SessionHarness h;
    SessionModel& s = h.model();
    const fs::path shoot = h.dir() / "Shoot";
    TestWav recorder;
    recorder.seconds = 1.5;
    recorder.timeReference = uint64_t(10) * 3600 * 8000;
    writeTestWav(shoot / "Sound" / ("Gr\xF6\xDF" "e.WAV"), recorder);
    touch(shoot / "CamA" / "C001.MOV");

    SessionView view(s);
    view.resize(1280, 880);
    view.show();
    settle();
    s.desktop().openPanel = [shoot](const QString&) { return std::optional(std::vector<fs::path>{shoot}); };
    pressInTheWindow(view.sessionCard().addButton());
    ASSERT_TRUE(waitForIntake(s));
    ASSERT_TRUE(waitForInfo(s));
    ASSERT_TRUE(windowRefreshed());
    pressInTheWindow(view.actionBar().syncButton());
    ASSERT_TRUE(waitUntil([&] { return s.phase() != SessionModel::Phase::running; }, std::chrono::minutes(1)));
    ASSERT_EQ(s.phase(), SessionModel::Phase::done) << s.message().toStdString();
    ASSERT_TRUE(windowRefreshed());
    const SymbolLabel& status = view.actionBar().statusLine();
    EXPECT_EQ(status.text(), "Check the result, then send it to DaVinci Resolve.");

    TempDir out;
    std::optional<fs::path> chosen = out / "Day one.otio";
    int panels = 0;
    s.desktop().savePanel = [&](const QString&, const std::optional<fs::path>&, const QString&) {
        ++panels;
        return chosen;
    };
    const QString why = "Could not save the timeline: \u201CGr\uFFFD\uFFFDe.WAV\u201D has a name that is not valid "
                        "UTF-8, which a timeline file cannot hold (in "
                        + QString::fromStdString((shoot / "Sound").string()) + "). Nothing was saved.";
    const auto toldBesideTheCommands = [&](const QString& text) {
        EXPECT_TRUE(status.isVisible());
        EXPECT_EQ(status.text(), text);
        EXPECT_EQ(status.color(), Palette::red());
        EXPECT_EQ(status.symbol(), "exclamationmark.triangle.fill");
        EXPECT_EQ(leveledLog(s).back(), "E: " + text);
        // Cut beside the buttons, it is whole in the tooltip.
        EXPECT_EQ(status.toolTip(), status.textLabel().isCut() ? text : QString());
    };

    pressInTheWindow(view.actionBar().saveButton());
    ASSERT_TRUE(windowRefreshed());
    toldBesideTheCommands(why);
    EXPECT_TRUE(status.textLabel().isCut()) << "at the window's first size";
    EXPECT_FALSE(fs::exists(out / "Day one.otio"));
    EXPECT_FALSE(fs::exists(out / "Day one.txt"));
    savePicture(view, QStringLiteral("save-failure-non-utf8"));

    // Send saves first: it stops there, and says why in the same place.
    pressInTheWindow(view.actionBar().sendButton());
    ASSERT_TRUE(windowRefreshed());
    EXPECT_EQ(panels, 2);
    EXPECT_FALSE(s.sending());
    toldBesideTheCommands(why);

    // Any other failed save is told there too: a folder that is a file.
    touch(out / "notes");
    chosen = out / "notes" / "Day one.otio";
    pressInTheWindow(view.actionBar().saveButton());
    ASSERT_TRUE(windowRefreshed());
    const QString blocked = leveledLog(s).back().mid(3);
    EXPECT_TRUE(blocked.startsWith("Could not save the timeline: ")) << blocked.toStdString();
    toldBesideTheCommands(blocked);
}

} // namespace
} // namespace kn::test
