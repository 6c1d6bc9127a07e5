#include "session/views/SessionActionBar.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>

#include "session/model/SessionModel.h"
#include "session/views/ActivitySpinner.h"
#include "ui/widgets/FocusRest.h"
#include "session/views/SessionActions.h"
#include "session/views/SymbolLabel.h"
#include "ui/style/BigButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/PlainButton.h"

namespace kn {

namespace {

constexpr int kSpacing = 12; // the bar's row
constexpr int kSpinnerGap = 12; // two items of the bar, as far apart as the others
constexpr int kCancelGap = 6;   // the stop mark belongs to the words before it

const QString kSampleAccurateHelp = QStringLiteral(
    "Sample-accurate audio, slower. Every audio track is measured against the master audio every few seconds: the "
    "exact offset, the recorder's clock drift (fixed with a tiny speed change), and, where the offset wanders, cuts "
    "at quiet moments. The cuts keep the rest of the file as handles, so you can remove or move them in Resolve.");
const QString kSaveHelp = QStringLiteral(
    "Save the timeline (.otio) and a text report. Import it by hand in Resolve with File \u2192 Import \u2192 "
    "Timeline\u2026 (audio then sits on whole frames).");
const QString kSendHelp = QStringLiteral(
    "Saves the timeline, adds it as a new timeline to the project open in Resolve, puts the audio on its exact start "
    "(finer than a frame), and checks every clip. DaVinci Resolve Studio: one step. The free DaVinci Resolve: then "
    "choose Workspace \u2192 Scripts \u2192 Kestrelon in Resolve.");

} // namespace

SessionActionBar::SessionActionBar(SessionModel& model, QWidget* parent)
    : QWidget(parent), model_(model), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("SessionView.actionBar"));

    const auto make = [this](const char* name, const IconLabel& label, const BigButtonStyle& style) {
        auto* button = new BigButton(label, style, this);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    log_ = make("SessionView.logButton", iconLabel(QStringLiteral("Log"), QStringLiteral("text.alignleft")),
                {Palette::amber(), false});

    // The status line takes the free width between the Log button and the
    // commands, so a new text redraws it without moving the buttons.
    statusItem_ = new QWidget(this);
    statusItem_->setObjectName(QStringLiteral("SessionView.statusItem"));
    statusItem_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    spinner_ = new ActivitySpinner(Palette::textSecondary(), statusItem_);
    spinner_->setObjectName(QStringLiteral("SessionView.spinner"));
    statusLine_ = new SymbolLabel(12, Fonts::Weight::regular, statusItem_);
    statusLine_->setObjectName(QStringLiteral("SessionView.statusLine"));
    // A stop mark beside the spinner, as file managers stop a copy: the
    // words beside it need the width at the window's narrowest.
    cancelSend_ = new PlainButton(QString(), QStringLiteral("xmark"), Fonts::system(14), Palette::amber(), statusItem_);
    cancelSend_->setObjectName(QStringLiteral("SessionView.cancelSendButton"));
    cancelSend_->setToolTip(QStringLiteral("Cancel"));
    cancelSend_->setAccessibleName(QStringLiteral("Cancel"));
    statusRow_ = new QHBoxLayout(statusItem_);
    statusRow_->setContentsMargins(0, 0, 0, 0);
    statusRow_->setSpacing(kSpinnerGap);
    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(kCancelGap);
    textRow->addWidget(statusLine_, 1, Qt::AlignVCenter);
    textRow->addWidget(cancelSend_, 0, Qt::AlignVCenter);
    statusRow_->addWidget(spinner_, 0, Qt::AlignVCenter);
    statusRow_->addLayout(textRow, 1);
    statusRow_->addStretch(0);

    cancel_ = make("SessionView.cancelButton", iconLabel(QStringLiteral("Cancel"), QString()),
                   {Palette::amber(), false});

    sampleAccurate_ = new QCheckBox(QStringLiteral("Sample-accurate"), this);
    sampleAccurate_->setObjectName(QStringLiteral("SessionView.sampleAccurate"));
    sampleAccurate_->setFont(Fonts::system(12));
    sampleAccurate_->setToolTip(kSampleAccurateHelp);
    // The box on the raised colour: on the bar's deep colour it would vanish.
    QPalette checkPalette = sampleAccurate_->palette();
    checkPalette.setColor(QPalette::WindowText, Palette::textPrimary());
    checkPalette.setColor(QPalette::Base, Palette::bgRaised());
    sampleAccurate_->setPalette(checkPalette);

    sync_ = make("SessionView.syncButton", iconLabel(QStringLiteral("Sync"), QStringLiteral("waveform.path")),
                 {Palette::amber(), true});
    save_ = make("SessionView.saveButton",
                 iconLabel(QStringLiteral("Save Timeline\u2026"), QStringLiteral("square.and.arrow.down")),
                 {Palette::green(), false});
    save_->setToolTip(kSaveHelp);
    send_ = make("SessionView.sendButton",
                 iconLabel(QStringLiteral("Send to DaVinci Resolve"), QStringLiteral("arrow.up.forward.app")),
                 {Palette::green(), false});
    send_->setToolTip(kSendHelp);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(log_, 0, Qt::AlignVCenter);
    row->addWidget(statusItem_, 1);
    for (QWidget* command : std::initializer_list<QWidget*>{cancel_, sampleAccurate_, sync_, save_, send_})
        row->addWidget(command, 0, Qt::AlignVCenter);

    connect(log_, &QAbstractButton::clicked, this, &SessionActionBar::logToggled);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancelSync(); });
    connect(sampleAccurate_, &QAbstractButton::clicked, this, [this](bool on) { model_.setKestrelon(on); });
    connect(sync_, &QAbstractButton::clicked, this, [this] { model_.startSync(); });
    connect(save_, &QAbstractButton::clicked, this, [this] { model_.saveTimeline(true); });
    connect(send_, &QAbstractButton::clicked, this, [this] { model_.sendToResolve(true); });
    connect(cancelSend_, &QAbstractButton::clicked, this, [this] { model_.cancelSend(); });

    for (auto signal : {&SessionModel::phaseChanged, &SessionModel::resultChanged, &SessionModel::savedToChanged,
                        &SessionModel::sendingChanged, &SessionModel::waitingForResolveChanged,
                        &SessionModel::resolveStatusChanged, &SessionModel::saveFailureChanged,
                        &SessionModel::kestrelonChanged,
                        &SessionModel::mastersChanged, &SessionModel::camerasChanged,
                        &SessionModel::takingInChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    refresh();
}

void SessionActionBar::setLogShown(bool shown)
{
    if (shown == logShown_)
        return;
    logShown_ = shown;
    refresh();
}

void SessionActionBar::cancelSync()
{
    // The model asks the run and, once it has one, its engine to stop; the
    // phase and the log stay until the run notices and ends as failed.
    model_.cancelSync();
}

void SessionActionBar::present(BigButton& button, const ButtonState& state)
{
    IconLabel label = button.label();
    label.title = state.title;
    button.setLabel(label);
    BigButtonStyle style = button.buttonStyle();
    style.prominent = state.prominent;
    button.setButtonStyle(style);
    button.setEnabled(state.enabled);
    button.setVisible(state.visible);
}

int SessionActionBar::linesThatFit() const
{
    // As tall as the buttons beside it: the bar never grows for a long text,
    // and no line is drawn half outside it.
    const QFontMetrics metrics(Fonts::system(12));
    const int room = sync_->sizeHint().height() + metrics.leading();
    return std::max(1, room / metrics.lineSpacing());
}

void SessionActionBar::refresh()
{
    const SessionActionFacts facts = SessionActionFacts::of(model_, logShown_);

    const SessionStatusLine line = sessionStatusLine(facts);
    const int fit = linesThatFit();
    statusLine_->setContent(line.text, line.symbol, line.color, line.maxLines > 0 ? std::min(line.maxLines, fit) : fit);
    statusLine_->setVisible(line.kind != SessionStatusLine::Kind::none);
    spinner_->setVisible(line.spinner);

    const SessionCommands commands = sessionCommands(facts);
    // A button that goes (Sync once it is clicked, Send while it sends) would
    // hand the keyboard focus on to the next control, a name field: the bar
    // keeps it instead.
    const auto leaving = [this](const QWidget& control, bool usable) {
        if (!usable)
            keepFocusOffLeaving(control, *this);
    };
    leaving(*cancelSend_, commands.cancelSend.visible && commands.cancelSend.enabled);
    for (const auto& [button, state] : {std::pair<BigButton*, const ButtonState*>{cancel_, &commands.cancel},
                                        {sync_, &commands.sync}, {save_, &commands.save}, {send_, &commands.send}})
        leaving(*button, state->visible && state->enabled);
    leaving(*sampleAccurate_, commands.checkbox);

    cancelSend_->setVisible(commands.cancelSend.visible);
    cancelSend_->setEnabled(commands.cancelSend.enabled);
    // The stop mark right after the words it belongs to, the free width behind it.
    statusRow_->setStretch(1, commands.cancelSend.visible ? 0 : 1);
    statusRow_->setStretch(2, commands.cancelSend.visible ? 1 : 0);
    present(*log_, commands.log);
    present(*cancel_, commands.cancel);
    present(*sync_, commands.sync);
    present(*save_, commands.save);
    present(*send_, commands.send);
    sampleAccurate_->setVisible(commands.checkbox);
    {
        const QSignalBlocker quiet(sampleAccurate_);
        sampleAccurate_->setChecked(model_.kestrelon());
    }
}

} // namespace kn
