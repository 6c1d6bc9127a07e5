#include "session/views/SessionView.h"

#include <algorithm>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "session/model/SessionModel.h"
#include "session/views/ActionBarContainer.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraSection.h"
#include "session/views/DropHint.h"
#include "session/views/DropPreviewBox.h"
#include "session/views/DropPreviewTexts.h"
#include "ui/widgets/FocusRest.h"
#include "session/views/ResultView.h"
#include "session/views/SessionActionBar.h"
#include "session/views/SessionDrop.h"
#include "session/views/SessionLog.h"
#include "session/views/SessionStatusBox.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionOpenPanel.h"
#include "session/views/SetupControls.h"
#include "ui/settings/SettingsView.h"
#include "ui/style/Animations.h"
#include "ui/style/BigButton.h"
#include "ui/style/Card.h"
#include "ui/style/Fonts.h"
#include "ui/style/IconLabel.h"
#include "ui/style/AppStyle.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"

// The application's image is compiled into the static ui library; its
// resources must be registered by hand, outside any namespace.
static void registerAppResources()
{
    Q_INIT_RESOURCE(appicon);
}

namespace kn {

namespace {

constexpr int kIconSide = 46;
constexpr int kStatusPadding = 14;
constexpr int kLogHeight = 190;
constexpr int kLogMs = 200;
constexpr int kHintLift = 80; // the drop hint's distance from the bottom edge
constexpr int kRevealMargin = 20; // room kept around a run's outcome brought into sight, as the column's padding

// The drop action offered to the drag's source: a copy, where it allows one.
Qt::DropAction copyAction(const QDropEvent& event)
{
    return (event.possibleActions() & Qt::CopyAction) ? Qt::CopyAction : event.proposedAction();
}

// The application's own image when the program carries it, else the icon
// the running application was given.
QPixmap appIcon(int side, qreal ratio)
{
    registerAppResources();
    const QString resource = QStringLiteral(":/AppIcon.svg");
    const QIcon icon = QFile::exists(resource) ? QIcon(resource) : QApplication::windowIcon();
    return icon.isNull() ? QPixmap() : icon.pixmap(QSize(side, side), ratio);
}

} // namespace

SessionView::SessionView(SessionModel& s, QWidget* parent) : QWidget(parent), s_(s)
{
    setObjectName(QStringLiteral("SessionView"));
    useSessionOpenPanel(s_, this);

    QWidget* header = buildHeader();

    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("SessionView.scroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    // The columns share the width they are given; only the height scrolls.
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    buildScrollContent();
    // The scrolled column stays clear, so the window's gradient shows through.
    QPalette clear = scroller_->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroller_->setPalette(clear);
    scroller_->viewport()->setAutoFillBackground(false);
    scroller_->widget()->setAutoFillBackground(false);

    actionBarContainer_ = new ActionBarContainer(this);
    actionBar_ = new SessionActionBar(s_, actionBarContainer_);
    actionBarContainer_->row().addWidget(actionBar_, 1);

    // The log pane's place under the bar: no height until it is shown.
    logSlide_ = new QWidget(this);
    logSlide_->setObjectName(QStringLiteral("SessionView.logSlide"));
    auto* logSlot = new QVBoxLayout(logSlide_);
    logSlot->setContentsMargins(0, 0, 0, 0);
    logSlot->setSpacing(0);
    logSlide_->setFixedHeight(0);
    logSlide_->hide();
    logAnimation_ = new QVariantAnimation(this);
    logAnimation_->setDuration(kLogMs);
    logAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(logAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { logSlide_->setFixedHeight(value.toInt()); });
    connect(logAnimation_, &QVariantAnimation::finished, this, [this] { settleLogSlide(); });

    // Header, scroll area, action bar; the log pane goes under the bar.
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    stack_->addWidget(header);
    stack_->addWidget(scroller_, 1);
    stack_->addWidget(actionBarContainer_);
    stack_->addWidget(logSlide_);

    buildDropPieces();

    connect(settingsButton_, &QAbstractButton::clicked, this, [this] { openSettings(); });
    connect(actionBar_, &SessionActionBar::logToggled, this, [this] { toggleLog(); });
    connect(&s_, &SessionModel::phaseChanged, this, [this] { followPhase(); });
    followPhase();
}

SessionView::SessionView(SessionModel& s, std::optional<DropPreview> preview, QWidget* parent)
    : SessionView(s, parent)
{
    targeted_ = true;
    preview_ = std::move(preview);
    showDragState();
}

void SessionView::buildDropPieces()
{
    setAcceptDrops(true);
    drop_ = new SessionDrop(s_,
                            {[this](bool targeted) { setTargeted(targeted); },
                             [this](std::optional<DropPreview> preview) { setPreview(std::move(preview)); }},
                            this);
    audioDropBox_ = new DropPreviewBox(Palette::amber(), audioColumn_);
    audioDropBox_->setObjectName(QStringLiteral("SessionView.audioDropPreview"));
    cameraDropBox_ = new DropPreviewBox(Palette::blue(), cameraSection_);
    cameraDropBox_->setObjectName(QStringLiteral("SessionView.cameraDropPreview"));
    dropHint_ = new DropHint(this);
    dropHint_->hide();
}

QWidget* SessionView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("SessionView.header"));

    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("SessionView.appIcon"));
    icon->setFixedSize(kIconSide, kIconSide);
    icon->setScaledContents(true);
    icon->setPixmap(appIcon(kIconSide, devicePixelRatioF()));

    QLabel* title = makeLabel(QStringLiteral("Kestrelon for DaVinci Resolve"),
                                  Fonts::system(19, Fonts::Weight::bold), Palette::textPrimary(), header);
    title->setObjectName(QStringLiteral("SessionView.title"));
    QLabel* subtitle = makeWrappedLabel(
        QStringLiteral("Multicam sync by waveform and timecode, accurate to the sample, straight into a DaVinci "
                       "Resolve timeline. Your media files are only read, never changed."),
        Fonts::system(12), Palette::textSecondary(), header);
    subtitle->setObjectName(QStringLiteral("SessionView.subtitle"));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(title);
    titles->addWidget(subtitle);

    settingsButton_ = new BigButton(iconLabel(QStringLiteral("Settings"), QStringLiteral("slider.horizontal.3")),
                                    BigButtonStyle{Palette::amber(), false}, header);
    settingsButton_->setObjectName(QStringLiteral("SessionView.settingsButton"));

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(14);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(titles, 1);
    row->addWidget(settingsButton_, 0, Qt::AlignVCenter);
    return header;
}

void SessionView::buildScrollContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("SessionView.mainContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // In the scroll area before the cards are made, so that their lists
    // make only the rows in sight from the start, however long they are.
    scroller_->setWidget(content);

    sessionCard_ = new SessionCard(s_, content);
    column->addWidget(sessionCard_);

    // The setup columns share the width evenly, each keeping its cards at its top.
    auto* setupColumns = new QWidget(content);
    setupColumns->setObjectName(QStringLiteral("SessionView.setupColumns"));
    auto* audioColumn = audioColumn_ = new QWidget(setupColumns);
    audioColumn->setObjectName(QStringLiteral("SessionView.audioColumn"));
    auto* audioStack = new QVBoxLayout(audioColumn);
    audioStack->setContentsMargins(0, 0, 0, 0);
    audioStack->setSpacing(16);
    masterSection_ = new AudioSection(s_, true, audioColumn);
    audioToSyncSection_ = new AudioSection(s_, false, audioColumn);
    audioStack->addWidget(masterSection_);
    audioStack->addWidget(audioToSyncSection_);
    audioStack->addStretch(1);
    cameraSection_ = new CameraSection(s_, setupColumns);
    auto* setup = new QHBoxLayout(setupColumns);
    setup->setContentsMargins(0, 0, 0, 0);
    setup->setSpacing(16);
    setup->addWidget(audioColumn, 1, Qt::AlignTop);
    setup->addWidget(cameraSection_, 1, Qt::AlignTop);
    column->addWidget(setupColumns);

    statusCard_ = new Card(kStatusPadding, content);
    statusCard_->setObjectName(QStringLiteral("SessionView.statusCard"));
    auto* statusStack = new QVBoxLayout;
    statusStack->setSpacing(8);
    statusBox_ = new SessionStatusBox(s_, statusCard_);
    statusStack->addWidget(statusBox_);
    statusCard_->setContent(statusStack);
    column->addWidget(statusCard_);

    resultView_ = new ResultView(s_, content);
    column->addWidget(resultView_);
    column->addStretch(1);
}

void SessionView::followPhase()
{
    const SessionModel::Phase phase = s_.phase();
    if (phase == SessionModel::Phase::running)
        keepFocusOffLeaving(*settingsButton_, *this);
    settingsButton_->setEnabled(phase != SessionModel::Phase::running);
    const bool statusPhase = phase == SessionModel::Phase::running || phase == SessionModel::Phase::failed;
    statusCard_->setVisible(statusPhase);
    // How a run ended lies under the setup, below the fold of a session with
    // a few audio rows; nothing else would say it (a failed run leaves the
    // action bar's line empty). Once the cards have their new sizes.
    if (runFollowed_ && (phase == SessionModel::Phase::done || phase == SessionModel::Phase::failed))
        QTimer::singleShot(0, this, [this] { revealOutcome(); });
    runFollowed_ = phase == SessionModel::Phase::running;
}

void SessionView::revealOutcome()
{
    const SessionModel::Phase phase = s_.phase();
    QWidget* outcome = phase == SessionModel::Phase::failed ? static_cast<QWidget*>(statusCard_)
                       : phase == SessionModel::Phase::done ? static_cast<QWidget*>(resultView_)
                                                            : nullptr;
    if (!outcome || !outcome->isVisible())
        return;
    // The scrolled column takes the height of what it now holds at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect area(outcome->mapTo(scroller_->widget(), QPoint(0, 0)), outcome->size());
    QScrollBar& bar = *scroller_->verticalScrollBar();
    const int shown = scroller_->viewport()->height();
    // All of it when it fits, else as much as fits from its top; no move at
    // all when that is already in sight.
    int value = std::max(bar.value(), area.bottom() + 1 + kRevealMargin - shown);
    value = std::min(value, area.top() - kRevealMargin);
    bar.setValue(value);
}

void SessionView::openSettings()
{
    if (showSettings_)
        return;
    showSettings_ = true;
    // The stamp workflow's own sheet: the sync reads the same settings.
    settings_ = new SettingsView(s_.settingsStore(), this);
    settings_->setAttribute(Qt::WA_DeleteOnClose);
    settings_->setWindowModality(Qt::WindowModal);
    connect(settings_, &QDialog::finished, this, [this] {
        showSettings_ = false;
        Q_EMIT viewStateChanged();
    });
    settings_->open();
    Q_EMIT viewStateChanged();
}

SettingsView* SessionView::settingsSheet() const
{
    return settings_;
}

void SessionView::closeSettings()
{
    if (settings_)
        settings_->reject();
}

SessionLog* SessionView::logPane() const
{
    return logPane_;
}

void SessionView::setLogShown(bool shown)
{
    if (shown == showLog_)
        return;
    showLog_ = shown;
    actionBar_->setLogShown(shown);
    logAnimation_->stop();
    if (shown && !logPane_) {
        logPane_ = new SessionLog(s_, logSlide_);
        logPane_->setObjectName(QStringLiteral("SessionView.logPane"));
        logSlide_->layout()->addWidget(logPane_);
    }
    if (Animations::enabled()) {
        // The bar stays on top of the pane; the scroll area gives up the height.
        logSlide_->show();
        logAnimation_->setStartValue(logSlide_->height());
        logAnimation_->setEndValue(shown ? kLogHeight : 0);
        logAnimation_->start();
    } else {
        logSlide_->setFixedHeight(shown ? kLogHeight : 0);
        settleLogSlide();
    }
    Q_EMIT viewStateChanged();
}

void SessionView::settleLogSlide()
{
    logSlide_->setVisible(showLog_);
    // A closed pane goes; the next opening makes a new one.
    if (!showLog_ && logPane_)
        delete logPane_.data();
}

void SessionView::setTargeted(bool targeted)
{
    if (targeted == targeted_)
        return;
    targeted_ = targeted;
    showDragState();
    Q_EMIT viewStateChanged();
}

void SessionView::setPreview(std::optional<DropPreview> preview)
{
    if (preview == preview_)
        return;
    preview_ = std::move(preview);
    showDragState();
    Q_EMIT viewStateChanged();
}

void SessionView::showDragState()
{
    // The boxes show only what would land; the hint shows while anything hovers.
    const auto showBox = [this](DropPreviewBox& box, std::vector<QString> lines) {
        if (!targeted_)
            lines.clear();
        box.setLines(lines);
        box.setVisible(!lines.empty());
        box.raise();
    };
    showBox(*audioDropBox_, audioDropPreview(preview_));
    showBox(*cameraDropBox_, cameraDropPreview(preview_));
    dropHint_->setLook(dropHintLook(preview_));
    dropHint_->setVisible(targeted_);
    placeDropHint();
}

void SessionView::placeDropHint()
{
    dropHint_->adjustSize();
    const QSize size = dropHint_->sizeHint();
    dropHint_->setGeometry((width() - size.width()) / 2, height() - kHintLift - size.height(), size.width(),
                           size.height());
    dropHint_->raise();
}

void SessionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeDropHint();
}

void SessionView::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is taken in, so the hint can say what it would add or why
    // nothing; whether it may drop is told with each move.
    drop_->dropEntered(event->mimeData());
    event->setDropAction(drop_->dropUpdated(event->mimeData()) ? copyAction(*event) : Qt::IgnoreAction);
    event->accept();
}

void SessionView::dragMoveEvent(QDragMoveEvent* event)
{
    if (drop_->dropUpdated(event->mimeData())) {
        event->setDropAction(copyAction(*event));
        event->accept();
    } else {
        event->ignore();
    }
}

void SessionView::dragLeaveEvent(QDragLeaveEvent* event)
{
    drop_->dropExited();
    event->accept();
}

void SessionView::dropEvent(QDropEvent* event)
{
    if (drop_->performDrop(event->mimeData())) {
        event->setDropAction(copyAction(*event));
        event->accept();
    } else {
        event->ignore();
    }
}

void SessionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintWindowBackground(painter, rect());
}

} // namespace kn
