/*
 * Checks the timeline document that is built from a SessionResult, both as a JSON tree and as the
 * text written to disk. Most tests start from emptyResult, add a few placed clips or audio items,
 * call otioTimeline and reduce a track to its children's schema, length and source start. A track
 * is a row of clips with gaps between them, so the expected positions come from adding up lengths
 * from the timeline's start at frame 90000. Further tests call the helpers for audio length,
 * source start, sorting, grouping and text composition directly, and the last ones cover number
 * formats, UTF-8 and refused names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "ShootResult.h"
#include "core/StampError.h"
#include "session/resolve/AudioTracks.h"
#include "session/resolve/CanonicalText.h"
#include "session/resolve/OTIOTimelineWriter.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using test::shootAudio;
using test::shootClip;

// Start and end are the same frame, 90000, which is one hour at 25 fps. Tests add clips without
// moving endFrame, so a clip's record frame minus 90000 is its distance from the start of the
// track.
SessionResult emptyResult(FrameRate rate = {25, 1})
{
    SessionResult result;
    result.name = "Day 1";
    result.rate = rate;
    result.startFrame = 90000;
    result.endFrame = 90000;
    return result;
}

// The reference points into `timeline`. When the argument is a temporary, the reference holds only
// until the end of the full expression, so tests that need the track for longer copy it into a
// local value.
const OTIOJson& trackAt(const OTIOJson& timeline, size_t i)
{
    return timeline.at("tracks").at("children").at(i);
}

double valueOf(const OTIOJson& time)
{
    return time.at("value").get<double>();
}

// (schema, length) of every child of a track, and the source start of each clip.
struct Child {
    std::string schema;
    double length = 0;
    double sourceStart = 0;
    // Doubles are compared exactly, with no tolerance, so a length that is off by a fraction of a
    // frame fails.
    friend bool operator==(const Child&, const Child&) = default;
};

// Lets a failed comparison print children as, for example, "Clip.2(250 from 1000)" instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Child& c)
{
    return os << c.schema << "(" << c.length << " from " << c.sourceStart << ")";
}

std::vector<Child> childrenOf(const OTIOJson& track)
{
    std::vector<Child> children;
    for (const OTIOJson& child : track.at("children")) {
        // Gaps and clips both carry a source_range, so one loop reads either kind. A child without
        // one makes at() throw, which fails the test.
        const OTIOJson& range = child.at("source_range");
        children.push_back({child.at("OTIO_SCHEMA").get<std::string>(), valueOf(range.at("duration")),
                            valueOf(range.at("start_time"))});
    }
    return children;
}

Child clipOf(double length, double start) { return {"Clip.2", length, start}; }
// A gap has no media behind it, and its source range starts at 0.
Child gapOf(double length) { return {"Gap.1", length, 0}; }

// ---- video ----

struct FirstClipCase {
    int64_t offset; // record frame minus the timeline's start
    std::vector<Child> children;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter of
// a failing case.
void PrintTo(const FirstClipCase& c, std::ostream* os) { *os << "offset " << c.offset; }

class FirstVideoClip : public testing::TestWithParam<FirstClipCase> {};

TEST_P(FirstVideoClip, HasAGapBeforeItOnlyWhenItStartsAfterTheTimeline)
{
    SessionResult result = emptyResult();
    // The last two numbers are the clip's length in its own frames and in timeline frames. They
    // are equal here because the rates do not differ.
    const PlacedClip clip = shootClip("/s/A/A001.mov", 0, "Waveform", 90000 + GetParam().offset, 1000, 250, 250);
    result.videoTracks = {{"A", {clip}}};
    EXPECT_EQ(childrenOf(trackAt(otioTimeline(result), 0)), GetParam().children);
}

// Offset 1 is the smallest distance that gives a gap. Offset 0 must give no gap at all, not one of
// length 0.
INSTANTIATE_TEST_SUITE_P(Offsets, FirstVideoClip,
                         testing::Values(FirstClipCase{50, {gapOf(50), clipOf(250, 1000)}},
                                         FirstClipCase{1, {gapOf(1), clipOf(250, 1000)}},
                                         FirstClipCase{0, {clipOf(250, 1000)}}));

// A001 ends on 90100, so A003 at 90150 needs a gap of 50. If the 500 frames of the unplaced A002
// were counted, the cursor would stand on 90600 and that gap would be lost.
TEST(VideoTrack, ClipWithoutRecordFrameLeavesNoTraceAndDoesNotMoveTheCursor)
{
    SessionResult result = emptyResult();
    result.videoTracks = {{"A",
                           {shootClip("/s/A/A001.mov", 0, "Waveform", 90000, 0, 100, 100),
                            shootClip("/s/A/A002.mov", 0, "Not synced", std::nullopt, 0, 500, 500),
                            shootClip("/s/A/A003.mov", 0, "Waveform", 90150, 0, 100, 100)}}};
    const OTIOJson track = trackAt(otioTimeline(result), 0);
    EXPECT_EQ(childrenOf(track), (std::vector<Child>{clipOf(100, 0), gapOf(50), clipOf(100, 0)}));
    // Searching the whole dump also rules out the name in metadata or media references, not just
    // among the children.
    EXPECT_EQ(track.dump().find("A002"), std::string::npos);
}

// A clip that starts before the previous one has ended is neither trimmed nor dropped. A002 keeps
// its 200 frames from source frame 0 and starts 5 frames late. The next gap is measured from where
// A002 really ends, so the delay does not carry over to A003.
TEST(VideoTrack, OverlappingClipFollowsDirectlyAndLaterClipsKeepTheirFrames)
{
    SessionResult result = emptyResult();
    result.videoTracks = {{"A",
                           {shootClip("/s/A/A001.mov", 0, "Waveform", 90000, 0, 300, 300),
                            shootClip("/s/A/A002.mov", 0, "Waveform", 90295, 0, 200, 200),
                            shootClip("/s/A/A003.mov", 0, "Waveform", 90600, 0, 100, 100)}}};
    // A002 lands on 90300 (after A001), ends on 90500; A003 needs a gap of 100, not 105.
    EXPECT_EQ(childrenOf(trackAt(otioTimeline(result), 0)),
              (std::vector<Child>{clipOf(300, 0), clipOf(200, 0), gapOf(100), clipOf(100, 0)}));
}

TEST(VideoTrack, ClipShotAtAnotherRateTakesItsLengthInTimelineFrames)
{
    // 10 s at 50 fps on a 25 fps timeline: 500 frames of its own, 250 of the timeline.
    SessionResult result = emptyResult();
    // A001 covers 90000 to 90250, which leaves a gap of 50 before A002 at 90300. Counting its own
    // 500 frames instead would put the cursor on 90500, past A002, and no gap would remain. The
    // source starts 4000 and 4300 pass through unscaled.
    result.videoTracks = {{"A",
                           {shootClip("/s/A/A001.mov", 0, "Waveform", 90000, 4000, 500, 250),
                            shootClip("/s/A/A002.mov", 0, "Waveform", 90300, 4300, 500, 250)}}};
    const OTIOJson track = trackAt(otioTimeline(result), 0);
    EXPECT_EQ(childrenOf(track), (std::vector<Child>{clipOf(250, 4000), gapOf(50), clipOf(250, 4300)}));
    // `available` refers into the local copy `track`, so it stays valid for the checks below. The
    // media's range is given in timeline frames as well: 250, not 500.
    const OTIOJson& available = track.at("children")[0].at("media_references").at("DEFAULT_MEDIA").at(
        "available_range");
    EXPECT_EQ(valueOf(available.at("start_time")), 4000);
    EXPECT_EQ(valueOf(available.at("duration")), 250);
}

TEST(VideoTrack, HasTheVideoMembersAndAnEmptyResolveEntryPerClip)
{
    SessionResult result = emptyResult();
    result.videoTracks = {{"Cam \u00C4", {shootClip("/s/A/A001.mov", 0, "Waveform", 90000, 0, 10, 10)}}};
    const OTIOJson track = trackAt(otioTimeline(result), 0);
    EXPECT_EQ(track.at("name"), "Cam \u00C4");
    EXPECT_EQ(track.at("kind"), "Video");
    // Comparing the whole metadata object means that an extra member fails the test just as a
    // missing one does.
    EXPECT_EQ(track.at("metadata"), OTIOJson::parse(R"({"Resolve_OTIO": {"Locked": false}})"));
    EXPECT_TRUE(track.at("source_range").is_null());
    EXPECT_EQ(track.at("children")[0].at("metadata"), OTIOJson::parse(R"({"Resolve_OTIO": {}})"));
}

// ---- audio ----

struct LengthCase {
    std::string what;
    double trueStart;
    std::optional<double> cutOut;
    std::optional<double> speed;
    double mediaDuration;
    int64_t length;
};

// The generated test names are only "Case0", "Case1" and so on, so this text is what tells a
// reader which case failed.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

class AudioClipLength : public testing::TestWithParam<LengthCase> {};

TEST_P(AudioClipLength, FollowsTheWholeFileOrThePieceShortenedForItsTrim)
{
    const LengthCase& c = GetParam();
    PlacedAudio item = shootAudio("Boom", "/s/T.wav", {0}, 0, c.trueStart, std::llround(c.trueStart),
                                  c.mediaDuration, "m");
    item.cutOut = c.cutOut;
    item.speed = c.speed;
    EXPECT_EQ(audioClipLength(item), c.length) << c.what;

    // The clip in the file has that length; the media keeps its unrounded length.
    SessionResult result = emptyResult();
    // Placed on the timeline's first frame, the clip has no gap before it and is therefore child
    // 0.
    item.recordFrame = 90000;
    result.audio = {item};
    const OTIOJson clip = trackAt(otioTimeline(result), 0).at("children")[0];
    // The two durations differ on purpose: for the plain item of 1234.7 frames the clip is 1234
    // long while its media stays at 1234.7.
    EXPECT_EQ(valueOf(clip.at("source_range").at("duration")), static_cast<double>(c.length));
    EXPECT_EQ(valueOf(clip.at("media_references").at("DEFAULT_MEDIA").at("available_range").at("duration")),
              c.mediaDuration);
}

// A plain item is rounded down. The piece lengths work out as the span rounded down, less 2
// frames, less the speed's deviation from 100 % over the span rounded up, but at least 1. So
// 1000.4 to 2000.9 gives 1000 - 2 = 998, and 1000 frames at 101 % give 1000 - 2 - 10 = 988. At
// 100.02 % and at 99.98 % the deviation is 0.2 frames, which costs one frame either way: 997. A
// span of 2.5 frames would come to 0 and is held at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioClipLength,
    testing::Values(LengthCase{"plain item", 100, std::nullopt, std::nullopt, 1234.7, 1234},
                    LengthCase{"plain item, whole", 100, std::nullopt, std::nullopt, 500, 500},
                    LengthCase{"piece without speed", 1000.4, 2000.9, std::nullopt, 9000, 998},
                    LengthCase{"piece at 100.02 %", 1000, 2000, 100.02, 9000, 997},
                    LengthCase{"piece at 99.98 %", 1000, 2000, 99.98, 9000, 997},
                    LengthCase{"piece at exactly 100 %", 1000, 2000, 100.0, 9000, 998},
                    LengthCase{"piece of 2.5 frames", 1000, 1002.5, std::nullopt, 9000, 1},
                    LengthCase{"piece of 3.9 frames", 1000, 1003.9, std::nullopt, 9000, 1},
                    LengthCase{"piece of 4 frames", 1000, 1004, std::nullopt, 9000, 2},
                    LengthCase{"piece at 101 % over 1000 frames", 1000, 2000, 101.0, 9000, 988}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct SourceStartCase {
    FrameRate rate;
    double mediaStart;
    // Seconds into the media, unlike mediaStart, which is in frames.
    std::optional<double> srcIn;
    double sourceStart;
};

void PrintTo(const SourceStartCase& c, std::ostream* os)
{
    *os << "srcIn " << (c.srcIn ? std::to_string(*c.srcIn) : "none") << " at " << c.rate.description();
}

class AudioSourceStart : public testing::TestWithParam<SourceStartCase> {};

// The start is mediaStart plus srcIn times the frame rate, with only the product rounded. Each
// case is checked on the helper and again in the finished document, so the two cannot drift apart.
TEST_P(AudioSourceStart, AddsTheSourceInAsWholeFramesRoundedHalfAwayFromZero)
{
    const SourceStartCase& c = GetParam();
    PlacedAudio item = shootAudio("Boom", "/s/T.wav", {0}, c.mediaStart, 90000, 90000, 9000, "m");
    item.srcIn = c.srcIn;
    EXPECT_EQ(audioSourceStart(item, c.rate.fps()), c.sourceStart);

    SessionResult result = emptyResult(c.rate);
    result.audio = {item};
    EXPECT_EQ(childrenOf(trackAt(otioTimeline(result), 0))[0].sourceStart, c.sourceStart);
}

// The halves 62.5 and 60.5 tell rounding away from zero from rounding to even, which would give 62
// and 60; 61.5 gives 62 under both rules. Without a srcIn nothing is rounded, and 1000.4 stays as
// it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSourceStart,
    testing::Values(SourceStartCase{{25, 1}, 1000, 2.5, 1063},           // 62.5 -> 63
                    SourceStartCase{{25, 1}, 1000, 2.46, 1062},          // 61.5 -> 62
                    SourceStartCase{{25, 1}, 1000, 2.42, 1061},          // 60.5 -> 61
                    SourceStartCase{{25, 1}, 1000, 0.0, 1000},
                    SourceStartCase{{25, 1}, 1000.4, std::nullopt, 1000.4},
                    SourceStartCase{{24000, 1001}, 0, 2.5, 60},         // 59.94 -> 60
                    SourceStartCase{{24000, 1001}, 0, 20.024, 480}),    // 480.096 -> 480
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(AudioTrack, SortsItsItemsByRecordFrameKeepingTheOrderOfEqualOnes)
{
    SessionResult result = emptyResult();
    // The items are out of order on purpose, with C first. A and B share record frame 90100, so
    // only a stable sort is sure to keep A before B.
    result.audio = {shootAudio("Boom", "/s/C.wav", {0}, 0, 90500, 90500, 100, "m"),
                    shootAudio("Boom", "/s/A.wav", {0}, 0, 90100, 90100, 100, "m"),
                    shootAudio("Boom", "/s/B.wav", {0}, 0, 90100.2, 90100, 100, "m")};
    const OTIOJson track = trackAt(otioTimeline(result), 0);
    std::vector<std::string> names;
    for (const OTIOJson& child : track.at("children")) {
        // Gaps are children too and would otherwise add their empty names to the list.
        if (child.at("OTIO_SCHEMA") == "Clip.2")
            names.push_back(child.at("name"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.wav", "B.wav", "C.wav"}));
    // A at 90100 after a gap of 100; B on the same frame follows A directly
    // (90200 to 90300); C needs a gap of 200 to reach 90500.
    EXPECT_EQ(childrenOf(track), (std::vector<Child>{gapOf(100), clipOf(100, 0), clipOf(100, 0), gapOf(200),
                                                     clipOf(100, 0)}));

    // Sorts a copy through the function itself, so its order is checked apart from the document.
    std::vector<PlacedAudio> items = result.audio;
    sortByRecordFrame(items);
    EXPECT_EQ(items[0].url, "/s/A.wav");
    EXPECT_EQ(items[1].url, "/s/B.wav");
    EXPECT_EQ(items[2].url, "/s/C.wav");
}

TEST(AudioTracks, GroupByNameInOrderOfFirstAppearance)
{
    std::vector<PlacedAudio> audio = {shootAudio("Boom", "/s/1.wav", {0}, 0, 0, 0, 1, "m"),
                                      shootAudio("Lav", "/s/2.wav", {0}, 0, 0, 0, 1, "m"),
                                      shootAudio("Boom", "/s/3.wav", {0}, 0, 0, 0, 1, "m"),
                                      shootAudio("Zo\u00EB", "/s/4.wav", {0}, 0, 0, 0, 1, "m"),
                                      shootAudio(test::kZoeDecomposed, "/s/5.wav", {0}, 0, 0, 0, 1, "m"),
                                      shootAudio("boom", "/s/6.wav", {0}, 0, 0, 0, 1, "m")};
    const std::vector<AudioTrack> tracks = audioTracks(audio);
    // The numbers are indices into `audio`, in input order. The composed and the decomposed
    // spelling of the same name fall into one track under the composed form, while "Boom" and
    // "boom" stay apart because case counts.
    EXPECT_EQ(tracks, (std::vector<AudioTrack>{{"Boom", {0, 2}}, {"Lav", {1}}, {"Zo\u00EB", {3, 4}}, {"boom", {5}}}));

    SessionResult result = emptyResult();
    // A video track without clips is still written, and it comes before the audio tracks. That
    // makes 5 children: one video track and four audio tracks.
    result.videoTracks = {{"A", {}}};
    result.audio = audio;
    const OTIOJson children = otioTimeline(result).at("tracks").at("children");
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[0].at("kind"), "Video");
    std::vector<std::string> names;
    for (size_t i = 1; i < children.size(); ++i) {
        EXPECT_EQ(children[i].at("kind"), "Audio");
        names.push_back(children[i].at("name"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Boom", "Lav", "Zo\u00EB", "boom"}));
    // The record frames of 0 lie before the timeline's start at 90000, so no gaps arise and the
    // two children are the two Boom items.
    EXPECT_EQ(children[1].at("children").size(), 2u);
}

TEST(CanonicalText, ComposesAccentsKeepsCaseAndLeavesBadBytesAlone)
{
    EXPECT_EQ(canonicalText(test::kZoeDecomposed), "Zo\u00EB");
    EXPECT_EQ(canonicalText("Zo\u00EB"), "Zo\u00EB");
    EXPECT_EQ(canonicalText("ZO\u00CB"), "ZO\u00CB");
    EXPECT_EQ(canonicalText("Boom"), "Boom");
    EXPECT_EQ(canonicalText(""), "");
    // A lone byte E9 is not valid UTF-8. The text comes back byte for byte instead of being
    // dropped or replaced.
    EXPECT_EQ(canonicalText("T\xE9"), "T\xE9");
    // Hangul syllables compose from their letters too.
    EXPECT_EQ(canonicalText("\u1100\u1161"), "\uAC00");
}

// Each source is a pair of track and channel: {1, 3} is expected as Source Track ID 1 and Source
// Channel ID 3.
struct TypeCase {
    std::string what;
    std::vector<CameraAudio::Source> firstSources;
    std::vector<int> firstChannels;
    std::string audioType;
    std::string channels; // the first clip's "Channels", as JSON
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.what; }

class AudioTrackType : public testing::TestWithParam<TypeCase> {};

TEST_P(AudioTrackType, FollowsTheFirstItemAndChannelsNameTheSources)
{
    const TypeCase& c = GetParam();
    PlacedAudio first = shootAudio("T", "/s/1.mov", c.firstChannels, 0, 90000, 90000, 10, "m");
    first.sources = c.firstSources;
    // A later stereo item does not change the track's type.
    PlacedAudio second = shootAudio("T", "/s/2.wav", {0, 1}, 0, 90100, 90100, 10, "m");
    SessionResult result = emptyResult();
    // `second` is listed first but recorded later. A type taken from the list order instead of the
    // sorted order would come from the wrong item.
    result.audio = {second, first}; // sorted, `first` comes first
    result.audio[0].recordFrame = 90100;
    const OTIOJson track = trackAt(otioTimeline(result), 0);
    EXPECT_EQ(track.at("metadata").at("Resolve_OTIO"),
              OTIOJson({{"Audio Type", c.audioType}, {"Locked", true}, {"SoloOn", false}}))
        << c.what;
    // `first` sits on frame 90000, so child 0 is its clip and not a gap.
    const OTIOJson channels = track.at("children")[0].at("metadata").at("Resolve_OTIO").at("Channels");
    EXPECT_EQ(channels, OTIOJson::parse(c.channels)) << c.what;
    // JSON equality treats 0 and 0.0 as the same number, so the comparison above cannot tell an
    // integer ID from a floating one.
    for (const OTIOJson& channel : channels) {
        EXPECT_TRUE(channel.at("Source Channel ID").is_number_integer());
        EXPECT_TRUE(channel.at("Source Track ID").is_number_integer());
    }
}

// Exactly two entries make a track "Stereo"; one or three make it "Mono". When an item has
// sources, its channels are ignored, as {0, 2} against channels {0, 1} shows. Plain WAV channels
// are all listed under source track 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioTrackType,
    testing::Values(
        TypeCase{"camera sound from two sources", {{0, 0}, {0, 1}}, {}, "Stereo",
                 R"([{"Source Channel ID": 0, "Source Track ID": 0}, {"Source Channel ID": 1, "Source Track ID": 0}])"},
        TypeCase{"camera sound from one source", {{1, 3}}, {}, "Mono",
                 R"([{"Source Channel ID": 3, "Source Track ID": 1}])"},
        TypeCase{"camera sound from three sources", {{0, 0}, {0, 1}, {1, 0}}, {}, "Mono",
                 R"([{"Source Channel ID": 0, "Source Track ID": 0}, {"Source Channel ID": 1, "Source Track ID": 0},
                     {"Source Channel ID": 0, "Source Track ID": 1}])"},
        TypeCase{"sources win over channels", {{0, 2}}, {0, 1}, "Mono",
                 R"([{"Source Channel ID": 2, "Source Track ID": 0}])"},
        TypeCase{"a WAV's two channels", {}, {0, 1}, "Stereo",
                 R"([{"Source Channel ID": 0, "Source Track ID": 0}, {"Source Channel ID": 1, "Source Track ID": 0}])"},
        TypeCase{"a WAV's one channel", {}, {0}, "Mono", R"([{"Source Channel ID": 0, "Source Track ID": 0}])"},
        TypeCase{"a WAV's third channel", {}, {2}, "Mono", R"([{"Source Channel ID": 2, "Source Track ID": 0}])"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- the document ----

TEST(OTIOTimeline, WithoutTracksHasAnEmptyStack)
{
    const OTIOJson timeline = otioTimeline(emptyResult());
    EXPECT_EQ(timeline.at("tracks").at("children"), OTIOJson::array());
    EXPECT_EQ(timeline.at("global_start_time"),
              OTIOJson({{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", 25.0}, {"value", 90000.0}}));
    EXPECT_EQ(timeline.at("metadata"),
              OTIOJson::parse(R"({"Resolve_OTIO": {"Resolve OTIO Meta Version": "1.0"}})"));
}

// Works on the text because the point is how the number is spelled, which parsing would hide. A
// rate rounded to 23.976 anywhere in the document would add a second entry to the set.
TEST(OTIOTimeline, WritesEveryRateAsTheOneDoubleOfTheFraction)
{
    SessionResult result = test::shootResult({24000, 1001});
    const std::string text = otioTimelineText(result);
    const std::string key = "\"rate\": ";
    std::set<std::string> rates;
    size_t count = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1), ++count) {
        const size_t start = at + key.size();
        // The value ends at a comma or at the line's end, whichever comes first, so this works
        // wherever the member stands in its object.
        rates.insert(text.substr(start, text.find_first_of(",\n", start) - start));
    }
    EXPECT_EQ(rates, std::set<std::string>{"23.976023976023978"});
    // Guards the test itself: if the key were spelled differently, the loop would find nothing and
    // prove nothing.
    EXPECT_GT(count, 50u);
    EXPECT_EQ(std::stod("23.976023976023978"), 24000.0 / 1001.0);
}

TEST(OTIOTimeline, WritesTimesAsDoublesAndChannelsAsIntegers)
{
    // Parsing the written text shows the number types a reader of the file gets: 25.0 comes back
    // as floating, 25 would come back as an integer.
    const OTIOJson timeline = OTIOJson::parse(otioTimelineText(test::shootResult({25, 1})));
    size_t times = 0;
    // A std::function, because the lambda has to call itself by name to descend into nested
    // objects and arrays.
    std::function<void(const OTIOJson&)> walk = [&](const OTIOJson& v) {
        if (v.is_object()) {
            if (v.contains("OTIO_SCHEMA") && v.at("OTIO_SCHEMA") == "RationalTime.1") {
                EXPECT_TRUE(v.at("rate").is_number_float());
                EXPECT_TRUE(v.at("value").is_number_float());
                ++times;
            }
            for (const auto& [key, member] : v.items()) {
                if (key == "Source Channel ID" || key == "Source Track ID") {
                    EXPECT_TRUE(member.is_number_integer()) << key;
                }
                walk(member);
            }
        } else if (v.is_array()) {
            for (const OTIOJson& e : v)
                walk(e);
        }
    };
    walk(timeline);
    // Makes sure that the walk really reached the time values. With none found, the checks inside
    // it would pass unrun.
    EXPECT_GT(times, 50u);
}

TEST(OTIOTimeline, TextKeepsSlashesAndUtf8AsTheyAreWithSortedKeys)
{
    SessionResult result = emptyResult();
    result.videoTracks = {{"A", {shootClip("/Dreh/Tag 1/Kamera \u00C4/Sz\u00E8ne 01.mov", 0, "Waveform", 90000,
                                           0, 10, 10)}}};
    const std::string text = otioTimelineText(result);
    EXPECT_NE(text.find("\"target_url\": \"/Dreh/Tag 1/Kamera \u00C4/Sz\u00E8ne 01.mov\""), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"Sz\u00E8ne 01.mov\""), std::string::npos);
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    // rfind with position 0 tests for a prefix. The prefix fixes the two-space indent and the byte
    // order of the keys, in which the upper-case "OTIO_SCHEMA" comes before the lower-case names.
    EXPECT_EQ(text.rfind("{\n  \"OTIO_SCHEMA\": \"Timeline.1\",\n  \"global_start_time\": {", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(OTIOTimeline, RefusesANameThatIsNotUtf8SayingWhichAndLeavesTheOldFile)
{
    struct Case {
        const char* path;
        const char* message;
    };
    // The first path has a bad byte in the file name, the second in the folder, and the message
    // says which. Each bad byte is shown as one U+FFFD, so F6 DF gives two. The literal is split
    // after \xDF because the following "e" would otherwise be read as another hex digit.
    const Case cases[] = {
        {"/s/T\xE9.wav", "\u201CT\uFFFD.wav\u201D has a name that is not valid UTF-8, which a timeline file "
                         "cannot hold (in /s)."},
        {"/Gr\xF6\xDF" "e/T1.wav", "\u201CT1.wav\u201D lies in a folder whose name is not valid UTF-8, which a "
                                "timeline file cannot hold (in /Gr\uFFFD\uFFFDe)."},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        // Existing content shows whether a refused write has touched the target. It must still
        // read "old" after the error.
        test::writeAll(dir / "t.otio", "old");
        SessionResult result = emptyResult();
        result.audio = {shootAudio("Boom", c.path, {0}, 0, 90000, 90000, 10, "m")};
        try {
            writeOTIOTimeline(result, dir / "t.otio");
            // Without this line the case would pass when nothing is thrown, since the message is
            // compared only in the handler.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const StampError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_EQ(test::readAll(dir / "t.otio"), "old");
    }
}

TEST(OTIOTimeline, RefusesATimelineNameThatIsNotUtf8)
{
    SessionResult result = emptyResult();
    // The byte FF can never occur in UTF-8. The error already comes from building the text, before
    // any file is involved.
    result.name = "Day \xFF";
    EXPECT_THROW(otioTimelineText(result), StampError);
}

TEST(OTIOTimeline, OtioGapAndTimeRangeHaveTheirMembers)
{
    // The helpers are compared with complete objects, which pins down their full set of members.
    // The gap takes its length and rate as arguments and starts at 0.
    EXPECT_EQ(otioGap(12, 25.0), OTIOJson::parse(R"({
        "OTIO_SCHEMA": "Gap.1", "metadata": {}, "name": "", "effects": [], "markers": [], "enabled": true,
        "source_range": {"OTIO_SCHEMA": "TimeRange.1",
                         "start_time": {"OTIO_SCHEMA": "RationalTime.1", "rate": 25.0, "value": 0.0},
                         "duration": {"OTIO_SCHEMA": "RationalTime.1", "rate": 25.0, "value": 12.0}}})"));
    // The third argument ends up under "Resolve_OTIO" in the metadata, not beside it.
    EXPECT_EQ(otioTrack("Boom", "Audio", {{"Locked", true}}, OTIOJson::array()), OTIOJson::parse(R"({
        "OTIO_SCHEMA": "Track.1", "metadata": {"Resolve_OTIO": {"Locked": true}}, "name": "Boom",
        "source_range": null, "effects": [], "markers": [], "enabled": true, "kind": "Audio", "children": []})"));
}

} // namespace
} // namespace kn
