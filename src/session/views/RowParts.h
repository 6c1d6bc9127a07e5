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

// The badge at a row's left: 12-px bold monospaced text, 26 wide, centred.
QLabel* makeTrackBadge(QWidget* parent);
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
