#include "app/RootView.h"

#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QSettings>
#include <QVBoxLayout>

#include "session/model/SessionModel.h"
#include "session/views/SegmentedControl.h"
#include "session/views/SessionOpenPanel.h"
#include "session/views/SessionView.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/ContentView.h"
#include "stamp/views/DesktopPanels.h"
#include "ui/style/Palette.h"
#include "ui/widgets/FocusRest.h"

namespace kn {

namespace {

constexpr int kPickerWidth = 300;
constexpr int kRowTop = 10;
constexpr int kRowBottom = 2;

// The user's own settings, where the models keep theirs.
const QString kOrganization = QStringLiteral("Kestrelon");
const QString kApplication = QStringLiteral("Kestrelon");

} // namespace

RootView::RootView(AppModel& model, SessionModel& session, SessionViewFactory makeSessionView, QWidget* parent)
    : QWidget(parent), model_(model), session_(session), makeSessionView_(std::move(makeSessionView))
{
    setObjectName(QStringLiteral("RootView"));

    picker_ = new SegmentedControl({tr("Synced Timeline"), tr("Stamp Files")}, this);
    picker_->setObjectName(QStringLiteral("RootView.workflowPicker"));
    picker_->setFixedWidth(kPickerWidth);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, kRowTop, 0, kRowBottom);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(picker_);
    row->addStretch(1);

    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    stack_->addLayout(row);

    const int mode = storedMode();
    picker_->setSelected(mode == kSessionMode || mode == kStampMode ? mode : -1);
    showWorkflow(isSessionMode(mode));
    followBusy();

    connect(picker_, &SegmentedControl::activated, this, [this](int mode) { choose(mode); });
    connect(&model_, &AppModel::phaseChanged, this, [this] { followBusy(); });
    connect(&model_, &AppModel::analysisQueuedChanged, this, [this] { followBusy(); });
    connect(&session_, &SessionModel::phaseChanged, this, [this] { followBusy(); });
}

QWidget* RootView::makeSessionView(SessionModel& session, QWidget* parent)
{
    return new SessionView(session, parent);
}

QWidget* RootView::makeHoveredSessionView(SessionModel& session, std::optional<DropPreview> preview,
                                          QWidget* parent)
{
    return new SessionView(session, std::move(preview), parent);
}

int RootView::storedMode()
{
    const QVariant stored = QSettings(kOrganization, kApplication).value(QLatin1StringView(kModeKey));
    if (!stored.isValid())
        return kSessionMode;
    // A value that is no whole number reads as the default, as an absent one does.
    bool isNumber = false;
    const int mode = stored.toInt(&isNumber);
    return isNumber ? mode : kSessionMode;
}

void RootView::storeMode(int mode)
{
    QSettings settings(kOrganization, kApplication);
    settings.setValue(QLatin1StringView(kModeKey), mode);
    // At once: the next start opens on this workflow even if this run ends badly.
    settings.sync();
}

void RootView::choose(int mode)
{
    storeMode(mode);
    // Picking the workflow that is shown already keeps its view and its state.
    if (isSessionMode(mode) != showsSession_ || !view_)
        showWorkflow(isSessionMode(mode));
}

void RootView::showWorkflow(bool session)
{
    if (view_) {
        stack_->removeWidget(view_);
        delete view_;
        view_ = nullptr;
    }
    showsSession_ = session;
    if (session) {
        view_ = makeSessionView_(session_, this);
        // As with the stamp view below: the session view puts its open panel
        // on itself, but "Add to Session…" must keep a parent after a switch.
        useSessionOpenPanel(session_, this);
    } else {
        view_ = new ContentView(model_, this);
        // The stamp view puts its panels on itself; they belong to the window,
        // which outlives it, so "Add Master Audio…" keeps a parent after a switch.
        useDesktopPanels(model_, this);
    }
    stack_->addWidget(view_, 1);
    emit workflowViewChanged(view_);
}

void RootView::followBusy()
{
    // An analysis that waits for its clips starts on its own: the stamp
    // workflow must still be on show then.
    const bool usable = !model_.isBusyOrQueued() && session_.phase() != SessionModel::Phase::running;
    // Not on to the next control (the Dry run switch, a name field), where
    // the next key press would act.
    if (!usable)
        keepFocusOffLeaving(*picker_, *this);
    picker_->setEnabled(usable);
}

void RootView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::bgWindow());
}

} // namespace kn
