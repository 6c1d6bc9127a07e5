// A picture of the whole style kit on one sheet: every colour, the status and
// severity colours, a card with badges, the large buttons in their states and
// every symbol at the sizes the views draw it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "StyleTestSupport.h"
#include "ui/style/BigButton.h"
#include "ui/style/Card.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/Pill.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/StatusColors.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Symbols.h"

namespace kn {
namespace {

using W = Fonts::Weight;
using D = Fonts::Design;

// The label has no parent yet; it gets one when its layout is set on a widget. The palette is
// copied, changed and set back because palette() returns a const reference, and WindowText is the
// role a QLabel draws its text with.
QLabel* text(const QString& content, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(content);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QLabel* caption(const QString& content)
{
    QFont font = Fonts::system(11, W::semibold);
    // Absolute spacing adds 0.8 pixels after each letter, whatever the font size; percentage
    // spacing would scale with it.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return text(content, font, Palette::textSecondary());
}

// Draws one palette colour as a rounded box with the hairline edge. It keeps its own copy of the
// colour, so the caller's may go away.
class Swatch : public QWidget {
public:
    explicit Swatch(const QColor& color) : color_(color) { setFixedSize(120, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Fill first, then the line: the hairline is nearly transparent white and has to blend
        // over the colour. In the other order the fill would cover it.
        fillRounded(painter, rect(), 8, color_);
        strokeInside(painter, rect(), 8, Palette::hairline(), 1);
    }

private:
    QColor color_;
};

// A filled circle in the colour of a status, made from a rounded rectangle.
class StatusDot : public QWidget {
public:
    explicit StatusDot(const QColor& color) : color_(color) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The radius is half of the fixed 9 pixel side, which turns the square into a circle.
        // Change both numbers together.
        fillRounded(painter, rect(), 4.5, color_);
    }

private:
    QColor color_;
};

// Lays the colours out in a grid, each with its name and its numbers below, and puts the grid on a
// card under a caption.
QWidget* paletteSection()
{
    struct Entry {
        const char* name;
        // A reference to the palette's own object, which outlives this table; a getter returning a
        // temporary would need a value here.
        const QColor& color;
        const char* definition;
    };
    // The numbers in the last column are typed by hand, not read from the colour, so a changed
    // colour needs its text changed too. A new colour shows up only once it has a row here.
    const Entry entries[] = {
        {"bgDeep", Palette::bgDeep(), "0.055 0.06 0.075"},
        {"bgWindow", Palette::bgWindow(), "0.085 0.093 0.115"},
        {"bgCard", Palette::bgCard(), "0.11 0.12 0.145"},
        {"bgRaised", Palette::bgRaised(), "0.14 0.152 0.183"},
        {"hairline", Palette::hairline(), "white 0.08"},
        {"textPrimary", Palette::textPrimary(), "white 0.92"},
        {"textSecondary", Palette::textSecondary(), "white 0.55"},
        {"textTertiary", Palette::textTertiary(), "white 0.32"},
        {"amber", Palette::amber(), "1 0.72 0.25"},
        {"green", Palette::green(), "0.3 0.85 0.55"},
        {"red", Palette::red(), "1 0.36 0.36"},
        {"orange", Palette::orange(), "1 0.58 0.22"},
        {"blue", Palette::blue(), "0.4 0.66 1"},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    int i = 0;
    for (const Entry& e : entries) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(3);
        cell->addWidget(new Swatch(e.color));
        cell->addWidget(text(QLatin1String(e.name), Fonts::system(12, W::semibold), Palette::textPrimary()));
        cell->addWidget(text(QLatin1String(e.definition), Fonts::system(10.5, W::regular, D::monospaced),
                             Palette::textTertiary()));
        // Seven cells to a row, filled left to right: textTertiary is entry 7 and starts the
        // second row at column 0, and blue, entry 12, lands in row 1, column 5.
        grid->addLayout(cell, i / 7, i % 7);
        ++i;
    }
    auto* card = new Card(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(caption(QStringLiteral("PALETTE")));
    column->addLayout(grid);
    card->setContent(column);
    return card;
}

// Shows each status as a dot and its text, both from statusColor(), and below them the three
// severities as symbol and name. Nothing is coloured by hand, so the picture follows the mapping
// the program uses.
QWidget* statusSection()
{
    using Status = ClipResult::Status;
    auto* statuses = new QHBoxLayout;
    statuses->setSpacing(18);
    // An explicit list, as an enum cannot be looped over: a new status has to be added here to
    // appear.
    for (const Status s : {Status::waiting, Status::analyzing, Status::matched, Status::low, Status::noMatch,
                           Status::failed, Status::stamped, Status::restored}) {
        auto* item = new QHBoxLayout;
        item->setSpacing(6);
        item->addWidget(new StatusDot(statusColor(s)));
        item->addWidget(text(statusText(s), Fonts::system(12, W::medium), statusColor(s)));
        statuses->addLayout(item);
    }
    // The stretch takes the spare width, which keeps the items together at the left.
    statuses->addStretch();

    auto* severities = new QHBoxLayout;
    severities->setSpacing(18);
    const std::pair<Issue::Severity, const char*> levels[] = {
        {Issue::Severity::info, "info"}, {Issue::Severity::warning, "warning"}, {Issue::Severity::error, "error"}};
    for (const auto& [severity, name] : levels) {
        auto* item = new QHBoxLayout;
        item->setSpacing(8);
        // Info and warning share the triangle and differ only in colour; error has the octagon, so
        // it can be told apart by shape as well.
        const QString symbol = severity == Issue::Severity::error ? QStringLiteral("exclamationmark.octagon.fill")
                                                                   : QStringLiteral("exclamationmark.triangle.fill");
        item->addWidget(new SymbolView(symbol, severityColor(severity), 12));
        item->addWidget(text(QLatin1String(name), Fonts::system(12.5), severityColor(severity)));
        severities->addLayout(item);
    }
    severities->addStretch();

    auto* card = new Card(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(caption(QStringLiteral("STATUS")));
    column->addLayout(statuses);
    column->addWidget(caption(QStringLiteral("SEVERITY")));
    column->addLayout(severities);
    card->setContent(column);
    return card;
}

// Sets badges beside a title as on a real card, one for each of several label and colour pairs,
// with a time range and the timecode font below. The texts are samples; nothing is computed from
// media.
QWidget* pillSection()
{
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    pills->addWidget(text(QStringLiteral("Scene 12 take 3"), Fonts::system(12.5, W::semibold), Palette::textPrimary()));
    pills->addWidget(new Pill(QStringLiteral("4 files"), Palette::textSecondary()));
    pills->addWidget(new Pill(QStringLiteral("LTC track"), Palette::green()));
    pills->addWidget(new Pill(QStringLiteral("Embedded TC"), Palette::blue()));
    pills->addWidget(new Pill(QStringLiteral("LTC track (off)"), Palette::textSecondary()));
    pills->addWidget(new Pill(QStringLiteral("No timecode"), Palette::orange()));
    pills->addWidget(new Pill(QStringLiteral("Waveform"), Palette::amber()));
    pills->addWidget(new Pill(QStringLiteral("Not synced"), Palette::red()));
    pills->addStretch();

    auto* card = new Card(14);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(caption(QStringLiteral("CARD AND PILLS")));
    column->addLayout(pills);
    column->addWidget(text(QStringLiteral("10:02:11:04 – 10:41:53:17"), Fonts::system(12.5, W::medium, D::monospaced),
                           Palette::amber()));
    column->addWidget(text(QStringLiteral("01:04:07:12"), Fonts::timecode(), Palette::amber()));
    card->setContent(column);
    return card;
}

// The first row forces each button state by hand, the second shows further labels and colours in
// the normal state.
QWidget* buttonSection()
{
    struct Entry {
        IconLabel label;
        QColor color;
        bool prominent;
        bool enabled;
        bool down;
    };
    // The three flags are prominent, enabled and down, in that order. The caption further down
    // names the states in the order of these rows, so a row moved or added here has to be moved or
    // added there. No row is both disabled and down.
    const Entry entries[] = {
        {iconLabel(QStringLiteral("Analyse"), QStringLiteral("waveform.badge.magnifyingglass")), Palette::amber(),
         true, true, false},
        {iconLabel(QStringLiteral("Analyse"), QStringLiteral("waveform.badge.magnifyingglass")), Palette::amber(),
         true, false, false},
        {iconLabel(QStringLiteral("Export Report"), QStringLiteral("doc.text")), Palette::amber(), false, true, false},
        {iconLabel(QStringLiteral("Export Report"), QStringLiteral("doc.text")), Palette::amber(), false, false, false},
        {iconLabel(QStringLiteral("Stamp 3 Files"), QStringLiteral("checkmark.seal")), Palette::green(), true, true,
         true},
        {clearLabel(), Palette::amber(), false, true, true},
    };
    auto* states = new QHBoxLayout;
    states->setSpacing(12);
    for (const Entry& e : entries) {
        auto* button = new BigButton(e.label, BigButtonStyle{e.color, e.prominent});
        button->setEnabled(e.enabled);
        // Draws the button as pressed without a mouse; setDown(true) emits neither pressed nor
        // clicked.
        button->setDown(e.down);
        states->addWidget(button);
    }
    states->addStretch();

    auto* more = new QHBoxLayout;
    more->setSpacing(12);
    // These buttons keep Qt's defaults, enabled and not pressed.
    more->addWidget(new BigButton(iconLabel(QStringLiteral("Cancel"), QStringLiteral("stop.fill")),
                                  BigButtonStyle{Palette::red(), true}));
    more->addWidget(new BigButton(iconLabel(QStringLiteral("Sync"), QStringLiteral("waveform.path")),
                                  BigButtonStyle{Palette::amber(), true}));
    more->addWidget(new BigButton(iconLabel(QStringLiteral("Save Timeline…"), QStringLiteral("square.and.arrow.down")),
                                  BigButtonStyle{Palette::green(), false}));
    more->addWidget(new BigButton(
        iconLabel(QStringLiteral("Send to DaVinci Resolve"), QStringLiteral("arrow.up.forward.app")),
        BigButtonStyle{Palette::green(), true}));
    // A bare string in place of an icon label gives a button with text only.
    more->addWidget(new BigButton(QStringLiteral("Choose…"), BigButtonStyle{Palette::amber(), false}));
    more->addStretch();

    auto* card = new Card(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(caption(QStringLiteral(
        "BIG BUTTONS   prominent · prominent disabled · plain · plain disabled · prominent pressed · plain pressed")));
    column->addLayout(states);
    column->addLayout(more);
    card->setContent(column);
    return card;
}

// Draws each symbol in four sizes, with different weights and colours, above its name, to show
// whether lines stay readable when small.
QWidget* symbolSection()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(14);
    int i = 0;
    // Loops over the symbol table itself, so a new symbol joins the picture without a change here.
    for (const QString& name : Symbols::names()) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(4);
        auto* sizes = new QHBoxLayout;
        sizes->setSpacing(10);
        // Aligned at the bottom so that the four sizes stand on one line; by default each would be
        // centred in the height of the largest.
        sizes->addWidget(new SymbolView(name, Palette::amber(), 44, W::light), 0, Qt::AlignBottom);
        sizes->addWidget(new SymbolView(name, Palette::blue(), 22, W::semibold), 0, Qt::AlignBottom);
        sizes->addWidget(new SymbolView(name, Palette::textPrimary(), 14), 0, Qt::AlignBottom);
        sizes->addWidget(new SymbolView(name, Palette::textSecondary(), 12), 0, Qt::AlignBottom);
        sizes->addStretch();
        cell->addLayout(sizes);
        cell->addWidget(text(name, Fonts::system(10.5, W::regular, D::monospaced), Palette::textTertiary()));
        // Four cells to a row: the tenth symbol has i = 9 and goes to row 2, column 1.
        grid->addLayout(cell, i / 4, i % 4);
        ++i;
    }
    auto* card = new Card(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(caption(QStringLiteral("SYMBOLS   44 light · 22 semibold · 14 · 12")));
    column->addLayout(grid);
    card->setContent(column);
    return card;
}

// Stacks the sections on one sheet, saves it as a picture and checks only that a file with content
// came out and that the sheet has the window colour. How the parts look is left to the eye.
TEST(StyleSheet, PictureShowsTheWholeKit)
{
    // Before any widget is made, because text() starts from the palette a new label has at that
    // moment.
    test::useAppStyle();
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    // The layout is set on the sheet from the start, so a section added to it becomes the sheet's
    // child at once. The sheet lives on the stack and deletes its children when the test ends.
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(text(QStringLiteral("Kestrelon style kit"), Fonts::system(19, W::bold), Palette::textPrimary()));
    column->addWidget(paletteSection());
    column->addWidget(statusSection());
    column->addWidget(pillSection());
    column->addWidget(buttonSection());
    column->addWidget(symbolSection());
    // The width is fixed and the height follows the content, so this has to wait until the
    // sections are in; earlier, the size hint would leave them out.
    sheet.resize(1100, sheet.sizeHint().height());
    sheet.show();

    const QString path = test::savePicture(sheet, QStringLiteral("style_sheet"));
    // savePicture() returns the path whether or not the write worked. A missing file has size 0,
    // so this check catches a failed save too.
    EXPECT_TRUE(QFileInfo(path).size() > 0) << qPrintable(path);
    EXPECT_EQ(sheet.palette().color(QPalette::Window), Palette::bgWindow());
}

} // namespace
} // namespace kn
