#include "session/views/ResultView.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/text/Format.h"
#include "core/timecode/Timecode.h"
#include "session/model/SessionModel.h"
#include "session/views/ResultList.h"
#include "session/views/ResultRow.h"
#include "session/views/ResultRowHeights.h"
#include "modelkit/DisplayText.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

constexpr int kPadding = 16;
constexpr int kSpacing = 12;       // between the header, the titles and the rows
constexpr int kHeaderSpacing = 8;  // between the seal and the sentence
constexpr int kTitleTop = 4;       // extra room above a section title
// The sentence wraps when the card is narrow; it never runs this long.
constexpr int kSummaryLines = 4;

// " · " between remarks, " – " between the ends of the timeline.
const QString kDot = QStringLiteral(" \u00B7 ");
const QString kDash = QStringLiteral(" \u2013 ");

// The method and the note, without a separator when either is empty.
QString methodAndNote(const std::string& method, const std::string& note)
{
    if (method.empty())
        return displayText(note);
    if (note.empty())
        return displayText(method);
    return displayText(method) + kDot + displayText(note);
}

} // namespace

ResultView::ResultView(SessionModel& model, QWidget* parent) : Card(kPadding, parent), model_(model)
{
    setObjectName(QStringLiteral("ResultView"));
    // Its height follows its width; a "Minimum" policy would make the layouts
    // hold it at its preferred (narrow, tall) height even when wide.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&model_, &SessionModel::resultChanged, this, [this] { follow(); });
    setVisible(false);
    follow();
}

ResultView::~ResultView()
{
    // The lines are made and measured from this card's members: they go first.
    setContent(static_cast<QWidget*>(nullptr));
}

void ResultView::follow()
{
    // The model announces every write of its result, also of the same value
    // again; only a different result is worth building the card anew.
    const bool held = model_.result().has_value();
    if (held == showing_ && (!held || model_.resultVersion() == version_))
        return;
    showing_ = held;
    version_ = model_.resultVersion();
    rebuild();
}

const SessionResult* ResultView::current() const
{
    const std::optional<SessionResult>& result = model_.result();
    return showing_ && result && model_.resultVersion() == version_ ? &*result : nullptr;
}

const std::optional<SessionResult>& ResultView::shown() const
{
    static const std::optional<SessionResult> none;
    return current() ? model_.result() : none;
}

void ResultView::rebuild()
{
    // The old lines go before what they were made from.
    setContent(static_cast<QWidget*>(nullptr));
    symbol_ = nullptr;
    summary_ = nullptr;
    lines_ = nullptr;
    lineList_.clear();
    titles_.clear();
    firstLine_ = {};
    audioItems_.clear();
    cameraSources_.clear();
    unplaced_.clear();
    heights_.reset();
    if (const SessionResult* result = current())
        setContent(buildContent(*result));
    showWhenHeld();
}

void ResultView::showWhenHeld()
{
    // Shown without a parent, the card would open as a window of its own: it
    // waits until a parent holds it.
    if (!showing_)
        hide();
    else if (parentWidget())
        show();
}

void ResultView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        showWhenHeld();
    Card::changeEvent(event);
}

QWidget* ResultView::buildContent(const SessionResult& result)
{
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    // Header: the seal (or the warning when clips were left out) and the sentence.
    // Counted, not copied: a result of many thousands of clips is shown at once.
    const auto placed = std::count_if(result.clips.begin(), result.clips.end(),
                                      [](const PlacedClip& clip) { return clip.isPlaced(); });
    unplaced_ = result.unplacedClips();
    // A recording left out because it cannot be read is as much missing from
    // the edit as a clip left out: the seal would pass it for success.
    const bool allPlaced = unplaced_.empty() && result.unreadableAudio.empty();
    auto* header = new QHBoxLayout;
    header->setSpacing(kHeaderSpacing);
    symbol_ = new SymbolView(allPlaced ? QStringLiteral("checkmark.seal.fill")
                                       : QStringLiteral("exclamationmark.triangle.fill"),
                             allPlaced ? Palette::green() : Palette::orange(), 14, Fonts::Weight::semibold, content);
    symbol_->setObjectName(QStringLiteral("ResultView.symbol"));
    summary_ = new ClampedLabel(kSummaryLines, Fonts::system(14, Fonts::Weight::semibold), Palette::textPrimary(),
                                content);
    summary_->setObjectName(QStringLiteral("ResultView.summary"));
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summary_->setText(QStringLiteral("%1 of %2 clips placed \u00B7 timeline %3%4%5 at %6 fps")
                          .arg(placed)
                          .arg(result.clips.size())
                          .arg(timecodeText(double(result.startFrame), result.rate, result.dropFrame), kDash,
                               timecodeText(double(result.endFrame), result.rate, result.dropFrame),
                               QString::fromStdString(result.rate.description())));
    header->addWidget(symbol_, 0, Qt::AlignVCenter);
    header->addWidget(summary_, 1, Qt::AlignVCenter);
    stack->addLayout(header);

    // What each row shows, gathered now; a row's texts are made with the row.
    heights_ = std::make_unique<ResultRowHeights>();
    {
        const std::unique_ptr<QLabel> probe(makeTitle(QStringLiteral("AUDIO"), nullptr));
        titleHeight_ = probe->sizeHint().height();
    }
    // Audio: one row per item; the further pieces of a cut item are not listed.
    for (size_t i = 0; i < result.audio.size(); ++i)
        if (result.audio[i].piece == 0)
            audioItems_.push_back(i);
    addSection(Section::audio, QStringLiteral("AUDIO"), audioItems_.size());
    // Cameras: every clip of every video track, the track's name on each row.
    for (size_t t = 0; t < result.videoTracks.size(); ++t) {
        const size_t clips = result.videoTracks[t].clips.size();
        if (clips == 0)
            cameraSources_.push_back({t, std::nullopt});
        for (size_t c = 0; c < clips; ++c)
            cameraSources_.push_back({t, c});
    }
    addSection(Section::cameras, QStringLiteral("CAMERAS"), cameraSources_.size());
    // The audio files cut short, before the clips left out: one may be why.
    if (!result.cutShortAudio.empty())
        addSection(Section::cutShort, QStringLiteral("AUDIO CUT SHORT"), result.cutShortAudio.size());
    // The audio files that cannot be read, then the clips the sync could not place.
    if (const size_t leftOut = result.unreadableAudio.size() + unplaced_.size(); leftOut > 0)
        addSection(Section::unplaced, QStringLiteral("NOT IN THE TIMELINE"), leftOut);

    lines_ = new ResultList(
        lineList_.size(), kSpacing, [this](size_t index) { return makeLine(index); },
        [this](size_t index, int width) { return lineHeight(index, width); },
        ResultRow::preferredWidth(heights_->widestOneLine() + 2), ResultRow::leastWidth(), content);
    stack->addWidget(lines_);
    return content;
}

void ResultView::addSection(Section section, const QString& title, size_t rows)
{
    lineList_.push_back({section, true, static_cast<size_t>(titles_.size()), 0});
    titles_ << title;
    firstLine_[static_cast<size_t>(section)] = lineList_.size();
    for (size_t row = 0; row < rows; ++row)
        lineList_.push_back({section, false, row, heights_->add(rowRemarks(section, row))});
}

QLabel* ResultView::makeTitle(const QString& title, QWidget* parent)
{
    QLabel* label =
        makeLabel(title, tracked(Fonts::system(11, Fonts::Weight::semibold), 0.8), Palette::textTertiary(), parent);
    label->setContentsMargins(0, kTitleTop, 0, 0);
    return label;
}

const char* ResultView::titleName(Section section)
{
    switch (section) {
    case Section::audio:
        return "ResultView.audioTitle";
    case Section::cameras:
        return "ResultView.camerasTitle";
    case Section::cutShort:
        return "ResultView.cutShortTitle";
    case Section::unplaced:
        return "ResultView.unplacedTitle";
    }
    return "";
}

const char* ResultView::rowName(Section section)
{
    switch (section) {
    case Section::audio:
        return "ResultView.audioRow";
    case Section::cameras:
        return "ResultView.cameraRow";
    case Section::cutShort:
        return "ResultView.cutShortRow";
    case Section::unplaced:
        return "ResultView.unplacedRow";
    }
    return "";
}

QWidget* ResultView::makeLine(size_t index) const
{
    const Line& line = lineList_[index];
    if (line.title) {
        QLabel* title = makeTitle(titles_[static_cast<qsizetype>(line.row)], lines_);
        title->setObjectName(QString::fromLatin1(titleName(line.section)));
        return title;
    }
    auto* row = new ResultRow(rowTexts(line.section, line.row), lines_);
    row->setObjectName(QString::fromLatin1(isUnreadableRow(line.section, line.row) ? "ResultView.unreadableRow"
                                                                                     : rowName(line.section)));
    return row;
}

int ResultView::lineHeight(size_t index, int width) const
{
    const Line& line = lineList_[index];
    return line.title ? titleHeight_ : heights_->height(line.remarks, width);
}

size_t ResultView::rowCount(Section section) const
{
    const SessionResult* result = current();
    if (!result)
        return 0;
    switch (section) {
    case Section::audio:
        return audioItems_.size();
    case Section::cameras:
        return cameraSources_.size();
    case Section::cutShort:
        return result->cutShortAudio.size();
    case Section::unplaced:
        return result->unreadableAudio.size() + unplaced_.size();
    }
    return 0;
}

bool ResultView::isUnreadableRow(Section section, size_t row) const
{
    const SessionResult* result = current();
    return result && section == Section::unplaced && row < result->unreadableAudio.size();
}

QString ResultView::rowRemarks(Section section, size_t row) const
{
    if (row >= rowCount(section))
        return {};
    const SessionResult& result = *current();
    switch (section) {
    case Section::audio: {
        const PlacedAudio& item = result.audio[audioItems_[row]];
        return methodAndNote(item.method, item.note);
    }
    case Section::cameras: {
        const CameraSource& source = cameraSources_[row];
        return source.clip ? displayText(result.videoTracks[source.track].clips[*source.clip].note) : QString();
    }
    case Section::cutShort:
        return displayText(result.cutShortAudio[row].detail());
    case Section::unplaced:
        if (isUnreadableRow(section, row))
            return displayText(result.unreadableAudio[row].detail());
        return displayText(unplaced_[row - result.unreadableAudio.size()].note);
    }
    return {};
}

ResultRow::Texts ResultView::rowTexts(Section section, size_t row) const
{
    // A line made while the model's result is newer than the card (before
    // the card hears of it) is left empty; the card is built anew at once.
    if (row >= rowCount(section))
        return {};
    const SessionResult& result = *current();
    switch (section) {
    case Section::audio: {
        const PlacedAudio& item = result.audio[audioItems_[row]];
        const QString method = displayText(item.method);
        return {displayText(item.trackName), displayName(item.url),
                timecodeText(item.trueStart, result.rate, result.dropFrame), audioPillText(method), Palette::amber(),
                methodAndNote(item.method, item.note)};
    }
    case Section::cameras: {
        const CameraSource& source = cameraSources_[row];
        const SessionResult::VideoTrack& track = result.videoTracks[source.track];
        const QString trackName = displayText(track.name);
        if (!source.clip)
            return {trackName, QStringLiteral("no clips placed"), {}, {}, {}, {}};
        const PlacedClip& clip = track.clips[*source.clip];
        const QString method = displayText(clip.method);
        return {trackName, displayName(clip.url),
                timecodeText(double(clip.recordFrame.value_or(0)), result.rate, result.dropFrame), method,
                methodColor(method), displayText(clip.note)};
    }
    case Section::cutShort: {
        const SessionResult::CutShortAudio& audio = result.cutShortAudio[row];
        return {{}, displayName(audio.url), {}, displayText(audio.label()), Palette::orange(),
                displayText(audio.detail())};
    }
    case Section::unplaced: {
        if (isUnreadableRow(section, row)) {
            const SessionResult::UnreadableAudio& audio = result.unreadableAudio[row];
            return {{}, displayName(audio.url), {}, QStringLiteral("Can't read"), Palette::red(),
                    displayText(audio.detail())};
        }
        const PlacedClip& clip = unplaced_[row - result.unreadableAudio.size()];
        return {{}, displayName(clip.url), {}, QStringLiteral("Not synced"), Palette::red(), displayText(clip.note)};
    }
    }
    return {};
}

std::vector<ResultRow*> ResultView::madeRows(Section section) const
{
    std::vector<ResultRow*> rows;
    if (!lines_)
        return rows;
    for (const auto& [index, widget] : lines_->made())
        if (lineList_[index].section == section && !lineList_[index].title)
            rows.push_back(static_cast<ResultRow*>(widget));
    return rows;
}

ResultRow* ResultView::madeRow(Section section, size_t row) const
{
    if (!lines_ || row >= rowCount(section))
        return nullptr;
    return static_cast<ResultRow*>(lines_->madeLine(firstLine_[static_cast<size_t>(section)] + row));
}

QRect ResultView::rowRect(Section section, size_t row) const
{
    if (!lines_ || row >= rowCount(section))
        return {};
    const QRect rect = lines_->lineRect(firstLine_[static_cast<size_t>(section)] + row);
    return {lines_->mapTo(this, rect.topLeft()), rect.size()};
}

QSize ResultView::minimumSizeHint() const
{
    constexpr int kWide = 100000;
    const QSize least = Card::minimumSizeHint();
    return {least.width(), hasHeightForWidth() ? heightForWidth(kWide) : least.height()};
}

QString ResultView::summary() const
{
    return summary_ ? summary_->text() : QString();
}

QStringList ResultView::sectionTitles() const
{
    return titles_;
}

QString ResultView::timecodeText(double frames, const FrameRate& rate, bool dropFrame)
{
    // A position the sync could not have made (not a number, beyond any
    // day count) shows as the start rather than wrap through an undefined cast.
    if (!std::isfinite(frames) || std::fabs(frames) > 9.0e15)
        frames = 0;
    double whole = std::floor(frames);
    double rest = frames - whole;
    // A rest that shows as 1.00 is the next frame, as the report has it.
    if (rest > 0.005 && text::fixed(rest, 2) == "1.00") {
        whole += 1;
        rest = 0;
    }
    QString text = QString::fromStdString(Timecode{int64_t(whole), rate, dropFrame}.description());
    if (rest > 0.005)
        text += QStringLiteral(" +") + QString::fromStdString(text::fixed(rest, 2));
    return text;
}

const QColor& ResultView::methodColor(const QString& method)
{
    if (method == QLatin1String("Waveform"))
        return Palette::green();
    if (method == QLatin1String("LTC"))
        return Palette::blue();
    if (method == QLatin1String("Own timecode"))
        return Palette::amber();
    return Palette::red();
}

QString ResultView::audioPillText(const QString& method)
{
    if (method.contains(QLatin1String("Waveform")))
        return QStringLiteral("Waveform");
    if (method.startsWith(QLatin1String("Reference")) || method.startsWith(QLatin1String("Sound reference")))
        return QStringLiteral("Reference");
    return QStringLiteral("Timecode");
}

} // namespace kn
