// Pictures of the setup cards with very many rows in the whole window, in
// setup and while a sync runs: whatever part of the lists is scrolled into
// sight shows its rows in list order, one under another at one pitch, with
// their own names and badges.

#include <algorithm>

#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraRow.h"
#include "session/views/CameraSection.h"
#include "session/views/NameField.h"
#include "session/views/SessionView.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/widgets/PlainButton.h"

namespace kn::test {
namespace {

constexpr int kPictureWidth = 1400;
constexpr int kPictureHeight = 900;
constexpr int kPictureFiles = 1000;
constexpr int kPictureCameras = 300;

// The rows of a card that lie (at least partly) in the scroll area's sight, top to bottom.
template <class Row>
std::vector<Row*> inSight(const std::vector<Row*>& rows, const QScrollArea& scroller)
{
    std::vector<Row*> out;
    const QWidget& sight = *scroller.viewport();
    for (Row* row : rows)
        if (row->isVisible() && QRect(row->mapTo(&sight, QPoint(0, 0)), row->size()).intersects(sight.rect()))
            out.push_back(row);
    std::sort(out.begin(), out.end(), [](Row* a, Row* b) { return a->y() < b->y(); });
    return out;
}

// "F123" gives 123.
int numberIn(const QString& name)
{
    return name.mid(name.indexOf(QRegularExpression(QStringLiteral("[0-9]")))).toInt();
}

// The rows follow one another in the list's order, one pitch apart.
template <class Row>
void expectListOrder(const std::vector<Row*>& rows, const QString& prefix)
{
    ASSERT_GE(rows.size(), 8u) << "a screenful of rows";
    const int first = numberIn(rows.front()->nameField().text());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->nameField().text(), prefix + QString::number(first + static_cast<int>(i)));
        if (i > 0) {
            EXPECT_EQ(rows[i]->y() - rows[i - 1]->y(), rows[i]->height() + 10) << "at row " << i;
            EXPECT_EQ(rows[i]->height(), rows[0]->height());
        }
    }
}

class RowPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useViewStyle();
        setManyRows(h.model(), kPictureFiles, kPictureCameras);
        view = std::make_unique<SessionView>(h.model());
        view->resize(kPictureWidth, kPictureHeight);
        view->show();
        settle();
    }

    // Brings the middle of a card to the middle of the sight.
    void scrollToMiddleOf(QWidget& card)
    {
        QScrollArea& scroller = view->scroller();
        const int middle = card.mapTo(scroller.widget(), QPoint(0, card.height() / 2)).y();
        scroller.verticalScrollBar()->setValue(middle - scroller.viewport()->height() / 2);
        settle();
    }

    SessionHarness h;
    std::unique_ptr<SessionView> view;
};

TEST_F(RowPicturesTest, AnyPartOfThousandsOfRowsShowsInListOrder)
{
    QScrollArea& scroller = view->scroller();
    AudioSection& toSync = view->audioToSyncSection();
    scrollToMiddleOf(toSync);
    savePicture(*view, QStringLiteral("session-rows-many"));
    const std::vector<AudioRow*> files = inSight(toSync.rows(), scroller);
    expectListOrder(files, QStringLiteral("F"));
    ASSERT_FALSE(files.empty());
    // Every file has a track: F1 (master audio) is A1, so Fn is An.
    for (AudioRow* row : files)
        EXPECT_EQ(row->badge().text().mid(1), row->nameField().text().mid(1));
    const int middle = numberIn(files[files.size() / 2]->nameField().text());
    EXPECT_NEAR(middle, kPictureFiles / 2, kPictureFiles / 20) << "the middle of the card is in the middle of the list";

    // The end of the camera list, with the last camera last.
    CameraSection& cameraCard = view->cameraSection();
    const int end = cameraCard.mapTo(scroller.widget(), QPoint(0, cameraCard.height())).y();
    scroller.verticalScrollBar()->setValue(end - scroller.viewport()->height());
    settle();
    savePicture(*view, QStringLiteral("session-rows-many-end"));
    const std::vector<CameraRow*> cameras = inSight(cameraCard.rows(), scroller);
    expectListOrder(cameras, QStringLiteral("Cam"));
    ASSERT_FALSE(cameras.empty());
    EXPECT_EQ(cameras.back()->nameField().text(), "Cam" + QString::number(kPictureCameras));
    EXPECT_EQ(cameras.back()->videoBadge().text(), "V" + QString::number(kPictureCameras));
    EXPECT_FALSE(cameras.back()->moveDownButton().isEnabled());
    EXPECT_TRUE(cameras.back()->moveUpButton().isEnabled());
}

TEST_F(RowPicturesTest, PictureOfThousandsOfRowsWhileSyncing)
{
    scrollToMiddleOf(view->audioToSyncSection());
    HeldSync sync(h, makeResult("Day", 1, 0));
    ASSERT_TRUE(waitUntil([] { return CoalescedCall::pendingCalls() == 0; }));
    savePicture(*view, QStringLiteral("session-rows-many-syncing"));
    const std::vector<AudioRow*> files = inSight(view->audioToSyncSection().rows(), view->scroller());
    expectListOrder(files, QStringLiteral("F"));
    for (AudioRow* row : files) {
        EXPECT_FALSE(row->moveUpButton().isEnabled());
        EXPECT_FALSE(row->removeButton().isEnabled());
    }
}

} // namespace
} // namespace kn::test
