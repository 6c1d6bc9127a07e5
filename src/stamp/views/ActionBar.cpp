/*
 * Builds the bar's widgets and keeps them in step with the model. Model signals ask refresh_ for a
 * call, which runs refresh(); that takes the facts from the model, lets actionButtons() decide
 * each button's title and state, and applies the result through present() and holdStampPlace().
 * Clicks go the other way, into the model or out as logToggled. The one thing remembered between
 * refreshes for those decisions is stampAtAnalysis_.
 */
#include "stamp/views/ActionBar.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>

#include "stamp/model/AppModel.h"
#include "ui/style/BigButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/FocusRest.h"
#include "ui/widgets/PlainButton.h"

namespace kn {

namespace {

QString logSymbol(bool shown)
{
    return shown ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up");
}

} // namespace

ActionBar::ActionBar(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("ActionBar"));

    // Starts with the closed symbol to match logShown_, which begins false; setLogShown() changes
    // both together.
    logToggle_ = new PlainButton(QStringLiteral("Activity log"), logSymbol(false), Fonts::system(12.5),
                                 Palette::textSecondary(), this);
    logToggle_->setObjectName(QStringLiteral("ActionBar.logToggle"));
    lastLine_ = new ClampedLabel(1, Fonts::system(11.5), Palette::textSecondary(), this);
    lastLine_->setObjectName(QStringLiteral("ActionBar.lastLine"));
    // It takes the free width of the bar (the buttons sit at the right end),
    // so each new line redraws it without laying the window out again.
    lastLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The bar is the Qt parent of each button, so it deletes them and the raw member pointers need
    // no cleanup.
    const auto make = [this](const char* name, const IconLabel& label, const BigButtonStyle& style) {
        auto* button = new BigButton(label, style, this);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    restore_ = make("ActionBar.restoreButton", iconLabel(QStringLiteral("Restore Originals"),
                                                         QStringLiteral("arrow.uturn.backward")),
                    {Palette::amber(), false});
    report_ = make("ActionBar.exportButton", iconLabel(QStringLiteral("Export Report"), QStringLiteral("doc.text")),
                   {Palette::amber(), false});
    analyse_ = make("ActionBar.analyseButton",
                    iconLabel(QStringLiteral("Analyse"), QStringLiteral("waveform.badge.magnifyingglass")),
                    {Palette::amber(), true});
    cancel_ = make("ActionBar.cancelButton", iconLabel(QStringLiteral("Cancel"), QStringLiteral("stop.fill")),
                   {Palette::red(), true});
    // The count of 0 is only a first title; the refresh() that ends the constructor puts in the
    // model's number.
    stamp_ = make("ActionBar.stampButton", iconLabel(stampButtonTitle(0), QStringLiteral("checkmark.seal")),
                  {Palette::green(), true});

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    row->addWidget(logToggle_);
    row->addWidget(lastLine_, 1);
    // Cancel right of "Waiting for Clips…": when the waiting analysis starts
    // and that button goes, Cancel stays where it was.
    for (BigButton* button : {restore_, report_, analyse_, cancel_, stamp_})
        row->addWidget(button);

    connect(logToggle_, &QAbstractButton::clicked, this, &ActionBar::logToggled);
    connect(restore_, &QAbstractButton::clicked, this, [this] { model_.setShowConfirmRestore(true); });
    connect(report_, &QAbstractButton::clicked, this, [this] { model_.exportReport(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { model_.cancel(); });
    connect(analyse_, &QAbstractButton::clicked, this, [this] { model_.analyze(); });
    connect(stamp_, &QAbstractButton::clicked, this, [this] { model_.setShowConfirmStamp(true); });

    // Ctrl+R acts only while the button is there and enabled.
    analyseShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // The key works wherever the focus is in the window, so the handler has to check the button's
    // state itself.
    analyseShortcut_->setContext(Qt::WindowShortcut);
    connect(analyseShortcut_, &QShortcut::activated, this, [this] {
        refresh(); // the buttons as the model stands now, not as last drawn
        if (analyse_->isVisibleTo(this) && analyse_->isEnabled())
            model_.analyze();
    });

    // A fact that actionButtons() depends on needs its change signal in this list, or the bar
    // keeps showing the old state until something else changes.
    for (auto signal : {&AppModel::logChanged, &AppModel::phaseChanged, &AppModel::staleChanged,
                        &AppModel::masterURLsChanged, &AppModel::segmentsChanged, &AppModel::clipsChanged,
                        &AppModel::dryRunChanged, &AppModel::analysisQueuedChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    // Called directly so the bar is right before the event loop runs; it uses every widget made
    // above, so it has to stay last.
    refresh();
}

// Emits nothing, so the window can call it in answer to logToggled without starting a loop.
void ActionBar::setLogShown(bool shown)
{
    logShown_ = shown;
    logToggle_->setSymbol(logSymbol(shown));
}

// The label is copied and only its title replaced, which keeps the icon. The style is replaced
// whole, so the accent has to be passed each time.
void ActionBar::present(BigButton& button, const ButtonState& state, const QColor& accent)
{
    IconLabel label = button.label();
    label.title = state.title;
    button.setLabel(label);
    button.setButtonStyle({accent, state.prominent});
    button.setEnabled(state.enabled);
    button.setVisible(state.visible);
}

// While held, a hidden Stamp button still takes its room in the layout. Being last in the row, it
// then leaves Cancel, on its left, where it was, for example when dry run is switched on during an
// analysis.
void ActionBar::holdStampPlace(bool held)
{
    QSizePolicy policy = stamp_->sizePolicy();
    if (policy.retainSizeWhenHidden() != held) {
        policy.setRetainSizeWhenHidden(held);
        stamp_->setSizePolicy(policy);
    }
    // The width is held as well because the count in the title can change during the analysis; 0
    // lets the button shrink to its title again.
    stamp_->setMinimumWidth(held ? widestStampWidth(model_.clips().size()) : 0);
}

// With 120 clips the count has three digits, so "Stamp 000 Files" to "Stamp 999 Files" are
// measured. The current title's width is the lower bound.
int ActionBar::widestStampWidth(size_t clips) const
{
    // Every number up to the clip count has at most its digits; whichever
    // digit is widest in the font, a title of it alone is the widest.
    const qsizetype digits = QString::number(std::max<size_t>(clips, 1)).size();
    int widest = stamp_->sizeHint().width();
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QString title = QStringLiteral("Stamp ") + QString(digits, QLatin1Char(digit)) + QStringLiteral(" Files");
        widest = std::max(widest, stamp_->sizeHintFor(title).width());
    }
    return widest;
}

void ActionBar::refresh()
{
    // Waiting and running count as one stretch, so the value taken on the first refresh survives
    // the change from queued to analysing and is dropped only when both are over. It must be read
    // before present() changes the button's visibility.
    const bool analysisOn = model_.phase() == AppModel::Phase::analyzing || model_.isAnalysisQueued();
    if (!analysisOn)
        stampAtAnalysis_.reset();
    else if (!stampAtAnalysis_)
        stampAtAnalysis_ = !stamp_->isHidden(); // as the bar showed it until now
    // The fallback of true has no effect, since actionButtons() reads this fact only while an
    // analysis runs or waits.
    const ActionButtons buttons = actionButtons(ActionFacts::of(model_, stampAtAnalysis_.value_or(true)));

    // The focus stays on the bar, not on the next control, when its button goes.
    const std::pair<BigButton*, const ButtonState*> states[] = {
        {restore_, &buttons.restore}, {report_, &buttons.report}, {analyse_, &buttons.analyse},
        {cancel_, &buttons.cancel},   {stamp_, &buttons.stamp}};
    // Has to come before present(): Qt moves the focus to another widget as soon as the focused
    // one is hidden or disabled.
    for (const auto& [button, state] : states)
        if (!state->visible || !state->enabled)
            keepFocusOffLeaving(*button, *this);

    present(*restore_, buttons.restore, Palette::amber());
    present(*report_, buttons.report, Palette::amber());
    present(*analyse_, buttons.analyse, Palette::amber());
    present(*cancel_, buttons.cancel, Palette::red());
    present(*stamp_, buttons.stamp, Palette::green());
    // Follows present() because the width is measured from the new title.
    holdStampPlace(buttons.holdsStampPlace);

    // Empty while the log is: the space stays, free.
    const LogLine* line = model_.log().empty() ? nullptr : &model_.log().back();
    lastLine_->setText(line ? line->text : QString());
    lastLine_->setColor(line ? severityColor(line->level) : Palette::textSecondary());
}

void ActionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::bgWindow());
    // Drawn after the background, which would otherwise cover this one-pixel top edge.
    painter.fillRect(QRect(0, 0, width(), 1), Palette::hairline());
}

} // namespace kn
