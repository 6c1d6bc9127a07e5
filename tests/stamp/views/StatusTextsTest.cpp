// The status panel's and the window's text functions as tables of states.

#include <gtest/gtest.h>

#include "stamp/views/StatusTexts.h"
#include "stamp/views/WindowTexts.h"
#include "ui/style/Palette.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using Severity = Issue::Severity;

// Builds a clip row in /shoot/CamA. Matched and stamped rows also get a proposal, since the Case
// constructor reads proposals to decide whether there are results: 900000 frames at 25 fps are
// 36000 seconds, or 10:00:00:00. A row of another status that needs a proposal must have it set
// afterwards, as the restored rows do.
ClipResult clip(const char* name, Status status, const char* note = "")
{
    ClipResult c(fs::path("/shoot/CamA") / name);
    c.status = status;
    c.note = note;
    if (status == Status::matched || status == Status::stamped)
        c.proposed = Timecode{900000, FrameRate{25, 1}, false};
    return c;
}

// Facts over rows as the model derives them (hasResults, stamped).
struct Case {
    // The facts only view these two lists, so the lists must live as long as the facts are used.
    // Moving a Case keeps the views good, because a moved vector hands over its buffer. Copying
    // one leaves the copy's facts pointing at the lists of the Case it was copied from, until they
    // are set again.
    std::vector<ClipResult> clips;
    std::vector<Issue> issues;
    StatusFacts facts;

    // Takes the rows and findings by value and moves them into the members before the facts are
    // pointed at them. Flags that can't be derived from the rows, such as analysisCancelled or
    // masterUnreadable, keep their defaults here and are set by the test on the finished Case.
    Case(Phase phase, size_t masters, std::vector<ClipResult> rows, std::vector<Issue> masterIssues = {})
        : clips(std::move(rows)), issues(std::move(masterIssues))
    {
        facts.phase = phase;
        facts.masterCount = masters;
        facts.cores = 8;
        facts.clips = clips;
        facts.masterIssues = issues;
        // A proposal, a low confidence or a missing match counts as a result. Waiting and failed
        // rows built by clip() have none of these, so a list of them alone gives false, as does an
        // empty list.
        facts.hasResults = std::any_of(clips.begin(), clips.end(), [](const ClipResult& c) {
            return c.proposed || c.status == Status::low || c.status == Status::noMatch;
        });
        // Counts by status alone, so a stamped row whose read-back failed is included. A restored
        // row is not, even though it still has its proposal.
        facts.stampedClips = std::count_if(clips.begin(), clips.end(),
                                           [](const ClipResult& c) { return c.status == Status::stamped; });
    }
};

// Gives n distinct rows, named C0000.mp4, C0001.mp4 and so on, with no proposal and no note. With
// n at zero the list is empty.
std::vector<ClipResult> waiting(int n)
{
    std::vector<ClipResult> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(clip(("C000" + std::to_string(i) + ".mp4").c_str(), Status::waiting));
    return rows;
}

TEST(StatusTexts, HeadlineHintAndIconForEachState)
{
    struct Row {
        const char* name;
        Case state;
        QString headline;
        // An empty hint means that the hint isn't compared for this row, not that the panel is
        // expected to show none.
        QString hint;
        QString symbol;
        QColor color;
    };
    const QString idleHint = QStringLiteral("Analysis only reads files. Nothing is written until you press Stamp.");
    // Both rows have the status stamped and differ only in the read-back result, which is what
    // separates the green "stamped and verified" headline from the orange "could not be verified"
    // one.
    auto stampedUnverified = clip("B.mp4", Status::stamped);
    stampedUnverified.verified = false;
    auto stampedVerified = clip("A.mp4", Status::stamped);
    stampedVerified.verified = true;
    // Restoring keeps the row's proposal; only its status and undo change.
    auto restored = [](const char* name) {
        ClipResult c = clip(name, Status::restored);
        c.proposed = Timecode{900000, FrameRate{25, 1}, false};
        return c;
    };
    const QString restoredHint = QStringLiteral("Each file is back exactly as it was. Analyse again to stamp anew.");
    // Takes the Case by value, changes one fact and hands it back. The flag has to be set after
    // construction, because the constructor derives only hasResults and stampedClips from the
    // rows.
    const auto cancelled = [](Case state) {
        state.facts.analysisCancelled = true;
        return state;
    };
    // The flag and the findings are separate inputs: this sets only the flag, so a row that uses
    // it also passes one cantRead() finding for each file that it describes.
    const auto unreadable = [](Case state) {
        state.facts.masterUnreadable = true;
        return state;
    };
    const auto cantRead = [](const char* name) {
        return Issue(Severity::error, std::string("Can't read ") + name, "Not a WAV, RF64 or BW64 file");
    };
    const QString unreadableHint =
        QStringLiteral("Nothing to match the clips against yet: the list below says why each master file can't be read.");
    // Sets the count that the headline prints. It is not derived from the findings, so a new row
    // must keep both in step: a count of 2 goes with two cantRead() entries.
    const auto someUnreadable = [](size_t files, Case state) {
        state.facts.unreadableMasters = files;
        return state;
    };
    // Two clips, so that the clip count in "All 2 clips matched" can be told from the count of one
    // unreadable master file behind the dash.
    const std::vector<ClipResult> allMatched = {clip("A.mp4", Status::matched), clip("B.mp4", Status::matched)};

    // The elements of a braced list are const, so the vector copies each row out of it. The facts
    // of these copies still point into the temporary rows, which are gone once this statement
    // ends. The loop below therefore has to set the views again before it calls a text function.
    std::vector<Row> rows = {
        {"no files", Case(Phase::idle, 0, {}), QStringLiteral("Drop your master audio and camera clips to begin"),
         idleHint, QStringLiteral("arrow.down.doc"), Palette::textSecondary()},
        {"clips only", Case(Phase::idle, 0, waiting(2)),
         QStringLiteral("Add the master audio recordings (with timecode)"), idleHint, QStringLiteral("arrow.down.doc"),
         Palette::textSecondary()},
        {"masters only", Case(Phase::idle, 1, {}), QStringLiteral("Add the camera clips"), idleHint,
         QStringLiteral("arrow.down.doc"), Palette::textSecondary()},
        {"three clips", Case(Phase::idle, 1, waiting(3)), QStringLiteral("Ready to analyse 3 clips"), idleHint,
         QStringLiteral("arrow.down.doc"), Palette::textSecondary()},
        {"one clip", Case(Phase::idle, 1, waiting(1)), QStringLiteral("Ready to analyse 1 clip"), idleHint,
         QStringLiteral("arrow.down.doc"), Palette::textSecondary()},
        {"scanning", Case(Phase::scanning, 1, waiting(1)), QStringLiteral("Reading files…"), idleHint,
         QStringLiteral("waveform.badge.magnifyingglass"), Palette::amber()},
        {"stamping", Case(Phase::stamping, 1, {clip("A.mp4", Status::matched)}), QStringLiteral("Writing timecode…"),
         QStringLiteral("In place, video and audio data untouched"), QStringLiteral("pencil.and.outline"),
         Palette::amber()},
        {"attention", Case(Phase::analyzed, 1, {clip("A.mp4", Status::matched), clip("B.mp4", Status::low, "weak")}),
         QStringLiteral("1 clip needs attention"), QString(), QStringLiteral("exclamationmark.triangle.fill"),
         Palette::orange()},
        {"two need attention",
         Case(Phase::analyzed, 1, {clip("A.mp4", Status::noMatch), clip("B.mp4", Status::low)}),
         QStringLiteral("2 clips need attention"), QString(), QStringLiteral("exclamationmark.triangle.fill"),
         Palette::orange()},
        {"all matched, one clip", Case(Phase::analyzed, 1, {clip("A.mp4", Status::matched)}),
         QStringLiteral("All 1 clips matched — no issues"), QString(), QStringLiteral("checkmark.seal.fill"),
         Palette::green()},
        {"done", Case(Phase::done, 1, {stampedVerified, clip("C.mp4", Status::matched)}),
         QStringLiteral("1 file stamped and verified"),
         QStringLiteral("Import into DaVinci Resolve and use Auto Sync Audio → Based on Timecode"),
         QStringLiteral("checkmark.seal.fill"), Palette::green()},
        {"done, not read back", Case(Phase::done, 1, {stampedUnverified, stampedUnverified}),
         QStringLiteral("2 file(s) could not be verified"),
         QStringLiteral("Import into DaVinci Resolve and use Auto Sync Audio → Based on Timecode"),
         QStringLiteral("exclamationmark.triangle.fill"), Palette::orange()},
        // Restore Originals after the stamping: what it undid, and the next step.
        {"restored after stamping",
         Case(Phase::done, 1, {restored("A.mp4"), restored("B.mp4"), clip("C.mp4", Status::matched)}),
         QStringLiteral("2 files restored to the original"), restoredHint, QStringLiteral("arrow.uturn.backward"),
         Palette::textSecondary()},
        {"one of two restored", Case(Phase::done, 1, {restored("A.mp4"), stampedVerified}),
         QStringLiteral("1 file restored to the original · 1 still stamped"),
         QStringLiteral("Some files are still stamped: the log says why, then Restore Originals again"),
         QStringLiteral("arrow.uturn.backward"), Palette::textSecondary()},
        {"restored before any analysis", Case(Phase::idle, 1, {restored("A.mp4"), clip("B.mp4", Status::waiting)}),
         QStringLiteral("1 file restored to the original"), restoredHint, QStringLiteral("arrow.uturn.backward"),
         Palette::textSecondary()},
        // A clip that joined the results, or that a cancelled run never
        // reached: no success yet.
        {"a clip without results", Case(Phase::analyzed, 1, {clip("A.mp4", Status::matched), waiting(1)[0]}),
         QStringLiteral("1 clip not analysed yet — analyse again"), QString(),
         QStringLiteral("exclamationmark.triangle.fill"), Palette::orange()},
        {"a cancelled run", cancelled(Case(Phase::analyzed, 1, {clip("A.mp4", Status::matched), waiting(1)[0]})),
         QStringLiteral("1 clip not analysed yet — analyse again"),
         QStringLiteral("Analysis cancelled after 12.3 s. Unticked or orange clips are never stamped."),
         QStringLiteral("exclamationmark.triangle.fill"), Palette::orange()},
        // Cancelled before any clip had its verdict: no results, but no
        // fresh start either.
        {"a run cancelled before any verdict", cancelled(Case(Phase::analyzed, 1, waiting(7))),
         QStringLiteral("7 clips not analysed yet — analyse again"),
         QStringLiteral("Analysis cancelled after 12.3 s. Unticked or orange clips are never stamped."),
         QStringLiteral("exclamationmark.triangle.fill"), Palette::orange()},
        // Master files none of which could be read: as without master audio,
        // with the files' findings in the list.
        {"no master file readable", unreadable(Case(Phase::idle, 2, waiting(4), {cantRead("A.WAV"), cantRead("B.WAV")})),
         QStringLiteral("Can't read the master audio — add recordings that can be read"), unreadableHint,
         QStringLiteral("arrow.down.doc"), Palette::textSecondary()},
        {"no master file readable, no clips", unreadable(Case(Phase::idle, 1, {}, {cantRead("A.WAV")})),
         QStringLiteral("Can't read the master audio — add recordings that can be read"), unreadableHint,
         QStringLiteral("arrow.down.doc"), Palette::textSecondary()},
        // Every clip matched against the master files that could be read:
        // never "no issues" beside a file the card lists as unreadable.
        {"all matched, one master file unreadable",
         someUnreadable(1, Case(Phase::analyzed, 3, allMatched, {cantRead("T9.WAV")})),
         QStringLiteral("All 2 clips matched — 1 master file can't be read"), QString(),
         QStringLiteral("exclamationmark.triangle.fill"), Palette::orange()},
        {"all matched, two master files unreadable",
         someUnreadable(2, Case(Phase::analyzed, 3, allMatched, {cantRead("T8.WAV"), cantRead("T9.WAV")})),
         QStringLiteral("All 2 clips matched — 2 master files can't be read"), QString(),
         QStringLiteral("exclamationmark.triangle.fill"), Palette::orange()},
        {"one needs attention, one master file unreadable",
         someUnreadable(1, Case(Phase::analyzed, 2, {clip("A.mp4", Status::low)}, {cantRead("T9.WAV")})),
         QStringLiteral("1 clip needs attention"), QString(), QStringLiteral("exclamationmark.triangle.fill"),
         Palette::orange()},
        // What a stamping run wrote, whatever still waits.
        {"stamped beside a waiting clip", Case(Phase::done, 1, {stampedVerified, waiting(1)[0]}),
         QStringLiteral("1 file stamped and verified"),
         QStringLiteral("Import into DaVinci Resolve and use Auto Sync Audio → Based on Timecode"),
         QStringLiteral("checkmark.seal.fill"), Palette::green()},
    };
    // The reference is not const because each row's facts are completed here, just before use. The
    // checks are EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it.
    for (Row& row : rows) {
        // Adds the row's name to the message of a failure inside this pass, since the line number
        // alone is the same for every row.
        SCOPED_TRACE(row.name);
        // The spans point into this row's own lists.
        row.state.facts.clips = row.state.clips;
        row.state.facts.masterIssues = row.state.issues;
        // Given to all rows, though among the expected hints only those of the cancelled runs show
        // it: 12.34 appears there as "12.3 s".
        row.state.facts.elapsed = 12.34;
        const StatusFacts& f = row.state.facts;
        EXPECT_EQ(statusHeadline(f), row.headline);
        if (!row.hint.isEmpty()) {
            EXPECT_EQ(statusHint(f), row.hint);
        }
        // The icon depends on the facts and on whether the issue list has rows, so the list is
        // worked out here from the same facts instead of being passed as a fixed value. A wrong
        // issue list can therefore make the icon checks fail too.
        const PhaseIcon icon = statusIcon(f, !statusIssues(f).empty());
        EXPECT_EQ(icon.symbol, row.symbol);
        EXPECT_EQ(icon.color, row.color);
    }
}

// Analyse pressed while clips are being read: the card says the analysis
// waits, for how many clips, and that Cancel ends the wait.
TEST(StatusTexts, AnAnalysisWaitingForTheClipsSaysSo)
{
    const QString hint = QStringLiteral("The analysis starts on its own once every clip has been read. Cancel stops it.");
    struct Row {
        const char* name;
        Phase phase;
        // The wait is decided by this flag and not by the number of clips being read: the last row
        // has three clips being read but isn't queued, and expects the usual "Ready to analyse"
        // headline.
        bool queued;
        // May be zero while the analysis is still queued. The headline then names no number,
        // instead of saying that it waits for 0 clips.
        size_t reading;
        bool withResults;
        QString headline;
        bool pulses;
    };
    const Row rows[] = {
        {"twelve to go", Phase::idle, true, 12, false, QStringLiteral("Waiting for 12 clips to be read"), true},
        {"one to go", Phase::idle, true, 1, false, QStringLiteral("Waiting for 1 clip to be read"), true},
        {"the last probe's end still on its way", Phase::idle, true, 0, false,
         QStringLiteral("Waiting for the camera clips to be read"), true},
        {"after results", Phase::analyzed, true, 3, true, QStringLiteral("Waiting for 3 clips to be read"), true},
        {"not queued, clips being read", Phase::idle, false, 3, false, QStringLiteral("Ready to analyse 4 clips"),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Three waiting clips and a fourth make four in all, the number in the headline of the row
        // that isn't queued. It differs from the count of clips being read, so a mix-up of the two
        // would show.
        std::vector<ClipResult> rowsOfClips = waiting(3);
        // A matched fourth clip makes the constructor set hasResults. That row checks that the
        // waiting headline also wins over the one for finished results.
        rowsOfClips.push_back(row.withResults ? clip("A.mp4", Status::matched) : clip("A.mp4", Status::waiting));
        Case state(row.phase, 1, rowsOfClips);
        state.facts.clips = state.clips;
        state.facts.analysisQueued = row.queued;
        state.facts.clipsBeingRead = row.reading;
        const StatusFacts& f = state.facts;
        EXPECT_EQ(statusHeadline(f), row.headline);
        // Compares two truth values, so it checks both directions: a queued row must show exactly
        // this hint, and the other row must show some different one, without saying which.
        EXPECT_EQ(statusHint(f) == hint, row.queued);
        EXPECT_EQ(statusIconPulses(f), row.pulses);
        const PhaseIcon icon = statusIcon(f, false);
        EXPECT_EQ(icon.symbol, row.queued ? QStringLiteral("waveform.badge.magnifyingglass")
                                          : QStringLiteral("arrow.down.doc"));
        EXPECT_FALSE(showsProgress(f.phase)) << "no percentage before the analysis starts";
    }
}

TEST(StatusTexts, AnalysingShowsTheStepTheElapsedTimeAndTheProgress)
{
    // The constructor sets 8 cores, which is where the number in the expected hint comes from.
    Case state(Phase::analyzing, 1, waiting(3));
    // While analysing, the headline is this text as it stands, so whoever sets the phase name
    // decides what the user reads.
    state.facts.phaseName = QStringLiteral("Matching clips");
    // Chosen to tell cutting off from rounding: 42.7 percent must read "42%", where rounding would
    // give 43.
    state.facts.progress = 0.427;
    // The running time is rounded to whole seconds, so 12.6 reads "13 s". The hint after a
    // finished run keeps one decimal instead.
    state.facts.elapsed = 12.6;
    EXPECT_EQ(statusHeadline(state.facts), QStringLiteral("Matching clips"));
    EXPECT_EQ(statusHint(state.facts), QStringLiteral("13 s elapsed · 8 cores working"));
    EXPECT_EQ(percentText(state.facts.progress), QStringLiteral("42%"));
    EXPECT_EQ(remainingText(std::nullopt), QStringLiteral("estimating…"));
    // 190 seconds are 3 times 60 plus 10. Without an estimate, as in the check above, the text
    // says so and shows no number.
    EXPECT_EQ(remainingText(190.0), QStringLiteral("about 3 min 10 s left"));
    EXPECT_TRUE(showsProgress(Phase::analyzing));
    EXPECT_TRUE(showsProgress(Phase::stamping));
    EXPECT_FALSE(showsProgress(Phase::scanning));
    EXPECT_TRUE(statusCounters(state.facts).empty()) << "no counters while a run is under way";
    EXPECT_EQ(statusIcon(state.facts, false).symbol, QStringLiteral("waveform.badge.magnifyingglass"));
    // Out-of-range progress shows its nearest end rather than failing.
    EXPECT_EQ(percentText(1.5), QStringLiteral("100%"));
    // Not a number fails every ordinary comparison, so limiting the value to a range of 0 to 1
    // would not catch it. It needs its own handling to come out as "0%".
    EXPECT_EQ(percentText(std::nan("")), QStringLiteral("0%"));
}

TEST(StatusTexts, HintsAfterResults)
{
    // One state is used throughout and its flags are added without being cleared, so the order of
    // the steps matters. Each check also shows which flag wins over those already set.
    Case state(Phase::analyzed, 1, {clip("A.mp4", Status::matched)});
    // 4.25 lies exactly half way between 4.2 and 4.3 and has an exact binary value. The expected
    // "4.2" would fail with a formatter that rounds such ties up.
    state.facts.elapsed = 4.25;
    EXPECT_EQ(statusHint(state.facts), QStringLiteral("Analysed in 4.2 s. Unticked or orange clips are never stamped."));
    // A run stopped part way says so, not that it analysed.
    state.facts.analysisCancelled = true;
    EXPECT_EQ(statusHint(state.facts),
              QStringLiteral("Analysis cancelled after 4.2 s. Unticked or orange clips are never stamped."));
    // The cancelled flag is still set here, so this also checks that the dry run hint takes
    // precedence over the one about the cancelled analysis.
    state.facts.dryRun = true;
    EXPECT_EQ(statusHint(state.facts), QStringLiteral("Dry run is on: export the report, nothing will be written"));
    // Stale results replace the headline even though the run was cancelled and dry run is on. The
    // hint isn't checked for this combination.
    state.facts.stale = true;
    EXPECT_EQ(statusHeadline(state.facts), QStringLiteral("Settings changed — analyse again"));
    EXPECT_EQ(statusCounters(state.facts).size(), 3u) << "the counters stay while stale";
}

TEST(StatusTexts, CountersColourTheirNumbers)
{
    auto stamped = clip("S.mp4", Status::stamped);
    // One clip each of matched, stamped and low. The stamped clip counts both as ready and as
    // stamped, so the three numbers add up to 4 for 3 clips and must not be read as parts of a
    // whole.
    Case state(Phase::done, 1, {clip("A.mp4", Status::matched), stamped, clip("L.mp4", Status::low)});
    std::vector<StatusCounter> counters = statusCounters(state.facts);
    // Has to be an ASSERT: with fewer counters the test stops here, instead of reading past the
    // end of the vector below.
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters[0].label, QStringLiteral("ready"));
    EXPECT_EQ(counters[0].number, 2) << "matched and stamped";
    EXPECT_EQ(counters[0].color, Palette::green());
    EXPECT_EQ(counters[1].label, QStringLiteral("need attention"));
    EXPECT_EQ(counters[1].number, 1);
    EXPECT_EQ(counters[1].color, Palette::orange());
    EXPECT_EQ(counters[2].label, QStringLiteral("stamped"));
    EXPECT_EQ(counters[2].number, 1);
    EXPECT_EQ(counters[2].color, Palette::blue());

    // With nothing to attend to and nothing stamped, both numbers are zero and lose their orange
    // and blue for the faint text colour. The counters themselves stay, in the same order.
    Case clean(Phase::analyzed, 1, {clip("A.mp4", Status::matched)});
    counters = statusCounters(clean.facts);
    EXPECT_EQ(counters[1].color, Palette::textTertiary());
    EXPECT_EQ(counters[2].color, Palette::textTertiary());
    // The temporary Case lives until the end of the full expression, so its lists are still there
    // while statusCounters reads them through the facts.
    EXPECT_TRUE(statusCounters(Case(Phase::idle, 1, waiting(2)).facts).empty()) << "no results, no counters";

    // A run cancelled before any verdict counts what it has, as one cancelled part way.
    Case cancelledEarly(Phase::analyzed, 1, waiting(3));
    // The waiting rows leave hasResults false, so this flag is all that sets the case apart from
    // the idle one above, which expects no counters.
    cancelledEarly.facts.analysisCancelled = true;
    counters = statusCounters(cancelledEarly.facts);
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters[0].number + counters[1].number + counters[2].number, 0);
}

TEST(StatusTexts, IssueListOrdersMasterFindingsThenClips)
{
    auto unverified = clip("U.mp4", Status::stamped);
    unverified.verified = false;
    // The clips stand in an order that the list must change: the unverified U.mp4 comes before
    // N.mp4 here but after it in the result, because read-back failures follow the other clip
    // findings. The master findings keep their given order, with the warning ahead of the error.
    Case state(Phase::done, 1,
               {clip("A.mp4", Status::low, "Only 2 of 6 windows agree"), clip("F.mp4", Status::failed, "Broken"),
                unverified, clip("N.mp4", Status::noMatch)},
               {Issue(Severity::info, "Info", "never listed"), Issue(Severity::warning, "Gap", "between takes"),
                Issue(Severity::error, "Unreadable", "file")});
    const std::vector<IssueRow> rows = statusIssues(state.facts);
    // Three master findings and four clips make seven candidates, and the info finding is left
    // out, which gives six.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].text, QStringLiteral("Gap — between takes"));
    EXPECT_EQ(rows[0].severity, Severity::warning);
    // Index 1 and not 0, because the info finding at the front of the list has no row. The id is
    // read from the Case's own list, the one that the facts point to.
    EXPECT_EQ(rows[0].id, QString::fromStdString(state.issues[1].id.description()));
    EXPECT_EQ(rows[1].text, QStringLiteral("Unreadable — file"));
    EXPECT_EQ(rows[1].severity, Severity::error);
    EXPECT_EQ(rows[2].text, QStringLiteral("A.mp4: Low confidence — Only 2 of 6 windows agree"));
    EXPECT_EQ(rows[2].severity, Severity::warning);
    // A clip's row is identified by its full path, not by the name shown in its text, so clips of
    // the same name in different folders stay apart.
    EXPECT_EQ(rows[2].id, QStringLiteral("/shoot/CamA/A.mp4"));
    EXPECT_EQ(rows[3].text, QStringLiteral("F.mp4: Error — Broken"));
    EXPECT_EQ(rows[3].severity, Severity::error);
    EXPECT_EQ(rows[4].text, QStringLiteral("N.mp4: No match")) << "no note, no dash";
    EXPECT_EQ(rows[5].text, QStringLiteral("U.mp4: written but could not be read back — check this file"));
    // The path with a "v" added, so that the read-back row has an id of its own, apart from the
    // plain path that a clip's other finding would use.
    EXPECT_EQ(rows[5].id, QStringLiteral("/shoot/CamA/U.mp4v"));
    EXPECT_EQ(rows[5].severity, Severity::error);
}

TEST(StatusTexts, BeforeResultsOnlyClipsThatCouldNotBeProbedAreListed)
{
    // Neither a waiting nor a failed row counts as a result, so hasResults is false here. The
    // failed clip's text then goes without the "Error —" that the same status gets once there are
    // results.
    Case state(Phase::idle, 1,
               {clip("A.mp4", Status::waiting), clip("X001.mp4", Status::failed, "No audio track to match")});
    const std::vector<IssueRow> rows = statusIssues(state.facts);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, QStringLiteral("X001.mp4: No audio track to match"));
    EXPECT_EQ(rows[0].severity, Severity::error);
    // Passes true on purpose: even with an entry in the issue list, the icon stays the one for
    // adding files as long as there are no results.
    EXPECT_EQ(statusIcon(state.facts, true).symbol, QStringLiteral("arrow.down.doc")) << "no results yet";
}

TEST(StatusTexts, FileNamesWithLineBreaksStayOneLine)
{
    // A line feed is a legal character in file names on Unix systems. It is shown as one visible
    // symbol, so that a name can't break its row in two.
    Case state(Phase::idle, 1, {clip("take\n1.mp4", Status::failed, "No audio track to match")});
    EXPECT_EQ(statusIssues(state.facts)[0].text, QStringLiteral("take␊1.mp4: No audio track to match"));
}

TEST(StatusTexts, MoreRowsThanTheBoxHolds)
{
    // The argument is the number of rows left over, not the total: with a box of 8 rows, 4 more
    // means 12 findings in all.
    EXPECT_EQ(moreIssuesText(4), QStringLiteral("+ 4 more in the table and log"));
    EXPECT_EQ(kIssueBoxRows, 8u);
}

TEST(WindowTexts, CountLabelsAndCores)
{
    // Only exactly one takes the singular; zero reads as a plural.
    EXPECT_EQ(masterCountLabel(0), QStringLiteral("WAV files"));
    EXPECT_EQ(masterCountLabel(1), QStringLiteral("WAV file"));
    EXPECT_EQ(masterCountLabel(2), QStringLiteral("WAV files"));
    EXPECT_EQ(clipCountLabel(0), QStringLiteral("clips"));
    EXPECT_EQ(clipCountLabel(1), QStringLiteral("clip"));
    EXPECT_EQ(coresText(1), QStringLiteral("1 cores"));
    EXPECT_EQ(coresText(12), QStringLiteral("12 cores"));
}

// Builds one recording as the summary describes it. The two flags are independent, and a recording
// with both set counts as LTC in the detail line, as the last check of MasterDetailLine shows.
SegmentSummary segment(const char* range, bool embedded, bool ltcUsed, double duration = 60)
{
    SegmentSummary s;
    // The ranges contain an en dash, which takes several bytes in UTF-8, so the text must be
    // decoded as UTF-8 and not as Latin-1.
    s.range = QString::fromUtf8(range);
    s.embedded = embedded;
    s.ltcUsed = ltcUsed;
    // The track name is set only where LTC was used, so a summary never names a track that it
    // didn't use.
    if (ltcUsed)
        s.ltcTrack = QStringLiteral("LTC");
    s.duration = duration;
    return s;
}

TEST(WindowTexts, MasterDetailLine)
{
    // The arguments are the recordings, the number of files, the total seconds and whether files
    // are still being read. Without files the line is empty.
    EXPECT_EQ(masterDetail({}, 0, 0, false), QString());
    EXPECT_EQ(masterDetail({}, 2, 0, true), QStringLiteral("Reading…"));
    // Every file tried and none read: the card says so, not "Reading…" for good.
    EXPECT_EQ(masterDetail({}, 1, 0, false), QStringLiteral("Can't read this file"));
    EXPECT_EQ(masterDetail({}, 3, 0, false), QStringLiteral("Can't read any of these files"));
    // Read again after more files were added: what is known stays until the new summary.
    EXPECT_EQ(masterDetail({segment("10:00:00:00 – 10:03:00:00", true, false)}, 2, 180, true),
              QStringLiteral("1 recording · 3 min 00 s · embedded TC\n10:00:00:00 – 10:03:00:00"));
    // The time shown is the total passed in, not a sum over the recordings: this segment has the
    // default 60 seconds, yet the text says 3 minutes.
    EXPECT_EQ(masterDetail({segment("10:00:00:00 – 10:03:00:00", true, false)}, 1, 180, false),
              QStringLiteral("1 recording · 3 min 00 s · embedded TC\n10:00:00:00 – 10:03:00:00"));
    // The span is that of the recordings with timecode: one without any
    // counts from zero and is no part of the master clock's day.
    EXPECT_EQ(masterDetail({segment("10:00:00:00 – 10:01:00:00", false, true),
                            segment("11:00:00:00 – 11:02:00:00", true, false),
                            segment("00:00:00:00 – 00:00:14:01", false, false)},
                           3, 194, false),
              QStringLiteral("3 recordings · 3 min 14 s · LTC track + embedded TC + no TC\n"
                             "10:00:00:00 – 11:02:00:00"));
    // Below one minute the time has one decimal and no minutes: 44 seconds read "44.0 s", where
    // the 194 seconds above read "3 min 14 s". The range is that of the first recording alone,
    // since the second has no timecode.
    EXPECT_EQ(masterDetail({segment("11:00:00:00 – 11:00:30:00", true, false),
                            segment("00:00:00:00 – 00:00:14:01", false, false)},
                           2, 44, false),
              QStringLiteral("2 recordings · 44.0 s · embedded TC + no TC\n11:00:00:00 – 11:00:30:00"));
    // Without any timecode, the recordings as they are.
    EXPECT_EQ(masterDetail({segment("00:00:00:00 – 00:00:14:01", false, false),
                            segment("00:00:00:00 – 00:01:00:00", false, false)},
                           2, 74, false),
              QStringLiteral("2 recordings · 1 min 14 s · no TC\n00:00:00:00 – 00:01:00:00"));
    // All three kinds, in their fixed order; a range without a dash stands whole.
    EXPECT_EQ(masterDetail({segment("—", false, false), segment("—", true, false), segment("—", true, true)}, 3, 30,
                           false),
              QStringLiteral("3 recordings · 30.0 s · LTC track + embedded TC + no TC\n— – —"));
}

TEST(WindowTexts, ClipDetailLine)
{
    // The rate is optional because a clip's rate can be unknown. Such a clip adds nothing to the
    // list of rates.
    const auto at = [](const char* name, std::optional<FrameRate> rate, const char* camera, double seconds) {
        ClipResult c(fs::path("/shoot") / name);
        c.rate = rate;
        c.camera = camera;
        c.duration = seconds;
        return c;
    };
    EXPECT_EQ(clipDetail({}, 0), QStringLiteral("0.0 s of footage · "));
    // The rates are listed once each and from low to high, not in the order of the rows:
    // 24000/1001 reads 23.976 and comes before the 25 that two clips share. Only one camera is
    // named, and clips without a camera name don't count as another, so no camera count appears.
    const std::vector<ClipResult> rows = {at("A.mp4", FrameRate{25, 1}, "FX6", 30),
                                          at("B.mp4", FrameRate{24000, 1001}, "", 20),
                                          at("C.mp4", FrameRate{25, 1}, "FX6", 10),
                                          at("D.mp4", std::nullopt, "", 0)};
    EXPECT_EQ(clipDetail(rows, 60), QStringLiteral("1 min 00 s of footage · 23.976 fps, 25 fps"));
    std::vector<ClipResult> two = rows;
    // Brings in a second camera name and a third rate, 30000/1001 or 29.97. The camera count
    // appears from two different names on.
    two.push_back(at("E.mp4", FrameRate{30000, 1001}, "Pocket", 5));
    // The seconds after the minutes are filled up to two digits, so 65 reads "1 min 05 s".
    EXPECT_EQ(clipDetail(two, 65), QStringLiteral("1 min 05 s of footage · 23.976 fps, 25 fps, 29.97 fps · 2 cameras"));
}

TEST(WindowTexts, Confirmations)
{
    // The number goes into the title and also chooses between "file" and "files", so both forms
    // are checked for each of the two questions.
    EXPECT_EQ(stampConfirmationTitle(3), QStringLiteral("Stamp 3 files in place?"));
    EXPECT_EQ(stampConfirmationTitle(1), QStringLiteral("Stamp 1 file in place?"));
    EXPECT_EQ(restoreConfirmationTitle(1), QStringLiteral("Restore 1 file to the original?"));
    EXPECT_EQ(restoreConfirmationTitle(2), QStringLiteral("Restore 2 files to the original?"));
    EXPECT_EQ(stampConfirmationMessage(),
              QStringLiteral("A timecode track is written into each selected camera file. Picture and sound are not "
                             "touched, and you can undo it with Restore Originals."));
    EXPECT_EQ(restoreConfirmationMessage(),
              QStringLiteral("This removes the timecode this app wrote and returns each file to exactly how it was."));
}

} // namespace
} // namespace kn
