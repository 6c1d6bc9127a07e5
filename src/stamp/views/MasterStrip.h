#pragma once

#include <vector>

#include <QColor>
#include <QString>

#include "stamp/model/SegmentSummary.h"
#include "ui/style/Card.h"

class QFont;
class QHBoxLayout;
class QScrollArea;

namespace kn {

class AppModel;

// A badge of a segment card: a Pill's text and colour.
struct SegmentBadge {
    QString text;
    QColor color;

    friend bool operator==(const SegmentBadge&, const SegmentBadge&) = default;
};

// The badges of one segment, in order: its files (two or more), its LTC track
// (used or off), its timecode ("Embedded TC", or "No timecode" when it has none).
std::vector<SegmentBadge> segmentBadges(const SegmentSummary& segment);
// "3 min 00 s · 25 fps · Boom + Lav 1".
QString segmentFacts(const SegmentSummary& segment);
// The same line for a place `width` pixels wide in `font`: a channel list too
// long for it names as many of its labels as fit, whole, and counts the rest,
// "0.0 s · rate n/a · Ch1 · Ch2 · Ch3 + 65532 more", before an analysis and
// after it alike. Only a first label wider than the line on its own is cut,
// at its end, and the count stays: "3.0 s · 25 fps · Overhead mic fo… + 39 more".
QString fittedFacts(const SegmentSummary& segment, const QFont& font, int width);

// The card "MASTER AUDIO": one small card per continuous stretch of master
// audio, side by side in a row that scrolls sideways, each with its name and
// badges, its timecode range and its length, rate and channels. While the row
// is wider than the card, a vertical wheel scrolls it too, and each edge with
// cards beyond it fades under a chevron that moves the row on when clicked.
// Read-only; rebuilt when the model's segment summaries change. Main thread only.
class MasterStrip : public Card {
    Q_OBJECT
public:
    explicit MasterStrip(AppModel& model, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // Lays the edge fades over the row and shows those with cards beyond them.
    void placeEdges();

    AppModel& model_;
    QScrollArea* scroller_;
    QWidget* moreLeft_;
    QWidget* moreRight_;
    QWidget* row_;
    QHBoxLayout* cards_;
};

} // namespace kn
