/*
 * Shows one camera as a row and sends the user's edits to the session model. The constructor
 * builds the controls and connects them to model calls; refresh fills them from a CameraRowState,
 * so a new row shows no camera's values until refresh has run. Between refreshes the row keeps
 * just the camera's id and its last place in the list.
 */
#include "session/views/CameraRow.h"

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

} // namespace

CameraRow::CameraRow(SessionModel& s, const Uuid& id, QWidget* parent)
    : RoundedPanel(Palette::withOpacity(Palette::bgRaised(), 0.5), kRadius, parent), s_(s), id_(id)
{
    setObjectName(QStringLiteral("SessionView.cameraRow"));
    QBoxLayout* row = makeRowLayout(this);
    video_ = makeTrackBadge(this);
    video_->setObjectName(QStringLiteral("SessionView.videoTrackBadge"));
    setTextColor(*video_, Palette::blue());
    row->addWidget(video_);
    // makeRowTitle sets name_ and details_, as makeOrderControls below sets the three buttons, so
    // both must run before the connections that use those pointers.
    row->addLayout(makeRowTitle(name_, details_, QStringLiteral("Angle name"), this), 1);

    audio_ = makeLabel({}, Fonts::system(11, Fonts::Weight::bold, Fonts::Design::monospaced), Palette::amber(),
                           this);
    audio_->setObjectName(QStringLiteral("SessionView.audioBadge"));
    audio_->hide();
    track_ = makeCheckToggle(
        audioTrackLabel(), Fonts::system(11), Palette::textSecondary(),
        QStringLiteral("Also put this camera's own sound on an audio track, exactly in sync (its timecode channel is "
                       "left out)."),
        this);
    track_->setObjectName(QStringLiteral("SessionView.audioTrackToggle"));
    row->addWidget(audio_);
    row->addWidget(track_);
    row->addLayout(makeOrderControls(up_, down_, remove_, this));

    // textEdited comes from the user's typing and not from text set by code, so filling the field
    // does not count as an edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { setCameraName(s_, id_, text); });
    connect(track_, &QCheckBox::clicked, this, [this](bool on) { s_.setCameraAudioTrack(id_, on); });
    // index_ is read when the click comes, not when the connection is made, so a row that has
    // changed places moves from its latest one.
    connect(up_, &PlainButton::clicked, this, [this] { s_.moveCamera(index_, -1); });
    connect(down_, &PlainButton::clicked, this, [this] { s_.moveCamera(index_, +1); });
    connect(remove_, &PlainButton::clicked, this, [this] { s_.removeCameras(id_); });
}

void CameraRow::refresh(const CameraRowState& state)
{
    index_ = static_cast<int>(state.index);
    setLabelText(*video_, state.videoBadge);
    setBadgeWidth(*video_, state.badgeWidth);
    video_->setToolTip(state.steadyFirst ? QStringLiteral("Video track after Sync: the steadiest camera is V1")
                                         : QStringLiteral("Video track, in list order"));

    name_->showText(displayText(state.camera.name));
    // A name typed while a sync runs would not reach its timeline and report.
    name_->setEditable(!state.running);
    details_->setText(cameraDetails(state.camera));

    // Without a number the old text stays in the label, which the next line hides.
    if (state.trackNumber)
        setLabelText(*audio_, kn::audioBadge(state.trackNumber));
    audio_->setVisible(state.trackNumber.has_value());

    const bool editable = !state.running;
    {
        // setChecked emits toggled when the state changes; the blocker keeps a refresh from
        // looking like a change to a listener, and its scope ends before the controls are enabled
        // again.
        const QSignalBlocker blocker(track_);
        track_->setChecked(state.camera.wantsAudioTrack());
    }
    track_->setEnabled(editable);
    up_->setEnabled(editable && state.index > 0);
    // Adding to the index avoids count - 1, which would wrap around for a count of 0. Of three
    // cameras, index 0 can move down only and index 2 up only; a lone camera can do neither.
    down_->setEnabled(editable && state.index + 1 < state.count);
    remove_->setEnabled(editable);
}

} // namespace kn
