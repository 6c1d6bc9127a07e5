/*
 * Pins down the JSON form of StampSettings and what its reader accepts. Most checks go through
 * `read`, which parses a text and converts the result, so a failure in either step reaches the
 * test as an exception. Absent and null members fall back to defaults, whereas a member of the
 * wrong type or with an unknown text makes the whole conversion throw. The remaining tests cover
 * the text-to-enum lookups and equality, on which the comparisons of whole settings rely.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/matching/StampSettings.h"

namespace {

using namespace kn;
using DF = StampSettings::DropFrameMode;
using SP = StampSettings::SyncPreference;

StampSettings read(const std::string& text)
{
    return Json::parse(text).get<StampSettings>();
}

TEST(StampSettings, DefaultsWrittenUnderFieldNames)
{
    Json j = StampSettings{};
    // Comparing the dumped text also fixes the member order and the number format, such as 30.0
    // rather than 30.
    EXPECT_EQ(j.dump(), R"({"threshold":0.6,"channelMode":{"auto":{}},"source":{"auto":{}},)"
                        R"("dropFrame":"Follow master","useLTC":true,"windowSeconds":30.0,)"
                        R"("masterOffsetFrames":0.0,"prefer":"Prefer waveform"})");
}

TEST(StampSettings, RoundTripsEveryField)
{
    // Every field gets a value other than its default; one lost in writing or reading would come
    // back as the default and break the final comparison.
    StampSettings s;
    s.threshold = 0.75;
    s.channelMode = ChannelMode::track(3);
    s.source = TimecodeSource::manual("10:00:00:00");
    s.dropFrame = DF::drop;
    s.useLTC = false;
    s.windowSeconds = 12.5;
    s.masterOffsetFrames = -2;
    s.prefer = SP::timecode;
    Json j = s;
    EXPECT_EQ(j["dropFrame"], "Drop frame (29.97/59.94)");
    EXPECT_EQ(j["prefer"], "Prefer timecode");
    EXPECT_EQ(j["channelMode"].dump(), R"({"track":{"_0":3}})");
    EXPECT_EQ(j["source"].dump(), R"({"manual":{"_0":"10:00:00:00"}})");
    EXPECT_EQ(Json::parse(j.dump()).get<StampSettings>(), s);
}

TEST(StampSettings, MissingOrNullMembersTakeDefaults)
{
    EXPECT_EQ(read("{}"), StampSettings{});
    StampSettings expected;
    expected.threshold = 0.8;
    EXPECT_EQ(read(R"({"threshold": 0.8})"), expected);
    // Start again from the defaults, so that each case differs only in the members it names.
    expected = {};
    expected.dropFrame = DF::nonDrop;
    EXPECT_EQ(read(R"({"dropFrame": "Always non-drop"})"), expected);
    expected = {};
    expected.windowSeconds = 20;
    // The integer 20 is accepted for a floating-point member, the two nulls leave true and "Prefer
    // waveform" in place, and the unknown member is ignored.
    EXPECT_EQ(read(R"({"windowSeconds": 20, "useLTC": null, "other": [1, 2], "prefer": null})"), expected);
    // The reader takes the members in any order.
    StampSettings s = read(R"({"prefer": "Prefer timecode", "source": {"earliestCreation": {}}, "threshold": 1})");
    EXPECT_EQ(s.prefer, SP::timecode);
    EXPECT_EQ(s.source, TimecodeSource::earliestCreation());
    EXPECT_EQ(s.threshold, 1.0);
}

TEST(StampSettings, AnyUndecodableMemberFailsTheWhole)
{
    // Numbers and booleans do not stand in for each other, texts must match in case and spacing,
    // and a choice object needs exactly one known key.
    const char* bad[] = {
        R"([])",
        R"("settings")",
        R"({"useLTC": "yes"})",
        R"({"useLTC": 1})",
        R"({"threshold": "0.6"})",
        R"({"threshold": true})",
        R"({"windowSeconds": {}})",
        R"({"masterOffsetFrames": [0]})",
        R"({"prefer": "prefer waveform"})",
        R"({"prefer": "Prefer waveform "})",
        R"({"dropFrame": "Drop frame"})",
        R"({"dropFrame": 1})",
        R"({"channelMode": {"auto": {}, "track": {"_0": 1}}})",
        R"({"channelMode": "auto"})",
        R"({"source": {"manual": {}}})",
        R"({"source": {}})",
    };
    for (const char* text : bad)
        EXPECT_THROW(read(text), StampError) << text;
}

TEST(StampSettings, RawValuesOnlyByExactText)
{
    EXPECT_EQ(StampSettings::dropFrameMode("Follow master"), DF::followMaster);
    EXPECT_EQ(StampSettings::dropFrameMode("Always non-drop"), DF::nonDrop);
    EXPECT_EQ(StampSettings::dropFrameMode("Drop frame (29.97/59.94)"), DF::drop);
    // An unknown text gives an empty result here; the JSON reader turns the same situation into a
    // StampError.
    EXPECT_FALSE(StampSettings::dropFrameMode("follow master"));
    EXPECT_EQ(StampSettings::syncPreference("Prefer waveform"), SP::waveform);
    EXPECT_EQ(StampSettings::syncPreference("Prefer timecode"), SP::timecode);
    EXPECT_FALSE(StampSettings::syncPreference(""));
}

TEST(StampSettings, Equality)
{
    StampSettings a, b;
    EXPECT_EQ(a, b);
    a.source = TimecodeSource::manual("01:00:00:00");
    b.source = TimecodeSource::manual("01:00:00:01");
    EXPECT_NE(a, b);
    b.source = a.source;
    EXPECT_EQ(a, b);
    // NaN differs from itself, so settings holding it are unequal even with all other fields
    // alike.
    a.threshold = b.threshold = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, b);
    // Clears the NaN, which would otherwise make the last check pass whatever the tracks are.
    a = b = StampSettings{};
    a.channelMode = ChannelMode::track(1);
    b.channelMode = ChannelMode::track(2);
    EXPECT_NE(a, b);
}

} // namespace
