/*
 * Checks the symbol table against the names the views use and the drawings in the resources, then
 * measures rendered symbols pixel by pixel. inkOf() reduces an image to coverage and bounds, which
 * lets the tests judge tint, position and line weight without stored reference pictures. Tests
 * that render call useAppStyle() first; WarningCatcher swaps Qt's message handler for the length
 * of one test and keeps what it hears in a static list.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "StyleTestSupport.h"
#include "ui/style/Palette.h"
#include "ui/style/Symbols.h"

namespace kn {
namespace {

// Every symbol name the views of both workflows ask for.
const QStringList kNamesTheViewsUse = {
    "arrow.down.circle", "arrow.down.doc", "arrow.up.circle", "arrow.up.forward.app", "arrow.uturn.backward",
    "checkmark.seal", "checkmark.seal.fill", "chevron.down", "chevron.left", "chevron.right", "chevron.up", "cpu",
    "doc.text",
    "exclamationmark.circle", "exclamationmark.octagon.fill", "exclamationmark.triangle.fill", "hourglass",
    "pencil.and.outline", "plus", "scope", "slider.horizontal.3", "square.and.arrow.down", "stop.fill",
    "text.alignleft", "tray.and.arrow.down", "video", "waveform", "waveform.badge.magnifyingglass",
    "waveform.path", "xmark",
};

// What inkOf() measures. The bounds start as a null rectangle, which a union ignores, so they stay
// null when no pixel is at least half covered.
struct Ink {
    int pixels = 0;      // pixels with any ink
    double sumAlpha = 0; // total coverage
    QRect bounds;        // of pixels at least half covered
};

Ink inkOf(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha == 0)
                continue;
            ++ink.pixels;
            // Soft edge pixels count by their share: one of alpha 51 adds 0.2.
            ink.sumAlpha += alpha / 255.0;
            // Faint edge pixels are left out, as they would widen the bounds by a pixel on a side
            // and blur the centring check.
            if (alpha >= 128)
                ink.bounds |= QRect(x, y, 1, 1);
        }
    return ink;
}

// Collects the warnings Qt reports while it lives.
class WarningCatcher {
public:
    WarningCatcher()
    {
        // The list is static because Qt takes a plain function pointer, which cannot carry an
        // object. It therefore outlives the catcher and has to be emptied for each new one.
        warnings().clear();
        previous_ = qInstallMessageHandler(&WarningCatcher::handle);
    }
    // Puts the earlier handler back even when an ASSERT leaves the test early. Catchers must end
    // in the reverse order of their making.
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    static QStringList& warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Messages of other types are dropped, not passed on to the previous handler.
        if (type == QtWarningMsg)
            warnings().append(message);
    }
    QtMessageHandler previous_;
};

TEST(Symbols, TableHoldsEveryNameTheViewsUse)
{
    for (const QString& name : kNamesTheViewsUse)
        EXPECT_TRUE(Symbols::has(name)) << qPrintable(name);
    // The names above are all different, so with each of them found, an equal count means the
    // table holds no others.
    EXPECT_EQ(Symbols::names().size(), kNamesTheViewsUse.size());
}

TEST(Symbols, ShipsExactlyOneDrawingPerName)
{
    test::useAppStyle();
    ASSERT_FALSE(Symbols::pixmap(QStringLiteral("xmark"), Qt::black, 16).isNull()); // registers the resources
    QStringList shipped = QDir(QStringLiteral(":/symbols")).entryList(QDir::Files);
    QStringList expected;
    for (const QString& name : Symbols::names())
        expected.append(name + QStringLiteral(".svg"));
    // Both sides are sorted because the table's order need not be that of the directory; a missing
    // drawing and a surplus one both fail.
    shipped.sort();
    expected.sort();
    EXPECT_EQ(shipped, expected);
}

TEST(Symbols, EveryNameRendersTintedAndCentred)
{
    test::useAppStyle();
    const QColor tint = Palette::amber();
    for (const QString& name : Symbols::names()) {
        SCOPED_TRACE(qPrintable(name));
        const QPixmap pixmap = Symbols::pixmap(name, tint, 48);
        ASSERT_FALSE(pixmap.isNull());
        ASSERT_EQ(pixmap.size(), QSize(48, 48));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Of 2304 pixels the ink has to cover more than 115.2 and fewer than 1382.4, counted as
        // summed coverage.
        const Ink ink = inkOf(image);
        // Enough ink to read, far from a filled square.
        EXPECT_GT(ink.sumAlpha, 48 * 48 * 0.05);
        EXPECT_LT(ink.sumAlpha, 48 * 48 * 0.6);
        // Solid ink is the tint and nothing else.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Only opaque pixels are compared: partly covered ones lose colour precision when
                // alpha is multiplied in and divided out again. A difference of 1 allows for
                // rounding to 8 bits.
                if (qAlpha(pixel) == 255) {
                    ASSERT_LE(test::channelDistance(QColor::fromRgb(pixel), tint), 1) << x << "," << y;
                }
            }
        // The drawing sits in the middle of its square and keeps a margin.
        const QPointF centre = QRectF(ink.bounds).center();
        // QRectF takes the full width of the pixels, so bounds from column 1 to 46 are 46 wide and
        // centre on 1 + 23 = 24, the exact middle.
        EXPECT_NEAR(centre.x(), 24, 2.5);
        EXPECT_NEAR(centre.y(), 24, 2.5);
        EXPECT_GE(ink.bounds.left(), 1);
        EXPECT_GE(ink.bounds.top(), 1);
        // The last column is 47, so 46 leaves one free, as the left edge does with column 0.
        EXPECT_LE(ink.bounds.right(), 46);
        EXPECT_LE(ink.bounds.bottom(), 46);
        // Big enough to be seen at the sizes beside text.
        EXPECT_GE(std::max(ink.bounds.width(), ink.bounds.height()), 24);
    }
}

TEST(Symbols, WhiteInkCutsThroughTheFilledShapes)
{
    test::useAppStyle();
    // The mark inside the triangle is a hole: the middle of its stem is clear.
    const QImage image = Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), Palette::orange(), 48)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(24, 23)), 0);
    // A point in the body of the triangle is opaque, which shows that the clear pixel above is a
    // hole and not an empty drawing.
    EXPECT_EQ(qAlpha(image.pixel(16, 34)), 255);
}

TEST(Symbols, HeavierWeightsDrawThickerLines)
{
    test::useAppStyle();
    // Same drawing, size and colour each time, so only the line weight can change the summed
    // coverage.
    const auto coverage = [](Fonts::Weight weight) {
        return inkOf(Symbols::pixmap(QStringLiteral("xmark"), Qt::white, 48, 1, weight).toImage()).sumAlpha;
    };
    EXPECT_LT(coverage(Fonts::Weight::light), coverage(Fonts::Weight::regular));
    EXPECT_LT(coverage(Fonts::Weight::regular), coverage(Fonts::Weight::semibold));
    EXPECT_LT(coverage(Fonts::Weight::semibold), coverage(Fonts::Weight::bold));
}

TEST(Symbols, IconDrawsAtTheAskedSizeAndDimsWhenDisabled)
{
    test::useAppStyle();
    const QIcon icon = Symbols::icon(QStringLiteral("chevron.up"), Palette::textSecondary());
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(QSize(40, 40)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled =
        icon.pixmap(QSize(40, 40), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(normal.size(), QSize(40, 40));
    // The strongest alpha found is that of solid ink; edge pixels are weaker and their number does
    // not matter.
    int normalMax = 0;
    int disabledMax = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            normalMax = std::max(normalMax, qAlpha(normal.pixel(x, y)));
            disabledMax = std::max(disabledMax, qAlpha(disabled.pixel(x, y)));
        }
    // textSecondary has alpha 0.55, which is 140.25 of 255. Disabled multiplies it by 0.4, giving
    // 56.1.
    EXPECT_NEAR(normalMax, 0.55 * 255, 2);
    EXPECT_NEAR(disabledMax, 0.55 * 0.4 * 255, 2);
    // Sharp at twice the pixels, too.
    const QPixmap doubled = icon.pixmap(QSize(20, 20), 2.0);
    // size() counts device pixels: 20 * 2.0 = 40. An icon that ignored the ratio would give 20.
    EXPECT_EQ(doubled.size(), QSize(40, 40));
}

TEST(Symbols, AnUnknownNameGivesNothingAndAWarning)
{
    test::useAppStyle();
    // Made after the style is applied, so a warning from that step cannot become the first in the
    // list, the one checked below.
    WarningCatcher catcher;
    const QString name = QStringLiteral("no.such.symbol");
    EXPECT_FALSE(Symbols::has(name));
    EXPECT_TRUE(Symbols::icon(name, Palette::amber()).isNull());
    EXPECT_TRUE(Symbols::pixmap(name, Palette::amber(), 24).isNull());
    ASSERT_FALSE(WarningCatcher::warnings().isEmpty());
    EXPECT_TRUE(WarningCatcher::warnings().first().contains(name));
}

TEST(Symbols, BoxFollowsTheTextSize)
{
    // The three values fit 1.2 times the text size, rounded to the nearest pixel: 16.8 gives 17,
    // 26.4 gives 26 and 52.8 gives 53.
    EXPECT_EQ(Symbols::boxSize(14), 17);
    EXPECT_EQ(Symbols::boxSize(22), 26);
    EXPECT_EQ(Symbols::boxSize(44), 53);
}

} // namespace
} // namespace kn
