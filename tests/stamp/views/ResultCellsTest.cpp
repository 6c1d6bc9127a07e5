// The results table's cell texts and colours, and the master strip's badges.

#include <gtest/gtest.h>

#include <cmath>

#include "stamp/views/MasterStrip.h"
#include "stamp/views/ResultCells.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"

namespace kn {
namespace {

using Status = ClipResult::Status;

// Calls the functions that turn a ClipResult or a SegmentSummary into texts, colours, widths and
// badges, with no widget involved. The row's status decides much of what is shown, so row() builds
// a clip from a status, and the tests then fill in further fields one at a time. Many expectations
// therefore depend on the assignments above them in the same test. A missing value gives either a
// dash or no text at all, depending on the cell.
ClipResult row(Status status)
{
    ClipResult c(std::filesystem::path("/Volumes/Card/DCIM/CamA/C0002.MP4"));
    c.status = status;
    return c;
}

TEST(ResultCells, FileFolderRateAndLength)
{
    ClipResult c = row(Status::waiting);
    EXPECT_EQ(fileNameText(c), QStringLiteral("C0002.MP4"));
    // The name of the folder directly around the file, not the whole path.
    EXPECT_EQ(folderNameText(c), QStringLiteral("CamA"));
    EXPECT_EQ(fpsText(c), QStringLiteral("—"));
    // 24000 / 1001 is 23.97602…, shown with three decimals.
    c.rate = FrameRate{24000, 1001};
    EXPECT_EQ(fpsText(c), QStringLiteral("23.976"));
    // 12 minutes are 720 s, which leaves 34.9 s: the seconds are cut to 34, not rounded to 35.
    c.duration = 754.9;
    EXPECT_EQ(lengthText(c), QStringLiteral("12 min 34 s"));
}

TEST(ResultCells, StartTimecodeAndWhatTheFileCarriedBefore)
{
    ClipResult c = row(Status::waiting);
    EXPECT_EQ(startTCText(c), QStringLiteral("— — : — —"));
    EXPECT_EQ(startTCColor(c), Palette::textTertiary());

    c.status = Status::matched;
    // At 25 fps, 900000 frames are 36000 s, or 10:00:00:00. Another 25 * 4 frames add 4 s and the
    // last 12 stay as frames, which gives 10:00:04:12.
    c.proposed = Timecode{900000 + 25 * 4 + 12, FrameRate{25, 1}, false};
    c.existingTC = "10:00:00:00";
    EXPECT_EQ(startTCText(c), QStringLiteral("10:00:04:12"));
    EXPECT_EQ(startTCColor(c), Palette::amber());
    EXPECT_EQ(previousTCText(c), QStringLiteral("was 10:00:00:00"));

    c.status = Status::low;
    EXPECT_EQ(startTCColor(c), Palette::orange());
    c.status = Status::stamped;
    EXPECT_FALSE(previousTCText(c)) << "a stamped file carries the new timecode";
    c.status = Status::matched;
    // Back to a status that does show the old timecode, so the missing text now comes from the
    // missing value alone.
    c.existingTC.reset();
    EXPECT_FALSE(previousTCText(c));
}

TEST(ResultCells, StatusLabelAndIndicator)
{
    struct Case {
        Status status;
        // Three states: only true earns the tick, while false and unset both read plain "Stamped".
        std::optional<bool> verified;
        QString label;
        // Ready and stamped rows glow with a radius of 4; the other statuses have none.
        int glow;
    };
    const Case cases[] = {
        {Status::waiting, {}, QStringLiteral("Waiting"), 0},
        {Status::analyzing, {}, QStringLiteral("Analyzing"), 0},
        {Status::matched, {}, QStringLiteral("Ready"), 4},
        {Status::low, {}, QStringLiteral("Low confidence"), 0},
        {Status::noMatch, {}, QStringLiteral("No match"), 0},
        {Status::failed, {}, QStringLiteral("Error"), 0},
        {Status::stamped, true, QStringLiteral("Stamped ✓"), 4},
        {Status::stamped, false, QStringLiteral("Stamped"), 4},
        {Status::stamped, {}, QStringLiteral("Stamped"), 4},
        {Status::restored, {}, QStringLiteral("Restored"), 0},
    };
    for (const Case& k : cases) {
        ClipResult c = row(k.status);
        c.verified = k.verified;
        SCOPED_TRACE(k.label.toStdString());
        EXPECT_EQ(statusLabel(c), k.label);
        EXPECT_EQ(statusGlowRadius(c), k.glow);
    }
    ClipResult c = row(Status::analyzing);
    EXPECT_DOUBLE_EQ(spinnerFraction(c), 0.05) << "a clip just started shows the spinner at 5 %";
    // Above the least value the progress is passed on unchanged.
    c.progress = 0.4;
    EXPECT_DOUBLE_EQ(spinnerFraction(c), 0.4);
}

TEST(ResultCells, ConfidenceBarPercentageAndColour)
{
    // Rounded to the nearest whole percent: 87.5 goes up to 88 and 87.4 down to 87.
    EXPECT_EQ(confidenceText(0.875), QStringLiteral("88%"));
    EXPECT_EQ(confidenceText(0.874), QStringLiteral("87%"));
    EXPECT_EQ(confidenceText(0), QStringLiteral("0%"));
    EXPECT_EQ(confidenceText(1), QStringLiteral("100%"));
    EXPECT_EQ(confidenceText(std::nan("")), QStringLiteral("0%")) << "never fails on a value out of range";
    // Values above 1 are held at 100%, and a value that is not a number counts as 0.
    EXPECT_EQ(confidenceText(1.7), QStringLiteral("100%"));

    EXPECT_EQ(confidenceColor(0.6, 0.6), Palette::green()) << "equal to the threshold is enough";
    // Just under the threshold is already orange, although both values would read 60% as text.
    EXPECT_EQ(confidenceColor(0.5999, 0.6), Palette::orange());
    EXPECT_DOUBLE_EQ(confidenceFillWidth(60, 0), 3.0) << "a zero confidence still shows a stub";
    // The fill is the width times the confidence, 60 * 0.5 = 30, but not less than 3, which is
    // what 60 * 0 is raised to.
    EXPECT_DOUBLE_EQ(confidenceFillWidth(60, 0.5), 30.0);

    EXPECT_FALSE(showsConfidenceBar(row(Status::failed)));
    EXPECT_FALSE(showsConfidenceBar(row(Status::waiting)));
    // These two rows show the bar without a proposed timecode; the restored row below is given
    // one.
    EXPECT_TRUE(showsConfidenceBar(row(Status::noMatch)));
    EXPECT_TRUE(showsConfidenceBar(row(Status::low)));
    ClipResult proposed = row(Status::restored);
    proposed.proposed = Timecode{};
    EXPECT_TRUE(showsConfidenceBar(proposed));

    ClipResult c = row(Status::matched);
    c.psr = 4.2;
    c.agreeing = 5;
    c.windows = 6;
    EXPECT_EQ(confidenceHelp(c),
              QStringLiteral("Match strength 4.2× the next best position · 5 of 6 audio windows agree"));
}

TEST(ResultCells, MasterOffsetAndDrift)
{
    ClipResult c = row(Status::matched);
    EXPECT_EQ(masterText(c), QStringLiteral("—"));
    EXPECT_FALSE(offsetText(c));
    c.master = "SC12_T1";
    // Shown with three decimals, so 12.3454 becomes 12.345.
    c.offsetInMaster = 12.3454;
    EXPECT_EQ(masterText(c), QStringLiteral("SC12_T1"));
    EXPECT_EQ(offsetText(c), QStringLiteral("at 12.345 s"));

    struct Drift {
        std::optional<double> ppm;
        QString text;
        QColor color;
    };
    // The text is rounded to whole ppm with its sign, and a small negative value such as -0.49
    // must read "+0", not "-0". The colour goes by the size of the unrounded value: 100.0 is still
    // tertiary, while 100.4 turns orange though it also reads "+100 ppm".
    const Drift drifts[] = {
        {std::nullopt, QStringLiteral("—"), Palette::textTertiary()},
        {3.4, QStringLiteral("+3 ppm"), Palette::textTertiary()},
        {0.0, QStringLiteral("+0 ppm"), Palette::textTertiary()},
        {-0.3, QStringLiteral("+0 ppm"), Palette::textTertiary()},
        {-0.49, QStringLiteral("+0 ppm"), Palette::textTertiary()},
        {0.49, QStringLiteral("+0 ppm"), Palette::textTertiary()},
        {-0.6, QStringLiteral("-1 ppm"), Palette::textTertiary()},
        {100.0, QStringLiteral("+100 ppm"), Palette::textTertiary()},
        {100.4, QStringLiteral("+100 ppm"), Palette::orange()},
        {-150.0, QStringLiteral("-150 ppm"), Palette::orange()},
    };
    for (const Drift& d : drifts) {
        c.driftPPM = d.ppm;
        SCOPED_TRACE(d.text.toStdString());
        EXPECT_EQ(driftText(c), d.text);
        EXPECT_EQ(driftColor(c), d.color);
    }
}

// A row that waits for an analysis, or is being analysed, shows none of an
// earlier run's findings: invalidating keeps them in the row.
TEST(ResultCells, MasterOffsetAndDriftBelongToARowWithAVerdict)
{
    struct Case {
        Status status;
        bool shown;
    };
    const Case cases[] = {
        {Status::waiting, false}, {Status::analyzing, false}, {Status::matched, true}, {Status::low, true},
        {Status::noMatch, true},  {Status::failed, true},     {Status::stamped, true}, {Status::restored, true},
    };
    for (const Case& k : cases) {
        ClipResult c = row(k.status);
        SCOPED_TRACE(statusText(k.status).toStdString());
        c.master = "T001";
        c.offsetInMaster = 4.0;
        // Beyond 100 ppm, so a drift that is shown is orange and differs from a hidden one in
        // colour as well as in text.
        c.driftPPM = 158;
        EXPECT_EQ(showsMatchFacts(c), k.shown);
        EXPECT_EQ(masterText(c), k.shown ? QStringLiteral("T001") : QStringLiteral("—"));
        EXPECT_EQ(offsetText(c), k.shown ? std::optional(QStringLiteral("at 4.000 s")) : std::nullopt);
        EXPECT_EQ(driftText(c), k.shown ? QStringLiteral("+158 ppm") : QStringLiteral("—"));
        EXPECT_EQ(driftColor(c), k.shown ? Palette::orange() : Palette::textTertiary());
    }
}

TEST(ResultCells, NotesAndTheTablesLeastHeight)
{
    ClipResult c = row(Status::matched);
    c.note = "Own timecode agrees";
    EXPECT_EQ(notesText(c), QStringLiteral("Own timecode agrees"));
    EXPECT_EQ(notesColor(c), Palette::textSecondary());
    // The note stays the same, so the change of colour comes from the status alone.
    c.status = Status::noMatch;
    EXPECT_EQ(notesColor(c), Palette::orange());

    // However short the window, a few rows: the cards above scroll away first.
    EXPECT_EQ(resultsTableMinimumHeight(1), 70);
    // Two more rows add 142 - 70 = 72 px. From three rows on the least height stays at 142,
    // however long the table is.
    EXPECT_EQ(resultsTableMinimumHeight(3), 142);
    EXPECT_EQ(resultsTableMinimumHeight(14), 142);
    EXPECT_EQ(resultsTableMinimumHeight(200), 142);
}

// The track's name and its use are given separately, because a segment can have an LTC track that
// is switched off.
SegmentSummary summary(int64_t files, std::optional<QString> ltc, bool ltcUsed, bool embedded)
{
    SegmentSummary s;
    s.files = files;
    s.ltcTrack = ltc;
    s.ltcUsed = ltcUsed;
    s.embedded = embedded;
    return s;
}

TEST(MasterStrip, BadgesOfASegment)
{
    using Badges = std::vector<SegmentBadge>;
    EXPECT_EQ(segmentBadges(summary(1, std::nullopt, false, true)),
              (Badges{{QStringLiteral("Embedded TC"), Palette::blue()}}));
    // The number of files gets a badge only above 1. The track's name is left out when it already
    // says LTC in either case, as "Ch 3 ltc" does; "Track 4" below is added to the badge.
    EXPECT_EQ(segmentBadges(summary(4, QStringLiteral("Ch 3 ltc"), true, false)),
              (Badges{{QStringLiteral("4 files"), Palette::textSecondary()},
                      {QStringLiteral("LTC track"), Palette::green()}}));
    // With the LTC track in use, the embedded timecode is still listed but loses its blue.
    EXPECT_EQ(segmentBadges(summary(4, QStringLiteral("LTC"), true, true)),
              (Badges{{QStringLiteral("4 files"), Palette::textSecondary()},
                      {QStringLiteral("LTC track"), Palette::green()},
                      {QStringLiteral("Embedded TC"), Palette::textSecondary()}}));
    EXPECT_EQ(segmentBadges(summary(1, QStringLiteral("Track 4"), true, false)),
              (Badges{{QStringLiteral("LTC track · Track 4"), Palette::green()}}));
    // A track that is off does not count as a source of timecode, so the warning badge follows it.
    EXPECT_EQ(segmentBadges(summary(1, QStringLiteral("LTC"), false, false)),
              (Badges{{QStringLiteral("LTC track (off)"), Palette::textSecondary()},
                      {QStringLiteral("No timecode"), Palette::orange()}}));
    EXPECT_EQ(segmentBadges(summary(2, std::nullopt, false, false)),
              (Badges{{QStringLiteral("2 files"), Palette::textSecondary()},
                      {QStringLiteral("No timecode"), Palette::orange()}}));
}

TEST(MasterStrip, FactsLine)
{
    SegmentSummary s;
    // 180 s are 3 minutes with no seconds left, and the seconds are padded to two digits.
    s.duration = 180;
    s.rate = QStringLiteral("25 fps");
    s.channels = QStringLiteral("Boom + Lav 1");
    EXPECT_EQ(segmentFacts(s), QStringLiteral("3 min 00 s · 25 fps · Boom + Lav 1"));
}

} // namespace
} // namespace kn
