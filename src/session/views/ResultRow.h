#pragma once

#include <algorithm>
#include <array>

#include <QColor>
#include <QString>
#include <QWidget>

namespace kn {

class ClampedLabel;
class Pill;

// One row of the result card, five columns side by side, 12 apart:
//
//   track (120, semibold)  file (260, cut in the middle)  timecode (150, mono)  pill (100+)  remarks (the rest)
//
// The first four columns keep their widths and stay on one line; the remarks
// wrap onto as many lines as they need, and the row grows with them. All
// columns sit on the first line's baseline, with 3 px above and below the row.
// An empty pill text leaves the pill column blank (the row keeps a pill's
// height, so that all rows of a card are evenly spaced). Read-only; main thread only.
class ResultRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTrackWidth = 120;
    static constexpr int kFileWidth = 260;
    static constexpr int kTimeWidth = 150;
    static constexpr int kPillWidth = 100; // at least; see pillWidth()
    static constexpr int kSpacing = 12;
    static constexpr int kPadY = 3;

    // The pill column: 100, or wider where the widest method pill ("Own
    // timecode") needs more in the font drawn here, so no pill is ever cut.
    static int pillWidth();
    // Where the remarks start: the four fixed columns and their gaps.
    static int fixedWidth() { return kTrackWidth + kFileWidth + kTimeWidth + pillWidth() + 4 * kSpacing; }

    struct Texts {
        QString track;
        QString file;
        QString time;
        QString pill;
        QColor pillColor;
        QString remarks;
    };

    explicit ResultRow(const Texts& texts, QWidget* parent = nullptr);

    // The height of a row at a width whose remarks, at that width, take
    // `remarksHeight` px: every other column keeps one line, so the remarks
    // alone make rows differ.
    static int heightWithRemarks(int remarksHeight);
    // The width the remarks wrap in, in a row of this width.
    static int remarksWidth(int rowWidth) { return std::max(0, rowWidth - fixedWidth()); }
    // The remarks column as every row makes it; also the measure of remarks
    // for rows not made.
    static ClampedLabel* makeRemarks(const QString& text, QWidget* parent = nullptr);
    // The least width of a row, and the width it would like for remarks
    // this wide on one line.
    static int leastWidth() { return fixedWidth() + 80; }
    static int preferredWidth(int remarksOneLine) { return fixedWidth() + std::min(remarksOneLine, 420); }

    const Texts& texts() const { return texts_; }
    // The pill, when the row has one.
    const Pill* pill() const { return pill_; }
    // The file name as drawn at the current width (cut in the middle when long).
    QString shownFile() const;
    // The remarks' lines as drawn at the current width.
    QStringList shownRemarks() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the columns lie in every row: the same fonts on one baseline, and
    // a pill (or a pill's room) of one height.
    struct Frame {
        std::array<int, 5> top{};       // px, of each column's box
        std::array<int, 4> height{};    // px, of the one-line columns and the pill's room
        int pillRoomWidth = 0;          // px, of the room a row without a pill keeps
    };
    static const Frame& frame();
    // The boxes of the five columns at a row width (the pill's box also when
    // the row has none): one function for the layout and the height it asks.
    std::array<QRect, 5> columnBoxes(int width) const;

    Texts texts_;
    ClampedLabel* track_;
    ClampedLabel* file_;
    ClampedLabel* time_;
    Pill* pill_ = nullptr;
    ClampedLabel* remarks_;
};

} // namespace kn
