#include "session/views/ResultView.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/text/Format.h"
#include "core/timecode/Timecode.h"
#include "session/model/SessionModel.h"
#include "session/views/ResultRow.h"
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

void ResultView::follow()
{
    // The model announces every write of its result, also of the same value
    // again; only a different result is worth building the card anew.
    if (model_.result() == shown_)
        return;
    shown_ = model_.result();
    rebuild();
}

void ResultView::rebuild()
{
    symbol_ = nullptr;
    summary_ = nullptr;
    titles_.clear();
    audioRows_.clear();
    cameraRows_.clear();
    cutShortRows_.clear();
    unplacedRows_.clear();
    setContent(shown_ ? buildContent(*shown_) : static_cast<QWidget*>(nullptr));
    showWhenHeld();
}

void ResultView::showWhenHeld()
{
    // Shown without a parent, the card would open as a window of its own: it
    // waits until a parent holds it.
    if (!shown_)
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
    const std::vector<PlacedClip> placed = result.placedClips();
    const std::vector<PlacedClip> unplaced = result.unplacedClips();
    const bool allPlaced = unplaced.empty();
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
                          .arg(placed.size())
                          .arg(result.clips.size())
                          .arg(timecodeText(double(result.startFrame), result.rate, result.dropFrame), kDash,
                               timecodeText(double(result.endFrame), result.rate, result.dropFrame),
                               QString::fromStdString(result.rate.description())));
    header->addWidget(symbol_, 0, Qt::AlignVCenter);
    header->addWidget(summary_, 1, Qt::AlignVCenter);
    stack->addLayout(header);

    const auto addRow = [&](std::vector<ResultRow*>& rows, const ResultRow::Texts& texts, const char* name) {
        auto* row = new ResultRow(texts, content);
        row->setObjectName(QString::fromLatin1(name));
        stack->addWidget(row);
        rows.push_back(row);
    };

    // Audio: one row per item; the further pieces of a cut item are not listed.
    addSectionTitle(*content, QStringLiteral("AUDIO"), "ResultView.audioTitle");
    for (const PlacedAudio& item : result.audio) {
        if (item.piece != 0)
            continue;
        const QString method = displayText(item.method);
        addRow(audioRows_,
               {displayText(item.trackName), displayName(item.url),
                timecodeText(item.trueStart, result.rate, result.dropFrame),
                audioPillText(method), Palette::amber(), methodAndNote(item.method, item.note)},
               "ResultView.audioRow");
    }

    // Cameras: every clip of every video track, the track's name on each row.
    addSectionTitle(*content, QStringLiteral("CAMERAS"), "ResultView.camerasTitle");
    for (const SessionResult::VideoTrack& track : result.videoTracks) {
        const QString trackName = displayText(track.name);
        if (track.clips.empty()) {
            addRow(cameraRows_, {trackName, QStringLiteral("no clips placed"), {}, {}, {}, {}},
                   "ResultView.cameraRow");
            continue;
        }
        for (const PlacedClip& clip : track.clips) {
            const QString method = displayText(clip.method);
            addRow(cameraRows_,
                   {trackName, displayName(clip.url),
                    timecodeText(double(clip.recordFrame.value_or(0)), result.rate, result.dropFrame),
                    method, methodColor(method), displayText(clip.note)},
                   "ResultView.cameraRow");
        }
    }

    // The audio files cut short, before the clips left out: one may be why.
    if (!result.cutShortAudio.empty()) {
        addSectionTitle(*content, QStringLiteral("AUDIO CUT SHORT"), "ResultView.cutShortTitle");
        for (const SessionResult::CutShortAudio& audio : result.cutShortAudio) {
            addRow(cutShortRows_,
                   {{}, displayName(audio.url), {}, displayText(audio.label()), Palette::orange(),
                    displayText(audio.detail())},
                   "ResultView.cutShortRow");
        }
    }

    // The clips the sync could not place.
    if (!unplaced.empty()) {
        addSectionTitle(*content, QStringLiteral("NOT IN THE TIMELINE"), "ResultView.unplacedTitle");
        for (const PlacedClip& clip : unplaced) {
            addRow(unplacedRows_,
                   {{}, displayName(clip.url), {}, QStringLiteral("Not synced"), Palette::red(), displayText(clip.note)},
                   "ResultView.unplacedRow");
        }
    }
    return content;
}

void ResultView::addSectionTitle(QWidget& content, const QString& title, const char* name)
{
    QLabel* label =
        makeLabel(title, tracked(Fonts::system(11, Fonts::Weight::semibold), 0.8), Palette::textTertiary(), &content);
    label->setObjectName(QString::fromLatin1(name));
    label->setContentsMargins(0, kTitleTop, 0, 0);
    content.layout()->addWidget(label);
    titles_.push_back(label);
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
    QStringList titles;
    for (const QLabel* title : titles_)
        titles << title->text();
    return titles;
}

QString ResultView::timecodeText(double frames, const FrameRate& rate, bool dropFrame)
{
    // A position the sync could not have made (not a number, beyond any
    // day count) shows as the start rather than wrap through an undefined cast.
    if (!std::isfinite(frames) || std::fabs(frames) > 9.0e15)
        frames = 0;
    const double whole = std::floor(frames);
    const double rest = frames - whole;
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
