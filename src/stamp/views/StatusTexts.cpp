/*
 * Decides what the status card says: headline, hint, icon, findings, counters and figures.
 * StatusFacts::of() reads the model once, and the other functions work from those facts alone and
 * keep no state, so equal facts give equal output. Most of them are chains of tests in which the
 * first match wins, so the order of the tests is the order of importance. The chains overlap: a
 * change to one state usually has to be carried through headline, hint and icon together.
 */
#include "stamp/views/StatusTexts.h"

#include <algorithm>
#include <cmath>

#include "core/text/Format.h"
#include "core/timecode/Timecode.h"
#include "modelkit/DisplayText.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"

namespace kn {

namespace {

using Phase = AppModel::Phase;
using Status = ClipResult::Status;

QString number(int64_t n)
{
    return QString::number(n);
}

// "s" unless exactly one.
QString plural(int64_t n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

// Takes a plain function pointer, so the named tests below and lambdas without captures fit, but a
// capturing lambda does not. Each call walks the whole list again, and an empty list gives 0.
int64_t countIf(std::span<const ClipResult> clips, bool (*test)(const ClipResult&))
{
    return std::count_if(clips.begin(), clips.end(), test);
}

// The status is part of the test: a clip that was stamped and later restored no longer counts as
// unverified.
bool isUnverifiedStamp(const ClipResult& c)
{
    return c.status == Status::stamped && c.verified == false;
}

bool isRestored(const ClipResult& c)
{
    return c.status == Status::restored;
}

bool isStamped(const ClipResult& c)
{
    return c.status == Status::stamped;
}

bool isWaiting(const ClipResult& c)
{
    return c.status == Status::waiting;
}

// What the last analysis came to: its results, or its Cancel, also one
// pressed before any clip had its verdict (which leaves no results, but is
// no fresh start either: the card says the run was cancelled, as it does
// for one cancelled part way).
bool showsOutcome(const StatusFacts& f)
{
    return f.hasResults || f.analysisCancelled;
}

// What the last Restore Originals did: "3 files restored to the original",
// "2 files restored to the original · 1 still stamped".
QString restoredHeadline(const StatusFacts& f)
{
    const int64_t restored = countIf(f.clips, isRestored);
    QString text = number(restored) + QStringLiteral(" file") + plural(restored)
        + QStringLiteral(" restored to the original");
    if (const int64_t stamped = countIf(f.clips, isStamped); stamped > 0)
        text += QStringLiteral(" · ") + number(stamped) + QStringLiteral(" still stamped");
    return text;
}

// A clip still stamped beside restored ones means the restore did not cover everything, so the
// hint points to the log instead of saying that each file is back.
QString restoredHint(const StatusFacts& f)
{
    if (countIf(f.clips, isStamped) > 0)
        return QStringLiteral("Some files are still stamped: the log says why, then Restore Originals again");
    return QStringLiteral("Each file is back exactly as it was. Analyse again to stamp anew.");
}

// Analyse was pressed while clips were being read: the analysis waits.
QString queuedHeadline(const StatusFacts& f)
{
    // The queue can still be set when no clip is counted as being read; the wording then leaves
    // the number out rather than say "0 clips". With one clip it reads "Waiting for 1 clip to be
    // read".
    const auto reading = static_cast<int64_t>(f.clipsBeingRead);
    if (reading == 0)
        return QStringLiteral("Waiting for the camera clips to be read");
    return QStringLiteral("Waiting for ") + number(reading) + QStringLiteral(" clip") + plural(reading)
        + QStringLiteral(" to be read");
}

// Serves both idle and analyzed. Missing or unreadable input is named first, then a restore, then
// whatever calls for another analysis, then clips that need attention. The closing "All … clips
// matched" is true only because every earlier test has failed, so a new state must be tested
// before it.
QString idleHeadline(const StatusFacts& f)
{
    if (f.analysisQueued)
        return queuedHeadline(f);
    const auto clips = static_cast<int64_t>(f.clips.size());
    if (f.masterCount == 0 && clips == 0)
        return QStringLiteral("Drop your master audio and camera clips to begin");
    if (f.masterCount == 0)
        return QStringLiteral("Add the master audio recordings (with timecode)");
    // As good as no master: the clips are not to blame for what no analysis could match.
    if (f.masterUnreadable)
        return QStringLiteral("Can't read the master audio — add recordings that can be read");
    if (clips == 0)
        return QStringLiteral("Add the camera clips");
    // Tested before showsOutcome() and stale, so a restore is reported even when there are no
    // results left or the settings have changed since.
    if (countIf(f.clips, isRestored) > 0)
        return restoredHeadline(f);
    if (!showsOutcome(f))
        return QStringLiteral("Ready to analyse ") + number(clips) + QStringLiteral(" clip") + plural(clips);
    if (f.stale)
        return QStringLiteral("Settings changed — analyse again");
    // Clips added after the results (or left by a cancelled run) have none yet.
    if (const int64_t waiting = countIf(f.clips, isWaiting); waiting > 0)
        return number(waiting) + QStringLiteral(" clip") + plural(waiting)
            + QStringLiteral(" not analysed yet — analyse again");
    // The noun and the verb change in opposite ways: 1 gives "1 clip needs attention", 2 gives "2
    // clips need attention".
    const int64_t attention = countIf(f.clips, [](const ClipResult& c) { return c.needsAttention(); });
    if (attention > 0)
        return number(attention) + QStringLiteral(" clip") + plural(attention) + QStringLiteral(" need")
            + (attention == 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" attention");
    // "clips" stays plural for a single clip.
    const QString matched = QStringLiteral("All ") + number(clips) + QStringLiteral(" clips matched");
    // The card lists each master file it cannot read: not "no issues" beside them.
    if (const auto unreadable = static_cast<int64_t>(f.unreadableMasters); unreadable > 0)
        return matched + QStringLiteral(" — ") + number(unreadable) + QStringLiteral(" master file") + plural(unreadable)
            + QStringLiteral(" can't be read");
    return matched + QStringLiteral(" — no issues");
}

} // namespace

// The only place here that asks the model for its state. All fields are read in one go, so the
// functions below judge a single moment, and they can be called with facts filled in by hand.
StatusFacts StatusFacts::of(const AppModel& model)
{
    StatusFacts f;
    f.phase = model.phase();
    f.phaseName = model.phaseName();
    f.progress = model.progress();
    f.eta = model.eta();
    f.elapsed = model.elapsed();
    f.cores = model.cores();
    f.stale = model.stale();
    f.analysisCancelled = model.analysisCancelled();
    f.dryRun = model.dryRun();
    f.hasResults = model.hasResults();
    f.analysisQueued = model.isAnalysisQueued();
    f.clipsBeingRead = model.clipsBeingRead();
    f.stampedClips = model.stampedClips();
    f.masterCount = model.masterURLs().size();
    f.masterUnreadable = model.isMasterAudioUnreadable();
    f.unreadableMasters = model.unreadableMasterFiles();
    f.clips = model.clips();
    f.masterIssues = model.masterIssues();
    return f;
}

// A running phase names its own work, and a queued analysis is mentioned only in the resting
// phases: here for done, in idleHeadline() for the other two.
QString statusHeadline(const StatusFacts& f)
{
    switch (f.phase) {
    case Phase::scanning:
        return QStringLiteral("Reading files…");
    case Phase::analyzing:
        return f.phaseName;
    case Phase::stamping:
        return QStringLiteral("Writing timecode…");
    case Phase::done: {
        if (f.analysisQueued)
            return queuedHeadline(f);
        // Checked before the restore and the success line, so "stamped and verified" cannot appear
        // while a stamped clip failed its check.
        const int64_t unverified = countIf(f.clips, isUnverifiedStamp);
        if (unverified > 0)
            return number(unverified) + QStringLiteral(" file(s) could not be verified");
        // A restore after the stamping: what was written is undone.
        if (countIf(f.clips, isRestored) > 0)
            return restoredHeadline(f);
        return number(f.stampedClips) + QStringLiteral(" file") + plural(f.stampedClips)
            + QStringLiteral(" stamped and verified");
    }
    case Phase::idle:
    case Phase::analyzed:
        return idleHeadline(f);
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers that check
    // enum switches can point out a newly added phase.
    return {};
}

// The two tests ahead of the switch cut across phases: a queued analysis and a finished restore
// matter more than the phase's usual advice. Without the second, a restore after stamping would
// still show the advice to import the files.
QString statusHint(const StatusFacts& f)
{
    if (f.analysisQueued && (f.phase == Phase::idle || f.phase == Phase::analyzed || f.phase == Phase::done))
        return QStringLiteral("The analysis starts on its own once every clip has been read. Cancel stops it.");
    // Restored clips can still be in the list while a new run is under way; showsProgress() keeps
    // that run's own hint in place.
    if (!showsProgress(f.phase) && countIf(f.clips, isRestored) > 0)
        return restoredHint(f);
    switch (f.phase) {
    case Phase::analyzing:
        return QString::fromStdString(text::fixed(f.elapsed, 0)) + QStringLiteral(" s elapsed · ") + number(f.cores)
            + QStringLiteral(" cores working");
    case Phase::stamping:
        return QStringLiteral("In place, video and audio data untouched");
    case Phase::done:
        return QStringLiteral("Import into DaVinci Resolve and use Auto Sync Audio → Based on Timecode");
    case Phase::idle:
    case Phase::scanning:
    case Phase::analyzed:
        if (f.masterUnreadable)
            return QStringLiteral("Nothing to match the clips against yet: the list below says why each master "
                                  "file can't be read.");
        // Comes before the cancelled and finished texts, so with results and dry run on, this hint
        // shows even after a cancelled run.
        if (f.hasResults && f.dryRun)
            return QStringLiteral("Dry run is on: export the report, nothing will be written");
        // A run stopped part way (or before its first verdict) did not
        // analyse the clips it left waiting.
        if (f.analysisCancelled)
            return QStringLiteral("Analysis cancelled after ") + QString::fromStdString(text::fixed(f.elapsed, 1))
                + QStringLiteral(" s. Unticked or orange clips are never stamped.");
        if (f.hasResults)
            return QStringLiteral("Analysed in ") + QString::fromStdString(text::fixed(f.elapsed, 1))
                + QStringLiteral(" s. Unticked or orange clips are never stamped.");
        return QStringLiteral("Analysis only reads files. Nothing is written until you press Stamp.");
    }
    return {};
}

// hasIssues must come from statusIssues() on the same facts, or the icon and the list can
// disagree. Work in progress is tested first, so old findings do not colour the icon during a new
// run.
PhaseIcon statusIcon(const StatusFacts& f, bool hasIssues)
{
    if (f.phase == Phase::scanning || f.phase == Phase::analyzing || f.analysisQueued)
        return {QStringLiteral("waveform.badge.magnifyingglass"), Palette::amber()};
    if (f.phase == Phase::stamping)
        return {QStringLiteral("pencil.and.outline"), Palette::amber()};
    // A restore with findings skips this neutral arrow and goes on to the warning test.
    if (countIf(f.clips, isRestored) > 0 && !hasIssues)
        return {QStringLiteral("arrow.uturn.backward"), Palette::textSecondary()};
    // Clips a cancelled run never reached, or added since, still wait for an
    // analysis: the headline asks for one, and the card shows no success. (A
    // stamping run's end speaks of the files it wrote.)
    const bool clipsWait = f.phase != Phase::done && countIf(f.clips, isWaiting) > 0;
    // With 5 clips, 3 matched and 2 waiting, the list of findings may be empty and the icon is
    // still orange. Findings without an outcome, such as an unreadable master before the first
    // analysis, leave the icon neutral.
    if (showsOutcome(f) && (hasIssues || clipsWait))
        return {QStringLiteral("exclamationmark.triangle.fill"), Palette::orange()};
    if (f.hasResults)
        return {QStringLiteral("checkmark.seal.fill"), Palette::green()};
    return {QStringLiteral("arrow.down.doc"), Palette::textSecondary()};
}

// True for exactly the states to which statusIcon() gives an amber symbol; a new busy state
// belongs in both.
bool statusIconPulses(const StatusFacts& f)
{
    return f.phase == Phase::scanning || f.phase == Phase::analyzing || f.phase == Phase::stamping
        || f.analysisQueued;
}

// The order decides what is seen, because the card shows the first rows and only counts the rest:
// master problems, then clips that need attention, then stamps that could not be read back. Notes
// of severity info are left out, so they neither take up a row nor turn the icon orange.
std::vector<IssueRow> statusIssues(const StatusFacts& f)
{
    std::vector<IssueRow> rows;
    for (const Issue& issue : f.masterIssues)
        if (issue.severity != Issue::Severity::info)
            rows.push_back({QString::fromStdString(issue.id.description()),
                            displayText(issue.title) + QStringLiteral(" — ") + displayText(issue.detail),
                            issue.severity});

    if (showsOutcome(f) || f.phase == Phase::done) {
        for (const ClipResult& c : f.clips) {
            if (!c.needsAttention())
                continue;
            // The dash is added together with the note, so a clip without one ends cleanly after
            // its status.
            QString text = displayName(c.id) + QStringLiteral(": ") + statusText(c.status);
            if (!c.note.empty())
                text += QStringLiteral(" — ") + displayText(c.note);
            rows.push_back({displayPath(c.id), text,
                            c.status == Status::failed ? Issue::Severity::error : Issue::Severity::warning});
        }
        // A second pass, because the first skips clips that do not need attention and an
        // unverified stamp may be one of them. The "v" keeps this row's id apart from one the
        // first pass may have made for the same path.
        for (const ClipResult& c : f.clips)
            if (isUnverifiedStamp(c))
                rows.push_back({displayPath(c.id) + QStringLiteral("v"),
                                displayName(c.id) + QStringLiteral(": written but could not be read back — check this file"),
                                Issue::Severity::error});
        return rows;
    }
    // Before any results: the clips that could not even be probed.
    for (const ClipResult& c : f.clips)
        if (c.status == Status::failed)
            rows.push_back({displayPath(c.id), displayName(c.id) + QStringLiteral(": ") + displayText(c.note),
                            Issue::Severity::error});
    return rows;
}

// The shared rule for when a percentage makes sense; the panel, the hint and the counters all use
// it. Scanning is not included, although its icon pulses.
bool showsProgress(AppModel::Phase phase)
{
    return phase == Phase::analyzing || phase == Phase::stamping;
}

// Returns either nothing, which makes the panel hide the row, or exactly three entries in the
// order in which the panel built its labels.
std::vector<StatusCounter> statusCounters(const StatusFacts& f)
{
    if (showsProgress(f.phase) || !showsOutcome(f))
        return {};
    // Stamped clips count as ready as well, so the number does not fall as files are written: of
    // 10 matched clips with 4 stamped since, 10 are still ready.
    const int64_t ready =
        countIf(f.clips, [](const ClipResult& c) { return c.status == Status::matched || c.status == Status::stamped; });
    const int64_t attention = countIf(f.clips, [](const ClipResult& c) { return c.needsAttention(); });
    // A zero in the last two is drawn in a muted colour, so orange and blue appear only when there
    // is something to report.
    return {
        {QStringLiteral("ready"), ready, Palette::green()},
        {QStringLiteral("need attention"), attention, attention > 0 ? Palette::orange() : Palette::textTertiary()},
        {QStringLiteral("stamped"), f.stampedClips, f.stampedClips > 0 ? Palette::blue() : Palette::textTertiary()},
    };
}

// 0.999 gives "99%", so "100%" is kept for a finished run, and 1.2 is clamped to "100%". The
// finite test is needed because NaN passes through clamp unchanged, and converting it to an
// integer is undefined.
QString percentText(double progress)
{
    // Cut, not rounded: 42.7 % shows 42 %. A value that is not a finite
    // fraction shows its nearest end.
    const double fraction = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return QString::number(static_cast<long long>(fraction * 100)) + QStringLiteral("%");
}

// No estimate is a normal state, not an error. The panel sizes this label from sample texts with
// the same wording, so the two have to change together.
QString remainingText(std::optional<double> eta)
{
    if (!eta)
        return QStringLiteral("estimating…");
    return QStringLiteral("about ") + QString::fromStdString(formatDuration(*eta)) + QStringLiteral(" left");
}

// Expects a count above zero; the panel uses an empty text when nothing is left over.
QString moreIssuesText(size_t more)
{
    return QStringLiteral("+ ") + QString::number(static_cast<long long>(more))
        + QStringLiteral(" more in the table and log");
}

} // namespace kn
