/*
 * Checks how the script's JSON answer becomes C++ values. An answer with an error text makes
 * Outcome::fromResult throw the Failure that Failure::fromScriptError picks for it. Otherwise the
 * project, the bin and the audio and video checks are read, with a default for a key that is
 * missing or has the wrong type, and allInPlace sums up the checks. The Failure tests cover the
 * wording of the messages and the mapping from script codes.
 */
#include <gtest/gtest.h>

#include "session/resolve/ResolveFailure.h"
#include "session/resolve/ResolveOutcome.h"

namespace kn {
namespace {

using ResolveBridge::AudioCheck;
using ResolveBridge::Failure;
using ResolveBridge::Outcome;
using ResolveBridge::VideoCheck;

// errorDescription and what must give the same text, so a handler that knows only what() still
// shows the full message.
TEST(ResolveFailure, DescribesEveryCaseInTheUsersWords)
{
    struct Case {
        Failure failure;
        const char* text;
    };
    const Case cases[] = {
        {Failure::noModule("No module named 'fusionscript'"),
         "DaVinci Resolve's scripting module could not be loaded (No module named 'fusionscript'). Is DaVinci "
         "Resolve installed?"},
        {Failure::importFailed("Feature"), "Resolve could not import the timeline into \u201CFeature\u201D."},
        {Failure::script("KeyError: 'otio'"), "Resolve scripting stopped: KeyError: 'otio'"},
        {Failure::noPython(),
         "Python 3 was not found on this computer. It is needed to talk to DaVinci Resolve. Install it from "
         "https://www.python.org/downloads/ (or install python3 with the system's package manager), or use Save "
         "Timeline\u2026 and in Resolve choose File \u2192 Import \u2192 Timeline."},
        {Failure::noResolve(),
         "Could not reach DaVinci Resolve. Open Resolve, and in Preferences \u2192 System \u2192 General set "
         "\u201CExternal scripting using\u201D to Local."},
        {Failure::noProject(),
         "No project is open in DaVinci Resolve. Open (or create) the project the timeline should go into."},
        {Failure::noJob(),
         "The script in Resolve found nothing to bring in. In Kestrelon, press Send to DaVinci Resolve first."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.errorDescription(), c.text);
        EXPECT_STREQ(c.failure.what(), c.text);
    }
}

// A known code picks its own case; other text goes whole into Failure::script, and the trace is
// dropped. A detail that is missing or not text becomes empty, and such a project becomes a
// question mark.
TEST(ResolveFailure, MapsScriptErrorCodesExactly)
{
    struct Case {
        const char* answer;
        Failure failure;
    };
    const Case cases[] = {
        {R"J({"error": "noModule", "detail": "No module named 'x'"})J", Failure::noModule("No module named 'x'")},
        {R"J({"error": "noModule", "detail": 3})J", Failure::noModule("")},
        {R"J({"error": "noModule"})J", Failure::noModule("")},
        {R"J({"error": "noResolve"})J", Failure::noResolve()},
        {R"J({"error": "noProject"})J", Failure::noProject()},
        {R"J({"error": "noJob"})J", Failure::noJob()},
        {R"J({"error": "importFailed", "project": "Feature"})J", Failure::importFailed("Feature")},
        {R"J({"error": "importFailed"})J", Failure::importFailed("?")},
        {R"J({"error": "importFailed", "project": null})J", Failure::importFailed("?")},
        {R"J({"error": "noproject"})J", Failure::script("noproject")}, // letter case counts
        {R"J({"error": "AttributeError: 'NoneType' object has no attribute 'GetName'", "trace": "..."})J",
         Failure::script("AttributeError: 'NoneType' object has no attribute 'GetName'")},
        {R"J({"error": "the script ended without a result"})J", Failure::script("the script ended without a result")},
    };
    for (const Case& c : cases) {
        const Json answer = Json::parse(c.answer);
        // The whole answer goes along with the code, because detail and project sit beside the
        // error key.
        EXPECT_EQ(Failure::fromScriptError(answer.at("error").get<std::string>(), answer), c.failure) << c.answer;
    }
    EXPECT_EQ(Failure::script("AttributeError: x").errorDescription(), "Resolve scripting stopped: AttributeError: x");
}

TEST(ResolveOutcome, ReadsAnImportAnswer)
{
    const Json answer = Json::parse(R"J({
        "project": "Feature", "timeline": "Day 1 - synced 2", "settings": true,
        "bin": "Day 1 - synced", "binNote": "4 clips sorted into 2 bins",
        "audio": [{"track": 1, "file": "T001.WAV", "want": 90000.25, "now": 90000.25, "ok": true},
                  {"track": 2, "file": "T002.WAV", "want": 90010, "now": 90010, "ok": false, "note": "end not trimmed"}],
        "video": [{"track": 1, "name": "A", "expected": 2, "found": 2, "wrong": ["A003.MOV at 91001, expected 91000"]}]
    })J");
    const Outcome o = Outcome::fromResult(answer);
    EXPECT_EQ(o.project, "Feature");
    EXPECT_EQ(o.timeline, "Day 1 - synced 2");
    EXPECT_TRUE(o.settingsMatched);
    EXPECT_EQ(o.bin, "Day 1 - synced");
    EXPECT_EQ(o.binNote, "4 clips sorted into 2 bins");
    ASSERT_EQ(o.audio.size(), 2u);
    EXPECT_EQ(o.audio[0], (AudioCheck{1, "T001.WAV", 90000.25, 90000.25, true, ""}));
    EXPECT_EQ(o.audio[1], (AudioCheck{2, "T002.WAV", 90010.0, 90010.0, false, "end not trimmed"}));
    ASSERT_EQ(o.video.size(), 1u);
    // expected and found are both 2, yet A003 lies one frame off: the counts alone cannot show a
    // misplaced clip, so the wrong list carries it.
    EXPECT_EQ(o.video[0], (VideoCheck{1, "A", 2, 2, {"A003.MOV at 91001, expected 91000"}}));
    EXPECT_FALSE(o.allInPlace());
}

TEST(ResolveOutcome, GivesDefaultsForMissingOrMistypedKeys)
{
    const Outcome empty = Outcome::fromResult(Json::object());
    EXPECT_EQ(empty, (Outcome{"?", "?", {}, {}, false, "", ""}));
    // With no checks there is nothing out of place, so an empty answer counts as in place.
    EXPECT_TRUE(empty.allInPlace());

    // Values are not converted: the text yes does not become true, and the number 1 does not
    // become a project name. The error 3 is no text, so nothing is thrown.
    const Outcome mistyped = Outcome::fromResult(Json::parse(
        R"J({"project": 1, "timeline": null, "settings": "yes", "bin": [], "binNote": 2,
            "audio": {"track": 1}, "video": [{"track": 1}, 5], "error": 3})J"));
    EXPECT_EQ(mistyped, (Outcome{"?", "?", {}, {}, false, "", ""})); // a list with a non-object reads as empty

    // A missing now reads as -1 and not 0, so it stays different from an item found at frame 0.
    EXPECT_EQ(AudioCheck::fromResult(Json::object()), (AudioCheck{0, "", 0, -1, false, ""}));
    EXPECT_EQ(AudioCheck::fromResult(Json::parse(
                  R"J({"track": "1", "file": 7, "want": "90000", "now": null, "ok": 1, "note": false})J")),
              (AudioCheck{0, "", 0, -1, false, ""}));
    // A float is taken as a track number when it is whole: 2.0 gives 2, while 2.5 gives the
    // default 0 and is not cut to 2.
    EXPECT_EQ(AudioCheck::fromResult(Json::parse(R"J({"track": 2.0, "want": 90000, "now": 90001})J")),
              (AudioCheck{2, "", 90000.0, 90001.0, false, ""}));
    EXPECT_EQ(AudioCheck::fromResult(Json::parse(R"J({"track": 2.5})J")).track, 0);

    EXPECT_EQ(VideoCheck::fromResult(Json::object()), (VideoCheck{0, "", 0, 0, {}}));
    // 4.0 is taken as 4, but the text 4 gives 0. One entry that is not text empties the whole
    // wrong list, so x is lost too.
    EXPECT_EQ(VideoCheck::fromResult(Json::parse(
                  R"J({"track": 3, "name": "B", "expected": "4", "found": 4.0, "wrong": ["x", 1]})J")),
              (VideoCheck{3, "B", 0, 4, {}}));
}

// The error decides even when the answer also has an audio list, and without a project key the
// failure names a question mark. Only text counts as an error: with 3 or null the answer is read
// as usual.
TEST(ResolveOutcome, ThrowsTheFailureOfAnAnswerWithAnErrorText)
{
    try {
        Outcome::fromResult(Json::parse(R"J({"error": "importFailed", "audio": []})J"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f, Failure::importFailed("?"));
    }
    EXPECT_THROW(Outcome::fromResult(Json::parse(R"J({"error": "noProject"})J")), Failure);
    EXPECT_NO_THROW(Outcome::fromResult(Json::parse(R"J({"error": 3})J")));
    EXPECT_NO_THROW(Outcome::fromResult(Json::parse(R"J({"error": null})J")));
}

// found has to equal expected, so 5 clips where 4 were expected fail too. A full count with an
// entry in wrong also fails, and one bad check is enough beside good ones, as in the pair of whole
// and extra.
TEST(ResolveOutcome, AllInPlaceNeedsEveryAudioOkAndEveryVideoTrackComplete)
{
    const AudioCheck ok{1, "a", 1, 1, true, ""};
    const AudioCheck off{1, "b", 1, 1.5, false, ""};
    const VideoCheck whole{1, "A", 4, 4, {}};
    const VideoCheck extra{1, "A", 4, 5, {}};
    const VideoCheck wrong{1, "A", 4, 4, {"A1 at missing, expected 10"}};
    struct Case {
        std::vector<AudioCheck> audio;
        std::vector<VideoCheck> video;
        bool inPlace;
    };
    for (const Case& c : {Case{{}, {}, true}, Case{{ok, ok}, {whole}, true}, Case{{ok, off}, {whole}, false},
                          Case{{ok}, {extra}, false}, Case{{ok}, {wrong}, false}, Case{{}, {whole, extra}, false}}) {
        Outcome o;
        o.audio = c.audio;
        o.video = c.video;
        EXPECT_EQ(o.allInPlace(), c.inPlace);
    }
}

} // namespace
} // namespace kn
