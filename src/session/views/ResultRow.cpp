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
      remarks_(makeRemarks(texts.remarks, this))
{
    track_->setObjectName(QStringLiteral("ResultRow.track"));
    file_->setObjectName(QStringLiteral("ResultRow.file"));
    time_->setObjectName(QStringLiteral("ResultRow.time"));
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

ClampedLabel* ResultRow::makeRemarks(const QString& text, QWidget* parent)
{
    ClampedLabel* remarks = makeColumn(text, kRemarkLines, Fonts::system(11.5), Palette::textSecondary(), parent);
    remarks->setObjectName(QStringLiteral("ResultRow.remarks"));
    return remarks;
}

int ResultRow::pillWidth()
{
    static const int width = [] {
        const Pill widest(QStringLiteral("Own timecode"), Palette::amber());
        return std::max(kPillWidth, widest.sizeHint().width());
    }();
    return width;
}

const ResultRow::Frame& ResultRow::frame()
{
    // Measured once on a row of its own: the fonts and the pill are the same
    // in every row. Every column sits on the baseline of the one whose first
    // line sits lowest; a row without a pill keeps a pill's room all the
    // same, so that every row of the card has the same rhythm.
    static const Frame measured = [] {
        const ResultRow probe({{}, {}, {}, QStringLiteral("Waveform"), Palette::green(), {}});
        const int pillBaseline = Pill::kPadY + baselineOf(*probe.pill_);
        const std::array<int, 5> baselines = {baselineOf(*probe.track_), baselineOf(*probe.file_),
                                              baselineOf(*probe.time_), pillBaseline, baselineOf(*probe.remarks_)};
        const int baseline = *std::max_element(baselines.begin(), baselines.end());
        Frame f;
        for (size_t i = 0; i < baselines.size(); ++i)
            f.top[i] = kPadY + baseline - baselines[i];
        f.height = {probe.track_->heightForWidth(kTrackWidth), probe.file_->heightForWidth(kFileWidth),
                    probe.time_->heightForWidth(kTimeWidth), probe.pill_->sizeHint().height()};
        f.pillRoomWidth = probe.pill_->sizeHint().width();
        return f;
    }();
    return measured;
}

int ResultRow::heightWithRemarks(int remarksHeight)
{
    const Frame& f = frame();
    int bottom = f.top[4] + remarksHeight;
    for (size_t i = 0; i < f.height.size(); ++i)
        bottom = std::max(bottom, f.top[i] + f.height[i]);
    return bottom + kPadY;
}

std::array<QRect, 5> ResultRow::columnBoxes(int width) const
{
    const Frame& f = frame();
    const int remarksW = remarksWidth(width);
    std::array<QRect, 5> boxes;
    int x = 0;
    const auto column = [&](size_t i, int columnWidth) {
        const QRect box(x, f.top[i], columnWidth, f.height[i]);
        x += columnWidth + kSpacing;
        return box;
    };
    boxes[0] = column(0, kTrackWidth);
    boxes[1] = column(1, kFileWidth);
    boxes[2] = column(2, kTimeWidth);
    // The pill at its own size, leading in its column; a text too long for
    // the column is cut at the column's edge rather than overlap the remarks.
    const int pillW = pill_ ? pill_->sizeHint().width() : f.pillRoomWidth;
    boxes[3] = QRect(x, f.top[3], std::min(pillW, pillWidth()), f.height[3]);
    x += pillWidth() + kSpacing;
    boxes[4] = QRect(x, f.top[4], remarksW, remarks_->heightForWidth(remarksW));
    return boxes;
}

int ResultRow::heightForWidth(int width) const
{
    return heightWithRemarks(remarks_->heightForWidth(remarksWidth(width)));
}

QSize ResultRow::sizeHint() const
{
    // Room for the remarks on one line where the window allows it.
    const int width = preferredWidth(remarks_->sizeHint().width());
    return {width, heightForWidth(width)};
}

QSize ResultRow::minimumSizeHint() const
{
    // The fixed columns and a narrow strip for the remarks. The height is the
    // row's least (its remarks on one line): the layouts ask heightForWidth for
    // the real one, and a minimum taken at the narrowest width would make a
    // scroll area keep that much room under a wide card.
    constexpr int kWide = 100000;
    return {leastWidth(), heightForWidth(kWide)};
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
