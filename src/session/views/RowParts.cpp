/*
 * Builds the shared pieces of a row with fixed fonts, gaps and object names, and works out one
 * badge width for a whole card. The widgets are made with the parent passed in, while the title
 * and button layouts come back without an owner, for the caller to add to the layout that
 * makeRowLayout installs on the row. Badge width takes two steps: trackBadgeWidth turns a card's
 * highest number into a width, and setBadgeWidth applies it to each badge.
 */
#include "session/views/RowParts.h"

#include <algorithm>
#include <map>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "session/views/NameField.h"
#include "session/views/SetupControls.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainButton.h"

namespace kn {

namespace {

constexpr int kBadgeWidth = 26;
// Room beside a badge's text, so that its first and last glyphs are never
// cut however the text is centred.
constexpr int kBadgeSpare = 2;

QFont badgeFont()
{
    return Fonts::system(12, Fonts::Weight::bold, Fonts::Design::monospaced);
}

} // namespace

QLabel* makeTrackBadge(QWidget* parent)
{
    QLabel* badge = makeLabel({}, badgeFont(), Palette::textTertiary(), parent);
    badge->setObjectName(QStringLiteral("SessionView.trackBadge"));
    badge->setFixedWidth(kBadgeWidth);
    badge->setAlignment(Qt::AlignCenter);
    return badge;
}

// Only the number of digits counts: for 1000 it measures "A8888" and adds 2 px on each side, and
// the result never falls below 26. Zero and negative numbers are taken as 1, so a card without
// entries gets the one-digit width.
int trackBadgeWidth(long long highest)
{
    // The digits of the font are all as wide; 8 stands for any of them.
    const int digits = static_cast<int>(QString::number(std::max(highest, 1LL)).size());
    // The font is fixed, so each digit count is measured once and kept for the rest of the run.
    // The map has no lock: call this from one thread.
    static std::map<int, int> byDigits;
    auto [at, added] = byDigits.try_emplace(digits, 0);
    if (added)
        at->second = std::max(kBadgeWidth, QFontMetrics(badgeFont()).horizontalAdvance(
                                               QStringLiteral("A") + QString(digits, QLatin1Char('8'))) +
                                               2 * kBadgeSpare);
    return at->second;
}

void setBadgeWidth(QLabel& badge, int width)
{
    // setFixedWidth sets both the minimum and the maximum, so both have to match before the call
    // can be skipped.
    if (badge.minimumWidth() != width || badge.maximumWidth() != width)
        badge.setFixedWidth(width);
}

QVBoxLayout* makeRowTitle(NameField*& name, ClampedLabel*& details, const QString& placeholder, QWidget* parent)
{
    name = new NameField(Fonts::system(14, Fonts::Weight::semibold), placeholder, parent);
    name->setObjectName(QStringLiteral("SessionView.nameField"));
    details = new ClampedLabel(1, Fonts::system(11), Palette::textSecondary(), parent);
    details->setElideMode(Qt::ElideMiddle);
    details->setObjectName(QStringLiteral("SessionView.details"));
    auto* title = new QVBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(3);
    title->addWidget(name);
    title->addWidget(details);
    return title;
}

QBoxLayout* makeOrderControls(PlainButton*& up, PlainButton*& down, PlainButton*& remove, QWidget* parent)
{
    const QColor& ink = Palette::textSecondary();
    // RowList chains Tab through a row's direct children in the order they were made, so when the
    // row is the parent, these must be made in the order they stand, left to right.
    up = makeSymbolButton(QStringLiteral("chevron.up"), ink, QStringLiteral("Move up"), parent);
    up->setObjectName(QStringLiteral("SessionView.moveUpButton"));
    down = makeSymbolButton(QStringLiteral("chevron.down"), ink, QStringLiteral("Move down"), parent);
    down->setObjectName(QStringLiteral("SessionView.moveDownButton"));
    remove = makeSymbolButton(QStringLiteral("xmark"), ink, QStringLiteral("Remove"), parent);
    remove->setObjectName(QStringLiteral("SessionView.removeButton"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(up);
    row->addWidget(down);
    row->addWidget(remove);
    return row;
}

QBoxLayout* makeRowLayout(QWidget* row)
{
    // Passing the row installs the layout on it, and a widget holds one layout, so call this once
    // per row.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    return layout;
}

QString audioTrackLabel()
{
    return QStringLiteral("Audio track");
}

} // namespace kn
