#include "session/views/CameraSection.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "session/model/SessionModel.h"
#include "session/views/AudioTrackNumbers.h"
#include "session/views/CameraRow.h"
#include "session/views/EmptyState.h"
#include "session/views/SectionHeader.h"
#include "session/views/SetupControls.h"
#include "session/views/SetupTexts.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

constexpr int kPadding = 16;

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
    rows_ = std::make_unique<RowStack<CameraRow>>(*stack_, 1);

    steady_ = makeCheckToggle(
        QStringLiteral("Steady cameras first"), Fonts::system(12), Palette::textSecondary(),
        QStringLiteral("Orders the video tracks by what was shot: the camera with the longest unbroken clips is V1 "
                       "(the angles you cut on), run-and-gun cameras with short bursts go on top. Off: the order of "
                       "this list."),
        this);
    steady_->setObjectName(QStringLiteral("SessionView.steadyFirstToggle"));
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

    // The audio files come in through the numbers of the cameras' audio tracks.
    for (auto signal : {&SessionModel::camerasChanged, &SessionModel::mastersChanged,
                        &SessionModel::steadyFirstChanged, &SessionModel::resultChanged, &SessionModel::phaseChanged})
        connect(&s_, signal, this, [this] { pending_.request(); });
    refresh();
}

CameraSection::~CameraSection() = default;

const std::vector<CameraRow*>& CameraSection::rows() const
{
    return rows_->rows();
}

CameraRow* CameraSection::row(const Uuid& id) const
{
    return rows_->row(id);
}

void CameraSection::refresh()
{
    const std::vector<SessionCamera>& cameras = s_.cameras();
    const std::map<Uuid, int> numbers = audioTrackNumbers(s_);
    const bool running = s_.phase() == SessionModel::Phase::running;
    const bool steadyFirst = s_.steadyFirst();

    size_t clips = 0;
    std::vector<Uuid> ids;
    ids.reserve(cameras.size());
    for (const SessionCamera& camera : cameras) {
        ids.push_back(camera.id);
        clips += camera.clips.size();
    }
    header_->setSubtitle(cameraSubtitle(cameras.size(), clips));
    rows_->reconcile(ids, [this](const Uuid& id) { return new CameraRow(s_, id, this); });
    for (size_t i = 0; i < cameras.size(); ++i) {
        CameraRowState state;
        state.camera = cameras[i];
        state.index = i;
        state.count = cameras.size();
        state.videoBadge = videoTrackBadge(cameras[i], i, steadyFirst, s_.result());
        state.steadyFirst = steadyFirst;
        if (const auto number = numbers.find(cameras[i].id); number != numbers.end())
            state.trackNumber = number->second;
        state.running = running;
        rows_->rows()[i]->refresh(state);
    }

    const bool listed = !cameras.empty();
    {
        const QSignalBlocker blocker(steady_);
        steady_->setChecked(steadyFirst);
    }
    steady_->setEnabled(!running);
    steady_->setVisible(listed);
    setLabelText(*note_, steadyFirst ? kSteadyNote : kListNote);
    note_->setVisible(listed);
    empty_->setVisible(!listed);
}

} // namespace kn
