/*
 * Keeps the camera card in step with the session model. Model signals go through pending_, which
 * calls refresh later; refresh first works out what the rows share (track numbers, badge width,
 * order mode, running flag) and then gives the camera ids to list_. The list calls back into this
 * card to make a row and to fill it through fillRow, which combines those shared values with the
 * camera read from the model.
 */
#include "session/views/CameraSection.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "session/model/SessionModel.h"
#include "session/views/AudioTrackNumbers.h"
#include "session/views/CameraRow.h"
#include "session/views/EmptyState.h"
#include "session/views/RowList.h"
#include "session/views/RowParts.h"
#include "session/views/SectionHeader.h"
#include "session/views/SetupControls.h"
#include "session/views/SetupTexts.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

constexpr int kPadding = 16;

// refresh puts this text or kListNote into the same label, depending on steadyFirst_, because the
// two modes order the video tracks differently.
const QString kSteadyNote =
    QStringLiteral("Video tracks are ordered after Sync: steady, long-running cameras at V1, short bursts on top. "
                   "Angle names become the video track and bin names in Resolve. Tick “Audio track” to put a "
                   "camera's sound on the timeline.");
const QString kListNote =
    QStringLiteral("Angle names become the video track and bin names in Resolve, in this order. Camera sound is "
                   "used for syncing; tick “Audio track” to also put it on the timeline.");
const QString kDropCameras = QStringLiteral(
    "Drop camera folders (one folder per camera), or the whole shoot folder.\nEach camera becomes a named video "
    "track, in this order.");

} // namespace

CameraSection::CameraSection(SessionModel& s, QWidget* parent)
    : Card(kPadding, parent), s_(s), pending_(this, [this] { refresh(); }, 0)
{
    setObjectName(QStringLiteral("SessionView.cameraSection"));
    stack_ = new QVBoxLayout;
    stack_->setSpacing(10);
    header_ = new SectionHeader(QStringLiteral("video"), Palette::blue(), QStringLiteral("Cameras to sync"), this);
    stack_->addWidget(header_);
    // Both callbacks use this card's members when they are called, not when they are created.
    // list_ is set only once the RowList constructor has returned, so the row maker must not run
    // from inside it. Each row has the list as its parent and is destroyed with it.
    list_ = new RowList(
        stack_->spacing(), [this](size_t index) { return new CameraRow(s_, list_->ids()[index], list_); },
        [this](QWidget& row, size_t index) { fillRow(static_cast<CameraRow&>(row), index); }, this);
    list_->hide();
    stack_->addWidget(list_);

    steady_ = makeCheckToggle(
        QStringLiteral("Steady cameras first"), Fonts::system(12), Palette::textSecondary(),
        QStringLiteral("Orders the video tracks by what was shot: the camera with the longest unbroken clips is V1 "
                       "(the angles you cut on), run-and-gun cameras with short bursts go on top. Off: the order of "
                       "this list."),
        this);
    steady_->setObjectName(QStringLiteral("SessionView.steadyFirstToggle"));
    // clicked comes from the user and not from setChecked, so the refresh that sets this box does
    // not write to the model.
    connect(steady_, &QCheckBox::clicked, this, [this](bool on) { s_.setSteadyFirst(on); });
    note_ = makeWrappedLabel({}, Fonts::system(11), Palette::textTertiary(), this);
    note_->setObjectName(QStringLiteral("SessionView.cameraNote"));
    empty_ = new EmptyState(kDropCameras, this);
    empty_->setObjectName(QStringLiteral("SessionView.emptyState"));
    connect(empty_, &EmptyState::chooseClicked, this, [this] { s_.chooseFiles(); });
    stack_->addWidget(steady_);
    stack_->addWidget(note_);
    stack_->addWidget(empty_);
    setContent(stack_);

    // The audio files come in through the numbers of the cameras' audio
    // tracks; a file found not to open gives up its number.
    for (auto signal : {&SessionModel::camerasChanged, &SessionModel::mastersChanged, &SessionModel::masterInfoChanged})
        connect(&s_, signal, this, [this] {
            // The flag is set at once although the refresh comes later, so a direct call to
            // refresh() in between also works the numbers out anew.
            numbersStale_ = true;
            pending_.request();
        });
    // These signals leave numbersStale_ alone: they affect the badges, the order mode or the
    // enabled state, and the refresh they ask for can reuse numbers_.
    for (auto signal : {&SessionModel::steadyFirstChanged, &SessionModel::resultChanged, &SessionModel::phaseChanged,
                        &SessionModel::sendingChanged})
        connect(&s_, signal, this, [this] { pending_.request(); });
    // The first fill is direct, so the card is complete when the constructor returns. It has to
    // come last because refresh writes to the widgets created above; numbersStale_ starts true, so
    // the numbers are worked out here.
    refresh();
}

// Left to the QWidget destructor, list_ would be deleted as a child after numbers_ and the other
// members are gone, while its callbacks still refer to them. A deleted child leaves its parent's
// list, so it is not deleted twice.
CameraSection::~CameraSection()
{
    // The rows are made from this card's members: they go first.
    delete list_;
}

std::vector<CameraRow*> CameraSection::rows() const
{
    // The cast holds because the row maker given to list_ creates nothing but CameraRow objects.
    std::vector<CameraRow*> out;
    for (QWidget* row : list_->rows())
        out.push_back(static_cast<CameraRow*>(row));
    return out;
}

CameraRow* CameraSection::row(const Uuid& id) const
{
    // A null pointer passes through the cast as null.
    return static_cast<CameraRow*>(list_->row(id));
}

void CameraSection::fillRow(CameraRow& row, size_t index) const
{
    // The list changed since the last refresh, which is on its way.
    const std::vector<SessionCamera>& cameras = s_.cameras();
    const std::vector<Uuid>& ids = list_->ids();
    // The sizes are compared first, so that one check of index covers both lists. With three ids
    // and two cameras left, the row stays as it is; two cameras that swapped places keep the sizes
    // equal and are caught by the id.
    if (cameras.size() != ids.size() || index >= cameras.size() || cameras[index].id != ids[index])
        return;
    const SessionCamera& camera = cameras[index];
    CameraRowState state;
    state.camera = camera;
    state.index = index;
    state.count = cameras.size();
    state.videoBadge = videoTrackBadge(camera, index, steadyFirst_, s_.result());
    state.steadyFirst = steadyFirst_;
    state.badgeWidth = badgeWidth_;
    // AudioTrackPlaces writes 0 for no track, while the row expects an empty optional; passing the
    // 0 on would show a badge for a track that does not exist.
    if (const int number = numbers_.cameras[index]; number > 0)
        state.trackNumber = number;
    state.running = running_;
    row.refresh(state);
}

void CameraSection::refresh()
{
    const std::vector<SessionCamera>& cameras = s_.cameras();
    if (numbersStale_) {
        numbers_ = audioTrackPlaces(s_.masters(), cameras, s_.unreadableFiles());
        numbersStale_ = false;
    }
    running_ = s_.holdsResult(); // a sync runs, or a send holds what was synced
    steadyFirst_ = s_.steadyFirst();
    // The numbers run up to the number of cameras in list order, or, while
    // the badges name the result's video tracks, to the number of those (a
    // camera's overlapping clips take more than one). In list order the
    // result's tracks are not shown, so they do not widen the badges.
    const size_t tracks = steadyFirst_ && s_.result() ? s_.result()->videoTracks.size() : 0;
    // With 3 cameras and a result of 12 video tracks, the width is that for 12 while steadyFirst_
    // is on, and that for 3 when it is off.
    badgeWidth_ = trackBadgeWidth(static_cast<long long>(std::max(cameras.size(), tracks)));

    size_t clips = 0;
    std::vector<Uuid> ids;
    ids.reserve(cameras.size());
    // One walk gathers the ids and the clip total: cameras with 4 and 7 clips give the subtitle 2
    // cameras and 11 clips.
    for (const SessionCamera& camera : cameras) {
        ids.push_back(camera.id);
        clips += camera.clips.size();
    }
    header_->setSubtitle(cameraSubtitle(cameras.size(), clips));
    // The ids go in only after numbers_, running_, steadyFirst_ and badgeWidth_ are set, because
    // fillRow reads all four; set earlier, a row filled from here could show values of the
    // previous refresh.
    list_->setIds(std::move(ids));

    // One flag drives the list, the checkbox, the note and the empty-state box, so the box is
    // shown exactly when the other three are hidden.
    const bool listed = !cameras.empty();
    list_->setVisible(listed);
    {
        // Setting the box from the model would emit toggled on a change; the blocker keeps that
        // from listeners.
        const QSignalBlocker blocker(steady_);
        steady_->setChecked(steadyFirst_);
    }
    steady_->setEnabled(!running_);
    steady_->setVisible(listed);
    setLabelText(*note_, steadyFirst_ ? kSteadyNote : kListNote);
    note_->setVisible(listed);
    empty_->setVisible(!listed);
}

} // namespace kn
