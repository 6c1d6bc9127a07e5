#include "session/views/ResultRow.h"

#include <algorithm>

#include <QFontMetrics>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/Pill.h"
#include "ui/widgets/ClampedLabel.h"

namespace kn {

namespace {

// The remarks wrap onto as many lines as they need; a cap only keeps a
// runaway text from laying out forever.
constexpr int kRemarkLines = 200;

ClampedLabel* makeColumn(const QString& text, int maxLines, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new ClampedLabel(maxLines, font, color, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    return label;
}

// Where a label's first baseline lies below its top.
int baselineOf(const QWidget& widget)
{
    return QFontMetrics(widget.font()).ascent();
}

} // namespace

ResultRow::ResultRow(const Texts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts),
      track_(makeColumn(texts.track, 1, Fonts::system(12.5, Fonts::Weight::semibold), Palette::textPrimary(), this)),
      file_(makeColumn(texts.file, 1, Fonts::system(12), Palette::textSecondary(), this)),
      time_(makeColumn(texts.time, 1,
                       Fonts::system(12.5, Fonts::Weight::semibold, Fonts::Design::monospaced),
                       Palette::textPrimary(), this)),
      remarks_(makeColumn(texts.remarks, kRemarkLines, Fonts::system(11.5), Palette::textSecondary(), this))
{
    track_->setObjectName(QStringLiteral("ResultRow.track"));
    file_->setObjectName(QStringLiteral("ResultRow.file"));
    time_->setObjectName(QStringLiteral("ResultRow.time"));
    remarks_->setObjectName(QStringLiteral("ResultRow.remarks"));
    // Long file names keep their camera prefix and their clip number.
    file_->setElideMode(Qt::ElideMiddle);
    if (!texts.pill.isEmpty()) {
        pill_ = new Pill(texts.pill, texts.pillColor, this);
        pill_->setObjectName(QStringLiteral("ResultRow.pill"));
    }

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ResultRow::pillWidth()
{
    static const int width = [] {
        const Pill widest(QStringLiteral("Own timecode"), Palette::amber());
        return std::max(kPillWidth, widest.sizeHint().width());
    }();
    return width;
}

std::array<QRect, 5> ResultRow::columnBoxes(int width) const
{
    // Every column on the baseline of the one whose first line sits lowest. A
    // row without a pill keeps a pill's room all the same, so that every row
    // of the card has the same rhythm.
    const PillRoom room = pill_ ? PillRoom{pill_->sizeHint(), Pill::kPadY + baselineOf(*pill_)} : emptyPillRoom();
    const int pillBaseline = room.baseline;
    const int baseline = std::max({baselineOf(*track_), baselineOf(*file_), baselineOf(*time_), pillBaseline,
                                   baselineOf(*remarks_)});
    const auto top = [&](int ownBaseline) { return kPadY + baseline - ownBaseline; };

    const int remarksWidth = std::max(0, width - fixedWidth());
    std::array<QRect, 5> boxes;
    int x = 0;
    const auto column = [&](const QWidget& widget, int columnWidth, int height) {
        const QRect box(x, top(baselineOf(widget)), columnWidth, height);
        x += columnWidth + kSpacing;
        return box;
    };
    boxes[0] = column(*track_, kTrackWidth, track_->heightForWidth(kTrackWidth));
    boxes[1] = column(*file_, kFileWidth, file_->heightForWidth(kFileWidth));
    boxes[2] = column(*time_, kTimeWidth, time_->heightForWidth(kTimeWidth));
    // The pill at its own size, leading in its column; a text too long for
    // the column is cut at the column's edge rather than overlap the remarks.
    boxes[3] = QRect(x, top(pillBaseline), std::min(room.size.width(), pillWidth()), room.size.height());
    x += pillWidth() + kSpacing;
    boxes[4] = QRect(x, top(baselineOf(*remarks_)), remarksWidth, remarks_->heightForWidth(remarksWidth));
    return boxes;
}

ResultRow::PillRoom ResultRow::emptyPillRoom()
{
    static const PillRoom room = [] {
        const Pill probe(QStringLiteral("Waveform"), Palette::green());
        return PillRoom{probe.sizeHint(), Pill::kPadY + baselineOf(probe)};
    }();
    return room;
}

int ResultRow::heightForWidth(int width) const
{
    int bottom = 0;
    for (const QRect& box : columnBoxes(width))
        bottom = std::max(bottom, box.bottom() + 1);
    return bottom + kPadY;
}

QSize ResultRow::sizeHint() const
{
    // Room for the remarks on one line where the window allows it.
    const int width = fixedWidth() + std::min(remarks_->sizeHint().width(), 420);
    return {width, heightForWidth(width)};
}

QSize ResultRow::minimumSizeHint() const
{
    // The fixed columns and a narrow strip for the remarks. The height is the
    // row's least (its remarks on one line): the layouts ask heightForWidth for
    // the real one, and a minimum taken at the narrowest width would make a
    // scroll area keep that much room under a wide card.
    constexpr int kWide = 100000;
    return {fixedWidth() + 80, heightForWidth(kWide)};
}

void ResultRow::resizeEvent(QResizeEvent*)
{
    const std::array<QRect, 5> boxes = columnBoxes(width());
    track_->setGeometry(boxes[0]);
    file_->setGeometry(boxes[1]);
    time_->setGeometry(boxes[2]);
    if (pill_)
        pill_->setGeometry(boxes[3]);
    remarks_->setGeometry(boxes[4]);
}

QString ResultRow::shownFile() const
{
    const QStringList lines = file_->shownLines();
    return lines.isEmpty() ? QString() : lines.front();
}

QStringList ResultRow::shownRemarks() const
{
    return remarks_->shownLines();
}

} // namespace kn
