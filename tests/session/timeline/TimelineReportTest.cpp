/*
 * Pins the text report row by row: header, audio, cameras, then the optional sections on what was
 * cut short or left out. Tests start from a result without media, add just what they need, and
 * compare the report split into lines. Because the header and headings have a fixed layout, many
 * tests address rows by index, so a new row near the top shifts them. The parameterized suites
 * cover how positions become timecode text and how channels are numbered. The last test covers
 * recognizing a report by its beginning.
 */
#include <gtest/gtest.h>

#include "ShootResult.h"
#include "core/timecode/Timecode.h"
#include "session/resolve/TimelineReport.h"

namespace kn {
namespace {

using test::shootAudio;
using test::shootClip;

// The default span is 1500 frames, one minute at 25 fps: 90000 / 25 is 3600 s, so it reads
// 01:00:00:00 to 01:01:00:00. The frames are not adapted to another rate, so a test that checks
// the header at one sets its own.
SessionResult emptyResult(FrameRate rate = {25, 1})
{
    SessionResult result;
    result.name = "Day 1";
    result.rate = rate;
    result.startFrame = 90000;
    result.endFrame = 91500;
    return result;
}

// The lines of a report, each of which must end in a line feed.
std::vector<std::string> linesOf(const std::string& report)
{
    // Blank lines are kept as empty strings, so indexes match the rows of the report. An empty
    // report gives an empty vector.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        // Without this branch end + 1 would wrap from npos to 0 and the loop would start over
        // forever. Setting end to the size keeps the unfinished line and ends the loop.
        if (end == std::string::npos) {
            ADD_FAILURE() << "last line without a line feed";
            end = report.size();
        }
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// This layout is the base for the indexes used below: row 3 is the audio heading, row 4 the first
// audio row if there is one, and row 5 the camera heading when there is no audio.
TEST(TimelineReport, OfAnEmptyResultIsSixLines)
{
    EXPECT_EQ(timelineReport(emptyResult(), {}),
              "Day 1\n"
              "Timeline 25 fps, from 01:00:00:00 to 01:01:00:00\n"
              "\n"
              "AUDIO (locked tracks, in this order)\n"
              "\n"
              "CAMERAS (video tracks, in this order)\n");
}

TEST(TimelineReport, NamesTheRateAsPeopleSayIt)
{
    SessionResult result = emptyResult({24000, 1001});
    result.startFrame = 86400;
    // Labels count 24 frames to the second at 23.976, so 86400 is one hour and 24 * 60 + 5 more
    // frames add one minute and five frames.
    result.endFrame = 86400 + 24 * 60 + 5;
    EXPECT_EQ(linesOf(timelineReport(result, {}))[1], "Timeline 23.976 fps, from 01:00:00:00 to 01:01:00:05");
    result.rate = {30000, 1001};
    // Only the first 20 characters are compared, because the frames set for 24 counting give other
    // labels at 29.97.
    EXPECT_EQ(linesOf(timelineReport(result, {}))[1].substr(0, 20), "Timeline 29.97 fps, ");
}

TEST(TimelineReport, ADropFrameTimelineShowsDropFrameLabels)
{
    // The labels a 29.97 drop-frame recorder and camera give at these frames.
    SessionResult result = emptyResult({30000, 1001});
    // Drop-frame counting has 107892 frames to the hour, so 1078920 is exactly ten hours. The 1800
    // frames after it fill the first minute, and the next label is 10:01:00;02.
    result.dropFrame = true;
    result.startFrame = 1078920;
    result.endFrame = 1078920 + 1800;
    result.audio = {shootAudio("Boom", "/s/T001.WAV", {0}, 1078920, 1078920.25, 1078920, 1800, "m")};
    const PlacedClip clip = shootClip("/s/A/A001.mov", 0, "Waveform", 1078920 + 1800, 0, 60, 60);
    result.videoTracks = {{"A", {clip}}};
    const auto lines = linesOf(timelineReport(result, {}));
    // Four header rows, two for the audio, a blank, the camera heading, the track and its clip
    // make ten.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "Timeline 29.97 fps, from 10:00:00;00 to 10:01:00;02");
    EXPECT_EQ(lines[5], "     starts 10:00:00;00 +0.25 fr \u2014 m");
    EXPECT_EQ(lines[9], "     A001.mov: 10:01:00;02 by Waveform"); // ;00 and ;01 are skipped
    // Frame 17982 is ten minutes in drop-frame counting. Without it, 17982 is 599 * 30 + 12, which
    // gives 00:09:59:12, so the flag alone changes the label.
    EXPECT_EQ(reportTimecodeText(result, 17982), "00:10:00;00");
    result.dropFrame = false;
    EXPECT_EQ(reportTimecodeText(result, 17982), "00:09:59:12");
}

struct TimecodeCase {
    double frames;
    std::string text;
};

void PrintTo(const TimecodeCase& c, std::ostream* os) { *os << c.frames; }

class ReportTimecode : public testing::TestWithParam<TimecodeCase> {};

TEST_P(ReportTimecode, ShowsTheFrameAndItsFractionOnlyWhenThereIsOne)
{
    EXPECT_EQ(reportTimecodeText(emptyResult(), GetParam().frames), GetParam().text);
}

// The fraction is rounded to hundredths and left out when that gives zero: 1000.004 shows none,
// 1000.006 shows +0.01. Labels wrap at 24 hours, so 25 * 86400 + 26.5 loses the whole day and
// leaves frame 26, one second and one frame. Below zero the frame is rounded down: -0.5 lies in
// frame -1, the last of the day before, half a frame in.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTimecode,
    testing::Values(TimecodeCase{1000.37, "00:00:40:00 +0.37 fr"}, TimecodeCase{1000.25, "00:00:40:00 +0.25 fr"},
                    TimecodeCase{1000.0004, "00:00:40:00"}, TimecodeCase{1000.0006, "00:00:40:00"},
                    TimecodeCase{1000.004, "00:00:40:00"}, TimecodeCase{1000.006, "00:00:40:00 +0.01 fr"},
                    TimecodeCase{1000.994, "00:00:40:00 +0.99 fr"},
                    TimecodeCase{1000, "00:00:40:00"}, TimecodeCase{1024.999, "00:00:41:00"},
                    TimecodeCase{90000, "01:00:00:00"}, TimecodeCase{25 * 86400 + 26.5, "00:00:01:01 +0.50 fr"},
                    TimecodeCase{0, "00:00:00:00"},
                    // Before 00:00:00:00 the frame is the one the position lies in.
                    TimecodeCase{-0.5, "23:59:59:24 +0.50 fr"}, TimecodeCase{-25, "23:59:59:00"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A position a fraction after a label, at a rate and counting.
struct CarryCase {
    FrameRate rate;
    // Used both to parse the label and to show the position, so the two count alike.
    bool dropFrame;
    const char* label;
    double fraction;
    const char* text;
};

void PrintTo(const CarryCase& c, std::ostream* os) { *os << c.label << " + " << c.fraction; }

class ReportTimecodeCarry : public testing::TestWithParam<CarryCase> {};

TEST_P(ReportTimecodeCarry, AFractionThatRoundsToAWholeFrameIsTheNextLabel)
{
    const CarryCase& c = GetParam();
    SessionResult result = emptyResult(c.rate);
    result.dropFrame = c.dropFrame;
    const std::optional<Timecode> label = Timecode::parse(c.label, c.rate, c.dropFrame);
    // The label is dereferenced below, so one that does not parse has to end the test here.
    ASSERT_TRUE(label) << c.label;
    // For the first case 00:00:40:24 is frame 1024, and 1024.999 rounds to 1025, which is 41
    // seconds at 25 fps.
    EXPECT_EQ(reportTimecodeText(result, double(label->frames) + c.fraction), c.text);
    // The same position given with its rate and counting directly must yield the same text as
    // through a result.
    EXPECT_EQ(positionTimecodeText(double(label->frames) + c.fraction, c.rate, c.dropFrame), c.text);
}

const FrameRate k25{25, 1};
const FrameRate k23976{24000, 1001};
const FrameRate k2997{30000, 1001};
const FrameRate k5994{60000, 1001};

// The turning point lies between 0.994, which stays +0.99, and 0.996, which becomes a whole frame.
// The carry has to happen on the frame number before it is labelled: raising the digits of
// 10:00:59;29 would give 10:01:00;00, a label that drop-frame counting skips.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTimecodeCarry,
    testing::Values(
        // Across a second, an hour, and just short of it.
        CarryCase{k25, false, "00:00:40:24", 0.999, "00:00:41:00"},
        CarryCase{k25, false, "00:59:59:24", 0.996, "01:00:00:00"},
        CarryCase{k25, false, "00:59:59:24", 0.994, "00:59:59:24 +0.99 fr"},
        CarryCase{k23976, false, "09:59:59:23", 0.999, "10:00:00:00"},
        // Drop frame: a tenth minute keeps ;00, the others start at ;02 (;04 at 59.94).
        CarryCase{k2997, true, "15:59:59;29", 0.999, "16:00:00;00"},
        CarryCase{k2997, true, "10:00:59;29", 0.999, "10:01:00;02"},
        CarryCase{k2997, true, "10:00:59;29", 0.99, "10:00:59;29 +0.99 fr"},
        CarryCase{k5994, true, "10:00:59;59", 0.998, "10:01:00;04"},
        // Into the next day.
        CarryCase{k25, false, "23:59:59:24", 0.999, "00:00:00:00"},
        CarryCase{k2997, true, "23:59:59;29", 0.999, "00:00:00;00"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct ChannelCase {
    // Pairs of track and channel, both counted from zero.
    std::vector<CameraAudio::Source> sources;
    // Counted from zero as well, and shown only when there are no sources.
    std::vector<int> channels;
    std::string text;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.text; }

class ReportChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(ReportChannels, CountFromOne)
{
    SessionResult result = emptyResult();
    PlacedAudio item = shootAudio("T", "/s/x/A001.mov", GetParam().channels, 0, 90000, 90000, 10, "m");
    // shootAudio takes channels but no sources, so these are set afterwards.
    item.sources = GetParam().sources;
    result.audio = {item};
    EXPECT_EQ(linesOf(timelineReport(result, {}))[4], "  T: A001.mov, " + GetParam().text);
}

// Sources win over channels: {2, 0} together with channels {0, 1} reads "track 3 ch 1" and the
// channels do not appear. Several sources are joined with their track repeated, while plain
// channels share one word, as in "channel 1+2".
INSTANTIATE_TEST_SUITE_P(Cases, ReportChannels,
                         testing::Values(ChannelCase{{{0, 1}}, {}, "track 1 ch 2"},
                                         ChannelCase{{{0, 0}, {0, 1}}, {}, "track 1 ch 1 + track 1 ch 2"},
                                         ChannelCase{{{2, 0}}, {0, 1}, "track 3 ch 1"},
                                         ChannelCase{{}, {0, 1}, "channel 1+2"},
                                         ChannelCase{{}, {3}, "channel 4"},
                                         ChannelCase{{}, {0, 1, 2, 3}, "channel 1+2+3+4"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(TimelineReport, AddsANoteOnlyWhenThereIsOne)
{
    SessionResult result = emptyResult();
    // The row shows the exact position 90000.5, not the whole frame 90001 given after it, which
    // would read 01:00:00:01.
    result.audio = {shootAudio("Boom", "/s/T01.WAV", {0}, 0, 90000.5, 90001, 10, "Sound reference (no timecode)"),
                    shootAudio("Boom", "/s/T02.WAV", {0}, 0, 90100, 90100, 10, "Its own timecode", "quiet")};
    const std::vector<std::string> lines = linesOf(timelineReport(result, {}));
    EXPECT_EQ(lines[5], "     starts 01:00:00:00 +0.50 fr \u2014 Sound reference (no timecode)");
    // 90100 is 100 frames after the start, four seconds at 25 fps. The dash sets off how the item
    // was placed, and the dot appears only before a note.
    EXPECT_EQ(lines[7], "     starts 01:00:04:00 \u2014 Its own timecode \u00B7 quiet");
}

TEST(TimelineReport, ListsWhatWasLeftOutAudioFirstUnderItsCameraOrAQuestionMark)
{
    SessionResult result = emptyResult();
    // The number after the path is an index into the cameras handed to the report. With two
    // cameras, 0 names Cam A, while 2 and -1 are out of range and must give a question mark
    // instead of an access outside the list.
    PlacedClip placed = shootClip("/s/A/A001.mov", 0, "Waveform", 90050, 0, 10, 10);
    PlacedClip lost = shootClip("/s/A/A002.mov", 0, "Not synced", std::nullopt, 0, 10, 10, "No sound");
    PlacedClip stray = shootClip("/s/Z/Z001.mov", 2, "Not synced", std::nullopt, 0, 10, 10, "No match");
    PlacedClip negative = shootClip("/s/Q/Q001.mov", -1, "Not synced", std::nullopt, 0, 10, 10, "Odd");
    // The placed clip is in this list too, and its position keeps it out of the last section. The
    // others keep the order they have here, whatever their camera.
    result.clips = {lost, placed, stray, negative};
    // The camera section is built from the tracks, so Cam B, which has none, gets no row.
    result.videoTracks = {{"Cam A", {placed}}};
    result.unplacedAudio = {{"/s/Sound/W1.wav", "No waveform match"}, {"/s/Sound/W2.wav", "Unreadable"}};
    SessionCamera camA;
    camA.name = "Cam A";
    SessionCamera camB;
    camB.name = "Cam B";

    const std::vector<std::string> lines = linesOf(timelineReport(result, {camA, camB}));
    const std::vector<std::string> tail(lines.begin() + 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"CAMERAS (video tracks, in this order)",
                                              "  Cam A",
                                              "     A001.mov: 01:00:02:00 by Waveform",
                                              "",
                                              "AUDIO NOT IN THE TIMELINE",
                                              "  W1.wav: No waveform match",
                                              "  W2.wav: Unreadable",
                                              "",
                                              "NOT IN THE TIMELINE",
                                              "  Cam A / A002.mov: No sound",
                                              "  ? / Z001.mov: No match",
                                              "  ? / Q001.mov: Odd"}));
}

TEST(TimelineReport, SaysWhichAudioWasCutShortBeforeWhatWasLeftOut)
{
    SessionResult result = emptyResult();
    result.clips = {shootClip("/s/A/A002.mov", 0, "Not synced", std::nullopt, 0, 10, 10,
                              "Its sound lies past the end of T001.WAV, which was cut short")};
    result.unplacedAudio = {{"/s/Sound/W1.wav", "No waveform match"}};
    // Each entry holds the file, the seconds it contains and the seconds it should have. For the
    // first, 3600 - 2040.5 leaves 1559.5 s missing, shown as 25 min 59 s, and the 2040.5 s held
    // become 34 min 00 s. Half seconds are dropped from both, so the two need not add up to the
    // full hour. Lengths under a minute keep one decimal.
    result.cutShortAudio = {{"/s/RecA/T001.WAV", 2040.5, 3600}, {"/s/Lav/LAV_7.WAV", 0, 12.25}};
    SessionCamera cam;
    cam.name = "A";
    const std::vector<std::string> lines = linesOf(timelineReport(result, {cam}));
    const std::vector<std::string> tail(lines.begin() + 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "CAMERAS (video tracks, in this order)",
                        "",
                        "AUDIO CUT SHORT",
                        "  T001.WAV: cut short, 25 min 59 s of its 1 h 00 min of sound are missing; the 34 min 00 s "
                        "it holds are used",
                        "  LAV_7.WAV: cut short, 12.2 s of its 12.2 s of sound are missing; the 0.0 s it holds are "
                        "used",
                        "",
                        "AUDIO NOT IN THE TIMELINE",
                        "  W1.wav: No waveform match",
                        "",
                        "NOT IN THE TIMELINE",
                        "  A / A002.mov: Its sound lies past the end of T001.WAV, which was cut short"}));
    // Without a file cut short there is no such section.
    result.cutShortAudio.clear();
    // The search is case-sensitive and so finds only the heading; the clip's reason still says
    // "cut short" in small letters.
    EXPECT_EQ(timelineReport(result, {cam}).find("CUT SHORT"), std::string::npos);
}

TEST(TimelineReport, NamesTheAudioThatCannotBeReadWithWhy)
{
    SessionResult result = emptyResult();
    // The reason given here is put in brackets after "cannot be read", whereas the reason of
    // unplaced audio is shown as it stands.
    result.unreadableAudio = {{"/s/Sound/T9.WAV", "it is not a WAV file"},
                              {"/s/Sound/ZERO.WAV", "missing audio format or data"}};
    const std::vector<std::string> alone = linesOf(timelineReport(result, {}));
    EXPECT_EQ(std::vector<std::string>(alone.begin() + 5, alone.end()),
              (std::vector<std::string>{"CAMERAS (video tracks, in this order)", "", "AUDIO NOT IN THE TIMELINE",
                                        "  T9.WAV: cannot be read (it is not a WAV file)",
                                        "  ZERO.WAV: cannot be read (missing audio format or data)"}));

    // After the audio that could not be placed, in one section.
    result.unplacedAudio = {{"/s/Sound/W1.wav", "No waveform match"}};
    const std::vector<std::string> lines = linesOf(timelineReport(result, {}));
    // Starts at row 7, past the camera heading and the blank line, while the check above starts at
    // row 5.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
              (std::vector<std::string>{"AUDIO NOT IN THE TIMELINE", "  W1.wav: No waveform match",
                                        "  T9.WAV: cannot be read (it is not a WAV file)",
                                        "  ZERO.WAV: cannot be read (missing audio format or data)"}));
}

TEST(TimelineReport, LeavesOutTheEmptySectionsOfWhatWasLeftOut)
{
    SessionResult result = emptyResult();
    result.clips = {shootClip("/s/A/A002.mov", 0, "Not synced", std::nullopt, 0, 10, 10, "No sound")};
    SessionCamera cam;
    cam.name = "A";
    const std::string report = timelineReport(result, {cam});
    // The word AUDIO is needed in the search, since the heading for clips is contained in the one
    // for audio.
    EXPECT_EQ(report.find("AUDIO NOT IN THE TIMELINE"), std::string::npos);
    EXPECT_TRUE(report.ends_with("CAMERAS (video tracks, in this order)\n\nNOT IN THE TIMELINE\n  A / A002.mov: No sound\n"));
}

// Bad characters are put into each text that reaches a row: names, files, methods, notes and
// reasons. A raw line feed in one of them would split its row and shift those after it. ASCII
// controls turn into their visible symbols, the Unicode breaks U+2028 and U+0085 share U+2424, and
// the byte FF, which is not valid UTF-8, becomes U+FFFD.
TEST(TimelineReport, ShowsControlCharactersInNamesAsTheLogDoesSoEveryRowStaysOneLine)
{
    SessionResult result = emptyResult();
    result.name = "Day\n1";
    result.audio = {shootAudio("Boom\tL", "/s/take\n1.wav", {0}, 0, 90000, 90000, 10, "Wave\rform", "n\u2028b")};
    // The bytes C2 85 are the UTF-8 form of U+0085, a line break outside ASCII.
    PlacedClip placed = shootClip("/s/A/A\n001.mov", 0, "LTC\x7f", 90050, 0, 10, 10, "x\xc2\x85y");
    PlacedClip lost = shootClip("/s/A/A002\xff.mov", 0, "Not synced", std::nullopt, 0, 10, 10, "No\nsound");
    result.clips = {placed, lost};
    result.videoTracks = {{"Cam\nA", {placed}}};
    result.unplacedAudio = {{"/s/Sound/W\r1.wav", "No\x1bmatch"}};
    SessionCamera cam;
    // The name is set on the track and on the camera because the two sections take it from
    // different places.
    cam.name = "Cam\nA";
    EXPECT_EQ(linesOf(timelineReport(result, {cam})),
              (std::vector<std::string>{"Day\u240A1",
                                        "Timeline 25 fps, from 01:00:00:00 to 01:01:00:00",
                                        "",
                                        "AUDIO (locked tracks, in this order)",
                                        "  Boom\u2409L: take\u240A1.wav, channel 1",
                                        "     starts 01:00:00:00 \u2014 Wave\u240Dform \u00B7 n\u2424b",
                                        "",
                                        "CAMERAS (video tracks, in this order)",
                                        "  Cam\u240AA",
                                        "     A\u240A001.mov: 01:00:02:00 by LTC\u2421 \u00B7 x\u2424y",
                                        "",
                                        "AUDIO NOT IN THE TIMELINE",
                                        "  W\u240D1.wav: No\u241Bmatch",
                                        "",
                                        "NOT IN THE TIMELINE",
                                        "  Cam\u240AA / A002\uFFFD.mov: No\u240Asound"}));
}

TEST(TimelineReport, IsKnownByItsFirstLines)
{
    SessionResult result = emptyResult();
    // A raw line feed would push the "Timeline" line down to the third row, so recognition relies
    // on the name being shown on one line.
    result.name = "Day\n1"; // shown on one line
    EXPECT_TRUE(beginsAsTimelineReport(timelineReport(result, {})));
    EXPECT_TRUE(beginsAsTimelineReport(timelineReport(test::shootResult({24000, 1001}), test::shootCameras())));
    // A matching start is not enough: the third text has the right first three rows but ends
    // before the audio heading, the fourth has no rate or times after "Timeline", and the fifth
    // has text where the blank row belongs.
    for (const char* text : {"", "notes\n", "Day 1\nTimeline 25 fps, from 01:00:00:00 to 01:01:00:00\n\n",
                             "Day 1\nTimeline notes\n\nAUDIO (locked tracks, in this order)\n",
                             "Day 1\nTimeline 25 fps, from 0 to 1\nx\nAUDIO (locked tracks, in this order)\n"})
        EXPECT_FALSE(beginsAsTimelineReport(text)) << text;
}

} // namespace
} // namespace kn
