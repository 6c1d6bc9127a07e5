/*
 * Checks the fixed numbers behind an issue's severity, in code and in JSON, and that an issue's
 * identity comes from its id and not its texts. The random ids are checked for their layout and
 * for repeats.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/audio/Issue.h"

using kn::Issue;
using kn::Json;

namespace {

TEST(Issue, SeverityOrderAndRawValues)
{
    EXPECT_LT(Issue::Severity::info, Issue::Severity::warning);
    EXPECT_LT(Issue::Severity::warning, Issue::Severity::error);
    EXPECT_EQ(Issue::severityFromRaw(0), Issue::Severity::info);
    EXPECT_EQ(Issue::severityFromRaw(1), Issue::Severity::warning);
    EXPECT_EQ(Issue::severityFromRaw(2), Issue::Severity::error);
    // Numbers just outside 0 to 2 give no value on either side; they are not clamped to the
    // nearest severity.
    EXPECT_EQ(Issue::severityFromRaw(3), std::nullopt);
    EXPECT_EQ(Issue::severityFromRaw(-1), std::nullopt);
}

TEST(Issue, SeverityJson)
{
    EXPECT_EQ(Json(Issue::Severity::warning).dump(), "1");
    EXPECT_EQ(Json::parse("2").get<Issue::Severity>(), Issue::Severity::error);
    // Each text is valid JSON, so it is the conversion that throws; 1.5 is refused and not cut
    // down to 1.
    for (const char* bad : {"3", "-1", "1.5", "\"warning\"", "null"})
        EXPECT_THROW(Json::parse(bad).get<Issue::Severity>(), kn::StampError) << bad;
}

TEST(Issue, EqualTextsAreStillDifferentIssues)
{
    Issue a(Issue::Severity::error, "Can't read a.wav", "broken");
    Issue b(Issue::Severity::error, "Can't read a.wav", "broken");
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    Issue copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(std::hash<Issue>{}(copy), std::hash<Issue>{}(a));
    // The copy keeps the id of `a`, so three insertions leave two elements.
    std::unordered_set<Issue> set{a, b, copy};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Uuid, RandomVersion4Text)
{
    kn::Uuid u = kn::Uuid::random();
    std::string s = u.description();
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[8], '-');
    EXPECT_EQ(s[14], '4');
    // The variant bits are binary 10 followed by two free bits, which gives 8, 9, A or B; letters
    // must be upper case.
    EXPECT_TRUE(s[19] == '8' || s[19] == '9' || s[19] == 'A' || s[19] == 'B') << s;
    std::unordered_set<kn::Uuid> many;
    for (int i = 0; i < 1000; ++i)
        many.insert(kn::Uuid::random());
    EXPECT_EQ(many.size(), 1000u);
}

} // namespace
