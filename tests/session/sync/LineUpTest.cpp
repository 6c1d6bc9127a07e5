// Lining up the master segments with injected master checks.

#include <gtest/gtest.h>

#include "session/sync/SyncTexts.h"
#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;

// Three recorders A (the clock), B and C, each its own segment in that order.
struct ThreeRecorders {
    QuickSession q;
    std::vector<std::pair<std::string, std::string>> calls; // (placed, candidate) display names
    // What the replaced check returns, keyed by direction: an answer for A placed and C as
    // candidate says nothing about C placed and A as candidate. A pair without an entry counts as
    // a check that found nothing.
    std::map<std::pair<std::string, std::string>, MasterCheck> answers;

    // The references are sample counts at 48 kHz, so the recorders start at 100, 200 and 300 s.
    // Their sound plays no part once the check is replaced; the tests set offsets through the
    // answers alone.
    ThreeRecorders()
    {
        q.addCamera("CamA", {"A001.mov"});
        q.addAudio("A/A.WAV", TestWav().withFrames(96000).withReference(48000ull * 100).withTimecodeRate("25/1"));
        q.addAudio("B/B.WAV", TestWav().withReference(48000ull * 200).withTimecodeRate("25/1"));
        q.addAudio("C/C.WAV", TestWav().withReference(48000ull * 300).withTimecodeRate("25/1"));
    }
    SessionSync& make()
    {
        SessionSync& sync = q.make();
        // The lambda holds a pointer to this fixture, so the fixture must stay in place for as
        // long as the session may run checks.
        sync.seams.masterCheck = [this](SessionSync& s, size_t placed, size_t candidate) -> std::optional<MasterCheck> {
            const auto key = std::pair{s.segments()[placed]->displayName(), s.segments()[candidate]->displayName()};
            // Recorded before the lookup, so that questions without an answer show up in the
            // expected order too.
            calls.push_back(key);
            auto it = answers.find(key);
            if (it == answers.end())
                return std::nullopt;
            return it->second;
        };
        return sync;
    }
    // Keeps just the warnings about timecode, so other log lines can change without breaking the
    // tests that compare this list.
    std::vector<std::string> framesOffLines() const
    {
        std::vector<std::string> out;
        for (const auto& line : q.recorder.logLines())
            if (line.find("frames off the reference master") != std::string::npos)
                out.push_back(line);
        return out;
    }
};

using Calls = std::vector<std::pair<std::string, std::string>>;

TEST(LineUpMasters, SettlesThroughAnotherSegmentInTheNextPass)
{
    ThreeRecorders t;
    t.answers[{"A", "C"}] = MasterCheck{0.020, 3, 3, 0};
    t.answers[{"C", "B"}] = MasterCheck{0.010, 3, 3, 0};
    SessionSync& sync = t.make();
    sync.run();
    // In the first pass B finds nothing against A, the only settled segment, and then C settles
    // against A. That progress earns B another pass, where it asks A again before it reaches C.
    EXPECT_EQ(t.calls, (Calls{{"A", "B"}, {"A", "C"}, {"A", "B"}, {"C", "B"}}));
    const SyncState& s = sync.state();
    ASSERT_EQ(s.segmentShifts.size(), 3u);
    EXPECT_EQ(s.segmentShifts[0], 0);
    EXPECT_NEAR(s.segmentShifts[1], 0.030, 1e-12); // its own check plus C's shift
    EXPECT_NEAR(s.segmentShifts[2], 0.020, 1e-12);
    EXPECT_EQ(s.segmentNotes[0], "Master audio (its own timecode)");
    EXPECT_EQ(s.segmentNotes[1], "Waveform: +30.0 ms against its own timecode (3 of 3 checks agree via C)");
    EXPECT_EQ(s.segmentNotes[2], "Waveform: +20.0 ms against its own timecode (3 of 3 checks agree)");
    // The reference segment is the fixed point that the others are measured against, so neither it
    // nor the clock moves.
    EXPECT_EQ(s.referenceSegment, 0u);
    EXPECT_EQ(s.clockShift, 0);
}

TEST(LineUpMasters, SegmentsInOrderSettleInOnePass)
{
    ThreeRecorders t;
    // Offsets add up along the chain: B settles at +20 ms, and C lies -10 ms from B, which leaves
    // C at +10 ms against its own timecode.
    t.answers[{"A", "B"}] = MasterCheck{0.020, 3, 3, 0};
    t.answers[{"B", "C"}] = MasterCheck{-0.010, 2, 3, 0};
    SessionSync& sync = t.make();
    sync.run();
    // C tries the reference first, then B, settled earlier in the same pass.
    EXPECT_EQ(t.calls, (Calls{{"A", "B"}, {"A", "C"}, {"B", "C"}}));
    EXPECT_NEAR(sync.state().segmentShifts[2], 0.010, 1e-12);
    EXPECT_EQ(sync.state().segmentNotes[2], "Waveform: +10.0 ms against its own timecode (2 of 3 checks agree via B)");
}

// The limit is on the size of the offset in frames, whatever its sign, and 2.5 frames exactly is
// still accepted. At 25 fps, 0.101 s is 2.525 frames: over the limit, though the log rounds it to
// 2.5.
TEST(LineUpMasters, LogsASegmentMoreThanTwoAndAHalfFramesOff)
{
    struct Case {
        double offset;
        bool logged;
        // Compared only when a line is expected; the other cases require that no such line was
        // logged.
        const char* line;
    };
    const Case cases[] = {
        {0.040, false, ""},
        {0.100, false, ""}, // exactly 2.5 frames at 25 fps
        {-0.100, false, ""},
        {0.101, true, "B: its timecode is 2.5 frames off the reference master; the waveform position is used"},
        {-0.200, true, "B: its timecode is -5.0 frames off the reference master; the waveform position is used"},
    };
    for (const Case& c : cases) {
        // A new session for each case, so that log lines and shifts from one offset cannot reach
        // the next.
        ThreeRecorders t;
        t.answers[{"A", "B"}] = MasterCheck{c.offset, 3, 3, 0};
        t.make().run();
        const auto lines = t.framesOffLines();
        if (c.logged)
            EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.offset;
        else
            EXPECT_TRUE(lines.empty()) << c.offset;
    }
}

TEST(LineUpMasters, NotesForSpreadsAndForSegmentsNothingConfirms)
{
    ThreeRecorders t;
    // A spread above zero changes the wording from "checks agree" to a weighted median. The note
    // counts the 4 agreeing checks, not the 5 planned, and shows the 0.4 ms spread as 1 ms.
    t.answers[{"A", "B"}] = MasterCheck{0.012, 4, 5, 0.0004};
    SessionSync& sync = t.make();
    // C's checks were usable but disagreed.
    auto inject = sync.seams.masterCheck;
    // Segment 2 is marked as varying while its check runs, and the check still returns nothing,
    // because no answer exists for A and C. The mark alone selects the note about people moving;
    // without it the segment would get the one about too little shared sound.
    sync.seams.masterCheck = [&](SessionSync& s, size_t placed, size_t candidate) {
        if (candidate == 2)
            s.state().refineVaries.insert(2);
        return inject(s, placed, candidate);
    };
    sync.run();
    const SyncState& s = sync.state();
    EXPECT_EQ(s.segmentNotes[1], "Waveform: +12.0 ms against its own timecode (weighted median of 4 checks; it moves "
                                 "about \u00b11 ms as people move)");
    EXPECT_EQ(s.segmentNotes[2], "Its own timecode, to the exact sample (the waveform offset to the other mics "
                                 "changes as people move, so there is no single correction)");
    // Disagreeing checks leave the segment on its own timecode, with no partial correction.
    EXPECT_EQ(s.segmentShifts[2], 0);

    // With no answers at all, each candidate is asked once against the reference and keeps its own
    // timecode.
    ThreeRecorders quiet;
    SessionSync& other = quiet.make();
    other.run();
    EXPECT_EQ(other.state().segmentNotes[1], "Its own timecode, to the exact sample (too little shared sound with the "
                                             "other masters to check it)");
    // Two passes would change nothing: one pass that settles none ends them.
    EXPECT_EQ(quiet.calls, (Calls{{"A", "B"}, {"A", "C"}}));
}

TEST(LineUpMasters, SegmentsOfTheSameNameKeepTheirOwnVerdicts)
{
    // Two recorders that both write "T001.WAV": one's checks disagreed, the
    // other shared too little sound; each keeps its own note.
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("A/A.WAV", TestWav().withFrames(96000).withReference(48000ull * 100).withTimecodeRate("25/1"));
    q.addAudio("X/T001.WAV", TestWav().withReference(48000ull * 200).withTimecodeRate("25/1"));
    q.addAudio("Y/T001.WAV", TestWav().withReference(48000ull * 300).withTimecodeRate("25/1"));
    SessionSync& sync = q.make();
    sync.seams.masterCheck = [](SessionSync& s, size_t, size_t candidate) -> std::optional<MasterCheck> {
        // The mark is stored by segment index. A display name could not tell these two recorders
        // apart, and the second would take over the first one's verdict.
        if (candidate == 1)
            s.state().refineVaries.insert(candidate);
        return std::nullopt;
    };
    sync.run();
    // Guards the premise: if the names ever differed, the two notes below would prove nothing
    // about name clashes.
    ASSERT_EQ(sync.segments()[1]->displayName(), sync.segments()[2]->displayName());
    EXPECT_EQ(sync.state().segmentNotes[1], "Its own timecode, to the exact sample (the waveform offset to the other "
                                            "mics changes as people move, so there is no single correction)");
    EXPECT_EQ(sync.state().segmentNotes[2], "Its own timecode, to the exact sample (too little shared sound with the "
                                            "other masters to check it)");
}

// Two cases in which no check may run. Files of one recorder with the same start form a single
// segment, so there is nothing to compare it with. Without clock files and engine masters, no
// segment can serve as the reference.
TEST(LineUpMasters, OneClockSegmentNeedsNoCheckAndNoEngineMastersNoReference)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("A/A_1.WAV", TestWav().withReference(48000ull * 100).withTimecodeRate("25/1"));
    q.addAudio("A/A_2.WAV", TestWav().withReference(48000ull * 100).withTimecodeRate("25/1"));
    SessionSync& sync = q.make();
    int checks = 0;
    sync.seams.masterCheck = [&](SessionSync&, size_t, size_t) -> std::optional<MasterCheck> {
        ++checks;
        return std::nullopt;
    };
    sync.run();
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(sync.state().segmentNotes, std::vector<std::string>{"Master audio (its own timecode)"});
    EXPECT_EQ(sync.state().segmentShifts, std::vector<double>{0});

    ThreeRecorders t;
    SessionSync& three = t.make();
    three.run();
    // The full run comes first so that the three segments exist. Emptying both sets then takes
    // away every candidate for the reference before the step is called by itself.
    three.state().engineMasters.clear();
    three.state().clockFiles.clear();
    // The run above has already recorded checks, which would hide whether the direct call makes
    // any.
    t.calls.clear();
    three.lineUpMasters();
    EXPECT_TRUE(t.calls.empty());
    EXPECT_FALSE(three.state().referenceSegment);
    // Each segment still has an entry, now empty, so the list stays parallel to the segments and
    // the earlier notes are gone.
    EXPECT_EQ(three.state().segmentNotes, (std::vector<std::string>{"", "", ""}));
}

TEST(LineUpMasters, ARecorderAtARateNoOtherMasterSharesSaysSo)
{
    // The clock at 48 kHz; a second recorder at 44.1 kHz, whose analysis
    // audio has another rate, so no check can compare them; a third at 96 kHz,
    // which decimates to the clock's analysis rate and shared too little sound.
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("A/A.WAV", TestWav().withFrames(96000).withReference(48000ull * 100).withTimecodeRate("25/1"));
    // References count samples at the file's own rate: 44100 * 200 is second 200, just as 96000 *
    // 300 is second 300 for C.
    q.addAudio("B/B.WAV",
               TestWav().withRate(44100).withFrames(44100).withReference(44100ull * 200).withTimecodeRate("25/1"));
    q.addAudio("C/C.WAV",
               TestWav().withRate(96000).withFrames(96000).withReference(96000ull * 300).withTimecodeRate("25/1"));
    SessionSync& sync = q.make();
    // The master check is not replaced here, so the notes come from the real one.
    sync.run();
    ASSERT_EQ(sync.segments().size(), 3u);
    EXPECT_EQ(sync.segments()[1]->displayName(), "B");
    EXPECT_EQ(sync.state().segmentNotes[1], "Its own timecode, to the exact sample (its sample rate, 44.1 kHz, differs "
                                            "from the other masters', so the sound cannot check it)");
    EXPECT_EQ(sync.state().segmentNotes[2], "Its own timecode, to the exact sample (too little shared sound with the "
                                            "other masters to check it)");
    // The decimal appears only when it is needed: 88200 Hz keeps it, 48000 Hz drops it.
    EXPECT_EQ(syncText::kiloHertz(88200), "88.2 kHz");
    EXPECT_EQ(syncText::kiloHertz(48000), "48 kHz");
}

} // namespace
} // namespace kn
