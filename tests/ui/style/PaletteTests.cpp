/*
 * Pins the palette, the status colours and the fonts to exact values, so a number changed in the
 * style code has to be changed here as well. Tables hold colour getters as function pointers; the
 * palette is compared channel by channel, statuses and severities by address, which works because
 * a getter hands out one lasting object. The application's look is read back through qApp after
 * useAppStyle(), and fonts go through QFontInfo, which reports the face really found and not just
 * the one asked for.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QPalette>
#include <QStyle>

#include "StyleTestSupport.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"

namespace kn {
namespace {

using ColorGetter = const QColor& (*)();

// QColor keeps a channel in 16 bits, a step of about 0.000015, so a tolerance of 0.0001 forgives
// the storage rounding yet catches a change in the third decimal.
void expectColor(const QColor& actual, double r, double g, double b, double a, const char* name)
{
    // Adds the colour's name to a failure message, since the channel checks below look alike for
    // all rows.
    SCOPED_TRACE(name);
    EXPECT_NEAR(actual.redF(), r, 1e-4);
    EXPECT_NEAR(actual.greenF(), g, 1e-4);
    EXPECT_NEAR(actual.blueF(), b, 1e-4);
    EXPECT_NEAR(actual.alphaF(), a, 1e-4);
}

TEST(Palette, HoldsTheThirteenColours)
{
    struct Case {
        const char* name;
        ColorGetter color;
        double r, g, b, a;
    };
    const Case cases[] = {
        {"bgDeep", &Palette::bgDeep, 0.055, 0.06, 0.075, 1},
        {"bgWindow", &Palette::bgWindow, 0.085, 0.093, 0.115, 1},
        {"bgCard", &Palette::bgCard, 0.11, 0.12, 0.145, 1},
        {"bgRaised", &Palette::bgRaised, 0.14, 0.152, 0.183, 1},
        {"hairline", &Palette::hairline, 1, 1, 1, 0.08},
        {"textPrimary", &Palette::textPrimary, 1, 1, 1, 0.92},
        {"textSecondary", &Palette::textSecondary, 1, 1, 1, 0.55},
        {"textTertiary", &Palette::textTertiary, 1, 1, 1, 0.32},
        {"amber", &Palette::amber, 1, 0.72, 0.25, 1},
        {"green", &Palette::green, 0.3, 0.85, 0.55, 1},
        {"red", &Palette::red, 1, 0.36, 0.36, 1},
        {"orange", &Palette::orange, 1, 0.58, 0.22, 1},
        {"blue", &Palette::blue, 0.4, 0.66, 1, 1},
    };
    for (const Case& c : cases) {
        expectColor(c.color(), c.r, c.g, c.b, c.a, c.name);
        // Reading redF() from a colour of another spec would convert it first, so the channel
        // checks alone would not notice one built as HSV.
        EXPECT_EQ(c.color().spec(), QColor::Rgb) << c.name;
        // Made once: every call hands out the same colour object.
        EXPECT_EQ(&c.color(), &c.color()) << c.name;
    }
}

TEST(Palette, OpacityMultipliesTheColoursOwn)
{
    // The opacity scales the alpha already there and does not replace it: 0.92 * 0.4 = 0.368.
    // Amber starts at alpha 1, so 0.25 stays 0.25.
    expectColor(Palette::withOpacity(Palette::textPrimary(), 0.4), 1, 1, 1, 0.368, "textPrimary at 0.4");
    expectColor(Palette::withOpacity(Palette::amber(), 0.25), 1, 0.72, 0.25, 0.25, "amber at 0.25");
    expectColor(Palette::white(0.5), 1, 1, 1, 0.5, "white");
    expectColor(Palette::srgb(0.2, 0.4, 0.6), 0.2, 0.4, 0.6, 1, "srgb");
}

TEST(Palette, MakesTheDarkFusionLookOfTheApplication)
{
    // Has to come first: style, palette and font are read from qApp, which looks different until
    // the style is applied.
    test::useAppStyle();
    EXPECT_EQ(qApp->style()->name().toLower(), QStringLiteral("fusion"));
    const QPalette palette = qApp->palette();
    EXPECT_EQ(palette.color(QPalette::Window), Palette::bgWindow());
    EXPECT_EQ(palette.color(QPalette::Base), Palette::bgDeep());
    EXPECT_EQ(palette.color(QPalette::Button), Palette::bgRaised());
    EXPECT_EQ(palette.color(QPalette::Highlight), Palette::amber());
    EXPECT_EQ(palette.color(QPalette::WindowText), Palette::textPrimary());
    EXPECT_EQ(palette.color(QPalette::Text), Palette::textPrimary());
    EXPECT_EQ(palette.color(QPalette::ButtonText), Palette::textPrimary());
    EXPECT_EQ(palette.color(QPalette::PlaceholderText), Palette::textTertiary());
    // The disabled group is set apart from the active one: Text is textPrimary when enabled and
    // textTertiary here.
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), Palette::textTertiary());
    const QFontInfo font(qApp->font());
    EXPECT_EQ(font.family(), Fonts::standardFamily());
    EXPECT_EQ(font.pixelSize(), 13);
}

TEST(StatusColors, GiveEveryStatusItsTextAndColour)
{
    using Status = ClipResult::Status;
    struct Case {
        Status status;
        const char* text;
        ColorGetter color;
    };
    const Case cases[] = {
        {Status::waiting, "Waiting", &Palette::textTertiary},
        {Status::analyzing, "Analyzing", &Palette::amber},
        {Status::matched, "Ready", &Palette::green},
        {Status::low, "Low confidence", &Palette::orange},
        {Status::noMatch, "No match", &Palette::orange},
        {Status::failed, "Error", &Palette::red},
        {Status::stamped, "Stamped", &Palette::blue},
        {Status::restored, "Restored", &Palette::textSecondary},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusText(c.status), QString::fromUtf8(c.text));
        // Compares addresses, not values: a status has to return the palette's own object, so a
        // copy with equal channels fails.
        EXPECT_EQ(&statusColor(c.status), &c.color()) << c.text;
    }
}

TEST(StatusColors, GiveEverySeverityItsColour)
{
    EXPECT_EQ(&severityColor(Issue::Severity::info), &Palette::textSecondary());
    EXPECT_EQ(&severityColor(Issue::Severity::warning), &Palette::orange());
    EXPECT_EQ(&severityColor(Issue::Severity::error), &Palette::red());
}

TEST(Fonts, MapSizeWeightAndDesignToDejaVuFaces)
{
    using W = Fonts::Weight;
    using D = Fonts::Design;
    struct Case {
        double size;
        W weight;
        D design;
        int pixels;
        QString family;
        bool bold;
    };
    const QString sans = Fonts::standardFamily();
    const QString mono = Fonts::monospacedFamily();
    // Sizes round to whole pixels with halves going up: 12.5 gives 13 and 10.5 gives 11, while
    // 12.4 gives 12. Semibold and bold come out bold; light, regular and medium do not. The
    // rounded design falls back to the sans family.
    const Case cases[] = {
        {12, W::regular, D::standard, 12, sans, false},
        {12.5, W::regular, D::standard, 13, sans, false},
        {11.5, W::regular, D::monospaced, 12, mono, false},
        {10.5, W::regular, D::monospaced, 11, mono, false},
        {12.4, W::medium, D::standard, 12, sans, false},
        {14, W::semibold, D::standard, 14, sans, true},
        {26, W::bold, D::rounded, 26, sans, true},
        {44, W::light, D::standard, 44, sans, false},
        {13, W::semibold, D::monospaced, 13, mono, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QFont font = Fonts::system(c.size, c.weight, c.design);
        EXPECT_EQ(font.pixelSize(), c.pixels);
        const QFontInfo resolved(font);
        // The request can name a family that is not installed; the resolved family shows whether
        // the real face was found.
        EXPECT_EQ(resolved.family(), c.family);
        EXPECT_EQ(resolved.pixelSize(), c.pixels);
        EXPECT_EQ(resolved.bold(), c.bold);
    }
}

TEST(Fonts, TimecodeFontIsFifteenSemiboldMonospaced)
{
    const QFontInfo resolved(Fonts::timecode());
    EXPECT_EQ(resolved.family(), Fonts::monospacedFamily());
    EXPECT_EQ(resolved.pixelSize(), 15);
    EXPECT_TRUE(resolved.bold());
    EXPECT_TRUE(resolved.fixedPitch());
    // Same address twice: the font is built once and then shared.
    EXPECT_EQ(&Fonts::timecode(), &Fonts::timecode());
}

} // namespace
} // namespace kn
