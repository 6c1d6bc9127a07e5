#include "stamp/views/MasterStrip.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/timecode/Timecode.h"
#include "stamp/model/AppModel.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/Pill.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/Symbols.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/FocusRingOverlay.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

using Weight = Fonts::Weight;

constexpr int kFactsWidth = 300;

// One stretch of master audio: name and badges, range, facts, on the raised surface.
class SegmentCard : public QWidget {
public:
    SegmentCard(const SegmentSummary& segment, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("MasterStrip.segment"));
        auto* name = makeLabel(segment.name, Fonts::system(12.5, Weight::semibold), Palette::textPrimary(), this);
        name->setObjectName(QStringLiteral("MasterStrip.name"));
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        nameRow->addWidget(name);
        for (const SegmentBadge& badge : segmentBadges(segment)) {
            auto* pill = new Pill(badge.text, badge.color, this);
            pill->setObjectName(QStringLiteral("MasterStrip.badge"));
            nameRow->addWidget(pill, 0, Qt::AlignVCenter);
        }
        nameRow->addStretch(1);

        auto* range = makeLabel(segment.range, Fonts::system(12.5, Weight::medium, Fonts::Design::monospaced),
                                Palette::amber(), this);
        range->setObjectName(QStringLiteral("MasterStrip.range"));
        // One line, cut when too long.
        auto* facts = new ClampedLabel(1, Fonts::system(11), Palette::textSecondary(), this);
        facts->setObjectName(QStringLiteral("MasterStrip.facts"));
        // A long channel list is cut rather than widening the card past its other lines.
        const int factsWidth = std::max({kFactsWidth, name->sizeHint().width(), range->sizeHint().width()});
        facts->setText(fittedFacts(segment, facts->font(), factsWidth));
        facts->setMaximumWidth(factsWidth);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(5);
        column->addLayout(nameRow);
        column->addWidget(range);
        column->addWidget(facts);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        fillRounded(painter, rect(), 10, Palette::bgRaised());
    }
};

// How far a fade reaches into the row, and the chevron on it.
constexpr int kFadeWidth = 44;
constexpr int kChevronSide = 14;
// Amount of one wheel notch (Qt counts a notch as 120).
constexpr int kWheelNotch = 120;

// The row of segment cards, scrolled sideways by every wheel: a mouse has
// only a vertical one, so while the row is wider than the strip a vertical
// turn moves it sideways. At either end, and when nothing overflows, the turn
// goes on to the page around it.
class SidewaysScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint angle = event->angleDelta();
        QScrollBar* bar = horizontalScrollBar();
        if (bar->maximum() <= 0 || std::abs(angle.y()) <= std::abs(angle.x())) {
            QScrollArea::wheelEvent(event); // sideways already, or nothing to move
            return;
        }
        // A touchpad reports pixels; a wheel notches, which move as far as
        // they would move a page.
        const int pixels = event->pixelDelta().y();
        const int delta = pixels != 0 ? pixels
                                      : angle.y() * bar->singleStep() * QApplication::wheelScrollLines() / kWheelNotch;
        const int before = bar->value();
        bar->setValue(before - delta);
        if (bar->value() == before)
            event->ignore();
        else
            event->accept();
    }
};

// The sign at one edge of the row that more cards lie beyond it: the cards
// fade into the strip's surface under a chevron. A click moves the row by
// most of its width towards that side.
class EdgeFade : public QWidget {
public:
    EdgeFade(Qt::Edge edge, QScrollBar& bar, QWidget* parent) : QWidget(parent), edge_(edge), bar_(bar)
    {
        setObjectName(edge == Qt::LeftEdge ? QStringLiteral("MasterStrip.moreLeft")
                                           : QStringLiteral("MasterStrip.moreRight"));
        setCursor(Qt::PointingHandCursor);
        setToolTip(edge == Qt::LeftEdge ? QStringLiteral("Earlier recordings") : QStringLiteral("More recordings"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool left = edge_ == Qt::LeftEdge;
        QLinearGradient fade(left ? rect().topRight() : rect().topLeft(), left ? rect().topLeft() : rect().topRight());
        fade.setColorAt(0, Palette::withOpacity(Palette::bgCard(), 0));
        fade.setColorAt(0.65, Palette::bgCard());
        fade.setColorAt(1, Palette::bgCard());
        painter.fillRect(rect(), fade);
        const qreal x = left ? 2 : width() - kChevronSide - 2;
        Symbols::paint(painter, QRectF(x, (height() - kChevronSide) / 2.0, kChevronSide, kChevronSide),
                       left ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"), Palette::textPrimary(),
                       Fonts::Weight::semibold);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        const int step = std::max(bar_.pageStep() * 4 / 5, 1);
        bar_.setValue(bar_.value() + (edge_ == Qt::LeftEdge ? -step : step));
    }

private:
    Qt::Edge edge_;
    QScrollBar& bar_;
};

} // namespace

std::vector<SegmentBadge> segmentBadges(const SegmentSummary& s)
{
    std::vector<SegmentBadge> badges;
    if (s.files >= 2)
        badges.push_back({QString::number(s.files) + QStringLiteral(" files"), Palette::textSecondary()});
    if (s.ltcTrack) {
        if (s.ltcUsed) {
            const bool named = s.ltcTrack->contains(QStringLiteral("ltc"), Qt::CaseInsensitive);
            badges.push_back({named ? QStringLiteral("LTC track") : QStringLiteral("LTC track · ") + *s.ltcTrack,
                              Palette::green()});
        } else {
            badges.push_back({QStringLiteral("LTC track (off)"), Palette::textSecondary()});
        }
    }
    if (s.embedded)
        badges.push_back({QStringLiteral("Embedded TC"), s.ltcUsed ? Palette::textSecondary() : Palette::blue()});
    else if (!s.ltcUsed)
        badges.push_back({QStringLiteral("No timecode"), Palette::orange()});
    return badges;
}

namespace {

QString factsHead(const SegmentSummary& s)
{
    return QString::fromStdString(formatDuration(s.duration)) + QStringLiteral(" · ") + s.rate + QStringLiteral(" · ");
}

} // namespace

QString segmentFacts(const SegmentSummary& s)
{
    return factsHead(s) + s.channels;
}

QString fittedFacts(const SegmentSummary& s, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    // The label elides what is wider than its line, by this same measure: a
    // text fits when eliding leaves it whole.
    const auto fits = [&](const QString& text) { return metrics.elidedText(text, Qt::ElideRight, width) == text; };
    const QString full = segmentFacts(s);
    const auto listed = static_cast<int64_t>(s.channelLabels.size());
    if (listed == 0 || fits(full))
        return full;
    const QString head = factsHead(s);
    for (int64_t shown = listed - 1; shown >= 1; --shown) {
        const QString text = head + channelsNaming(s, shown);
        if (fits(text))
            return text;
    }
    // The first label alone is wider than what its line leaves it: it is cut
    // at its end, and the count of the others stays.
    const QString& first = s.channelLabels.front();
    const QString others = channelsNaming(s, 1).mid(first.size()); // " + 131069 more", or nothing
    const int room = std::max(0, width - metrics.horizontalAdvance(head + others));
    return head + metrics.elidedText(first, Qt::ElideRight, room) + others;
}

MasterStrip::MasterStrip(AppModel& model, QWidget* parent) : Card(14, parent), model_(model)
{
    setObjectName(QStringLiteral("MasterStrip"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* caption = makeLabel(QStringLiteral("MASTER AUDIO"), tracked(Fonts::system(11, Weight::semibold), 0.8),
                              Palette::textSecondary(), this);
    caption->setObjectName(QStringLiteral("MasterStrip.caption"));

    scroller_ = new SidewaysScroller(this);
    scroller_->setObjectName(QStringLiteral("MasterStrip.scroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setWidgetResizable(true);
    scroller_->viewport()->setAutoFillBackground(false);
    // The arrow keys move the row; a ring shows when the keyboard is on it.
    new FocusRingOverlay(*scroller_, 10);
    QPalette clear = scroller_->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroller_->setPalette(clear);
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    cards_ = new QHBoxLayout(row_);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(10);
    scroller_->setWidget(row_);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(caption);
    column->addWidget(scroller_);
    setContent(column);

    // Over the row's edges, shown only while cards lie beyond them.
    QScrollBar* bar = scroller_->horizontalScrollBar();
    moreLeft_ = new EdgeFade(Qt::LeftEdge, *bar, scroller_);
    moreRight_ = new EdgeFade(Qt::RightEdge, *bar, scroller_);
    connect(bar, &QScrollBar::rangeChanged, this, [this] { placeEdges(); });
    connect(bar, &QScrollBar::valueChanged, this, [this] { placeEdges(); });

    connect(&model_, &AppModel::segmentsChanged, this, [this] { rebuild(); });
    rebuild();
}

void MasterStrip::resizeEvent(QResizeEvent* event)
{
    Card::resizeEvent(event);
    placeEdges();
}

void MasterStrip::placeEdges()
{
    const QRect area = scroller_->viewport()->geometry();
    const QScrollBar* bar = scroller_->horizontalScrollBar();
    const int width = std::min(kFadeWidth, area.width() / 3);
    moreLeft_->setGeometry(area.left(), area.top(), width, area.height());
    moreRight_->setGeometry(area.right() + 1 - width, area.top(), width, area.height());
    moreLeft_->setVisible(bar->value() > bar->minimum());
    moreRight_->setVisible(bar->value() < bar->maximum());
    moreLeft_->raise();
    moreRight_->raise();
}

void MasterStrip::rebuild()
{
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int height = 0;
    for (const SegmentSummary& segment : model_.segments()) {
        auto* card = new SegmentCard(segment, row_);
        cards_->addWidget(card, 0, Qt::AlignVCenter);
        height = std::max(height, card->sizeHint().height());
    }
    cards_->addStretch(1);
    // The row is as tall as its tallest card; it scrolls only sideways.
    scroller_->setFixedHeight(height);
}

} // namespace kn
