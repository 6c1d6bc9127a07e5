/*
 * Turns drops and button clicks into calls on the model and draws the zone in the state that
 * results. An entering drag is screened for local files, then sets targeted_, which drives
 * highlight_ from 0 to 1; the border and background colours are computed from that one number at
 * each paint. The drop asks the model again whether it is busy and either shows the note or hands
 * over the paths. The zone never counts files itself: count_ changes only through setCount, and it
 * decides which page is shown, what size is asked for and whether the border is dashed.
 */
#include "stamp/views/DropZone.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "core/io/FileUrl.h"
#include "stamp/model/AppModel.h"
#include "ui/style/Animations.h"
#include "ui/style/BigButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/FocusRest.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/SymbolCircle.h"

namespace kn {

namespace {

using Weight = Fonts::Weight;

constexpr qreal kRadius = 20;
constexpr int kMinimumHeight = 190;
constexpr int kHighlightMs = 150;
constexpr int kRefusedNoteMs = 3000;
// Must stay above the widest border, 1.5 + 1 = 2.5 px, or the veil would cover the lit edge.
constexpr int kVeilInset = 3;

// The local files among a drag's URLs.
std::vector<std::filesystem::path> localFiles(const QMimeData* data)
{
    // Stays empty for missing data, for a drag without URLs and for one that carries only web
    // links; callers read empty as "not for this zone". The order of the drag is kept.
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(normalPath(std::filesystem::path(QFile::encodeName(url.toLocalFile()).toStdString())));
    return files;
}

// Blends two colours channel by channel, alpha included. At or beyond either end it returns that
// colour itself, so a resting or fully lit zone has its exact colours with no rounding, and t
// outside 0 to 1 cannot push a channel out of range.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    const auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

} // namespace

// The veil: the zone's shape in the deepest background, nearly opaque.
class DropZone::BusyVeil : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The radius shrinks by the inset, 20 - 3 = 17, so the veil's corners run parallel to the
        // zone's.
        fillRounded(painter, rect(), kRadius - kVeilInset, Palette::withOpacity(Palette::bgDeep(), 0.88));
    }
};

QString DropZone::busyText()
{
    return QStringLiteral("Busy — drop again when this step has finished");
}

// Builds both pages and the veil once; later changes only show, hide or refill them. The argument
// `look` has been moved from by the time the body runs, so the body reads look_.
DropZone::DropZone(AppModel& model, Look look, QWidget* parent)
    : QWidget(parent), model_(model), look_(std::move(look)), highlightAnimation_(new QVariantAnimation(this))
{
    setAcceptDrops(true);
    // Takes whatever width is offered, but in height its size hint is the limit, so spare room in
    // the window does not stretch it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    // The empty look: an invitation.
    emptyPage_ = new QWidget(this);
    emptyIcon_ = new SymbolView(look_.icon, look_.accent, 44, Weight::light, emptyPage_);
    emptyIcon_->setObjectName(QStringLiteral("DropZone.icon"));
    auto* title = makeLabel(look_.title, Fonts::system(20, Weight::semibold), Palette::textPrimary(), emptyPage_);
    title->setObjectName(QStringLiteral("DropZone.title"));
    title->setAlignment(Qt::AlignHCenter);
    auto* subtitle = makeLabel(look_.subtitle, Fonts::system(13), Palette::textSecondary(), emptyPage_);
    subtitle->setObjectName(QStringLiteral("DropZone.subtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    // Wrapping makes the empty page's height depend on its width, which is why heightForWidth has
    // to ask the page.
    subtitle->setWordWrap(true);
    choose_ = new BigButton(QStringLiteral("Choose…"), {Palette::amber(), false}, emptyPage_);
    choose_->setObjectName(QStringLiteral("DropZone.chooseButton"));
    auto* emptyColumn = new QVBoxLayout(emptyPage_);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyIcon_, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(title);
    emptyColumn->addWidget(subtitle);
    emptyColumn->addSpacing(4);
    emptyColumn->addWidget(choose_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);

    // The filled look: the count.
    filledPage_ = new QWidget(this);
    auto* badge = new SymbolCircle(72, 0.14, look_.icon, look_.accent, 30, Weight::regular, filledPage_);
    badge->setObjectName(QStringLiteral("DropZone.badge"));
    auto* caption = makeLabel(look_.title.toUpper(), tracked(Fonts::system(13, Weight::semibold), 0.8),
                              Palette::textSecondary(), filledPage_);
    caption->setObjectName(QStringLiteral("DropZone.caption"));
    const QFont numberFont = Fonts::system(40, Weight::bold, Fonts::Design::rounded);
    const QFont nounFont = Fonts::system(15, Weight::medium);
    countNumber_ = makeLabel({}, numberFont, Palette::textPrimary(), filledPage_);
    countNumber_->setObjectName(QStringLiteral("DropZone.count"));
    countLabel_ = makeLabel({}, nounFont, Palette::textSecondary(), filledPage_);
    countLabel_->setObjectName(QStringLiteral("DropZone.countLabel"));
    // Both texts stand on one baseline.
    countLabel_->setContentsMargins(0, 0, 0, QFontMetrics(numberFont).descent() - QFontMetrics(nounFont).descent());
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(8);
    // Bottom alignment of both labels is what makes the margin above work: the noun is lifted by
    // the difference of the two descents. With descents of 10 and 4, for example, it gets 6 px
    // below it.
    countRow->addWidget(countNumber_, 0, Qt::AlignBottom);
    countRow->addWidget(countLabel_, 0, Qt::AlignBottom);
    countRow->addStretch(1);
    // The master zone's detail ends in the timecode span on a line of its
    // own, which stays whole however narrow the zone: the facts above it may
    // take two lines. Lines break between facts, never inside one.
    detail_ = new ClampedLabel(look_.masters ? 3 : 2, Fonts::system(12.5), Palette::textSecondary(), filledPage_);
    detail_->setObjectName(QStringLiteral("DropZone.detail"));
    detail_->setKeepsPhrases(true);
    detail_->setKeepsLastLine(look_.masters);
    // Its width is the zone's: a new total length redraws it without laying the window out again.
    QSizePolicy detailPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A freshly made policy has this flag off, and it replaces the label's own. Without it the
    // layout would not ask how tall the wrapped text is at the given width.
    detailPolicy.setHeightForWidth(true);
    detail_->setSizePolicy(detailPolicy);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addStretch(1);
    texts->addWidget(caption);
    texts->addLayout(countRow);
    texts->addWidget(detail_);
    texts->addStretch(1);

    buttons_ = new QWidget(filledPage_);
    add_ = new BigButton(iconLabel(QStringLiteral("Add"), QStringLiteral("plus")), {Palette::amber(), false}, buttons_);
    add_->setObjectName(QStringLiteral("DropZone.addButton"));
    clear_ = new BigButton(clearLabel(), {Palette::amber(), false}, buttons_);
    clear_->setObjectName(QStringLiteral("DropZone.clearButton"));
    // One width for both, so they read as a column.
    const int width = std::max(add_->sizeHint().width(), clear_->sizeHint().width());
    add_->setFixedWidth(width);
    clear_->setFixedWidth(width);
    auto* buttonColumn = new QVBoxLayout(buttons_);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(8);
    buttonColumn->addStretch(1);
    buttonColumn->addWidget(add_);
    buttonColumn->addWidget(clear_);
    buttonColumn->addStretch(1);

    auto* filledRow = new QHBoxLayout(filledPage_);
    filledRow->setContentsMargins(22, 22, 22, 22);
    filledRow->setSpacing(18);
    filledRow->addWidget(badge, 0, Qt::AlignVCenter);
    // The texts take the width left over by the badge and the buttons.
    filledRow->addLayout(texts, 1);
    filledRow->addWidget(buttons_);

    // The two looks fill the zone in turn. No layout on the zone itself: a
    // stacked layout would ask for the taller look's height whichever is shown.
    filledPage_->hide();

    // While busy, a drag shows why the drop will not be taken: a veil over the
    // zone with the reason in the middle.
    busyVeil_ = new BusyVeil(this);
    busyVeil_->setObjectName(QStringLiteral("DropZone.busyVeil"));
    auto* hourglass = new SymbolView(QStringLiteral("hourglass"), Palette::orange(), 20, Weight::regular, busyVeil_);
    busyNote_ = makeLabel(busyText(), Fonts::system(13, Weight::semibold), Palette::orange(), busyVeil_);
    busyNote_->setObjectName(QStringLiteral("DropZone.busyNote"));
    busyNote_->setAlignment(Qt::AlignCenter);
    busyNote_->setWordWrap(true);
    auto* veilColumn = new QVBoxLayout(busyVeil_);
    veilColumn->setContentsMargins(24, 24, 24, 24);
    veilColumn->setSpacing(8);
    veilColumn->addStretch(1);
    veilColumn->addWidget(hourglass, 0, Qt::AlignHCenter);
    veilColumn->addWidget(busyNote_);
    veilColumn->addStretch(1);
    busyVeil_->hide();

    highlightAnimation_->setDuration(kHighlightMs);
    highlightAnimation_->setEasingCurve(QEasingCurve::OutQuad);
    // Each step of the animation is stored in highlight_ and repainted; the painting code reads
    // highlight_ and never the animation.
    connect(highlightAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlight_ = value.toReal();
        update();
    });

    connect(choose_, &QAbstractButton::clicked, this, [this] { model_.chooseFiles(look_.masters); });
    connect(add_, &QAbstractButton::clicked, this, [this] { model_.chooseFiles(look_.masters); });
    connect(clear_, &QAbstractButton::clicked, this, [this] { clear(); });
    connect(&model_, &AppModel::phaseChanged, this, [this] { followBusyState(); });
    // The signal reports changes only, so a zone created during a run needs this first call to
    // start with its buttons disabled.
    followBusyState();
}

QSize DropZone::sizeHint() const
{
    // Width comes from the page shown, height from the page but at least the minimum: a page 150
    // px tall gives 190, one 230 px tall gives 230.
    const QSize content = currentPage()->sizeHint();
    return {content.width(), std::max(kMinimumHeight, content.height())};
}

QWidget* DropZone::currentPage() const
{
    return count_ == 0 ? emptyPage_ : filledPage_;
}

int DropZone::heightForWidth(int width) const
{
    // The look shown now decides, not the taller of the two.
    const QWidget* page = currentPage();
    // The page is asked with the zone's full width because resizeEvent gives it the whole
    // rectangle; its margins are already counted by its own layout.
    const int content = page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
    return std::max(kMinimumHeight, content);
}

QSize DropZone::minimumSizeHint() const
{
    const QSize content = currentPage()->minimumSizeHint();
    return {content.width(), std::max(kMinimumHeight, content.height())};
}

void DropZone::setCount(size_t count, const QString& countLabel, const QString& detail)
{
    // Has to be worked out before count_ is overwritten. Going from 0 to 3 changes the look; going
    // from 3 to 5 changes only the texts.
    const bool lookChanged = (count == 0) != (count_ == 0);
    count_ = count;
    setLabelText(*countNumber_, QString::number(count));
    setLabelText(*countLabel_, countLabel);
    detail_->setText(detail);
    // "Choose…" gives way to Add and Clear, and back: the focus stays on the zone.
    keepFocusOffLeaving(count == 0 ? *filledPage_ : *emptyPage_, *this);
    // Comes after the focus call, since Qt passes the focus on by itself when the widget holding
    // it is hidden.
    emptyPage_->setVisible(count == 0);
    filledPage_->setVisible(count != 0);
    if (lookChanged) {
        // With no layout on the zone, a page's new size does not reach the surrounding layout by
        // itself; this makes it ask for the size hints again. They follow count_, which is already
        // set.
        updateGeometry();
        update();
    }
}

void DropZone::clear()
{
    // Empties the model's list only. The zone keeps its count and look until setCount is called
    // with the new number.
    if (look_.masters)
        model_.clearMasters();
    else
        model_.clearClips();
}

void DropZone::followBusyState()
{
    // "Choose…" stays enabled: the model adds what arrives during a run when it has finished.
    if (model_.isBusy())
        keepFocusOffLeaving(*buttons_, *this);
    // Disabling the container disables Add and Clear together. The focus is moved first, because
    // Qt also takes it from a widget that becomes disabled.
    buttons_->setEnabled(!model_.isBusy());
    // When a run ends under a hovering drag, the veil goes at once, and a drop made after that is
    // taken.
    if (!model_.isBusy() && busyVeil_->isVisible())
        showBusyNote(false);
}

void DropZone::setTargeted(bool targeted)
{
    // Repeated calls with the same value must not restart the animation or bounce the symbol
    // again.
    if (targeted == targeted_)
        return;
    targeted_ = targeted;
    emptyIcon_->bounce();
    // Stopped in both branches: with animations switched off, one still running would overwrite
    // the value set below.
    highlightAnimation_->stop();
    if (Animations::enabled()) {
        // Starts from the value reached so far, so a drag that leaves at 0.6 fades from 0.6 to 0
        // without a jump.
        highlightAnimation_->setStartValue(highlight_);
        highlightAnimation_->setEndValue(targeted ? 1.0 : 0.0);
        highlightAnimation_->start();
    } else {
        highlight_ = targeted ? 1.0 : 0.0;
        update();
    }
}

void DropZone::showBusyNote(bool shown)
{
    busyVeil_->setVisible(shown);
    if (shown)
        busyVeil_->raise();
}

void DropZone::resizeEvent(QResizeEvent*)
{
    // Both pages are placed, the hidden one too, so a change of look needs no resize to put the
    // new page in position.
    emptyPage_->setGeometry(rect());
    filledPage_->setGeometry(rect());
    // Inside the border, which stays lit.
    busyVeil_->setGeometry(rect().adjusted(kVeilInset, kVeilInset, -kVeilInset, -kVeilInset));
}

void DropZone::dragEnterEvent(QDragEnterEvent* event)
{
    if (localFiles(event->mimeData()).empty()) {
        // Once the enter event is ignored, Qt sends this widget no move or drop for that drag, so
        // the later handlers need not check for files again.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
    // A drag during a run is accepted all the same; if it were ignored, the drop that explains the
    // refusal would not arrive.
    showBusyNote(model_.isBusy());
}

void DropZone::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*)
{
    setTargeted(false);
    if (!model_.isBusy())
        showBusyNote(false);
}

void DropZone::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be taken back here.
    setTargeted(false);
    // Asked again rather than remembered from the enter event, since a run may have begun or ended
    // while the drag hovered.
    if (model_.isBusy()) {
        // Refused: nothing is read or added. The note stays a moment to say why.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        showBusyNote(true);
        // The zone is the timer's context object, so the call is dropped if the zone is destroyed
        // first.
        QTimer::singleShot(kRefusedNoteMs, this, [this] {
            // A new drag may be over the zone by then and needs the note itself: refused at 0 s,
            // entered again at 2 s, the timer at 3 s leaves the veil up.
            if (!targeted_)
                showBusyNote(false);
        });
        return;
    }
    showBusyNote(false);
    // The paths are copied out here because the drag's data belongs to the event and is not to be
    // kept beyond it.
    const std::vector<std::filesystem::path> files = localFiles(event->mimeData());
    event->acceptProposedAction();
    model_.add(files, look_.masters);
}

QColor DropZone::borderColor() const
{
    const QColor resting = count_ == 0 ? Palette::textTertiary() : Palette::withOpacity(look_.accent, 0.45);
    // Halfway through the fade a filled zone with an opaque accent has a border alpha of 0.45 +
    // 0.55 × 0.5 = 0.725.
    return mix(resting, look_.accent, highlight_);
}

qreal DropZone::borderWidth() const
{
    return 1.5 + highlight_;
}

QColor DropZone::topColor() const
{
    return mix(Palette::bgCard(), Palette::withOpacity(look_.accent, 0.16), highlight_);
}

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = rect();
    QLinearGradient fill(shape.topLeft(), shape.bottomLeft());
    // Only the top stop follows the highlight; the bottom stays the card colour, so the accent
    // fades out downwards.
    fill.setColorAt(0, topColor());
    fill.setColorAt(1, Palette::withOpacity(Palette::bgCard(), 0.85));
    painter.fillPath(roundedPath(shape, kRadius), fill);
    // Drawn after the fill, which covers the same shape up to its edge and would otherwise paint
    // over the border.
    strokeInside(painter, shape, kRadius, borderColor(), borderWidth(),
                 hasDashedBorder() ? QList<qreal>{8, 6} : QList<qreal>{});
}

} // namespace kn
