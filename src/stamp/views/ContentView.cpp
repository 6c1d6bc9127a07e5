/*
 * Builds the stamping window's content and keeps it in step with the model. The constructor
 * creates the header, the card column, the table area and the action bar, connects the model's
 * signals to refresh() and the follow methods, then runs each of these once, because signals
 * report only later changes. The settings sheet, the alerts and the log pane are made on demand
 * and deleted after closing; QPointers hold them, so null means there is none. showLog_ is the
 * state the log is heading for and runs ahead of the pane while that animates.
 */
#include "stamp/views/ContentView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "stamp/views/ActionBar.h"
#include "stamp/views/CardScroller.h"
#include "stamp/views/CardsAndTableLayout.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/DesktopPanels.h"
#include "stamp/views/DropZone.h"
#include "stamp/views/LogView.h"
#include "stamp/views/MasterStrip.h"
#include "stamp/views/ResultsTable.h"
#include "ui/settings/SettingsView.h"
#include "stamp/views/StatusPanel.h"
#include "stamp/views/WindowTexts.h"
#include "ui/style/Animations.h"
#include "ui/style/Fonts.h"
#include "ui/style/AppStyle.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/FocusRest.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainButton.h"
#include "ui/widgets/ToggleSwitch.h"

// The program's icon is compiled into the static ui library; its resources
// must be registered by hand, outside any namespace.
static void registerIconResources()
{
    Q_INIT_RESOURCE(appicon);
}

namespace kn {

namespace {

using Weight = Fonts::Weight;

// The open pane's height, used both as the animation's end value and as the height set at once
// when animations are off.
constexpr int kLogHeight = 200;
constexpr int kLogMs = 200;
constexpr int kIconSide = 46;

// The header's surface: the window colour with a hairline along its bottom.
class HeaderBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::bgWindow());
        painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::hairline());
    }
};

// The application's icon: the project's own image, else the running program's.
QPixmap appIcon(int side, qreal ratio)
{
    registerIconResources();
    QIcon icon(QStringLiteral(":/AppIcon.svg"));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    // The size is in logical pixels: side 46 at ratio 2 asks for 92 device pixels, which keeps the
    // icon sharp on a dense screen.
    QPixmap pixmap = icon.pixmap(QSize(side, side), ratio);
    return pixmap;
}

} // namespace

ContentView::ContentView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("ContentView"));
    useDesktopPanels(model_, this);

    // Comes before the connections below, since it creates settingsButton_ and dryRun_.
    QWidget* header = buildHeader();

    // The scrolling column of cards over the results table.
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("ContentView.body"));
    scroller_ = new CardScroller(body);
    scroller_->setObjectName(QStringLiteral("ContentView.scroller"));
    scroller_->viewport()->setAutoFillBackground(false);
    // Made without a parent: setCards() hands it to the scroll area, which then owns it and,
    // through it, the cards.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ContentView.content"));
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(16);

    masterZone_ = new DropZone(model_,
                               {QStringLiteral("Master Audio"),
                                QStringLiteral("WAV files with embedded timecode or an LTC track,\nor the recorder's "
                                               "card folder. Split files are stitched."),
                                QStringLiteral("waveform"), Palette::amber(), true},
                               content);
    masterZone_->setObjectName(QStringLiteral("ContentView.masterZone"));
    clipZone_ = new DropZone(model_,
                             {QStringLiteral("Camera Clips"),
                              QStringLiteral("Drop DJI clips or whole SD card folders.\nAny mix of cameras and frame "
                                             "rates."),
                              QStringLiteral("video"), Palette::blue(), false},
                             content);
    clipZone_->setObjectName(QStringLiteral("ContentView.clipZone"));
    auto* zones = new QHBoxLayout;
    zones->setSpacing(16);
    // Equal stretch factors share the extra width evenly between the two zones.
    zones->addWidget(masterZone_, 1);
    zones->addWidget(clipZone_, 1);

    status_ = new StatusPanel(model_, content);
    strip_ = new MasterStrip(model_, content);
    column_->addLayout(zones);
    column_->addWidget(status_);
    column_->addWidget(strip_);
    // Keeps the cards at the top while the table is not there below them.
    tail_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    column_->addItem(tail_);
    scroller_->setCards(content);
    // What the status card says is always in view, also when the cards scroll.
    scroller_->keepInView(status_);

    // The table under the cards, in the column's margins: it always shows
    // rows and scrolls them itself (CardsAndTableLayout shares the height).
    tableArea_ = new QWidget(body);
    tableArea_->setObjectName(QStringLiteral("ContentView.tableArea"));
    auto* tableMargins = new QVBoxLayout(tableArea_);
    // No top margin: the gap above the table is the card column's bottom margin, which refresh()
    // sets to 16 while the table shows.
    tableMargins->setContentsMargins(20, 0, 20, 20);
    tableMargins->setSpacing(0);
    results_ = new ResultsTable(model_, tableArea_);
    tableMargins->addWidget(results_);
    // Passing body as the parent installs the layout on it and gives body the ownership, so no
    // pointer is kept.
    new CardsAndTableLayout(scroller_, tableArea_, body);
    // The scrolled column's own background stays clear, so the window's gradient shows.
    QPalette clear = scroller_->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroller_->setPalette(clear);
    content->setPalette(clear);

    actionBar_ = new ActionBar(model_, this);

    // Kept as a member because setLogShown() later appends the log pane below the action bar. Only
    // the body has a stretch factor, so it gives up the height that the log pane takes.
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    stack_->addWidget(header);
    stack_->addWidget(body, 1);
    stack_->addWidget(actionBar_);

    logAnimation_ = new QVariantAnimation(this);
    logAnimation_->setDuration(kLogMs);
    logAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(logAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (log_)
            log_->setFixedHeight(value.toInt());
    });
    // Runs when an opening ends as well as a closing, so showLog_ decides whether the pane goes.
    // An animation stopped midway does not emit finished(), so a closing that is interrupted by a
    // reopening deletes nothing here.
    connect(logAnimation_, &QVariantAnimation::finished, this, [this] {
        if (!showLog_ && log_)
            log_->deleteLater();
    });

    connect(actionBar_, &ActionBar::logToggled, this, [this] { setLogShown(!showLog_); });
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] { openSettings(); });
    // clicked comes from the user only; toggled would also fire when followDryRun() sets the
    // switch from the model.
    connect(dryRun_, &QAbstractButton::clicked, this, [this](bool on) { model_.setDryRun(on); });
    connect(&model_, &AppModel::phaseChanged, this, [this] {
        followBusyState();
        refresh_.request(); // the master card says "Reading…" while the headers are read
    });
    connect(&model_, &AppModel::dryRunChanged, this, [this] { followDryRun(); });
    connect(&model_, &AppModel::showConfirmStampChanged, this, [this] { followStampConfirmation(); });
    connect(&model_, &AppModel::showConfirmRestoreChanged, this, [this] { followRestoreConfirmation(); });
    // The loop variable has one deduced type, so a signal added to this list must have the same
    // signature as the others.
    for (auto signal : {&AppModel::masterURLsChanged, &AppModel::segmentsChanged, &AppModel::clipsChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });

    // The model may already hold files, a running phase or a raised confirmation flag when this
    // view is created. refresh() is called directly, not requested, so the first contents are in
    // place before the constructor returns.
    followBusyState();
    followDryRun();
    refresh();
    followStampConfirmation();
    followRestoreConfirmation();
}

SettingsView* ContentView::settingsSheet() const
{
    return settings_;
}

Alert* ContentView::stampConfirmation() const
{
    return stampAlert_;
}

Alert* ContentView::restoreConfirmation() const
{
    return restoreAlert_;
}

LogView* ContentView::logView() const
{
    // While the closing animation runs this still returns the pane, although isLogShown() is
    // already false.
    return log_;
}

QWidget* ContentView::buildHeader()
{
    auto* header = new HeaderBar(this);
    header->setObjectName(QStringLiteral("ContentView.header"));

    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("ContentView.appIcon"));
    icon->setFixedSize(kIconSide, kIconSide);
    icon->setPixmap(appIcon(kIconSide, devicePixelRatioF()));
    // The label scales whatever pixmap it was given to its fixed square, so an icon that comes in
    // another size still fits.
    icon->setScaledContents(true);

    auto* title = makeLabel(QStringLiteral("Kestrelon for DaVinci Resolve"), Fonts::system(19, Weight::bold),
                            Palette::textPrimary(), header);
    title->setObjectName(QStringLiteral("ContentView.title"));
    auto* subtitle = makeLabel(
        QStringLiteral("Write timecode into camera files: the master audio's timecode, matched by waveform"),
        Fonts::system(12), Palette::textSecondary(), header);
    subtitle->setObjectName(QStringLiteral("ContentView.subtitle"));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(title);
    titles->addWidget(subtitle);

    const QFont small = Fonts::system(12, Weight::medium);
    auto* cpu = new SymbolView(QStringLiteral("cpu"), Palette::textSecondary(), 12, Weight::medium, header);
    // Read once, when the header is built; no signal updates it later.
    cores_ = makeLabel(coresText(model_.cores()), small, Palette::textSecondary(), header);
    cores_->setObjectName(QStringLiteral("ContentView.cores"));
    auto* coreRow = new QHBoxLayout;
    coreRow->setSpacing(5);
    coreRow->addWidget(cpu);
    coreRow->addWidget(cores_);

    const QString dryRunHelp = QStringLiteral("Dry run: analyse and export a report, never write to camera files");
    auto* dryRunLabel = makeLabel(QStringLiteral("Dry run"), Fonts::system(12.5, Weight::medium),
                                  Palette::textPrimary(), header);
    dryRunLabel->setObjectName(QStringLiteral("ContentView.dryRunLabel"));
    dryRunLabel->setToolTip(dryRunHelp);
    dryRun_ = new ToggleSwitch(header);
    dryRun_->setObjectName(QStringLiteral("ContentView.dryRun"));
    dryRun_->setToolTip(dryRunHelp);
    auto* dryRunRow = new QHBoxLayout;
    dryRunRow->setSpacing(8);
    dryRunRow->addWidget(dryRunLabel);
    dryRunRow->addWidget(dryRun_);

    settingsButton_ = new PlainButton({}, QStringLiteral("slider.horizontal.3"), Fonts::system(15),
                                      Palette::textSecondary(), header);
    settingsButton_->setObjectName(QStringLiteral("ContentView.settingsButton"));
    settingsButton_->setToolTip(QStringLiteral("Matching settings"));

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(14);
    row->addWidget(icon);
    row->addLayout(titles);
    // Takes all the spare width, which keeps the titles at the left and the controls at the right
    // edge.
    row->addStretch(1);
    row->addLayout(coreRow);
    row->addLayout(dryRunRow);
    row->addWidget(settingsButton_);
    return header;
}

// Recomputes counts, texts and visibility from the model's present state and keeps nothing between
// calls, so it may run at any time and any number of times.
void ContentView::refresh()
{
    const size_t masters = model_.masterURLs().size();
    masterZone_->setCount(masters, masterCountLabel(masters),
                          masterDetail(model_.segments(), masters, model_.masterSeconds(),
                                       model_.phase() == AppModel::Phase::scanning));
    const size_t clips = model_.clips().size();
    clipZone_->setCount(clips, clipCountLabel(clips), clipDetail(model_.clips(), model_.footageSeconds()));

    strip_->setVisible(!model_.segments().empty());
    const bool table = !model_.clips().empty();
    // Goes on only when the table has to appear or disappear. isHidden() tells the area's own
    // state; isVisible() is false until the window shows, so the first call without clips would
    // match it, return here and leave the table area to appear with the window.
    if (table == !tableArea_->isHidden())
        return;
    tableArea_->setVisible(table);
    // Without the table the cards' column takes the whole height, its spacer
    // keeping them at the top.
    column_->setContentsMargins(20, 20, 20, table ? 16 : 20);
    // Makes the column measure itself again, as the changed margin alters the height the cards ask
    // for.
    column_->invalidate();
}

void ContentView::followBusyState()
{
    // Has to happen before the button is disabled: Qt moves the focus on by itself as soon as a
    // focused widget is disabled.
    if (model_.isBusy())
        keepFocusOffLeaving(*settingsButton_, *this); // not on to the Dry run switch
    settingsButton_->setEnabled(!model_.isBusy());
}

void ContentView::followDryRun()
{
    // The switch shows the model; only a click writes it.
    const QSignalBlocker blocker(dryRun_);
    dryRun_->setChecked(model_.dryRun());
}

void ContentView::setLogShown(bool shown)
{
    // A repeated call must not rebuild an open pane or restart its animation.
    if (shown == showLog_)
        return;
    // Set before any animation starts, because the finished handler reads it to decide whether the
    // pane is deleted.
    showLog_ = shown;
    actionBar_->setLogShown(shown);
    // Ends a run still under way in the other direction, which would otherwise go on setting the
    // height of the pane handled below.
    logAnimation_->stop();
    if (shown) {
        // A new pane each time it opens: it starts at the newest line.
        if (log_)
            delete log_.data();
        log_ = new LogView(model_, QStringLiteral("HH:mm:ss"), this);
        stack_->addWidget(log_);
    }
    // Nothing to close when the pane is already gone.
    if (!log_)
        return;
    if (Animations::enabled()) {
        // Closing starts from the height reached so far: a pane caught at 120 while opening
        // shrinks from 120 to 0 and does not jump to 200 first.
        logAnimation_->setStartValue(shown ? 0 : log_->height());
        logAnimation_->setEndValue(shown ? kLogHeight : 0);
        // Fixes the height before the first animation step, so a new pane does not appear at its
        // natural size for a moment.
        log_->setFixedHeight(shown ? 0 : log_->height());
        logAnimation_->start();
        return;
    }
    // Without animations the finished handler never runs, so the closed pane is deleted right
    // here.
    if (shown)
        log_->setFixedHeight(kLogHeight);
    else
        delete log_.data();
}

void ContentView::openSettings()
{
    // One sheet at a time. The busy check is repeated here because the method is public and can be
    // called without the button, which is disabled while the model is busy.
    if (settings_ || model_.isBusy())
        return;
    settings_ = new SettingsView(model_.settingsStore(), this);
    settings_->setAttribute(Qt::WA_DeleteOnClose);
    settings_->setWindowModality(Qt::WindowModal);
    // Returns at once; settings_ becomes null by itself when the closed sheet is deleted.
    settings_->open();
}

// Only prepares the alert. The caller adds the buttons, connects finished and then opens it, in
// that order, so no answer can be missed.
Alert* ContentView::makeAlert(const char* name, const QString& title, const QString& message)
{
    auto* alert = new Alert(title, message, appIcon(64, devicePixelRatioF()), this);
    alert->setObjectName(QLatin1String(name));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    return alert;
}

// Turns the model's flag into an alert and the alert's answer into a call on the model. Raising
// the flag opens one alert. Clearing it from elsewhere closes the alert, which counts as a
// rejection, so nothing is stamped.
void ContentView::followStampConfirmation()
{
    if (!model_.showConfirmStamp()) {
        if (stampAlert_)
            stampAlert_->close();
        return;
    }
    // Tests visibility as well as the pointer, since a closed alert stays in stampAlert_ until the
    // event loop deletes it.
    if (stampAlert_ && stampAlert_->isVisible())
        return;
    // One closed a moment ago may still wait for its deletion: a new one asks again.
    stampAlert_ = makeAlert("ContentView.stampConfirmation", stampConfirmationTitle(model_.readyClips()),
                            stampConfirmationMessage());
    BigButton* cancel = stampAlert_->addCancelButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("ContentView.stampConfirmation.cancel"));
    BigButton* confirm = stampAlert_->addConfirmButton(QStringLiteral("Stamp Timecode"), Palette::green());
    confirm->setObjectName(QStringLiteral("ContentView.stampConfirmation.confirm"));
    // Return presses this button, so the keyboard can confirm without moving the focus.
    stampAlert_->setDefaultButton(confirm);
    // Closed by either button (or Escape, or its window's close): the flag goes back first.
    connect(stampAlert_, &QDialog::finished, this, [this](int result) {
        model_.setShowConfirmStamp(false);
        // Cancel, Escape and closing the window all end as rejected and stop here with the flag
        // cleared.
        if (result == QDialog::Accepted)
            model_.stamp();
    });
    stampAlert_->open();
}

// Works as followStampConfirmation() does, with its own flag and alert, so the two confirmations
// do not disturb each other. The number in the title is taken when the alert is made and does not
// follow later changes.
void ContentView::followRestoreConfirmation()
{
    if (!model_.showConfirmRestore()) {
        if (restoreAlert_)
            restoreAlert_->close();
        return;
    }
    // An alert already on show stays as it is; one that is closed but not yet deleted is replaced.
    if (restoreAlert_ && restoreAlert_->isVisible())
        return;
    restoreAlert_ = makeAlert("ContentView.restoreConfirmation", restoreConfirmationTitle(model_.restorableClips()),
                              restoreConfirmationMessage());
    BigButton* cancel = restoreAlert_->addCancelButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("ContentView.restoreConfirmation.cancel"));
    // Red for what it undoes, and the default as it looks: the user came
    // here by pressing "Restore Originals", and Escape is Cancel.
    BigButton* confirm = restoreAlert_->addConfirmButton(QStringLiteral("Restore Originals"), Palette::red());
    confirm->setObjectName(QStringLiteral("ContentView.restoreConfirmation.confirm"));
    restoreAlert_->setDefaultButton(confirm);
    connect(restoreAlert_, &QDialog::finished, this, [this](int result) {
        // Lowered before the restore starts, so the model does not begin the work with its
        // question still marked as open.
        model_.setShowConfirmRestore(false);
        if (result == QDialog::Accepted)
            model_.restoreOriginals();
    });
    restoreAlert_->open();
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Gets the whole rectangle even when only a part needs repainting, so the background comes out
    // the same in each partial repaint; Qt clips the drawing to the part that is due.
    paintWindowBackground(painter, rect());
}

} // namespace kn
