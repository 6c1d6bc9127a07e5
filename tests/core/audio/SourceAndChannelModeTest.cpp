/*
 * Checks the JSON forms of TimecodeSource and ChannelMode, their equality and their default.
 * Values are written, parsed back and compared, then malformed texts are read and the error
 * message examined. Both types follow one rule: an object must hold exactly one key the type
 * knows, unknown keys are not counted, and a known key with a wrong payload fails with a different
 * message.
 */
#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/audio/ChannelMode.h"
#include "core/audio/TimecodeSource.h"

using kn::ChannelMode;
using kn::Json;
using kn::TimecodeSource;

namespace {

// Only StampError is turned into text. Any other exception, such as one from the JSON library,
// passes through and fails the test, so bad input has to be reported as a StampError.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const kn::StampError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(TimecodeSource, WrittenForms)
{
    EXPECT_EQ(Json(TimecodeSource::manual("10:00:00:00")).dump(), R"({"manual":{"_0":"10:00:00:00"}})");
    EXPECT_EQ(Json(TimecodeSource::automatic()).dump(), R"({"auto":{}})");
    EXPECT_EQ(Json(TimecodeSource::earliestCreation()).dump(), R"({"earliestCreation":{}})");
}

TEST(TimecodeSource, RoundTripAndEquality)
{
    for (const TimecodeSource& s : {TimecodeSource::manual("01:02:03:04"), TimecodeSource::manual(""),
                                    TimecodeSource::automatic(), TimecodeSource::earliestCreation()}) {
        TimecodeSource back = Json::parse(Json(s).dump()).get<TimecodeSource>();
        EXPECT_EQ(back, s) << Json(s).dump();
        // Equal values must hash alike, or lookups in unordered containers would miss them.
        EXPECT_EQ(std::hash<TimecodeSource>{}(back), std::hash<TimecodeSource>{}(s));
    }
    EXPECT_NE(TimecodeSource::manual("a"), TimecodeSource::manual("b"));
    EXPECT_NE(TimecodeSource::automatic(), TimecodeSource::earliestCreation());
    EXPECT_EQ(TimecodeSource(), TimecodeSource::automatic());
}

TEST(TimecodeSource, ReadingRules)
{
    // Unknown members are ignored, as are members inside "auto".
    EXPECT_EQ(Json::parse(R"({"auto":{"x":1},"other":5})").get<TimecodeSource>(), TimecodeSource::automatic());
    EXPECT_EQ(Json::parse(R"({"manual":{"_0":"10:00:00:00","_1":2}})").get<TimecodeSource>(),
              TimecodeSource::manual("10:00:00:00"));
    // Either no known key or two of them: an unknown key alone counts as none.
    for (const char* bad : {R"({})", R"({"other":{}})", R"({"auto":{},"manual":{"_0":"x"}})",
                            R"({"auto":{},"earliestCreation":{}})"})
        EXPECT_EQ(errorOf([&] { (void)Json::parse(bad).get<TimecodeSource>(); }),
                  "Invalid number of keys found, expected one.")
            << bad;
    // Here the key count is right or the value is no object at all, so the error has to be
    // something other than the key-count message.
    for (const char* bad : {R"({"manual":{}})", R"({"manual":{"_0":5}})", R"({"manual":"x"})",
                            R"({"auto":true})", R"({"earliestCreation":[]})", R"([])", R"("auto")"}) {
        std::string message = errorOf([&] { (void)Json::parse(bad).get<TimecodeSource>(); });
        EXPECT_NE(message, "(no error)") << bad;
        EXPECT_NE(message, "Invalid number of keys found, expected one.") << bad;
    }
}

TEST(ChannelMode, FormsRoundTripAndReading)
{
    EXPECT_EQ(Json(ChannelMode::track(3)).dump(), R"({"track":{"_0":3}})");
    EXPECT_EQ(Json(ChannelMode::automatic()).dump(), R"({"auto":{}})");
    // Zero and negative track numbers survive the round trip; neither writing nor reading limits
    // the range.
    for (const ChannelMode& m : {ChannelMode::track(1), ChannelMode::track(0), ChannelMode::track(-2),
                                 ChannelMode::automatic()})
        EXPECT_EQ(Json::parse(Json(m).dump()).get<ChannelMode>(), m) << Json(m).dump();
    EXPECT_EQ(ChannelMode(), ChannelMode::automatic());
    EXPECT_NE(ChannelMode::track(1), ChannelMode::track(2));
    // The key "manual" means nothing to ChannelMode, so beside "track" it is ignored, while alone,
    // as in the first list below, it counts as no key.
    EXPECT_EQ(Json::parse(R"({"track":{"_0":2},"manual":{}})").get<ChannelMode>(), ChannelMode::track(2));

    for (const char* bad : {R"({})", R"({"auto":{},"track":{"_0":1}})", R"({"manual":{"_0":"x"}})"})
        EXPECT_EQ(errorOf([&] { (void)Json::parse(bad).get<ChannelMode>(); }),
                  "Invalid number of keys found, expected one.")
            << bad;
    // A track number must be a JSON integer that fits: 1.5 is refused, and so is 2^64 - 1, which
    // is beyond a signed 64-bit integer.
    for (const char* bad : {R"({"track":{}})", R"({"track":{"_0":"2"}})", R"({"track":{"_0":1.5}})",
                            R"({"track":{"_0":18446744073709551615}})", R"({"auto":null})"}) {
        std::string message = errorOf([&] { (void)Json::parse(bad).get<ChannelMode>(); });
        EXPECT_NE(message, "(no error)") << bad;
        EXPECT_NE(message, "Invalid number of keys found, expected one.") << bad;
    }
}

} // namespace
