/*
 * Checks how MasterTimeline turns a set of WAV files into takes, segments, issues and a fallback
 * start time, using small real files on disk. A test describes its files, the helpers write them
 * into a temporary directory, and load reads them back through the production code; the results
 * are then compared as plain lists of names and titles. Dates and times are local, so the fixture
 * pins the time zone before any file is written or loaded. The later parts check the local clock
 * helpers on their own, and how file names decide a take's display name and whether two takes are
 * parts of one recording.
 */
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/MasterTimeline.h"
#include "core/io/FileTimes.h"
#include "core/io/LocalTime.h"
#include "core/text/Json.h"
#include "support/AddressSpaceLimit.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// Fixtures name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using kn::Issue;
using kn::MasterTake;
using kn::MasterTimeline;
using kn::TimecodeSource;

namespace {

// A master file as the recorder would write it; only headers matter here.
struct Rec {
    // File name with its extension, used as is below the test's directory. Two records with the
    // same name in one test go to the same path.
    std::string name;
    int64_t rate = 48000;
    int channels = 1;
    int64_t frames = 4800;
    // Decides whether the bext chunk is written at all; without it, the date and time below go
    // unused. Counted in samples since midnight at the file's own rate, so the same value means
    // another time of day at another rate.
    std::optional<uint64_t> tr; // with a bext chunk
    std::string date = "2024-05-01";
    std::string time = "10:00:00";
    std::optional<std::string> tcRate;
    std::optional<std::string> take;
    std::optional<std::string> familyUid;
    std::vector<std::string> trackNames;
    std::string extraXml; // raw iXML elements, such as a track list of its own
};

// Fixture with helpers that go from records to a loaded timeline and from there to comparable
// lists. A new fixture object, and so a new directory, is made for each test.
class Timeline : public ::testing::Test {
protected:
    // The zone is process-wide and stays set after the test, so each test sets it anew rather than
    // rely on the one before. In this notation "CET-1" means one hour ahead of UTC. tzset has to
    // follow setenv, since localtime_r need not look at TZ by itself.
    void SetUp() override
    {
        // Central European time, with its summer time: dates in the files
        // are local, and so are days and times of day.
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }

    // Writes one 16-bit file for the record and returns its path. The optional chunks follow from
    // which fields are set, so a test leaves a chunk out by not naming its fields.
    fs::path write(const Rec& r)
    {
        kn::test::WavDescription d;
        d.sampleRate = r.rate;
        d.channels = r.channels;
        d.bitsPerSample = 16;
        d.frames = r.frames;
        if (r.tr)
            d.bext = kn::test::BextInfo{.originationDate = r.date, .originationTime = r.time, .timeReference = *r.tr};
        // With none of these fields set, d.ixml stays unset, which is how a test gets a file that
        // says nothing about take, rate or tracks.
        if (r.tcRate || r.take || r.familyUid || !r.trackNames.empty() || !r.extraXml.empty()) {
            kn::test::IxmlInfo x;
            x.take = r.take;
            x.timecodeRate = r.tcRate;
            x.familyUid = r.familyUid;
            x.trackNames = r.trackNames;
            x.extraXml = r.extraXml;
            d.ixml = x;
        }
        fs::path p = dir / r.name;
        kn::test::writeWav(p, d);
        return p;
    }

    // Writes the whole list first, then loads the paths in the order given. That order is often
    // deliberately not the recording order, so that the tests see the sorting done by
    // MasterTimeline.
    MasterTimeline load(const std::vector<Rec>& recs)
    {
        std::vector<fs::path> paths;
        for (const Rec& r : recs)
            paths.push_back(write(r));
        MasterTimeline t;
        t.load(paths);
        return t;
    }

    // Keeps the order of the issues, so a comparison with an expected list also checks their order
    // and that there are no further ones.
    static std::vector<std::string> titles(const MasterTimeline& t)
    {
        std::vector<std::string> out;
        for (const Issue& i : t.issues)
            out.push_back(i.title);
        return out;
    }
    static std::vector<std::string> takeNames(const MasterTimeline& t)
    {
        std::vector<std::string> out;
        for (const auto& take : t.takes)
            out.push_back(take->displayName());
        return out;
    }
    // A segment of several takes has a single name here, so the length of this list shows whether
    // takes were stitched.
    static std::vector<std::string> segmentNames(const MasterTimeline& t)
    {
        std::vector<std::string> out;
        for (const auto& s : t.segments)
            out.push_back(s->displayName());
        return out;
    }

    // Holds the files of the test and outlives the timelines that are local to the test body.
    kn::test::TempDir dir;
};

// 36000 s times 48000 gives 1,728,000,000 samples. The same count in a 96 kHz file is 18000 s, or
// 05:00:00.
constexpr uint64_t tenOClock = 36000ull * 48000; // 10:00:00:00 at 48 kHz

// Two files with equal reference and rate are one take, listed here in reverse to show that
// files() is sorted by name.
TEST_F(Timeline, ParallelFilesFormOneTake)
{
    MasterTimeline t = load({
        {.name = "Sc12_T3_Tr2.wav", .channels = 2, .frames = 4000, .tr = tenOClock, .tcRate = "25"},
        {.name = "Sc12_T3_Tr1.wav", .frames = 4800, .tr = tenOClock, .tcRate = "25"},
    });
    // ASSERT rather than EXPECT wherever an index follows: with a wrong count the test has to stop
    // before it reads past the end.
    ASSERT_EQ(t.takes.size(), 1u);
    const MasterTake& take = *t.takes[0];
    ASSERT_EQ(take.files().size(), 2u);
    EXPECT_EQ(take.files()[0]->name(), "Sc12_T3_Tr1.wav");
    EXPECT_EQ(take.displayName(), "Sc12_T3");
    // File index, channel within that file, label. The mono file takes "Tr1" from its name; the
    // stereo file has two channels for one "Tr2", so they are numbered Ch1 and Ch2 instead.
    const std::vector<MasterTake::Channel> channels{{0, 0, "Tr1"}, {1, 0, "Ch1"}, {1, 1, "Ch2"}};
    EXPECT_EQ(take.channels(), channels);
    ASSERT_EQ(t.segments.size(), 1u);
    // The files have 4800 and 4000 frames; the segment ends with the shorter one.
    EXPECT_EQ(t.segments[0]->frameCount, 4000);
    EXPECT_EQ(t.segments[0]->decimation, 6);
    EXPECT_EQ(t.segments[0]->displayName(), "Sc12_T3");
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(t.issues.empty()) << titles(t).front();
    EXPECT_DOUBLE_EQ(t.totalSeconds(), 4000.0 / 48000);
}

// An equal sample count is not an equal time: A starts at 10:00:00 and B, at 96 kHz, at 05:00:00,
// so they stay apart.
TEST_F(Timeline, SameReferenceAtTwoRatesAndUntimedFiles)
{
    MasterTimeline t = load({
        {.name = "A.wav", .tr = tenOClock, .tcRate = "25"},
        {.name = "B.wav", .rate = 96000, .tr = tenOClock, .tcRate = "25"},
        // No embedded timecode: grouped only with a take name.
        {.name = "C1.wav", .take = "7"},
        {.name = "C2.wav", .take = "7"},
        {.name = "D1.wav"},
        {.name = "D2.wav"},
    });
    // A, B, C1 with C2, D1 and D2. The D files have neither timecode nor take name, and nothing
    // else joins them.
    EXPECT_EQ(t.takes.size(), 5u);
    size_t twoFileTakes = 0;
    for (const auto& take : t.takes)
        if (take->files().size() == 2) {
            ++twoFileTakes;
            // The take is named after its first file, not after the take name "7" that joined the
            // two.
            EXPECT_EQ(take->displayName(), "C1");
        }
    EXPECT_EQ(twoFileTakes, 1u);
}

// The rising references, all on the same date, fix the order of the takes, which the checks below
// address by index.
TEST_F(Timeline, ChannelLabelsAndNames)
{
    MasterTimeline t = load({
        {.name = "Sc1_T2_Tr3.wav", .tr = 1000},
        {.name = "Boom.wav", .tr = 2000},
        {.name = "Stereo.wav", .channels = 2, .tr = 3000},
        {.name = "Named.wav", .channels = 3, .tr = 4000, .trackNames = {"Boom", "", "Lav"}},
        {.name = "A_Tr1.wav", .tr = 5000},
    });
    ASSERT_EQ(t.takes.size(), 5u);
    auto labels = [](const MasterTake& take) {
        std::vector<std::string> out;
        for (const auto& c : take.channels())
            out.push_back(c.label);
        return out;
    };
    EXPECT_EQ(labels(*t.takes[0]), std::vector<std::string>{"Tr3"});
    // A mono file with neither a track name nor a "Tr" suffix is labelled with its own name, less
    // the extension.
    EXPECT_EQ(labels(*t.takes[1]), std::vector<std::string>{"Boom"});
    EXPECT_EQ(labels(*t.takes[2]), (std::vector<std::string>{"Ch1", "Ch2"}));
    // The empty second name falls back to the channel's number, counted from 1, without shifting
    // "Lav" off the third channel.
    EXPECT_EQ(labels(*t.takes[3]), (std::vector<std::string>{"Boom", "Ch2", "Lav"}));
    // A track list written out of channel order, with an unnamed track:
    // each name on the channel its track numbers, the unnamed one "Ch2".
    MasterTimeline listed = load({{.name = "Listed.wav",
                                   .channels = 3,
                                   .tr = 6000,
                                   .extraXml = "<TRACK_LIST><TRACK_COUNT>3</TRACK_COUNT>"
                                               "<TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><NAME>Lav</NAME></TRACK>"
                                               "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX></TRACK>"
                                               "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME></TRACK>"
                                               "</TRACK_LIST>"}});
    ASSERT_EQ(listed.takes.size(), 1u);
    // Same result as for the names given in channel order, which shows that CHANNEL_INDEX decides
    // and not the position in the list.
    EXPECT_EQ(labels(*listed.takes[0]), (std::vector<std::string>{"Boom", "Ch2", "Lav"}));
    // One file of a polyphonic recording split into files: its only track,
    // numbered by the recorder's input 3, names it rather than its "Tr3".
    MasterTimeline split = load({{.name = "Sc1_T2_Tr3.wav",
                                  .tr = 7000,
                                  .extraXml = "<TRACK_LIST><TRACK_COUNT>1</TRACK_COUNT>"
                                              "<TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><NAME>Lav 2</NAME></TRACK>"
                                              "</TRACK_LIST>"}});
    ASSERT_EQ(split.takes.size(), 1u);
    EXPECT_EQ(labels(*split.takes[0]), std::vector<std::string>{"Lav 2"});
    // A single file keeps its channel suffix.
    EXPECT_EQ(t.takes[4]->displayName(), "A_Tr1");
}

// Two takes at 48 kHz and 25 fps, the second starting `gap` samples after
// the first one's end.
struct SplitCase {
    // Both names are given without the extension, which is added when the files are written.
    const char* first;
    const char* second;
    // In samples; negative when the second take starts before the first one ends.
    int64_t gap;
    size_t segments;
    std::vector<std::string> titles; // at most one
    // Compared, like the detail, only when the load reports an issue; otherwise the value here has
    // no effect.
    Issue::Severity severity = Issue::Severity::info;
    std::string detail; // when there is an issue
};

// Takes that meet within a tolerance are stitched whatever their names; beyond it, names decide
// whether a gap or overlap is worth reporting. Takes that are not parts of one recording simply
// become separate segments.
TEST_F(Timeline, StitchingJumpsAndOverlaps)
{
    // One second at 48 kHz. At 25 fps a frame is 1920 samples, which is the divisor behind the
    // frame counts in the table.
    const int64_t length = 48000;
    using S = Issue::Severity;
    const std::string same = "Timecode continues exactly across the split.";
    // The tolerance is 480 samples, or 10 ms, in both directions: 480 is stitched, 481 is a jump.
    // Frame counts are rounded: 481 / 1920 is 0.25 and gives 0, 95999 / 1920 gives 50, and 24480 /
    // 1920 is 12.75 and gives 13. A gap of exactly 2 s is no longer reported as a jump, even
    // between numbered parts, while 1 sample less still is.
    const SplitCase cases[] = {
        {"Scene4_1", "Scene4_2", 0, 1, {"Stitched Scene4_1 \u2192 Scene4_2"}, S::info, same},
        {"Scene4_1", "Scene4_2", 480, 1, {"Stitched Scene4_1 \u2192 Scene4_2"}, S::info, same},
        {"Scene4_1", "Scene4_2", -480, 1, {"Stitched Scene4_1 \u2192 Scene4_2"}, S::info, same},
        {"Alpha", "Beta", 480, 1, {"Stitched Alpha \u2192 Beta"}, S::info, same},
        {"Scene4_1", "Scene4_2", 481, 2, {"Timecode jump at split Scene4_1 \u2192 Scene4_2"}, S::warning,
         "0 frames are missing between the two files."},
        {"Scene4_1", "Scene4_2", 48000, 2, {"Timecode jump at split Scene4_1 \u2192 Scene4_2"}, S::warning,
         "25 frames are missing between the two files."},
        {"Scene4_1", "Scene4_2", 2 * 48000 - 1, 2, {"Timecode jump at split Scene4_1 \u2192 Scene4_2"}, S::warning,
         "50 frames are missing between the two files."},
        {"Scene4_1", "Scene4_2", 2 * 48000, 2, {}, S::info, ""},
        {"Alpha", "Beta", 481, 2, {}, S::info, ""},
        {"Scene4_1", "Scene4_2", -24480, 2, {"Timecode overlap at Scene4_1 \u2192 Scene4_2"}, S::error,
         "Scene4_2 starts 13 frames before Scene4_1 ends. The timecode was reset or jammed again."},
        {"Alpha", "Beta", -24480, 2, {}, S::info, ""},
        {"Scene4-1", "Scene4_0002", -9600, 2, {"Timecode overlap at Scene4-1 \u2192 Scene4_0002"}, S::error,
         "Scene4_0002 starts 5 frames before Scene4-1 ends. The timecode was reset or jammed again."},
    };
    int n = 0;
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second + " gap " + std::to_string(c.gap));
        // The cases reuse the same file names, so each gets a directory of its own.
        fs::path sub = dir / ("case" + std::to_string(n++));
        fs::create_directory(sub);
        // Sets no sample rate, so the frame counts in the table need the default of WavDescription
        // to be 48000.
        auto make = [&](const char* name, uint64_t tr) {
            kn::test::WavDescription d;
            d.bitsPerSample = 16;
            d.frames = length;
            d.bext = kn::test::BextInfo{.originationDate = "2024-05-01", .originationTime = "10:00:00", .timeReference = tr};
            d.ixml = kn::test::IxmlInfo{.timecodeRate = "25"};
            fs::path p = sub / (std::string(name) + ".wav");
            kn::test::writeWav(p, d);
            return p;
        };
        MasterTimeline t;
        // The later take is passed first, so the expected results also depend on load sorting
        // them. The sum is done in signed arithmetic because gap can be negative, and is converted
        // back once it is known to be positive.
        t.load({make(c.second, static_cast<uint64_t>(static_cast<int64_t>(tenOClock) + length + c.gap)),
                make(c.first, tenOClock)});
        EXPECT_EQ(t.segments.size(), c.segments);
        EXPECT_EQ(titles(t), c.titles);
        // Guards the index: some cases expect no issue, and a wrong count has already been
        // reported by the titles check.
        if (!t.issues.empty()) {
            EXPECT_EQ(t.issues[0].severity, c.severity);
            EXPECT_EQ(t.issues[0].detail, c.detail);
        }
        if (c.segments == 1) {
            // The second take starts right at sample 48000, whether the gap was 480, 0 or -480: a
            // gap within the tolerance is neither filled nor cut out, so the length is the plain
            // sum of both.
            EXPECT_EQ(t.segments[0]->takeStarts, (std::vector<int64_t>{0, length}));
            EXPECT_EQ(t.segments[0]->frameCount, 2 * length);
        }
    }
}

// "X" and "Y" have nothing in common as names; the shared family id alone makes them parts, so
// their gap is reported as a jump.
TEST_F(Timeline, FamilyIdMakesSplitPartsAndUntimedTakeBreaksRuns)
{
    MasterTimeline fam = load({
        {.name = "X.wav", .frames = 48000, .tr = tenOClock, .familyUid = "F00D"},
        {.name = "Y.wav", .frames = 48000, .tr = tenOClock + 48000 + 9600, .familyUid = "F00D"},
    });
    EXPECT_EQ(titles(fam), (std::vector<std::string>{"Timecode jump at split X \u2192 Y",
                                                     "Timecode frame rate not stated in some master files"}));
    // 0.2 s at 25 fps when no file states a rate.
    EXPECT_EQ(fam.issues[0].detail, "5 frames are missing between the two files.");

    MasterTimeline three = load({
        {.name = "R_1.wav", .frames = 4800, .tr = tenOClock, .tcRate = "25"},
        {.name = "R_2.wav", .frames = 4800, .tr = tenOClock + 4800, .tcRate = "25"},
        {.name = "R_3.wav", .frames = 4800, .tr = tenOClock + 9600, .tcRate = "25"},
    });
    // A run of more than two takes is named by its first and last one, with the middle one left
    // out.
    EXPECT_EQ(segmentNames(three), std::vector<std::string>{"R_1 \u2026 R_3"});
    EXPECT_EQ(three.segments[0]->takeStarts, (std::vector<int64_t>{0, 4800, 9600}));
}

// The run must be broken by order alone: without the loose file, S_2 would follow S_1 with a gap
// of 0 and be stitched.
TEST_F(Timeline, UntimedTakeBetweenStitchableTakes)
{
    // Two timed takes of today that continue each other around this moment,
    // and an untimed file made now: its file-system creation time puts it
    // between them, which breaks their run.
    double now = kn::LocalTime::timeOfDay(std::chrono::system_clock::now());
    // The first take starts 60 s before now and the second 60 s after, and both must fall on
    // today's date. Near midnight now - 60 could also be negative, which must not be converted to
    // an unsigned count. The wider margins leave time for the files to be written.
    if (now < 120 || now > 86400 - 300)
        GTEST_SKIP() << "too close to midnight";
    std::time_t clock = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&clock, &local);
    // The date takes ten characters and the terminating zero, so 16 is enough.
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    // Keeps the two-minute file small: 960,000 frames of 16-bit mono are about 1.9 MB.
    const int64_t rate = 8000;
    // The cast drops the fraction before the multiplication, so the take starts on a whole second:
    // for 43200.7 it is 43140 s, or 345,120,000 samples.
    const uint64_t first = static_cast<uint64_t>(now - 60) * rate;
    const int64_t length = 120 * rate;
    MasterTimeline t = load({
        {.name = "S_1.wav", .rate = rate, .frames = length, .tr = first, .date = date, .tcRate = "25"},
        {.name = "Loose.wav", .rate = rate, .frames = 100},
        {.name = "S_2.wav", .rate = rate, .frames = 100, .tr = first + length, .date = date, .tcRate = "25"},
    });
    // Both timed files keep the default origination time of 10:00:00, so it is their references
    // that place them on either side of the loose file.
    EXPECT_EQ(takeNames(t), (std::vector<std::string>{"S_1", "Loose", "S_2"}));
    EXPECT_EQ(segmentNames(t), (std::vector<std::string>{"S_1", "Loose", "S_2"}));
    // No stitch; only the untimed file's missing rate is worth telling.
    EXPECT_EQ(titles(t), std::vector<std::string>{"Timecode frame rate not stated in some master files"});
}

TEST_F(Timeline, SampleRateFamilies)
{
    struct Case {
        int64_t a, b;
        bool mixed;
    };
    for (const Case& c : {Case{44100, 48000, true}, Case{48000, 96000, false}, Case{44100, 88200, true},
                          Case{48000, 48000, false}}) {
        // The rates in the name keep the a.wav and b.wav of one pair apart from those of the
        // others.
        fs::path sub = dir / ("rates" + std::to_string(c.a) + "_" + std::to_string(c.b));
        fs::create_directory(sub);
        std::vector<fs::path> paths;
        for (auto [name, rate] : {std::pair{"a.wav", c.a}, std::pair{"b.wav", c.b}}) {
            kn::test::WavDescription d;
            d.sampleRate = rate;
            d.bitsPerSample = 16;
            d.frames = 100;
            // The start is 100 s for a.wav and 200 s for b.wav, each counted at its own rate. With
            // 100 frames in each file the takes are far apart, so no grouping or stitching mixes
            // into the result.
            d.bext = kn::test::BextInfo{.originationDate = "2024-05-01", .originationTime = "10:00:00",
                                        .timeReference = static_cast<uint64_t>(rate) * (name[0] == 'a' ? 100 : 200)};
            // Stating the frame rate keeps the issue about missing rates out of the titles
            // compared below.
            d.ixml = kn::test::IxmlInfo{.timecodeRate = "25"};
            paths.push_back(sub / name);
            kn::test::writeWav(paths.back(), d);
        }
        MasterTimeline t;
        t.load(paths);
        std::vector<std::string> want;
        if (c.mixed)
            want.push_back("Mixed sample rate families");
        EXPECT_EQ(titles(t), want) << c.a << " " << c.b;
        if (c.mixed) {
            EXPECT_EQ(t.issues[0].severity, Issue::Severity::error);
            EXPECT_EQ(t.issues[0].detail, "Masters mix 44.1 kHz and 48 kHz families. Process each family separately.");
        }
        EXPECT_EQ(t.takes.size(), 2u);
    }
}

// A file that can't be read costs one error and no take, and loading goes on to the next. The rest
// covers what is said when files are readable but lack timecode or a frame rate.
TEST_F(Timeline, UnreadableFilesAndMissingTimecode)
{
    kn::test::WavDescription broken;
    broken.frames = 10;
    broken.bitsPerSample = 8;
    kn::test::writeWav(dir / "eight.wav", broken);
    kn::test::writeWav(dir / "junk.wav", {});
    {
        // Opening with "wb" empties the WAV file just written and puts plain text in its place. It
        // must be closed before the load, since the text may sit in the stream's buffer until
        // then.
        std::FILE* f = std::fopen((dir / "junk.wav").c_str(), "wb");
        std::fputs("not a wave file at all", f);
        std::fclose(f);
    }
    MasterTimeline none;
    none.load({dir / "eight.wav", dir / "junk.wav", dir / "missing.wav"});
    // Errors come in the order of the paths. There is no further issue about missing timecode, as
    // no file was read that could lack it.
    ASSERT_EQ(titles(none), (std::vector<std::string>{"Can't read eight.wav", "Can't read junk.wav",
                                                      "Can't read missing.wav"}));
    EXPECT_EQ(none.issues[0].detail, "eight.wav: 8-bit audio is not supported");
    EXPECT_EQ(none.issues[1].detail, "junk.wav is not a WAV file");
    EXPECT_FALSE(none.issues[2].detail.empty());
    for (const Issue& i : none.issues)
        EXPECT_EQ(i.severity, Issue::Severity::error);
    EXPECT_TRUE(none.takes.empty());
    EXPECT_TRUE(none.segments.empty());

    MasterTimeline untimed = load({{.name = "u1.wav"}, {.name = "u2.wav"}});
    // One warning for both files, and no second issue about their missing frame rate, although
    // neither states one.
    ASSERT_EQ(titles(untimed), std::vector<std::string>{"No embedded timecode in the master WAV files"});
    EXPECT_EQ(untimed.issues[0].severity, Issue::Severity::warning);
    EXPECT_EQ(untimed.issues[0].detail, "Unless LTC audio is found, cameras are aligned to a start timecode you set "
                                        "(or the earliest creation time).");

    MasterTimeline partlyRated = load({{.name = "r1.wav", .tr = 1000, .tcRate = "25"}, {.name = "r2.wav", .tr = 96000}});
    // A single file without a rate is enough for the notice, even when another one states 25. It
    // is information, not a warning.
    ASSERT_EQ(titles(partlyRated), std::vector<std::string>{"Timecode frame rate not stated in some master files"});
    EXPECT_EQ(partlyRated.issues[0].severity, Issue::Severity::info);
    EXPECT_EQ(partlyRated.issues[0].detail, "Those files are read at each camera clip's own frame rate.");

    MasterTimeline empty;
    // An empty list is not an error, and gives no complaint about timecode either.
    empty.load({});
    EXPECT_TRUE(empty.issues.empty());
    EXPECT_TRUE(empty.takes.empty());
}

// A process past the system's limit of mappings maps no further file, though
// every file is fine. Those files are no "Can't read" each: one issue says
// why they are left out, load stops at the first (every later one would fail
// alike) and says so in ranOutOfRoom; a damaged file before it is still named.
TEST_F(Timeline, AFileThatFindsNoRoomToOpenStopsTheLoadWithoutNamingFilesUnreadable)
{
    // Comes first in the list, so it is opened before room runs out and must survive as a take.
    const fs::path before = write({.name = "before.wav", .tr = tenOClock, .tcRate = "25"});
    kn::test::writeWav(dir / "junk.wav", {});
    {
        std::FILE* f = std::fopen((dir / "junk.wav").c_str(), "wb");
        std::fputs("not a wave file at all", f);
        std::fclose(f);
    }
    // Sixteen times the room the process is left: its mapping is refused.
    constexpr uint64_t kRoom = 4ull << 30;
    const fs::path big = write({.name = "big.wav", .tr = tenOClock + 48000, .tcRate = "25"});
    // Makes the file 64 GiB long. The added part is a hole, which takes up address space when
    // mapped but hardly any on disk.
    kn::test::extendWavWithHole(big, 16 * kRoom);
    const fs::path after = write({.name = "after.wav", .tr = tenOClock + 96000, .tcRate = "25"});

    MasterTimeline t;
    {
        // In a block of its own so that the limit ends with it; the second load below needs the
        // room back.
        const kn::test::AddressSpaceLimit limit(kRoom);
        t.load({before, dir / "junk.wav", big, after});
    }
    EXPECT_TRUE(t.ranOutOfRoom);
    // "after.wav" is not mentioned by name: the load stopped at "big.wav" and did not try it.
    ASSERT_EQ(titles(t), (std::vector<std::string>{"Can't read junk.wav", "Too many master files to open at once"}));
    EXPECT_EQ(t.issues[1].severity, Issue::Severity::error);
    // One file was opened out of the four paths passed in, and the damaged one counts among the
    // four.
    EXPECT_EQ(t.issues[1].detail,
              "The system could open only 1 of the 4 files at once; the others are left out. They are not damaged.");
    EXPECT_EQ(takeNames(t), std::vector<std::string>{"before"});

    // Loaded again with room, everything is there and nothing is said of room.
    t.load({before, after});
    EXPECT_FALSE(t.ranOutOfRoom);
    EXPECT_EQ(takeNames(t), (std::vector<std::string>{"before", "after"}));
}

// Order goes by date first, then by seconds into the day, then by name. Sample counts can't be
// compared directly: noon is 4,147,200,000 samples at 96 kHz and half of that at 48 kHz.
TEST_F(Timeline, RecordingOrder)
{
    MasterTimeline t = load({
        // Recorded on the 2nd in the morning: after everything of the 1st.
        {.name = "Next_Day.wav", .tr = 9ull * 3600 * 48000, .date = "2024-05-02", .time = "09:00:00"},
        {.name = "Evening.wav", .tr = 18ull * 3600 * 48000, .date = "2024-05-01", .time = "18:00:00"},
        {.name = "Morning.wav", .tr = 8ull * 3600 * 48000, .date = "2024-05-01", .time = "08:00:00"},
        // Equal seconds into the same day: natural name order.
        {.name = "T10.wav", .rate = 96000, .tr = 12ull * 3600 * 96000, .date = "2024-05-01", .time = "12:00:00"},
        {.name = "T2.wav", .tr = 12ull * 3600 * 48000, .date = "2024-05-01", .time = "12:00:00"},
        // Just before local midnight: still the 1st.
        {.name = "Late.wav", .tr = (23ull * 3600 + 59 * 60) * 48000, .date = "2024-05-01", .time = "23:59:00"},
    });
    // "T2" precedes "T10" because their numbers are compared as numbers; character by character it
    // would be the other way round. "Next_Day" is last although its reference is smaller than that
    // of "Evening".
    EXPECT_EQ(takeNames(t), (std::vector<std::string>{"Morning", "T2", "T10", "Evening", "Late", "Next_Day"}));
}

// The file has no bext chunk and so no date of its own, which leaves the file system's creation
// time.
TEST_F(Timeline, CreationDateFromTheFileSystem)
{
    MasterTimeline t = load({{.name = "plain.wav"}});
    ASSERT_EQ(t.takes.size(), 1u);
    auto fromFs = kn::FileTimes::creation(dir / "plain.wav");
    ASSERT_TRUE(fromFs.has_value());
    EXPECT_EQ(t.takes[0]->creationDate(), fromFs);
    // Made just now.
    auto age = std::chrono::system_clock::now() - *t.takes[0]->creationDate();
    // Taken without sign and with a generous limit, as the file's time and the system clock need
    // not agree exactly.
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
}

// Follows one timeline through a series of choices. The calls build on each other: the automatic
// source keeps the base set before it, so their order matters.
TEST_F(Timeline, SetSource)
{
    MasterTimeline t = load({
        {.name = "first.wav", .tr = tenOClock, .date = "2024-05-01", .time = "10:00:00"},
        {.name = "second.wav", .tr = tenOClock + 330ull * 48000, .date = "2024-05-01", .time = "10:05:30"},
    });
    ASSERT_EQ(t.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(t.segments[0]->fallbackStart, 0);
    // Counted from the earliest segment, not from midnight: 10:05:30 is 330 s after 10:00:00. The
    // base is held apart in fallbackBase.
    EXPECT_DOUBLE_EQ(t.segments[1]->fallbackStart, 330);
    EXPECT_EQ(t.source, TimecodeSource::automatic());
    EXPECT_TRUE(t.useLTC);
    EXPECT_EQ(t.fallbackBase, 0);

    t.setSource(TimecodeSource::manual("10:00:00:00"), false, kn::FrameRate{25, 1});
    EXPECT_DOUBLE_EQ(t.fallbackBase, 36000);
    EXPECT_FALSE(t.useLTC);
    // The frames are divided by the rate passed in: 12 frames at 24 fps are 0.5 s, where 25 fps
    // would give 0.48.
    t.setSource(TimecodeSource::manual("01:00:00:12"), true, kn::FrameRate{24, 1});
    EXPECT_DOUBLE_EQ(t.fallbackBase, 3600.5);
    t.setSource(TimecodeSource::automatic(), true, kn::FrameRate{25, 1});
    EXPECT_DOUBLE_EQ(t.fallbackBase, 3600.5); // left as it was
    t.setSource(TimecodeSource::manual("not a timecode"), true, kn::FrameRate{25, 1});
    // Text that can't be read as a timecode sets the base to 0 rather than keep the earlier
    // 3600.5.
    EXPECT_EQ(t.fallbackBase, 0);
    // A stored start reads like a typed one: Unicode spaces around it go, a line break refuses it.
    t.setSource(kn::Json::parse("{\"manual\":{\"_0\":\"\\u00a002:00:00:00\\u202f\"}}").get<TimecodeSource>(), true,
                kn::FrameRate{25, 1});
    EXPECT_DOUBLE_EQ(t.fallbackBase, 7200);
    t.setSource(TimecodeSource::manual("02:00:00:00\n"), true, kn::FrameRate{25, 1});
    EXPECT_EQ(t.fallbackBase, 0);

    // The earliest recording's local clock time (10:00:00 in the pinned zone).
    t.setSource(TimecodeSource::earliestCreation(), true, kn::FrameRate{25, 1});
    EXPECT_DOUBLE_EQ(t.fallbackBase, 36000);
    // Changing the base leaves the offsets between segments as they were.
    EXPECT_DOUBLE_EQ(t.segments[1]->fallbackStart, 330);

    // Loading again keeps the choice and recomputes from the new files.
    t.load({write({.name = "third.wav", .tr = tenOClock, .date = "2024-05-03", .time = "07:15:20"})});
    EXPECT_EQ(t.source, TimecodeSource::earliestCreation());
    EXPECT_DOUBLE_EQ(t.fallbackBase, 7 * 3600 + 15 * 60 + 20);

    // No files: the time of day of the call.
    MasterTimeline empty;
    double before = kn::LocalTime::timeOfDay(std::chrono::system_clock::now());
    empty.setSource(TimecodeSource::earliestCreation(), true, kn::FrameRate{25, 1});
    double after = kn::LocalTime::timeOfDay(std::chrono::system_clock::now());
    // If midnight passes between the two readings, the second is the smaller one and the range
    // means nothing, so the check is left out.
    if (after >= before) {
        EXPECT_GE(empty.fallbackBase, before);
        EXPECT_LE(empty.fallbackBase, after);
    }
}

// Uses no fixture, so it sets the zone itself, twice. It leaves UTC behind, which does not disturb
// the tests on the fixture, as they set theirs in SetUp.
TEST(LocalTime, DayStartAndTimeOfDayFollowTheZone)
{
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // 2024-05-01 22:30:00 UTC is 00:30 on the 2nd in summer time (UTC+2).
    auto t = std::chrono::system_clock::from_time_t(1714602600);
    EXPECT_DOUBLE_EQ(kn::LocalTime::timeOfDay(t), 1800);
    // Local midnight of the 2nd, which is 22:00 UTC on the 1st and so 1800 s before t.
    EXPECT_EQ(kn::LocalTime::startOfDay(t), std::chrono::system_clock::from_time_t(1714600800));
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // The same moment read in the new zone is 22:30, which shows that the helper follows a changed
    // TZ. The quarter second is kept, not cut off.
    EXPECT_DOUBLE_EQ(kn::LocalTime::timeOfDay(t + std::chrono::milliseconds(250)), 22 * 3600 + 1800 + 0.25);
}

} // namespace

namespace {

// Display names of takes of two parallel files, and which pairs of takes
// count as parts of one recording.
class TakeNames : public Timeline {};

// First the display names, through takes built from two files, then the test for parts of one
// recording, called directly on pairs of takes.
TEST_F(TakeNames, ChannelSuffixesAndPartNumbers)
{
    struct Case {
        const char* first; // the file that names the take
        const char* name;
    };
    // A suffix goes together with one underscore before it, and what follows it stays: "A_Tr12-x"
    // becomes "A-x". Several in a row all go. "Tr" needs digits or "LR", the capitals count, and a
    // letter straight after the suffix keeps it in the name. Nothing guards against an empty
    // result: "_Tr1" leaves "".
    const Case cases[] = {
        {"Sc12_T3_Tr1", "Sc12_T3"},       {"A_Tr1_Tr2", "A"},         {"A_Tr12-x", "A-x"},
        {"A_TrLR_Mix", "A"},              {"A_LR", "A"},              {"A_MIX_2", "A_2"},
        {"A_Tr", "A_Tr"},                 {"A_Tr1x", "A_Tr1x"},       {"A_mix", "A_mix"},
        {"A_LRx", "A_LRx"},               {"A__Tr3", "A_"},           {"_Tr1", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path sub = dir / ("names" + std::to_string(n++));
        fs::create_directory(sub);
        std::vector<fs::path> paths;
        // The second file is needed because a lone file keeps its suffix. Its name sorts after the
        // first, so the first one names the take.
        for (std::string name : {std::string(c.first), std::string(c.first) + "~z"}) {
            kn::test::WavDescription d;
            d.bitsPerSample = 16;
            d.frames = 10;
            // Both files get the same reference, which makes them parallel files of one take.
            d.bext = kn::test::BextInfo{.originationDate = "2024-05-01", .originationTime = "10:00:00", .timeReference = 480};
            paths.push_back(sub / (name + ".wav"));
            kn::test::writeWav(paths.back(), d);
        }
        MasterTimeline t;
        t.load(paths);
        ASSERT_EQ(t.takes.size(), 1u);
        EXPECT_EQ(t.takes[0]->displayName(), c.name) << c.first;
    }

    struct Pair {
        const char* a;
        const char* b;
        bool parts;
    };
    // The text before the last separator and number must match; the separators may differ, and the
    // numbers need not follow each other, as 9999 and 0 show. Four digits still count as a part
    // number, five do not. One name may lack the number, but bare numbers such as "1" and "2" are
    // not parts.
    const Pair pairs[] = {{"Scene4_1", "Scene4_2", true},   {"Scene4-1", "Scene4_0002", true},
                          {"Scene4_1", "Scene5_2", false},  {"Scene4_12345", "Scene4_12346", false},
                          {"Scene4", "Scene4_2", true},     {"1", "2", false},
                          {"Take_9999", "Take-0", true}};
    for (const Pair& p : pairs) {
        // The different references keep the two files from becoming one take and put the first
        // name of the pair at index 0.
        MasterTimeline t = load({{.name = std::string(p.a) + ".wav", .tr = 100},
                                 {.name = std::string(p.b) + ".wav", .tr = 200}});
        ASSERT_EQ(t.takes.size(), 2u);
        EXPECT_EQ(kn::isSplitPart(*t.takes[0], *t.takes[1]), p.parts) << p.a << " " << p.b;
    }
}

} // namespace
