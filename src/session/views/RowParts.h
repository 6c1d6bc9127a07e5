#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kn {

class ClampedLabel;
class PlainButton;
class NameField;

// The pieces the audio rows and the camera rows share, so both kinds of row
// look and behave alike.

// The badge at a row's left: 12-px bold monospaced text, centred, 26 wide
// until its card's numbers need more (see trackBadgeWidth).
QLabel* makeTrackBadge(QWidget* parent);
// The width of the badges of a card whose numbers run up to `highest`: 26,
// or as wide as a letter and that many digits need (A1000 does not fit in
// 26), the same for every row of the card so that their names line up.
int trackBadgeWidth(long long highest);
// Gives a badge the width of its card's badges.
void setBadgeWidth(QLabel& badge, int width);
// The name field of a row (14-px semibold, plain) over its details line
// (11 px, secondary text, cut in the middle), stacked 3 apart.
QVBoxLayout* makeRowTitle(NameField*& name, ClampedLabel*& details, const QString& placeholder, QWidget* parent);
// Move up, Move down and Remove, 2 apart, in the secondary text colour.
QBoxLayout* makeOrderControls(PlainButton*& up, PlainButton*& down, PlainButton*& remove, QWidget* parent);
// The row's own layout: a horizontal row 10 apart, padded 8 left and right and 6 above and below.
QBoxLayout* makeRowLayout(QWidget* row);

// The text of the rows' "Audio track" checkboxes.
QString audioTrackLabel();

} // namespace kn
