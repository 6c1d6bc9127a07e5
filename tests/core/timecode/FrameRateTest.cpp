/*
 * Pins how a frame rate, held as a fraction, is read from text, numbers and JSON, and how its
 * derived values behave. The text and number readers give an empty optional on bad input, while
 * JSON throws StampError. Brace initialization bypasses those checks, so further tests build
 * unusable or huge rates by hand and require the arithmetic, including Timecode's, to stay
 * defined.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/timecode/FrameRate.h"
#include "core/timecode/Timecode.h"

using kn::FrameRate;
using kn::Json;

namespace {

TEST(FrameRate, ParseTable)
{
    // Decimals land on a standard rate or are refused: 29.97 becomes 30000/1001, 12.5 gives
    // nothing. Fractions need no standard match, so 7/3 stands, but they are reduced: 48000/2002
    // divides by 2 to 24000/1001.
    const std::pair<const char*, std::optional<FrameRate>> cases[] = {
        {"25", FrameRate{25, 1}},
        {"  29.97\t", FrameRate{30000, 1001}},
        {"23.98", FrameRate{24000, 1001}},
        {"48000/2002", FrameRate{24000, 1001}},
        {"7/3", FrameRate{7, 3}},
        {"+25/1", FrameRate{25, 1}},
        {"2.5e1", FrameRate{25, 1}},
        {"12.5", std::nullopt},
        {"0/1", std::nullopt},
        {"24/0", std::nullopt},
        {"-24/1", std::nullopt},
        {"25 / 1", std::nullopt},
        {"/25", std::nullopt},
        {"25/", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"\n25", std::nullopt},
        // Every Unicode space is trimmed (no-break, narrow no-break, thin,
        // ideographic), line breaks are not: vertical tab and form feed end lines.
        {"\u00A025\u00A0", FrameRate{25, 1}},
        {"\u202F29.97\u2009", FrameRate{30000, 1001}},
        {"\u300024000/1001\t", FrameRate{24000, 1001}},
        {"25\u2028", std::nullopt},
        {"\v25", std::nullopt},
        {"25\f", std::nullopt},
        // Faster than any picture: a day of frames would not fit 64 bits.
        {"1000000/1", FrameRate{1000000, 1}},
        {"1000001/1", std::nullopt},
        {"1000000000000000/1", std::nullopt},
        {"9223372036854775807/1", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FrameRate::parse(text), expected) << '"' << text << '"';
}

TEST(FrameRate, NearestStandard)
{
    EXPECT_EQ(FrameRate::nearestStandard(0), std::nullopt);
    EXPECT_EQ(FrameRate::nearestStandard(-25), std::nullopt);
    // NaN compares false with every number, so a check such as value <= 0 does not catch it.
    EXPECT_EQ(FrameRate::nearestStandard(std::nan("")), std::nullopt);
    EXPECT_EQ(FrameRate::nearestStandard(24.0), (FrameRate{24, 1}));
    // 12 is too far from the nearest row to be taken for it, whereas 239.8 below is about 0.04
    // from 240000/1001 and matches.
    EXPECT_EQ(FrameRate::nearestStandard(12), std::nullopt);
    EXPECT_EQ(FrameRate::nearestStandard(59.94), (FrameRate{60000, 1001}));
    EXPECT_EQ(FrameRate::nearestStandard(239.8), (FrameRate{240000, 1001}));
    // Every standard row finds itself.
    for (const FrameRate& r : FrameRate::standardRates())
        EXPECT_EQ(FrameRate::nearestStandard(r.fps()), r);
}

TEST(FrameRate, Normalized)
{
    EXPECT_EQ(FrameRate::normalized(48000, 2002), (FrameRate{24000, 1001}));
    EXPECT_EQ(FrameRate::normalized(7, 3), (FrameRate{7, 3}));
    EXPECT_EQ(FrameRate::normalized(0, 1), std::nullopt);
    EXPECT_EQ(FrameRate::normalized(25, -1), std::nullopt);
    // Refused for its size: the bound is 1000000 frames per second, itself still accepted on the
    // next line.
    EXPECT_EQ(FrameRate::normalized(4294967295, 1), std::nullopt);
    EXPECT_EQ(FrameRate::normalized(1000000, 1), (FrameRate{1000000, 1}));
}

TEST(FrameRate, DescriptionNominalAndDrop)
{
    EXPECT_EQ((FrameRate{50, 2}.description()), "25");
    EXPECT_EQ((FrameRate{25, 2}.description()), "12.5");
    // Up to three decimals are printed and trailing zeros dropped: 24000/1001 is 23.97602 and
    // prints 23.976, 30000/1001 is 29.97003 and prints 29.97.
    const std::pair<FrameRate, const char*> standard[] = {
        {{24000, 1001}, "23.976"}, {{30000, 1001}, "29.97"},   {{48000, 1001}, "47.952"},
        {{60000, 1001}, "59.94"},  {{120000, 1001}, "119.88"}, {{240000, 1001}, "239.76"},
    };
    for (const auto& [rate, text] : standard)
        EXPECT_EQ(rate.description(), text);
    EXPECT_TRUE((FrameRate{30000, 1001}.isDropFrameRate()));
    EXPECT_TRUE((FrameRate{60000, 1001}.isDropFrameRate()));
    EXPECT_FALSE((FrameRate{30, 1}.isDropFrameRate()));
    EXPECT_FALSE((FrameRate{24000, 1001}.isDropFrameRate()));
    EXPECT_FALSE((FrameRate{120000, 1001}.isDropFrameRate()));
    // 2960/100 is 29.6, which rounds to 30 yet lies below it, so drop frame does not hinge on the
    // exact fraction 30000/1001.
    EXPECT_TRUE((FrameRate{2960, 100}.isDropFrameRate()));
    // 0.1 would round to 0; the floor of 1 keeps nominal usable as a divisor.
    EXPECT_EQ((FrameRate{1, 10}.nominal()), 1);
    EXPECT_EQ((FrameRate{30000, 1001}.nominal()), 30);
}

TEST(FrameRate, UnusableRateNeverDivides)
{
    FrameRate broken{25, 0};
    EXPECT_EQ(broken.fps(), 0);
    EXPECT_EQ(broken.nominal(), 1);
    EXPECT_FALSE(broken.isUsable());
    EXPECT_FALSE((FrameRate{1000001, 1}.isUsable()));
    EXPECT_TRUE((FrameRate{1000000, 1}.isUsable()));
}

// A rate built by hand past every reader's bound still keeps the frame
// arithmetic inside 64 bits (the sanitizer build checks the overflow).
TEST(FrameRate, AbsurdRateBuiltByHandStaysDefined)
{
    for (FrameRate rate : {FrameRate{INT64_MAX, 1}, FrameRate{1000000000000000, 1}}) {
        // With at most 10^13 frames a second, a day has 86400 times that, 8.64 * 10^17, which fits
        // a signed 64-bit integer.
        EXPECT_LE(rate.nominal(), 10000000000000);
        EXPECT_GT(kn::Timecode::framesPerDay(rate, false), 0);
        EXPECT_FALSE((kn::Timecode{INT64_MAX, rate, false}.description().empty()));
        // Without drop frame, 23:59:59:00 is 86399 * nominal, one nominal second short of the full
        // day.
        EXPECT_EQ(kn::Timecode::parse("23:59:59:00", rate, false)->frames,
                  kn::Timecode::framesPerDay(rate, false) - rate.nominal());
    }
}

TEST(FrameRate, Json)
{
    Json j = FrameRate{24000, 1001};
    EXPECT_EQ(j.dump(), R"({"timescale":24000,"frameDuration":1001})");
    // Members are found by name, unknown ones are ignored, and the fraction stays unreduced,
    // unlike in parse and normalized.
    EXPECT_EQ(Json::parse(R"({"frameDuration":2002,"timescale":48000,"x":0})").get<FrameRate>(),
              (FrameRate{48000, 2002}));
    EXPECT_THROW(Json::parse(R"({"timescale":25})").get<FrameRate>(), kn::StampError);
    EXPECT_THROW(Json::parse(R"({"timescale":25,"frameDuration":0})").get<FrameRate>(), kn::StampError);
    EXPECT_THROW(Json::parse(R"({"timescale":0,"frameDuration":1})").get<FrameRate>(), kn::StampError);
    EXPECT_THROW(Json::parse(R"({"timescale":25.5,"frameDuration":1})").get<FrameRate>(), kn::StampError);
    EXPECT_THROW(Json::parse(R"({"timescale":1000000000000000,"frameDuration":1})").get<FrameRate>(),
                 kn::StampError);
}

TEST(FrameRate, HashAndEqualityKeepFractionAsWritten)
{
    // Both run at 23.976 fps, but equality looks at the two parts of the fraction, so rates that
    // should match by speed have to be normalized first.
    FrameRate a{48000, 2002}, b{24000, 1001};
    EXPECT_NE(a, b);
    EXPECT_DOUBLE_EQ(a.fps(), b.fps());
    EXPECT_EQ(std::hash<FrameRate>{}(a), std::hash<FrameRate>{}(FrameRate{48000, 2002}));
}

} // namespace
