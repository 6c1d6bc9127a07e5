// Whether an analysis run counts as cancelled, for every order in which a
// Cancel and the run's end can meet.

#include <gtest/gtest.h>

#include "stamp/model/AnalysisOutcome.h"

namespace kn {
namespace {

using Status = ClipResult::Status;

ClipResult row(const char* name, Status status)
{
    ClipResult c(std::filesystem::path("/shoot") / name);
    c.status = status;
    return c;
}

TEST(AnalysisOutcome, ACancelCountsOnlyWhileAClipStillWaitsForItsVerdict)
{
    // A.mp4 and B.mp4 are analysed; C.mp4 failed its probe and is not.
    const std::vector<ClipResult> rows = {row("A.mp4", Status::waiting), row("B.mp4", Status::matched),
                                          row("C.mp4", Status::failed)};
    enum Step { verdictA, startB, verdictB, cancelB, settle };
    struct Case {
        const char* order;
        std::vector<Step> steps;
        bool cancelPressCounts;
        bool cancelled;
    };
    const std::vector<Case> cases = {
        {"before any verdict", {cancelB, verdictA, verdictB, settle}, true, true},
        {"between the verdicts", {verdictA, cancelB, verdictB, settle}, true, true},
        {"while the last clip is matched", {verdictA, startB, cancelB, settle}, true, true},
        {"after the last verdict", {verdictA, verdictB, cancelB, settle}, false, false},
        {"after the run returned", {verdictA, settle, cancelB}, false, false},
        {"no press", {verdictA, verdictB, settle}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        AnalysisOutcome outcome(rows);
        bool pressCounted = false;
        for (Step step : c.steps) {
            switch (step) {
            case verdictA:
                outcome.reported(row("A.mp4", Status::low));
                break;
            case startB:
                outcome.reported(row("B.mp4", Status::analyzing));
                break;
            case verdictB:
                outcome.reported(row("B.mp4", Status::matched));
                break;
            case cancelB:
                pressCounted = outcome.cancel();
                break;
            case settle:
                outcome.settle();
                break;
            }
        }
        EXPECT_EQ(pressCounted, c.cancelPressCounts);
        EXPECT_EQ(outcome.isCancelled(), c.cancelled);
        EXPECT_EQ(outcome.cancel(), c.cancelled) << "a second press agrees with the first";
    }
}

// Every clip failed its probe: the run still reads the master audio, and a
// Cancel stops it until the run returns.
TEST(AnalysisOutcome, WithNothingToAnalyseACancelCountsUntilTheRunReturns)
{
    AnalysisOutcome reading({row("A.mp4", Status::failed)});
    EXPECT_TRUE(reading.cancel());
    reading.settle();
    EXPECT_TRUE(reading.isCancelled());

    AnalysisOutcome returned({row("A.mp4", Status::failed)});
    returned.settle();
    EXPECT_FALSE(returned.cancel());
    EXPECT_FALSE(returned.isCancelled());
}

} // namespace
} // namespace kn
