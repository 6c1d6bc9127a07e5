// Pictures of the status card and the action bar as the bottom of the session
// window shows them, written into <build>/pictures: while a sync runs, after
// it failed, with a result, and with the timeline saved. Each test also checks
// the texts and colours the picture must show.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ResultHarness.h"
#include "session/views/ActivitySpinner.h"
#include "session/views/SessionActionBar.h"
#include "session/views/SessionStatusBox.h"
#include "session/views/SymbolLabel.h"
#include "support/qt/EventLoop.h"
#include "ui/style/BigButton.h"
#include "ui/style/Card.h"
#include "ui/style/Palette.h"

namespace kn {
namespace {

// The bar as the window holds it: the deep colour at 0.9, a hairline along
// its top, the items padded 20 left and right and 12 above and below.
class Bar : public QWidget {
public:
    explicit Bar(QWidget* items, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 12, 20, 12);
        row->addWidget(items);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::withOpacity(Palette::bgDeep(), 0.9));
        painter.fillRect(QRect(0, 0, width(), 1), Palette::hairline());
    }
};

// The bottom of the window: the status card in the scroll column (shown
// while a sync runs or after it failed), then the action bar.
class WindowBottom : public QWidget {
public:
    explicit WindowBottom(SessionModel& model)
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Palette::bgWindow());
        setPalette(palette);
        setAutoFillBackground(true);

        card = new Card(14, this);
        status = new SessionStatusBox(model);
        card->setContent(status);
        bar = new SessionActionBar(model);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(card);
        column->addStretch(1);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addLayout(column, 1);
        stack->addWidget(new Bar(bar, this));
        const auto follow = [this, &model] {
            const auto phase = model.phase();
            card->setVisible(phase == SessionModel::Phase::running || phase == SessionModel::Phase::failed);
        };
        QObject::connect(&model, &SessionModel::phaseChanged, this, follow);
        follow();
    }

    Card* card;
    SessionStatusBox* status;
    SessionActionBar* bar;
};

class ActionBarPictureTest : public ::testing::Test {
protected:
    void SetUp() override { test::useViewStyle(); }

    QString picture(WindowBottom& bottom, const QString& name)
    {
        bottom.resize(1400, 200); // the window's width as it opens
        bottom.show();
        test::settle();
        return test::savePicture(bottom, name);
    }

    static bool shown(const QWidget& widget) { return widget.isVisibleTo(widget.parentWidget()); }

    test::ResultHarness h;
};

TEST_F(ActionBarPictureTest, WhileSyncing)
{
    h.startHeldSync("Matching clip 7 of 12 (GH6 B)", 0.583);
    WindowBottom bottom(h.model());
    picture(bottom, QStringLiteral("session-status-syncing"));
    EXPECT_TRUE(shown(*bottom.card));
    EXPECT_EQ(bottom.status->phaseName().text(), QStringLiteral("Matching clip 7 of 12 (GH6 B)"));
    EXPECT_EQ(bottom.status->percent().text(), QStringLiteral("58%"));
    EXPECT_EQ(bottom.status->percent().palette().color(QPalette::WindowText), Palette::textSecondary());
    EXPECT_EQ(bottom.status->phaseName().palette().color(QPalette::WindowText), Palette::textPrimary());
    EXPECT_TRUE(shown(bottom.bar->cancelButton()));
    EXPECT_FALSE(shown(bottom.bar->syncButton()));
    EXPECT_EQ(bottom.bar->logButton().label().title, QStringLiteral("Log"));
}

TEST_F(ActionBarPictureTest, AfterACancelledSync)
{
    h.startHeldSync("Reading audio", 0.2);
    h.model().cancelSync();
    ASSERT_TRUE(test::waitUntil([&] { return h.model().phase() == SessionModel::Phase::failed; },
                                std::chrono::seconds(20)));
    WindowBottom bottom(h.model());
    picture(bottom, QStringLiteral("session-status-cancelled"));
    EXPECT_TRUE(shown(*bottom.card));
    EXPECT_EQ(bottom.status->failure().text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(bottom.status->failure().color(), Palette::red());
    EXPECT_TRUE(shown(bottom.bar->syncButton()));
    EXPECT_TRUE(bottom.bar->syncButton().buttonStyle().prominent);
}

TEST_F(ActionBarPictureTest, WithAResult)
{
    h.giveSessionFiles();
    h.finishWith(test::allPlacedResult());
    WindowBottom bottom(h.model());
    bottom.bar->setLogShown(true);
    picture(bottom, QStringLiteral("session-status-result"));
    EXPECT_FALSE(shown(*bottom.card));
    EXPECT_EQ(bottom.bar->statusLine().text(), QStringLiteral("Check the result, then send it to DaVinci Resolve."));
    EXPECT_EQ(bottom.bar->statusLine().color(), Palette::textSecondary());
    EXPECT_EQ(bottom.bar->logButton().label().title, QStringLiteral("Hide Log"));
    EXPECT_EQ(bottom.bar->syncButton().label().title, QStringLiteral("Sync Again"));
    EXPECT_FALSE(bottom.bar->syncButton().buttonStyle().prominent);
    EXPECT_TRUE(bottom.bar->syncButton().isEnabled());
    EXPECT_TRUE(bottom.bar->sendButton().buttonStyle().prominent);
    EXPECT_TRUE(bottom.bar->sendButton().isEnabled());
    EXPECT_TRUE(bottom.bar->saveButton().isEnabled());
}

TEST_F(ActionBarPictureTest, TimelineSaved)
{
    const SessionResult result = test::allPlacedResult();
    h.giveSessionFiles();
    h.finishWith(result);
    h.model().writeTimeline(result, h.dir() / "Hochzeit Mueller Synced.otio", false);
    WindowBottom bottom(h.model());
    picture(bottom, QStringLiteral("session-status-saved"));
    EXPECT_EQ(bottom.bar->statusLine().text(),
              QStringLiteral("Saved Hochzeit Mueller Synced.otio. Send it to Resolve, or in Resolve: File \u2192 "
                             "Import \u2192 Timeline\u2026"));
    EXPECT_EQ(bottom.bar->statusLine().color(), Palette::green());
}

TEST_F(ActionBarPictureTest, WhileSending)
{
    // A python3 that never answers keeps the send under way; the model kills
    // it when it goes.
    const auto python = h.dir() / "python3";
    {
        std::ofstream script(python);
        script << "#!/bin/sh\nsleep 60\n";
    }
    std::filesystem::permissions(python, std::filesystem::perms::owner_all);
    h.model().resolveRoute().run.pythonCandidates = {python};
    h.model().resolveRoute().run.temporaryFolder = h.dir();

    const SessionResult result = test::allPlacedResult();
    h.giveSessionFiles();
    h.finishWith(result);
    h.model().writeTimeline(result, h.dir() / "Hochzeit Mueller Synced.otio", false);
    h.model().sendToResolve(false);
    ASSERT_TRUE(h.model().sending());
    WindowBottom bottom(h.model());
    picture(bottom, QStringLiteral("session-status-sending"));
    EXPECT_TRUE(shown(bottom.bar->spinner()));
    EXPECT_EQ(bottom.bar->statusLine().text(), QStringLiteral("Working with DaVinci Resolve\u2026"));
    EXPECT_EQ(bottom.bar->statusLine().color(), Palette::textSecondary());
    EXPECT_FALSE(bottom.bar->sendButton().isEnabled());
    EXPECT_TRUE(bottom.bar->sendButton().buttonStyle().prominent);
    // What is sent stays what is on show: no new result, no new file.
    EXPECT_FALSE(bottom.bar->saveButton().isEnabled());
    EXPECT_FALSE(bottom.bar->syncButton().isEnabled());
}

} // namespace
} // namespace kn
