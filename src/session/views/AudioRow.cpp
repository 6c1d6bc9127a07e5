/*
 * Builds one row of an audio card and keeps its controls level with the state it is handed. The
 * constructor makes the controls that suit the card's role and wires each to a model call with the
 * row's id. refresh() then sets texts, colours and enabled states from an AudioRowState, without
 * asking the model itself. User input leaves through signals that Qt emits for typing and
 * clicking, not for values set by code, so a refresh does not write back to the model.
 */
#include "session/views/AudioRow.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>

#include "session/model/SessionModel.h"
#include "session/views/NameEdits.h"
#include "session/views/NameField.h"
#include "session/views/RowParts.h"
#include "session/views/SetupControls.h"
#include "session/views/SetupTexts.h"
#include "modelkit/DisplayText.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainButton.h"

namespace kn {

namespace {

constexpr qreal kRadius = 9;

QColor rowFill(bool masterCard)
{
    return masterCard ? Palette::withOpacity(Palette::amber(), 0.07) : Palette::withOpacity(Palette::bgRaised(), 0.5);
}

const QString kTrackHelp = QStringLiteral("Give this file a track in the timeline. Unticked, it is left out.");
const QString kNoTrackHelp = QStringLiteral("Kestrelon can't read this file, so it gets no track in the timeline.");
const QString kNoPromoteHelp =
    QStringLiteral("Kestrelon can't read this file, so it cannot be master audio: it has no sound or timecode to be "
                   "the clock.");

QString promoteHelp(bool hasTimecode)
{
    return hasTimecode ? QStringLiteral("Make it master audio: its timecode becomes the clock (for a recorder that "
                                        "was jam-synced)")
                       : QStringLiteral("Make it master audio without timecode: its sound becomes the clock and "
                                        "everything is synced to it by waveform only");
}

} // namespace

AudioRow::AudioRow(SessionModel& s, const Uuid& id, bool masterCard, QWidget* parent)
    : RoundedPanel(rowFill(masterCard), kRadius, parent), s_(s), id_(id), masterCard_(masterCard)
{
    setObjectName(QStringLiteral("SessionView.audioRow"));
    QBoxLayout* row = makeRowLayout(this);
    badge_ = makeTrackBadge(this);
    row->addWidget(badge_);
    // Fills in name_ and details_, so it has to run before anything below uses them. The stretch
    // of 1 gives the title the width the other parts leave over.
    row->addLayout(makeRowTitle(name_, details_, QStringLiteral("Track name"), this), 1);

    const QColor& ink = Palette::textSecondary();
    if (masterCard) {
        demote_ = makeSymbolButton(QStringLiteral("arrow.down.circle"), ink,
                                   QStringLiteral("Not master audio: move it to Audio to sync"), this);
        demote_->setObjectName(QStringLiteral("SessionView.demoteButton"));
        row->addWidget(demote_);
        // The model call changes the file's role, not this row: masterCard_ stays as it was built.
        connect(demote_, &PlainButton::clicked, this, [this] { s_.setReference(id_, false); });
    } else {
        track_ = makeCheckToggle(audioTrackLabel(), Fonts::system(11), ink, kTrackHelp, this);
        track_->setObjectName(QStringLiteral("SessionView.audioTrackToggle"));
        // The help for a file with timecode is only a start value; refresh() sets the one that
        // fits the file.
        promote_ = makeSymbolButton(QStringLiteral("arrow.up.circle"), ink, promoteHelp(true), this);
        promote_->setObjectName(QStringLiteral("SessionView.promoteButton"));
        row->addWidget(track_);
        row->addWidget(promote_);
        // clicked comes from the user, while toggled would also fire when refresh() sets the tick.
        connect(track_, &QCheckBox::clicked, this, [this](bool on) { s_.setMasterTrack(id_, on); });
        connect(promote_, &PlainButton::clicked, this, [this] { s_.setReference(id_, true); });
    }
    // Sets up_, down_ and remove_, which the connects below need.
    row->addLayout(makeOrderControls(up_, down_, remove_, this));

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { setMasterName(s_, id_, text); });
    // The offset is one place: -1 towards the front of the list, +1 towards its end.
    connect(up_, &PlainButton::clicked, this, [this] { s_.moveMaster(id_, -1); });
    connect(down_, &PlainButton::clicked, this, [this] { s_.moveMaster(id_, +1); });
    connect(remove_, &PlainButton::clicked, this, [this] { s_.removeMasters(id_); });
}

void AudioRow::refresh(const AudioRowState& state)
{
    setLabelText(*badge_, audioBadge(state.trackNumber));
    setBadgeWidth(*badge_, state.badgeWidth);
    setTextColor(*badge_, state.trackNumber ? Palette::amber() : Palette::textTertiary());

    // Null while the header is still being read. The file then counts as readable, so its controls
    // are not turned off before anything is known about it.
    const MasterInfo* info = state.info ? &*state.info : nullptr;
    // A file that does not open has no sound: whatever its flag says, it
    // gets no track, and the row says why rather than pass for audio.
    const bool unreadable = info && info->isUnreadable();
    // Drives both the tick and the name's colour, so a file flagged for a track but unreadable
    // shows unticked and with a dimmed name.
    const bool getsTrack = state.entry.hasTrack() && !unreadable;
    name_->showText(displayText(state.entry.name));
    name_->setTextColor(getsTrack ? Palette::textPrimary() : Palette::textSecondary());
    // A name typed while a sync runs would not reach its timeline and report.
    name_->setEditable(!state.running);
    // Cut in the middle, a long name keeps both its ends; cut there, the
    // reason a file cannot be read would lose its first words, which say
    // what is wrong. It is cut at its end instead (the tooltip has it all).
    details_->setElideMode(unreadable ? Qt::ElideRight : Qt::ElideMiddle);
    details_->setText(audioDetails(state.entry, state.hasTimecode, info));
    details_->setToolTip(unreadableHelp(info));

    const bool editable = !state.running;
    // Unlike promoting, demoting stays possible for an unreadable file, so such a file can be
    // moved out of the master card.
    if (demote_)
        demote_->setEnabled(editable);
    if (track_) {
        // Keeps the tick set here from being announced as a change while the row is being filled.
        const QSignalBlocker blocker(track_);
        track_->setChecked(getsTrack);
        track_->setEnabled(editable && !unreadable);
        track_->setToolTip(unreadable ? kNoTrackHelp : kTrackHelp);
    }
    if (promote_) {
        promote_->setToolTip(unreadable ? kNoPromoteHelp : promoteHelp(state.hasTimecode));
        promote_->setEnabled(editable && !unreadable);
    }
    // A file alone in its card is both first and last, so both arrows are off.
    up_->setEnabled(editable && !state.first);
    down_->setEnabled(editable && !state.last);
    // Removing needs no readable file, only that nothing is running.
    remove_->setEnabled(editable);
}

} // namespace kn
