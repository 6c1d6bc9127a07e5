/*
 * Shows the session's audio files of one role as a card and follows the model's signals. Each
 * signal asks pending_ for a refresh, and those that concern the files also set filesChanged_.
 * refresh() then either rebuilds the positions, track numbers and ids, or, with the flag clear,
 * just refills the rows already made. RowList calls back to make and fill rows by index, and
 * fillRow() looks up that index in the data of the last refresh. Hence positions_ and the list's
 * ids must stay in step.
 */
#include "session/views/AudioSection.h"

#include <algorithm>

#include <QLabel>
#include <QVBoxLayout>

#include "session/model/SessionModel.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioTrackNumbers.h"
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
constexpr int kPlaceholderHeight = 40;

const QString kClockByTimecode =
    QStringLiteral("Its timecode is the clock for the whole timeline. Everything else is lined up to it by waveform.");
const QString kClockBySound =
    QStringLiteral("No timecode: its sound is the clock. Everything else is lined up to it by waveform only; clips "
                   "without shared sound cannot be placed.");
const QString kClockUnreadable =
    QStringLiteral("Kestrelon can't read this master audio, so it is not the clock. As without master audio, the "
                   "recorder with timecode is the clock, or else the longest recording is the sound reference.");
const QString kDropShootFolder =
    QStringLiteral("Drop the shoot folder. The recorder with embedded timecode (e.g. a jam-synced F6) is picked as "
                   "master audio: its timecode is the clock for everything.");
const QString kNoMasterAudio =
    QStringLiteral("No master audio. Mark an audio file below as master audio (with or without timecode), or the "
                   "longest recording is used as the sound reference.");
const QString kSyncNote =
    QStringLiteral("Lined up to the master audio by waveform (its own timecode only if there is too little shared "
                   "sound). Untick “Audio track” to leave a file out of the timeline.");
const QString kOtherAudio = QStringLiteral(
    "Other audio lands here: body-pack mics, a second recorder, front-of-house tracks, with or without timecode.");

} // namespace

AudioSection::AudioSection(SessionModel& s, bool masterCard, QWidget* parent)
    : Card(kPadding, parent), s_(s), pending_(this, [this] { refresh(); }, 0), masterCard_(masterCard)
{
    setObjectName(masterCard ? QStringLiteral("SessionView.masterSection")
                             : QStringLiteral("SessionView.audioToSyncSection"));
    stack_ = new QVBoxLayout;
    stack_->setSpacing(10);
    header_ = masterCard
                  ? new SectionHeader(QStringLiteral("scope"), Palette::amber(), QStringLiteral("Master audio"), this)
                  : new SectionHeader(QStringLiteral("waveform"), Palette::amber(), QStringLiteral("Audio to sync"),
                                      this);
    if (masterCard)
        header_->setSubtitle(QStringLiteral("the clock"));
    stack_->addWidget(header_);
    // The first callback reads list_, which is assigned only once the constructor of RowList
    // returns. No row may be asked for before that; the ids that call for rows come later, from
    // refresh().
    list_ = new RowList(
        stack_->spacing(), [this](size_t index) { return new AudioRow(s_, list_->ids()[index], masterCard_, list_); },
        [this](QWidget& row, size_t index) { fillRow(static_cast<AudioRow&>(row), index); }, this);
    list_->hide();
    stack_->addWidget(list_);

    note_ = makeWrappedLabel({}, Fonts::system(11), Palette::textTertiary(), this);
    note_->setObjectName(masterCard ? QStringLiteral("SessionView.clockText") : QStringLiteral("SessionView.syncNote"));
    stack_->addWidget(note_);
    if (masterCard) {
        empty_ = new EmptyState(kDropShootFolder, this);
        empty_->setObjectName(QStringLiteral("SessionView.emptyState"));
        connect(empty_, &EmptyState::chooseClicked, this, [this] { s_.chooseFiles(); });
        stack_->addWidget(empty_);
    } else {
        // This note does not change, so it is set once here; the master card's clock text depends
        // on the model and is set in refresh().
        note_->setText(kSyncNote);
        placeholder_ = makeWrappedLabel(kOtherAudio, Fonts::system(12), Palette::textSecondary(), this);
        placeholder_->setObjectName(QStringLiteral("SessionView.otherAudioText"));
        placeholder_->setAlignment(Qt::AlignCenter);
        placeholder_->setMinimumHeight(kPlaceholderHeight);
        stack_->addWidget(placeholder_);
    }
    setContent(stack_);

    // Changes to the list or to what was read from a file can alter order, numbers and texts, so
    // the next refresh has to be a full one.
    for (auto signal : {&SessionModel::mastersChanged, &SessionModel::masterInfoChanged})
        connect(&s_, signal, this, [this] {
            filesChanged_ = true;
            pending_.request();
        });
    // These leave filesChanged_ as it is: if a file change is already waiting, the shared refresh
    // is still a full one.
    for (auto signal : {&SessionModel::phaseChanged, &SessionModel::sendingChanged})
        connect(&s_, signal, this, [this] { pending_.request(); });
    // Fills the card at once rather than on the next pass of the event loop. filesChanged_ starts
    // out true, so this takes the full path.
    refresh();
}

// Left to Qt, the list would be deleted as a child in QWidget's destructor, after this class's
// members are gone, while its callbacks still refer to them.
AudioSection::~AudioSection()
{
    // The rows are made from this card's members: they go first.
    delete list_;
}

std::vector<AudioRow*> AudioSection::rows() const
{
    std::vector<AudioRow*> out;
    for (QWidget* row : list_->rows())
        out.push_back(static_cast<AudioRow*>(row));
    return out;
}

AudioRow* AudioSection::row(const Uuid& id) const
{
    // The cast holds because the list's first callback makes nothing but AudioRows.
    return static_cast<AudioRow*>(list_->row(id));
}

const SessionMaster* AudioSection::entryAt(size_t index) const
{
    const std::vector<SessionMaster>& masters = s_.masters();
    const Uuid& id = list_->ids()[index];
    // The stored position is tried first and trusted only if the same id still stands there. With
    // positions_ {0, 2}, removing the session's first file moves the second row's file to 1, so
    // the check at 2 fails and the search below finds it.
    if (positions_[index] < masters.size() && masters[positions_[index]].id == id)
        return &masters[positions_[index]];
    // The list changed since the last refresh, which is on its way.
    for (const SessionMaster& m : masters)
        if (m.id == id && m.isReference() == masterCard_)
            return &m;
    return nullptr;
}

void AudioSection::fillRow(AudioRow& row, size_t index) const
{
    const SessionMaster* found = entryAt(index);
    // The file has gone from this card, so the row keeps what it last showed.
    if (!found)
        return;
    const SessionMaster& entry = *found;
    const std::vector<Uuid>& ids = list_->ids();
    AudioRowState state;
    state.entry = entry;
    state.hasTimecode = s_.hasTimecode(entry.url);
    // No entry means the header has not been read yet, and state.info stays empty.
    if (const auto info = s_.masterInfo().find(entry.url); info != s_.masterInfo().end())
        state.info = info->second;
    // The numbers run along the whole session list, not the card: with positions_ {0, 2}, the row
    // at index 1 reads number 2 of that list. A number of 0 means no track, and the badge gets
    // none.
    if (const int number = numbers_.masters[positions_[index]]; number > 0)
        state.trackNumber = number;
    // The first and last are found by id, as a file listed twice is still one file.
    state.first = entry.id == ids.front();
    state.last = entry.id == ids.back();
    state.badgeWidth = badgeWidth_;
    state.running = running_;
    row.refresh(state);
}

void AudioSection::refresh()
{
    // Set ahead of the early return, as the refilled rows read it on either path.
    running_ = s_.holdsResult(); // a sync runs, or a send holds what was synced
    if (!filesChanged_) {
        list_->refill();
        return;
    }
    filesChanged_ = false;
    const std::vector<SessionMaster>& masters = s_.masters();
    // Counts over all masters, those of the other card included, since the two cards share one
    // numbering.
    numbers_ = audioTrackPlaces(masters, s_.cameras(), s_.unreadableFiles());
    // Both audio cards number from one count, so their badges are as wide.
    badgeWidth_ = trackBadgeWidth(numbers_.masters.empty()
                                      ? 0
                                      : *std::max_element(numbers_.masters.begin(), numbers_.masters.end()));
    // positions_ and ids are filled side by side, so one index means the same file in both. For
    // roles master, other, master, the master card gets positions {0, 2} and the other card {1}.
    positions_.clear();
    positions_.reserve(masters.size());
    std::vector<Uuid> ids;
    ids.reserve(masters.size());
    for (size_t i = 0; i < masters.size(); ++i) {
        if (masters[i].isReference() != masterCard_)
            continue;
        positions_.push_back(i);
        ids.push_back(masters[i].id);
    }
    // Taken before the ids are moved away, as the moved-from vector can no longer tell.
    const size_t count = ids.size();
    // Comes after numbers_, badgeWidth_ and positions_ are renewed, because rows filled from here
    // on read all three.
    list_->setIds(std::move(ids));

    const bool listed = count > 0;
    list_->setVisible(listed);
    note_->setVisible(listed);
    if (masterCard_) {
        // A reference without timecode is asked about first, then an unreadable one; the timecode
        // text is what remains. With no file listed the note is hidden, so its text does not
        // matter then.
        setLabelText(*note_, s_.referenceWithoutTimecode() ? kClockBySound
                             : s_.referenceUnreadable()    ? kClockUnreadable
                                                           : kClockByTimecode);
        // An empty session asks for the shoot folder; one with files but no master audio says how
        // to choose one.
        empty_->setText(s_.masters().empty() ? kDropShootFolder : kNoMasterAudio);
        empty_->setVisible(!listed);
    } else {
        header_->setSubtitle(audioToSyncSubtitle(count));
        placeholder_->setVisible(!listed);
    }
}

} // namespace kn
