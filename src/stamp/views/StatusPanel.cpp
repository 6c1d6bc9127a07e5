/*
 * Builds the status card once and then refills the same widgets from the model. The constructor
 * creates the icon, texts, figures, counters, progress bar and issue box, and ties the model's
 * change signals to a coalesced call that ends in refresh(). refresh() takes one StatusFacts
 * snapshot, lets the functions of StatusTexts turn it into words, colours and findings, and hands
 * these to showCounters() and showIssues(). Issue rows are the one part created later, when a
 * longer list of findings needs them.
 */
#include "stamp/views/StatusPanel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "stamp/model/AppModel.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/StatusColors.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/LinearProgress.h"
#include "ui/widgets/SymbolCircle.h"

namespace kn {

namespace {

using Weight = Fonts::Weight;

constexpr int kAllLines = 1000;

// Labels whose width the layout gives: their texts change without laying the
// window out again (ClampedLabel), as the panel's figures change many times a second.
QSizePolicy widthGiven()
{
    // Ignored drops the label's own width hint, so a long headline cannot widen the card. The
    // height still depends on the width the layout hands out, as a narrower label wraps onto more
    // lines, hence the height-for-width flag.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

// A label as wide as the widest of `samples`, so its changing text never moves the layout.
ClampedLabel* fixedLabel(const QFont& font, const QColor& color, Qt::Alignment alignment,
                         std::initializer_list<QString> samples, QWidget* parent)
{
    // The samples must include the widest text the label will ever show: the size is fixed here,
    // and setText() later does not widen it. A new wording in StatusTexts may therefore need a new
    // sample at the caller.
    auto* label = new ClampedLabel(1, font, color, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& sample : samples)
        width = std::max(width, metrics.horizontalAdvance(sample) + 2);
    label->setFixedSize(width, metrics.height());
    return label;
}

// The issue box's surface: bgDeep at 0.6 on a rounded rectangle of radius 10.
class IssueBox : public QWidget {
public:
    explicit IssueBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        fillRounded(painter, rect(), 10, Palette::withOpacity(Palette::bgDeep(), 0.6));
    }
};

// Returns references to strings built once, so refilling the rows creates no new ones. Any
// severity other than error gets the triangle.
const QString& issueSymbol(Issue::Severity severity)
{
    static const QString octagon = QStringLiteral("exclamationmark.octagon.fill");
    static const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
    return severity == Issue::Severity::error ? octagon : triangle;
}

} // namespace

// refresh_ is the last member declared, so it is destroyed before the vectors and pointers its
// callback reaches through refresh().
StatusPanel::StatusPanel(AppModel& model, QWidget* parent)
    : Card(18, parent), model_(model), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("StatusPanel"));
    // As tall as its content; the window's column gives free height elsewhere.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    icon_ = new SymbolCircle(48, 0.15, QStringLiteral("arrow.down.doc"), Palette::textSecondary(), 22, Weight::semibold,
                             this);
    icon_->setObjectName(QStringLiteral("StatusPanel.icon"));
    headline_ = new ClampedLabel(2, Fonts::system(18, Weight::semibold), Palette::textPrimary(), this);
    headline_->setObjectName(QStringLiteral("StatusPanel.headline"));
    headline_->setSizePolicy(widthGiven());
    hint_ = new ClampedLabel(3, Fonts::system(12.5), Palette::textSecondary(), this);
    hint_->setObjectName(QStringLiteral("StatusPanel.hint"));
    hint_->setSizePolicy(widthGiven());

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addStretch(1);
    texts->addWidget(headline_);
    texts->addWidget(hint_);
    texts->addStretch(1);

    // The percentage and the time left share one parent widget, so refresh() shows or hides both
    // with a single call. The counters are grouped in the same way below.
    figures_ = new QWidget(this);
    figures_->setObjectName(QStringLiteral("StatusPanel.figures"));
    percent_ = fixedLabel(Fonts::system(26, Weight::bold, Fonts::Design::rounded), Palette::amber(), Qt::AlignRight,
                          {QStringLiteral("100%")}, figures_);
    percent_->setObjectName(QStringLiteral("StatusPanel.percent"));
    remaining_ = fixedLabel(Fonts::system(11.5), Palette::textSecondary(), Qt::AlignRight,
                            {QStringLiteral("estimating…"), QStringLiteral("about 59 min 59 s left"),
                             QStringLiteral("about 23 h 59 min left")},
                            figures_);
    remaining_->setObjectName(QStringLiteral("StatusPanel.remaining"));
    auto* figureColumn = new QVBoxLayout(figures_);
    figureColumn->setContentsMargins(0, 0, 0, 0);
    figureColumn->setSpacing(2);
    figureColumn->addWidget(percent_, 0, Qt::AlignRight);
    figureColumn->addWidget(remaining_, 0, Qt::AlignRight);

    counters_ = new QWidget(this);
    counters_->setObjectName(QStringLiteral("StatusPanel.counters"));
    auto* counterRow = new QHBoxLayout(counters_);
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->setSpacing(18);
    const QFont numberFont = Fonts::system(26, Weight::bold, Fonts::Design::rounded);
    const QFont labelFont = Fonts::system(11);
    // The order must match the list from statusCounters(), because showCounters() pairs values and
    // labels by index. These names serve as object names only; the visible label text and the
    // number's colour arrive with each refresh.
    for (const char* name : {"ready", "needAttention", "stamped"}) {
        auto* counter = new QWidget(counters_);
        auto* stack = new QVBoxLayout(counter);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        // Wide enough for the label and a five-digit number: counting never moves the row.
        auto* number = fixedLabel(numberFont, Palette::green(), Qt::AlignHCenter, {QStringLiteral("00000")}, counter);
        number->setObjectName(QStringLiteral("StatusPanel.counter.") + QLatin1String(name));
        // Each counter is measured against all three label texts, not just its own, so the three
        // columns come out equally wide.
        auto* label = fixedLabel(labelFont, Palette::textSecondary(), Qt::AlignHCenter,
                                 {QStringLiteral("need attention"), QStringLiteral("stamped"), QStringLiteral("ready")},
                                 counter);
        label->setObjectName(QStringLiteral("StatusPanel.counterLabel.") + QLatin1String(name));
        // Both labels were given their own fixed widths; taking the larger for both keeps the
        // number centred over its label.
        const int width = std::max(number->width(), label->width());
        number->setFixedWidth(width);
        label->setFixedWidth(width);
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
    issueRows_ = new QVBoxLayout(issueBox_);
    issueRows_->setContentsMargins(12, 12, 12, 12);
    issueRows_->setSpacing(6);
    more_ = new ClampedLabel(1, Fonts::system(12), Palette::textSecondary(), issueBox_);
    more_->setObjectName(QStringLiteral("StatusPanel.more"));
    more_->setSizePolicy(widthGiven());
    // Stays the last item of issueRows_ for good; showIssues() relies on that when it inserts rows
    // in front of it.
    more_->hide();
    issueRows_->addWidget(more_);

    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addLayout(summary);
    column->addWidget(progress_);
    column->addWidget(issueBox_);
    setContent(column);

    // The signals share one signature, which the braced list needs to deduce a single pointer
    // type; a signal with other parameters would need its own connect. One change in the model
    // often raises several of them, and request() merges those into one refresh. A fact newly read
    // by StatusFacts::of() needs its signal here, or the card shows it late.
    for (auto signal : {&AppModel::phaseChanged, &AppModel::phaseNameChanged, &AppModel::progressChanged,
                        &AppModel::etaChanged, &AppModel::elapsedChanged, &AppModel::staleChanged,
                        &AppModel::analysisCancelledChanged, &AppModel::dryRunChanged, &AppModel::masterURLsChanged,
                        &AppModel::segmentsChanged, &AppModel::clipsChanged, &AppModel::masterIssuesChanged, &AppModel::analysisQueuedChanged,
                        &AppModel::probingChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    // The first fill is direct, so the card is right before any signal arrives. It must come last:
    // refresh() uses nearly every widget pointer set above.
    refresh();
}

// Everything shown comes from this one snapshot, so headline, icon and findings cannot contradict
// each other. The findings are worked out first because the icon depends on whether there are any,
// and they are moved away only at the end, after that check.
void StatusPanel::refresh()
{
    const StatusFacts facts = StatusFacts::of(model_);
    std::vector<IssueRow> issues = statusIssues(facts);
    const PhaseIcon icon = statusIcon(facts, !issues.empty());
    icon_->setSymbol(icon.symbol, icon.color);
    icon_->symbolView().setPulsing(statusIconPulses(facts));
    headline_->setText(statusHeadline(facts));
    hint_->setText(statusHint(facts));

    // Outside a run the hidden labels keep their old figures. That does no harm, as the next run
    // sets new ones in the same call that shows them, before anything is painted.
    const bool running = showsProgress(facts.phase);
    figures_->setVisible(running);
    progress_->setVisible(running);
    if (running) {
        percent_->setText(percentText(facts.progress));
        remaining_->setText(remainingText(facts.eta));
        progress_->setValue(facts.progress);
    }
    const std::vector<StatusCounter> counters = statusCounters(facts);
    // An empty list means there is nothing to count yet: the whole row is hidden and
    // showCounters() leaves its labels as they were.
    counters_->setVisible(!counters.empty());
    showCounters(counters);
    showIssues(std::move(issues));
}

void StatusPanel::showCounters(const std::vector<StatusCounter>& counters)
{
    for (size_t i = 0; i < counters.size() && i < counterNumbers_.size(); ++i) {
        counterNumbers_[i]->setText(QString::number(counters[i].number));
        counterNumbers_[i]->setColor(counters[i].color);
        counterLabels_[i]->setText(counters[i].label);
    }
}

// Makes an empty row whose symbol and colour are placeholders until showIssues() fills it in the
// same pass. The widgets belong to their Qt parents, the row to the issue box and the rest to the
// row; the returned struct only points at them.
StatusPanel::IssueLine StatusPanel::makeIssueLine()
{
    IssueLine line;
    line.row = new QWidget(issueBox_);
    line.row->setObjectName(QStringLiteral("StatusPanel.issue"));
    auto* layout = new QHBoxLayout(line.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    line.icon = new SymbolView(issueSymbol(Issue::Severity::warning), Palette::orange(), 12, Weight::regular, line.row);
    line.icon->setObjectName(QStringLiteral("StatusPanel.issueIcon"));
    // As many lines as the text needs.
    line.text = new ClampedLabel(kAllLines, Fonts::system(12.5), Palette::withOpacity(Palette::textPrimary(), 0.85),
                                 line.row);
    line.text->setObjectName(QStringLiteral("StatusPanel.issueText"));
    line.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line.text->setSizePolicy(widthGiven());
    // The symbol sits on the text's first line.
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 2, 0, 0);
    iconColumn->addWidget(line.icon);
    iconColumn->addStretch(1);
    layout->addLayout(iconColumn);
    layout->addWidget(line.text, 1);
    return line;
}

// Takes the list by value so it can be moved into issues_, which keeps every finding, including
// those beyond the row limit, for issues().
void StatusPanel::showIssues(std::vector<IssueRow> issues)
{
    issueBox_->setVisible(!issues.empty());
    issues_ = std::move(issues);
    // At most eight rows, kept and refilled; the rest only counted below them.
    const size_t shown = std::min(issues_.size(), kIssueBoxRows);
    // Rows are added but never removed. With 3 findings, then 10, then 2, it creates three rows,
    // then five more up to the limit of eight, and finally hides six of them.
    while (issueLines_.size() < shown) {
        issueLines_.push_back(makeIssueLine());
        // The new row is already counted, so size minus one is the place after the older rows and
        // just before more_: the first goes to index 0, the second to index 1.
        issueRows_->insertWidget(static_cast<int>(issueLines_.size()) - 1, issueLines_.back().row);
    }
    // Runs over all existing rows, not just the ones needed, so leftovers from a longer list get
    // hidden.
    for (size_t i = 0; i < issueLines_.size(); ++i) {
        const IssueLine& line = issueLines_[i];
        if (i >= shown) {
            line.row->hide();
            continue;
        }
        const IssueRow& issue = issues_[i];
        line.icon->setSymbol(issueSymbol(issue.severity));
        line.icon->setColor(severityColor(issue.severity));
        line.text->setText(issue.text);
        line.row->show();
    }
    // shown is never larger than the list, so the unsigned difference cannot wrap. Eleven findings
    // give 8 rows and "+ 3 more in the table and log".
    const size_t more = issues_.size() - shown;
    more_->setText(more > 0 ? moreIssuesText(more) : QString());
    more_->setVisible(more > 0);
}

} // namespace kn
