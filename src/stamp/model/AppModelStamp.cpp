// After an analysis: selecting rows, stamping the chosen files, restoring
// them from the undo journal, and the report.

#include "stamp/model/AppModel.h"

#include <QStringList>

#include "core/io/AtomicFile.h"
#include "core/matching/Engine.h"
#include "core/media/MovieInfo.h"
#include "core/stamp/TimecodeWriter.h"
#include "modelkit/DisplayText.h"
#include "modelkit/PostToMain.h"
#include "modelkit/TimeText.h"

namespace kn {

namespace {

bool isChosen(const ClipResult& row)
{
    return row.selected && row.status == ClipResult::Status::matched && row.proposed;
}

// The rows as the report shows them: every text from outside on one line and
// in UTF-8, so a name holding a line break or foreign bytes cannot split a
// row or spoil the file.
std::vector<ClipResult> reportRows(const std::vector<ClipResult>& rows)
{
    std::vector<ClipResult> out = rows;
    for (ClipResult& r : out) {
        r.id = std::filesystem::path(displayBytes(r.id.native()));
        r.camera = displayBytes(r.camera);
        if (r.existingTC)
            r.existingTC = displayBytes(*r.existingTC);
        if (r.previousTC)
            r.previousTC = displayBytes(*r.previousTC);
        r.master = displayBytes(r.master);
        r.tcSource = displayBytes(r.tcSource);
        r.note = displayBytes(r.note);
    }
    return out;
}

} // namespace

void AppModel::toggleSelected(const std::filesystem::path& url)
{
    const int row = rowOf(url);
    if (row < 0 || clips_[static_cast<size_t>(row)].status != ClipResult::Status::matched)
        return;
    ClipResult next = clips_[static_cast<size_t>(row)];
    next.selected = !next.selected;
    replaceRow(row, next);
}

void AppModel::selectAllReady(bool selected)
{
    bool changed = false;
    for (ClipResult& row : clips_)
        if (row.status == ClipResult::Status::matched && row.selected != selected) {
            row.selected = selected;
            changed = true;
        }
    if (changed)
        emit clipsChanged();
}

void AppModel::stamp()
{
    std::vector<ClipResult> chosen;
    std::copy_if(clips_.begin(), clips_.end(), std::back_inserter(chosen), isChosen);
    if (chosen.empty() || dryRun_)
        return;
    // The one path that writes camera files checks for itself: a second run
    // while the first still writes would stamp the same files twice, and
    // stale results hold timecodes the current settings would not give.
    if (isBusy() || stale_)
        return;

    setPhase(Phase::stamping);
    setPhaseName(QStringLiteral("Writing timecode"));
    setProgress(0);
    startedAt_ = now();
    stampDone_ = 0;
    stampTotal_ = static_cast<int64_t>(chosen.size());
    log(QStringLiteral("Stamping %1 file(s) in place").arg(chosen.size()));

    const MainThreadRef<AppModel> self = mainThreadRef(this);
    const int cores = cores_;
    workers_.start([self, chosen, cores] {
        Engine::stampClips(
            chosen,
            [self](const ClipResult& row, const std::string& line) {
                postToMain(self, [row, line](AppModel& model) { model.applyStampResult(row, line); });
            },
            cores);
        postToMain(self, [chosen](AppModel& model) { model.finishStamping(chosen); });
    });
}

void AppModel::applyStampResult(const ClipResult& row, const std::string& line)
{
    ++stampDone_;
    replaceClip(row);
    setProgress(stampTotal_ > 0 ? static_cast<double>(stampDone_) / static_cast<double>(stampTotal_) : 1.0);
    if (line.empty())
        return;
    const bool bad = row.status == ClipResult::Status::failed || row.verified == false;
    log(displayText(line), bad ? Issue::Severity::error : Issue::Severity::info);
}

void AppModel::finishStamping(const std::vector<ClipResult>& chosen)
{
    setPhase(Phase::done);
    setProgress(1);
    int64_t verified = 0;
    for (const ClipResult& c : chosen) {
        const int row = rowOf(c.id);
        if (row < 0)
            continue;
        const ClipResult& current = clips_[static_cast<size_t>(row)];
        if (current.status == ClipResult::Status::stamped && current.verified == true)
            ++verified;
    }
    const auto total = static_cast<int64_t>(chosen.size());
    log(QStringLiteral("Stamping finished: %1 of %2 written and verified").arg(verified).arg(total),
        verified == total ? Issue::Severity::info : Issue::Severity::error);
    addPending();
    // An analysis asked for before this run, whose probes reported while it
    // wrote, starts now rather than wait for good.
    startQueuedAnalysis();
}

void AppModel::restoreOriginals()
{
    // Restoring writes camera files too: never while a stamping run writes
    // them, whatever state a button is in.
    if (isBusy())
        return;
    std::vector<std::filesystem::path> urls;
    for (const ClipResult& row : clips_)
        if (row.hasUndo)
            urls.push_back(row.id);
    if (urls.empty())
        return;

    int64_t restored = 0;
    std::vector<bool> isRestored(urls.size(), false);
    for (size_t i = 0; i < urls.size(); ++i) {
        const std::filesystem::path& url = urls[i];
        try {
            TimecodeWriter::restore(url);
        } catch (const std::exception& e) {
            log(displayName(url) + QStringLiteral(": restore failed — ") + displayText(e.what()),
                Issue::Severity::error);
            continue;
        }
        ++restored;
        isRestored[i] = true;
        if (const int row = rowOf(url); row >= 0) {
            ClipResult next = clips_[static_cast<size_t>(row)];
            next.hasUndo = false;
            next.status = ClipResult::Status::restored;
            next.selected = false;
            next.verified.reset();
            replaceRow(row, next);
        }
        log(displayName(url) + QStringLiteral(": restored to the original file"));
    }
    // Each file's timecode is read again in a step of its own, after this
    // operation has returned.
    for (size_t i = 0; i < urls.size(); ++i)
        QMetaObject::invokeMethod(
            this, [this, url = urls[i], restored = isRestored[i]] { refreshExistingTC(url, restored); },
            Qt::QueuedConnection);
    log(QStringLiteral("Restored %1 file(s)").arg(restored));
}

void AppModel::refreshExistingTC(const std::filesystem::path& url, bool restored)
{
    MovieInfo info;
    try {
        info = MovieInfo::read(url);
    } catch (const std::exception&) {
        return; // the row keeps the timecode it shows
    }
    const int row = rowOf(url);
    if (row < 0)
        return;
    ClipResult next = clips_[static_cast<size_t>(row)];
    next.existingTC = info.existingTC ? std::optional<std::string>(info.existingTC->description()) : std::nullopt;
    // A restored file is the one from before every stamp; a file that could
    // not be restored still has that one to go back to.
    if (restored)
        next.previousTC = next.existingTC;
    replaceRow(row, next);
}

void AppModel::exportReport()
{
    const QString proposed = QStringLiteral("Kestrelon report ") + timeText(now(), QStringLiteral("yyyy-MM-dd HHmm"))
        + QStringLiteral(".csv");
    const std::optional<std::filesystem::path> chosen = desktop_.savePanel(proposed);
    if (!chosen || chosen->empty())
        return;
    const std::filesystem::path csv = *chosen;
    try {
        writeFileAtomically(csv, csvReport(reportRows(clips_)));
    } catch (const std::exception& e) {
        log(QStringLiteral("Could not save report: ") + displayText(e.what()), Issue::Severity::error);
        return;
    }

    // Beside the report and named after it: "… .csv" gives "… .log.txt".
    std::filesystem::path copy = csv;
    copy.replace_extension("log.txt");
    QStringList lines;
    for (const LogLine& line : log_)
        lines << timeText(line.time, QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + line.text;
    try {
        writeFileAtomically(copy, lines.join(QLatin1Char('\n')).toStdString());
    } catch (const std::exception& e) {
        log(QStringLiteral("Could not save report: ") + displayText(e.what()), Issue::Severity::error);
        return;
    }
    log(QStringLiteral("Report saved: ") + displayName(csv) + QStringLiteral(" (+ log)"));
    desktop_.reveal(csv);
}

} // namespace kn
