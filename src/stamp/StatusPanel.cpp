/*
 * Shows the state of the workflow as a card that is built once and then only refilled. The
 * constructor makes every widget except the rows of the issue box and connects the model's signals
 * to a request on refresh_. Each refresh() takes one StatusFacts from the model, lets the
 * StatusTexts functions turn it into icon, texts, counters and findings, and shows or hides the
 * parts that depend on the phase. Only the issue rows are created and deleted later, by
 * showIssues().
 */
#include "stamp/StatusPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "stamp/AppModel.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/StatusColors.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/LinearProgress.h"
#include "ui/widgets/SymbolCircle.h"

namespace kn {

namespace {

using Weight = Fonts::Weight;

// The issue box's surface: bgDeep at 0.6 on a rounded rectangle of radius 10.
class IssueBox : public QWidget {
public:
    // A plain QWidget subclass paints nothing of its own, so the surface comes from paintEvent()
    // and the rows are child widgets on top of it.
    explicit IssueBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        fillRounded(painter, rect(), 10, Palette::withOpacity(Palette::bgDeep(), 0.6));
    }
};

// Builds one finding as a symbol beside a wrapping text. The row belongs to `parent` from the
// start; showIssues() deletes it when the list changes.
QWidget* makeIssueRow(const IssueRow& row, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("StatusPanel.issue"));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Only an error gets the octagon; every other severity gets the triangle.
    const QString symbol = row.severity == Issue::Severity::error ? QStringLiteral("exclamationmark.octagon.fill")
                                                                  : QStringLiteral("exclamationmark.triangle.fill");
    auto* icon = new SymbolView(symbol, severityColor(row.severity), 12, Weight::regular, widget);
    icon->setObjectName(QStringLiteral("StatusPanel.issueIcon"));
    auto* text = makeLabel(row.text, Fonts::system(12.5), Palette::withOpacity(Palette::textPrimary(), 0.85), widget);
    text->setObjectName(QStringLiteral("StatusPanel.issueText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The symbol sits on the first line of the text (1 px lower, as the text's cap height).
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 2, 0, 0);
    iconColumn->addWidget(icon);
    // The stretch takes the height left under the icon, so a text that wraps onto several lines
    // does not pull the icon down to its middle.
    iconColumn->addStretch(1);
    layout->addLayout(iconColumn);
    layout->addWidget(text, 1);
    return widget;
}

} // namespace

StatusPanel::StatusPanel(AppModel& model, QWidget* parent)
    : Card(18, parent), model_(model), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("StatusPanel"));
    // As tall as its content; the window's column gives free height elsewhere.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    icon_ = new SymbolCircle(48, 0.15, QStringLiteral("arrow.down.doc"), Palette::textSecondary(), 22, Weight::semibold,
                             this);
    icon_->setObjectName(QStringLiteral("StatusPanel.icon"));
    headline_ = makeLabel({}, Fonts::system(18, Weight::semibold), Palette::textPrimary(), this);
    headline_->setObjectName(QStringLiteral("StatusPanel.headline"));
    headline_->setWordWrap(true);
    hint_ = makeLabel({}, Fonts::system(12.5), Palette::textSecondary(), this);
    hint_->setObjectName(QStringLiteral("StatusPanel.hint"));
    hint_->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // This stretch and the one after the hint share the free height, which keeps the two texts
    // centred beside the icon.
    texts->addStretch(1);
    texts->addWidget(headline_);
    texts->addWidget(hint_);
    texts->addStretch(1);

    // Percentage and time left share one parent widget, so refresh() shows or hides both with a
    // single call.
    figures_ = new QWidget(this);
    figures_->setObjectName(QStringLiteral("StatusPanel.figures"));
    percent_ = makeLabel({}, Fonts::system(26, Weight::bold, Fonts::Design::rounded), Palette::amber(), figures_);
    percent_->setObjectName(QStringLiteral("StatusPanel.percent"));
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    remaining_ = makeLabel({}, Fonts::system(11.5), Palette::textSecondary(), figures_);
    remaining_->setObjectName(QStringLiteral("StatusPanel.remaining"));
    remaining_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* figureColumn = new QVBoxLayout(figures_);
    figureColumn->setContentsMargins(0, 0, 0, 0);
    figureColumn->setSpacing(2);
    figureColumn->addWidget(percent_);
    figureColumn->addWidget(remaining_);

    counters_ = new QWidget(this);
    counters_->setObjectName(QStringLiteral("StatusPanel.counters"));
    auto* counterRow = new QHBoxLayout(counters_);
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->setSpacing(18);
    // The order matters: showCounters() fills these by position with what statusCounters()
    // returns, and the names here go only into the object names.
    for (const char* name : {"ready", "needAttention", "stamped"}) {
        auto* counter = new QWidget(counters_);
        auto* stack = new QVBoxLayout(counter);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        // The green is only a starting colour; showCounters() sets the counter's own one together
        // with its number.
        auto* number = makeLabel({}, Fonts::system(26, Weight::bold, Fonts::Design::rounded), Palette::green(), counter);
        number->setObjectName(QStringLiteral("StatusPanel.counter.") + QLatin1String(name));
        number->setAlignment(Qt::AlignHCenter);
        auto* label = makeLabel({}, Fonts::system(11), Palette::textSecondary(), counter);
        label->setObjectName(QStringLiteral("StatusPanel.counterLabel.") + QLatin1String(name));
        label->setAlignment(Qt::AlignHCenter);
        stack->addWidget(number);
        stack->addWidget(label);
        counterRow->addWidget(counter);
        counterNumbers_.push_back(number);
        counterLabels_.push_back(label);
    }

    auto* summary = new QHBoxLayout;
    summary->setSpacing(14);
    summary->addWidget(icon_, 0, Qt::AlignVCenter);
    summary->addLayout(texts, 1);
    summary->addWidget(figures_, 0, Qt::AlignVCenter);
    summary->addWidget(counters_, 0, Qt::AlignVCenter);

    progress_ = new LinearProgress(Palette::amber(), this);
    progress_->setObjectName(QStringLiteral("StatusPanel.progressBar"));

    issueBox_ = new IssueBox(this);
    issueBox_->setObjectName(QStringLiteral("StatusPanel.issueBox"));
    // Stays empty here; showIssues() fills this layout and empties it again.
    issueRows_ = new QVBoxLayout(issueBox_);
    issueRows_->setContentsMargins(12, 12, 12, 12);
    issueRows_->setSpacing(6);

    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addLayout(summary);
    column->addWidget(progress_);
    column->addWidget(issueBox_);
    setContent(column);

    // The list works because all these signals have the same type, without arguments; a signal
    // such as clipChanged(int) could not join it. None is lost by that, as clipsChanged follows
    // every change of a row.
    for (auto signal : {&AppModel::phaseChanged, &AppModel::phaseNameChanged, &AppModel::progressChanged,
                        &AppModel::etaChanged, &AppModel::elapsedChanged, &AppModel::staleChanged,
                        &AppModel::dryRunChanged, &AppModel::masterURLsChanged, &AppModel::clipsChanged,
                        &AppModel::masterIssuesChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    // No signal has come yet, so the first texts and visibilities are set directly.
    refresh();
}

// Brings the whole card up to date whichever signal asked for it, so no signal needs a handler of
// its own. The findings are worked out first because the icon depends on whether there are any,
// and they are moved into showIssues() last, after their final use here.
void StatusPanel::refresh()
{
    const StatusFacts facts = StatusFacts::of(model_);
    std::vector<IssueRow> issues = statusIssues(facts);
    const PhaseIcon icon = statusIcon(facts, !issues.empty());
    icon_->setSymbol(icon.symbol, icon.color);
    icon_->symbolView().setPulsing(model_.isBusy());
    setLabelText(*headline_, statusHeadline(facts));
    setLabelText(*hint_, statusHint(facts));

    // Outside a running phase the figures and the bar are hidden and keep their old values; they
    // are filled again in the same pass that shows them.
    const bool running = showsProgress(facts.phase);
    figures_->setVisible(running);
    progress_->setVisible(running);
    if (running) {
        setLabelText(*percent_, percentText(facts.progress));
        setLabelText(*remaining_, remainingText(facts.eta));
        progress_->setValue(facts.progress);
    }
    const std::vector<StatusCounter> counters = statusCounters(facts);
    // With no counters the row is hidden and showCounters() has nothing to loop over, so the
    // labels keep their last texts unseen.
    counters_->setVisible(!counters.empty());
    showCounters(counters);
    showIssues(std::move(issues));
}

void StatusPanel::showCounters(const std::vector<StatusCounter>& counters)
{
    // Bounded by both lists, so a counter without a label made for it in the constructor is left
    // out instead of being read past the end.
    for (size_t i = 0; i < counters.size() && i < counterNumbers_.size(); ++i) {
        QLabel* number = counterNumbers_[i];
        setLabelText(*number, QString::number(counters[i].number));
        setLabelColor(*number, counters[i].color);
        setLabelText(*counterLabels_[i], counters[i].label);
    }
}

// Takes the full list of findings, keeps it for issues() and shows its first kIssueBoxRows
// entries.
void StatusPanel::showIssues(std::vector<IssueRow> issues)
{
    issueBox_->setVisible(!issues.empty());
    // Refreshes also come for mere progress. Leaving the rows alone when the findings are the same
    // spares the rebuild and keeps any text the user has selected in a row. Visibility is set
    // before this return, so it is right on both paths.
    if (issues == issues_)
        return;
    issues_ = std::move(issues);
    // At most eight short rows: rebuilt whole when the list changes.
    while (QLayoutItem* item = issueRows_->takeAt(0)) {
        // takeAt() hands over only the layout item; the widget would stay a child of the box, so
        // it is deleted as well, and before the item that points to it.
        delete item->widget();
        delete item;
    }
    const size_t shown = std::min(issues_.size(), kIssueBoxRows);
    for (size_t i = 0; i < shown; ++i)
        issueRows_->addWidget(makeIssueRow(issues_[i], issueBox_));
    // With 11 findings and a limit of 8, eight rows are shown and the last line stands for 3. The
    // sizes are unsigned, so the subtraction is valid only inside this test.
    if (issues_.size() > kIssueBoxRows) {
        auto* more = makeLabel(moreIssuesText(issues_.size() - kIssueBoxRows), Fonts::system(12),
                               Palette::textSecondary(), issueBox_);
        more->setObjectName(QStringLiteral("StatusPanel.more"));
        issueRows_->addWidget(more);
    }
}

} // namespace kn
