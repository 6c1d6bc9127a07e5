#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QColor>
#include <QString>

#include "core/audio/Issue.h"
#include "core/matching/ClipResult.h"
#include "stamp/model/AppModel.h"

namespace kn {

// What the status panel shows, worked out from the model's state: the pure
// text functions behind StatusPanel, kept apart so every state can be checked
// as a table without running an analysis.

// The state the panel reads. `of` takes it from the model; the spans point
// into the model and live as long as its lists are unchanged.
struct StatusFacts {
    AppModel::Phase phase = AppModel::Phase::idle;
    QString phaseName;
    double progress = 0;          // 0 to 1
    std::optional<double> eta;    // seconds left
    double elapsed = 0;           // seconds
    int cores = 1;
    bool stale = false;
    bool analysisCancelled = false; // AppModel::analysisCancelled
    bool dryRun = false;
    bool hasResults = false;      // AppModel::hasResults
    bool analysisQueued = false;  // AppModel::isAnalysisQueued
    size_t clipsBeingRead = 0;    // AppModel::clipsBeingRead
    int64_t stampedClips = 0;     // AppModel::stampedClips
    size_t masterCount = 0;
    bool masterUnreadable = false; // AppModel::isMasterAudioUnreadable
    size_t unreadableMasters = 0;  // AppModel::unreadableMasterFiles
    std::span<const ClipResult> clips;
    std::span<const Issue> masterIssues;

    static StatusFacts of(const AppModel& model);
};

// One finding of the issue box.
struct IssueRow {
    QString id;   // unique within the list
    QString text; // "A001.mp4: Low confidence — Only 2 of 6 windows agree"
    Issue::Severity severity = Issue::Severity::info;

    friend bool operator==(const IssueRow&, const IssueRow&) = default;
};

struct PhaseIcon {
    QString symbol;
    QColor color;
};

// One of the three counters shown once results exist.
struct StatusCounter {
    QString label; // "ready", "need attention", "stamped"
    int64_t number = 0;
    QColor color;
};

// The box lists this many findings; the rest are only counted.
constexpr size_t kIssueBoxRows = 8;

// "Drop your master audio and camera clips to begin", "Ready to analyse 3 clips",
// "Can't read the master audio — add recordings that can be read",
// "Waiting for 12 clips to be read", "1 clip needs attention", "2 files stamped and verified",
// "All 4 clips matched — 1 master file can't be read"...
QString statusHeadline(const StatusFacts& facts);
// "Analysis only reads files. Nothing is written until you press Stamp.", "12 s elapsed · 8 cores working",
// "Analysis cancelled after 4.4 s. Unticked or orange clips are never stamped."...
QString statusHint(const StatusFacts& facts);
// The phase icon; `hasIssues` is whether the issue list is not empty. Results
// with clips still waiting for theirs (a cancelled run, clips added since)
// are no success yet; a run cancelled before any verdict shows the same.
PhaseIcon statusIcon(const StatusFacts& facts, bool hasIssues);
// Whether the icon pulses: while the workflow works or an analysis waits to start.
bool statusIconPulses(const StatusFacts& facts);
// Master findings that are not mere information, then the clips that need the user's eye.
std::vector<IssueRow> statusIssues(const StatusFacts& facts);
// Whether the percentage, the time left and the progress bar are shown (analysing or stamping).
bool showsProgress(AppModel::Phase phase);
// The three counters; empty unless they are shown (results exist and no run is under way).
std::vector<StatusCounter> statusCounters(const StatusFacts& facts);
// "42%": the progress cut to a whole percentage.
QString percentText(double progress);
// "estimating…" or "about 3 min 10 s left".
QString remainingText(std::optional<double> eta);
// "+ 4 more in the table and log".
QString moreIssuesText(size_t more);

} // namespace kn
