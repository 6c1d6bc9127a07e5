/*
 * Checks the CSV report and the value behaviour of clip rows: defaults, status texts, equality,
 * hashing and the reset of a match. sampleRows builds three fixed rows, csvReport turns them into
 * text, and kGolden holds the expected bytes. The same comparison runs again inside
 * underGermanLocale, so a decimal comma from the process locale would show up as a difference. The
 * first sample row also serves as the base of the equality test, which relies on its optional
 * fields being filled.
 */
#include <clocale>
#include <locale>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "core/matching/ClipResult.h"

namespace {

using namespace kn;
using Status = ClipResult::Status;

// Runs the body under a German numeric locale (decimal comma), C and C++ alike.
template <class Body>
void underGermanLocale(Body body)
{
    // Copied into a string because a later setlocale call may overwrite the buffer the returned
    // pointer refers to.
    std::string before = std::setlocale(LC_ALL, nullptr);
    std::locale previous = std::locale();
    // A failed ASSERT returns from this helper at once. setlocale changes nothing when it fails,
    // so there is nothing to restore at that point.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.2f", 12.0);
    EXPECT_STREQ(probe, "12,00"); // the locale really is in force
    body();
    // Installing a named C++ locale also sets the C locale, so the C locale is restored last, from
    // its own saved name.
    std::locale::global(previous);
    std::setlocale(LC_ALL, before.c_str());
}

std::vector<ClipResult> sampleRows()
{
    // The Folder column shows only the last directory, "A001", not the whole path.
    ClipResult a(std::filesystem::path("/shoot/A001/A001C003.mov"));
    a.camera = "A cam, \"Alexa\"";
    a.rate = FrameRate{24000, 1001};
    a.duration = 12.005;
    a.existingTC = "00:59:58:00";
    a.previousTC = "00:59:58:00";
    a.status = Status::matched;
    // Written as a whole percentage: 0.876 gives 88.
    a.confidence = 0.876;
    // 36000 label seconds are ten hours, so the Start TC cell reads 10:00:00:00.
    a.proposed = Timecode{Timecode::framesFromLabelSeconds(FrameRate{24000, 1001}, false, 36000), {24000, 1001}, false};
    a.master = "T012.WAV";
    a.offsetInMaster = 83.123456;
    a.driftPPM = -12.345;
    a.agreeing = 3;
    a.windows = 5;
    a.tcSource = "Embedded TC";
    a.note = "A\"b";

    // The rate, timecodes, offset and drift stay unset here, which gives bare empty cells, while
    // the empty camera and master strings give a quoted "".
    ClipResult b(std::filesystem::path("/shoot/B/clip 2.mp4"));
    b.duration = 1234.5;
    b.status = Status::noMatch;
    b.note = "Two lines,\nwith a comma";

    // A file directly under the root has no folder name to show, so its Folder cell is "/".
    ClipResult c(std::filesystem::path("/top.mp4"));
    c.rate = FrameRate{30000, 1001};
    c.status = Status::low;
    c.confidence = 0.004;
    // One hour in drop-frame: 30 * 3600 = 108000 labels, less 2 in each of 54 minutes, is 107892
    // frames, shown as 01:00:00;00.
    c.proposed = Timecode{107892, {30000, 1001}, true};
    // Stamped into a file that had no timecode: it carries one now, but had none before.
    c.existingTC = "01:00:00;00";
    c.master = "";
    // This value and the drift below sit at the rounding edge of their columns: 0.00005 becomes
    // 0.0001 and 0.05 becomes 0.1.
    c.offsetInMaster = 0.00005;
    c.driftPPM = 0.05;
    c.windows = 12;
    c.tcSource = "LTC track";
    return {a, b, c};
}

const char* kHeader = "File,Folder,Camera,FPS,Duration (s),Status,Confidence %,Start TC,Previous TC,Master,"
                      "Offset in master (s),Drift ppm,Windows agreeing,TC source,Notes\n";

// File, folder, camera, master and notes are quoted, with inner quotes doubled and a line break
// kept inside its cell; the other columns are bare.
const std::string kGolden = std::string(kHeader) +
    "\"A001C003.mov\",\"A001\",\"A cam, \"\"Alexa\"\"\",23.976,12.01,Ready,88,10:00:00:00,00:59:58:00,"
    "\"T012.WAV\",83.1235,-12.3,3/5,Embedded TC,\"A\"\"b\"\n"
    "\"clip 2.mp4\",\"B\",\"\",,1234.50,No match,0,,,\"\",,,0/0,,\"Two lines,\nwith a comma\"\n"
    "\"top.mp4\",\"/\",\"\",29.97,0.00,Low confidence,0,01:00:00;00,,\"\",0.0001,0.1,0/12,LTC track,\"\"\n";

TEST(ClipResultCsv, EmptyListIsTheHeaderLine)
{
    EXPECT_EQ(csvReport({}), kHeader);
}

TEST(ClipResultCsv, GoldenReport)
{
    EXPECT_EQ(csvReport(sampleRows()), kGolden);
}

TEST(ClipResultCsv, GoldenReportUnderGermanLocale)
{
    underGermanLocale([] { EXPECT_EQ(csvReport(sampleRows()), kGolden); });
}

TEST(ClipResult, NewRowValues)
{
    ClipResult r(std::filesystem::path("/x/y.mp4"));
    EXPECT_EQ(r.id, "/x/y.mp4");
    EXPECT_EQ(r.status, Status::waiting);
    EXPECT_TRUE(r.hasAudio);
    EXPECT_FALSE(r.selected);
    EXPECT_FALSE(r.rate || r.existingTC || r.previousTC || r.proposed || r.offsetInMaster || r.driftPPM || r.verified ||
                 r.clockSeconds || r.matchedLabel || r.ltcSeconds);
    EXPECT_EQ(r.duration + r.progress + r.confidence + r.psr + r.videoStart, 0.0);
    EXPECT_EQ(r.agreeing + r.windows, 0);
    EXPECT_TRUE(r.camera.empty() && r.master.empty() && r.tcSource.empty() && r.note.empty() && r.ltcNote.empty());
    EXPECT_FALSE(r.hasUndo || r.fragmented);
}

TEST(ClipResult, StatusTextsAndAttention)
{
    struct Case {
        Status status;
        const char* text;
        bool attention;
    } cases[] = {
        {Status::waiting, "Waiting", false},     {Status::analyzing, "Analyzing", false},
        {Status::matched, "Ready", false},       {Status::low, "Low confidence", true},
        {Status::noMatch, "No match", true},     {Status::failed, "Error", true},
        {Status::stamped, "Stamped", false},     {Status::restored, "Restored", false},
    };
    for (const auto& c : cases) {
        ClipResult r(std::filesystem::path("/a.mov"));
        r.status = c.status;
        EXPECT_EQ(ClipResult::rawValue(c.status), c.text);
        EXPECT_EQ(r.needsAttention(), c.attention) << c.text;
    }
}

TEST(ClipResult, EqualityAndHashOverEveryField)
{
    // Row 0 has a proposed timecode, which the change that dereferences it needs, and engaged
    // optionals, so that each reset really alters the row.
    auto base = sampleRows()[0];
    std::vector<std::function<void(ClipResult&)>> changes = {
        [](ClipResult& r) { r.id = "/other.mov"; },
        [](ClipResult& r) { r.camera += "x"; },
        [](ClipResult& r) { r.rate.reset(); },
        [](ClipResult& r) { r.duration += 1; },
        [](ClipResult& r) { r.existingTC.reset(); },
        [](ClipResult& r) { r.previousTC.reset(); },
        [](ClipResult& r) { r.status = Status::stamped; },
        [](ClipResult& r) { r.progress = 0.5; },
        [](ClipResult& r) { r.confidence = 0.1; },
        [](ClipResult& r) { r.proposed->frames += 1; },
        [](ClipResult& r) { r.master = "T013.WAV"; },
        [](ClipResult& r) { r.masterSegment = Uuid::random(); },
        [](ClipResult& r) { r.offsetInMaster = 1; },
        [](ClipResult& r) { r.driftPPM.reset(); },
        [](ClipResult& r) { r.agreeing = 4; },
        [](ClipResult& r) { r.windows = 6; },
        [](ClipResult& r) { r.psr = 9; },
        [](ClipResult& r) { r.tcSource = "LTC track"; },
        [](ClipResult& r) { r.note = ""; },
        [](ClipResult& r) { r.selected = true; },
        [](ClipResult& r) { r.verified = false; },
        [](ClipResult& r) { r.hasUndo = true; },
        [](ClipResult& r) { r.clockSeconds = 3600; },
        [](ClipResult& r) { r.matchedLabel = 3600; },
        [](ClipResult& r) { r.ltcSeconds = 3600; },
        [](ClipResult& r) { r.ltcNote = "channel 2"; },
        [](ClipResult& r) { r.fragmented = true; },
        [](ClipResult& r) { r.hasAudio = false; },
        [](ClipResult& r) { r.videoStart = 0.04; },
    };
    // A new field in ClipResult needs its own change above and a higher count here.
    ASSERT_EQ(changes.size(), 29u - 0u); // one change per field
    std::unordered_set<ClipResult> seen{base};
    for (size_t i = 0; i < changes.size(); ++i) {
        ClipResult changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << i;
        seen.insert(changed);
    }
    // The base and 29 changed copies make 30 entries; two rows treated as the same would leave
    // fewer.
    EXPECT_EQ(seen.size(), changes.size() + 1);
    // The two rows are built separately, so the hash must follow from their values alone.
    EXPECT_EQ(std::hash<ClipResult>{}(base), std::hash<ClipResult>{}(sampleRows()[0]));
}

TEST(ClipResult, ClearVerdictForgetsTheSegmentToo)
{
    ClipResult r("/clip.mov");
    r.master = "T001";
    r.masterSegment = Uuid::random();
    r.matchedLabel = 36000;
    // The name, the segment id and the matched label must go together, or a cleared row would
    // still point to its old master.
    r.clearVerdict();
    EXPECT_TRUE(r.master.empty());
    EXPECT_FALSE(r.masterSegment);
    EXPECT_FALSE(r.matchedLabel);
}

} // namespace
