#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/style/RoundedShape.h"

namespace kn {
namespace {

// Lengths of the alternating covered and clear runs along one pixel row,
// starting with the first covered pixel; half-covered pixels count as covered.
std::vector<int> runsAlong(const QImage& image, int y, int from, int to)
{
    std::vector<int> runs;
    bool covered = false;
    bool started = false;
    for (int x = from; x < to; ++x) {
        const bool on = qAlpha(image.pixel(x, y)) >= 128;
        if (!started) {
            if (!on)
                continue;
            started = true;
            covered = true;
            runs.push_back(0);
        }
        if (on != covered) {
            covered = on;
            runs.push_back(0);
        }
        ++runs.back();
    }
    return runs;
}

QImage strokedBox(qreal width, const QList<qreal>& dashes)
{
    QImage image(400, 60, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    strokeInside(painter, QRectF(0, 0, 400, 60), 12, Qt::white, width, dashes);
    return image;
}

TEST(RoundedShape, StrokeLiesWhollyInsideTheEdge)
{
    const QImage image = strokedBox(2, {});
    // Along the straight top edge: rows 0 and 1 covered, row 2 clear.
    EXPECT_EQ(qAlpha(image.pixel(200, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(200, 1)), 255);
    EXPECT_EQ(qAlpha(image.pixel(200, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 30)), 255);
    EXPECT_EQ(qAlpha(image.pixel(399, 30)), 255);
    EXPECT_EQ(qAlpha(image.pixel(200, 59)), 255);
    // The rounded corner leaves the very corner clear.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(RoundedShape, DashesKeepTheirLengthsInPixelsWithButtEnds)
{
    // 8 drawn, 6 blank at a line width of 2 (a square cap would lengthen each
    // dash by the width and shorten each gap by as much).
    const QImage image = strokedBox(2, {8, 6});
    const std::vector<int> runs = runsAlong(image, 0, 40, 360);
    ASSERT_GE(runs.size(), 10u);
    // Skip the first and last runs, which the window cuts.
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_NEAR(runs[i], i % 2 == 0 ? 8 : 6, 1) << "run " << i;
}

TEST(RoundedShape, CapsuleRadiusIsHalfTheShorterSide)
{
    EXPECT_DOUBLE_EQ(capsuleRadius(QRectF(0, 0, 80, 22)), 11);
    EXPECT_DOUBLE_EQ(capsuleRadius(QRectF(0, 0, 10, 40)), 5);
}

} // namespace
} // namespace kn
