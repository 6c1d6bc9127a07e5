/*
 * Builds both faces of the status card once, the running one and the failure line, then only
 * switches which of them is visible. The four model signals carry no data into the card: each just
 * files a request with `refresh_`, whose callback reads phase, texts and progress back from the
 * model. The constructor ends with a direct refresh, so the card is right before the first signal
 * comes.
 */
#include "session/views/SessionStatusBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "session/model/SessionModel.h"
#include "session/views/SessionActions.h"
#include "session/views/SymbolLabel.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/LinearProgress.h"

namespace kn {

namespace {

constexpr int kRowSpacing = 8; // the card's stack

} // namespace

SessionStatusBox::SessionStatusBox(SessionModel& model, QWidget* parent)
    : QWidget(parent), model_(model), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("SessionView.statusBox"));

    // Groups the two labels so that one setVisible() hides both. Like the other widgets here, it
    // is owned by its Qt parent, not by the raw pointer.
    runningProgress_ = new QWidget(this);
    runningProgress_->setObjectName(QStringLiteral("SessionView.runningProgress"));
    phaseName_ = makeLabel({}, Fonts::system(13, Fonts::Weight::semibold), Palette::textPrimary(), runningProgress_);
    phaseName_->setObjectName(QStringLiteral("SessionView.phaseName"));
    // A long step name gives way to the percentage rather than push it out.
    phaseName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    percent_ = makeLabel(QStringLiteral("0%"),
                         Fonts::system(13, Fonts::Weight::semibold, Fonts::Design::monospaced),
                         Palette::textSecondary(), runningProgress_);
    percent_->setObjectName(QStringLiteral("SessionView.percent"));
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // "100%" is the widest it gets; the text does not shift as it counts.
    percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    auto* progressRow = new QHBoxLayout(runningProgress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(phaseName_, 1, Qt::AlignVCenter);
    progressRow->addWidget(percent_, 0, Qt::AlignVCenter);

    progressBar_ = new LinearProgress(Palette::amber(), this);
    progressBar_->setObjectName(QStringLiteral("SessionView.progressBar"));

    failure_ = new SymbolLabel(13, Fonts::Weight::semibold, this);
    failure_->setObjectName(QStringLiteral("SessionView.failure"));

    // A box layout gives hidden widgets neither room nor spacing, so the failure line alone starts
    // at the top edge.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kRowSpacing);
    stack->addWidget(runningProgress_);
    stack->addWidget(progressBar_);
    stack->addWidget(failure_);

    // The braced list compiles only while all these signals share one signature; one with other
    // parameters needs its own connect.
    for (auto signal : {&SessionModel::phaseChanged, &SessionModel::phaseNameChanged, &SessionModel::progressChanged,
                        &SessionModel::messageChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    // Must stay after the widgets are made, since refresh() dereferences them.
    refresh();
}

void SessionStatusBox::refresh()
{
    // Any phase other than failed, also one in which nothing runs, gets the running face.
    const bool failed = model_.phase() == SessionModel::Phase::failed;
    runningProgress_->setVisible(!failed);
    progressBar_->setVisible(!failed);
    failure_->setVisible(failed);
    if (failed) {
        // The model's own words, shown as they are.
        failure_->setContent(model_.message(), QStringLiteral("exclamationmark.triangle.fill"), Palette::red(), 0);
        // The name, percentage and bar keep their old values while hidden; the next refresh
        // outside the failed phase rewrites all three.
        return;
    }
    setLabelText(*phaseName_, model_.phaseName());
    setLabelText(*percent_, progressPercentText(model_.progress()));
    progressBar_->setValue(model_.progress());
}

} // namespace kn
