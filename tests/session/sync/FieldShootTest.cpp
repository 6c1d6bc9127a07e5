// Shoots as they come from the field, synced and saved: NTSC rates with and
// without drop frame, a night across midnight, a long day. Each is checked on
// the written timeline file by record frame (its global start plus the item's
// place on its track), on one continuous clock, so that a clip a day early or
// a few seconds late fails.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>

#include "session/resolve/TimelineFiles.h"
#include "support/Process.h"
#include "FieldShoots.h"
#include "ShootRuns.h"
#include "TimelineCheck.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::ShootRun;

// A run saved the way the user saves it, and read back.
struct SavedRun {
    std::unique_ptr<ShootRun> run;
    std::vector<SessionCamera> cameras;
    nlohmann::json checked; // the timeline file as OpenTimelineIO lays it out
    std::string report;
    std::map<std::string, double> video;            // clip file name -> record frame
    std::map<std::string, double> audio;            // "track: file" -> record frame of its first item
    std::map<std::string, const PlacedAudio*> item; // "track: file" -> the result's item

    const PlacedClip& clip(const std::string& file) const
    {
        for (const auto& c : run->result.clips)
            if (c.url.filename() == file)
                return c;
        throw std::runtime_error("no clip " + file);
    }
};

// Masters named after the recorders' descriptions (so two recorders' T001.WAV get
// tracks of their own), the marked ones the clock.
std::vector<SessionMaster> masters(const test::SessionShoot& shoot, const std::vector<std::string>& names,
                                   const std::vector<std::string>& marked = {})
{
    std::vector<SessionMaster> out = test::sessionMasters(shoot, names, marked);
    for (size_t i = 0; i < names.size(); ++i)
        out[i].name = names[i];
    return out;
}

std::unique_ptr<SavedRun> saveRun(std::vector<SessionMaster> masters, std::vector<SessionCamera> cameras,
                                  const std::string& name, const std::function<void(SessionSync&)>& setUp = {})
{
    auto saved = std::make_unique<SavedRun>();
    saved->cameras = cameras;
    saved->run = test::runShoot(std::move(masters), std::move(cameras), name, setUp);
    test::TempDir dir;
    const fs::path report = writeTimelineFiles(saved->run->result, saved->cameras, dir / (name + " - synced.otio"));
    saved->checked = test::checkTimeline(dir / (name + " - synced.otio"));
    std::ifstream in(report, std::ios::binary);
    saved->report.assign(std::istreambuf_iterator<char>(in), {});
    if (saved->checked.is_null())
        return saved;
    for (const auto& track : saved->checked.at("tracks")) {
        const std::string kind = track.at("kind");
        for (const auto& [file, record] : test::clipPlaces(track)) {
            if (kind == "Video")
                saved->video.emplace(file, record);
            else
                saved->audio.emplace(track.at("name").get<std::string>() + ": " + file, record);
        }
    }
    for (const auto& a : saved->run->result.audio)
        saved->item.emplace(a.trackName + ": " + a.url.filename().string(), &a);
    return saved;
}

// The timecodes a report shows: "10:00:06;00".
std::vector<std::string> reportTimecodes(const std::string& report)
{
    static const std::regex timecode("\\b\\d\\d:\\d\\d:\\d\\d[:;]\\d\\d\\b");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), timecode); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// ---- NTSC rates: the recorders' iXML and the cameras' own timecode ----

class RateShoot : public ::testing::TestWithParam<test::RateShootSpec> {
protected:
    static const SavedRun& saved(const test::RateShootSpec& spec)
    {
        static std::map<std::string, std::unique_ptr<SavedRun>> runs;
        auto& run = runs[spec.name];
        if (!run) {
            const auto& shoot = test::rateShoot(spec);
            run = saveRun(masters(shoot, {"RecA", "RecB", "Lav"}, {"RecA"}), test::sessionCameras(shoot),
                          std::string("Rate ") + spec.name);
        }
        return *run;
    }
};

TEST_P(RateShoot, TheCameraClipsTimecodeIsWhatItsFileSays)
{
    // Read back by another reader than ours; A002's label has the larger
    // frame number (past 30 at 59.94).
    const auto& clip = test::rateShoot(GetParam()).clip("A002.mov");
    ASSERT_TRUE(clip.cameraTC);
    const std::string read = test::runOrFail({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream_tags=timecode", "-of", "csv=p=0", clip.path.string()});
    EXPECT_EQ(read.substr(0, read.find_first_of("\r\n")), clip.cameraTC->description());
    EXPECT_EQ(clip.cameraTC->description().find(';') != std::string::npos, GetParam().dropFrame);
}

TEST_P(RateShoot, EveryClipLandsWhereItsSoundLiesOnTheClockMaster)
{
    const test::RateShootSpec& spec = GetParam();
    const SavedRun& saved = RateShoot::saved(spec);
    ASSERT_FALSE(saved.checked.is_null());
    const auto& shoot = test::rateShoot(spec);
    const double fps = spec.rate.fps();
    EXPECT_EQ(saved.run->result.rate, spec.rate);
    EXPECT_EQ(saved.checked.at("rate").get<double>(), fps);
    // The timeline starts on the first frame its start's minute numbers.
    EXPECT_EQ(saved.checked.at("start").get<double>(),
              double(Timecode::parse(spec.minute, spec.rate, spec.dropFrame)->frames));

    // The clock master starts on its own timecode.
    const std::string recA = "RecA: T001.WAV";
    ASSERT_TRUE(saved.audio.count(recA));
    const double clock = saved.audio.at(recA);
    EXPECT_EQ(clock, double(test::startFrame(spec)));
    EXPECT_DOUBLE_EQ(saved.item.at(recA)->trueStart, clock);

    // Sound at program second p lies (p - RecA's first) x fps frames into
    // the clock master's item.
    auto onClock = [&](double from) { return clock + (from - shoot.recorder("RecA").description.from) * fps; };
    size_t clips = 0;
    for (const auto& truth : shoot.clips) {
        SCOPED_TRACE(truth.name);
        ASSERT_TRUE(saved.video.count(truth.name));
        const double want = onClock(truth.masterOffset);
        EXPECT_EQ(saved.video.at(truth.name), std::round(want));
        const PlacedClip& placed = saved.clip(truth.name);
        EXPECT_EQ(placed.method, "Waveform");
        ASSERT_TRUE(placed.exact);
        EXPECT_NEAR(*placed.exact, want, 0.05);
        if (truth.cameraTC) {
            // The clip's own first frame, as its timecode counts it.
            EXPECT_EQ(placed.mediaStart, truth.cameraTC->frames);
        }
        ++clips;
    }
    EXPECT_EQ(clips, shoot.clips.size());
    EXPECT_GE(clips, 2u);

    // The second recorder, lined up by its sound, and the lavalier. A
    // second recorder at another rate family than the clock's cannot be
    // checked by sound: it keeps its own timecode, 40 ms behind.
    const bool otherFamily = spec.otherRecordersRate % 8000 != 0;
    for (const char* key : {"RecB: T001.WAV", "Lav: LAV_001.WAV"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(saved.audio.count(key));
        const std::string name = std::string(key).substr(0, std::string(key).find(':'));
        const auto& recorder = shoot.recorder(name).description;
        double want = onClock(recorder.from);
        if (otherFamily && recorder.timecodeError)
            want += *recorder.timecodeError * fps;
        EXPECT_EQ(saved.audio.at(key), std::round(want));
        EXPECT_NEAR(saved.item.at(key)->trueStart, want, 0.05);
    }
    if (otherFamily) {
        EXPECT_NE(saved.report.find("— Its own timecode, to the exact sample (its sample rate, 44.1 kHz, "
                                    "differs from the other masters', so the sound cannot check it)\n"),
                  std::string::npos)
            << saved.report;
    }
}

TEST_P(RateShoot, TheReportShowsTheShootsOwnTimecode)
{
    const test::RateShootSpec& spec = GetParam();
    const SavedRun& saved = RateShoot::saved(spec);
    const auto& shoot = test::rateShoot(spec);
    const std::string start = test::shootLabel(spec, spec.start);
    EXPECT_NE(saved.report.find("\nTimeline " + spec.rate.description() + " fps, from " +
                                test::shootLabel(spec, spec.minute) + " to "),
              std::string::npos)
        << saved.report;
    EXPECT_NE(saved.report.find("     starts " + start + " \u2014 Master audio (its own timecode)\n"),
              std::string::npos)
        << saved.report;
    // A clip placed where its own timecode says shows the label its camera wrote.
    for (const auto& clip : shoot.clips)
        EXPECT_NE(saved.report.find("     " + clip.name + ": " + clip.cameraTC->description() + " by Waveform"),
                  std::string::npos)
            << saved.report;
    const auto timecodes = reportTimecodes(saved.report);
    EXPECT_EQ(timecodes.size(), 5 + shoot.clips.size()); // start, end, three audio items, the clips
    for (const auto& tc : timecodes)
        EXPECT_EQ(tc[8], spec.dropFrame ? ';' : ':') << tc;
}

INSTANTIATE_TEST_SUITE_P(FieldShoot, RateShoot, ::testing::ValuesIn(test::kRateShoots),
                         [](const ::testing::TestParamInfo<test::RateShootSpec>& info) { return info.param.name; });

// ---- Across midnight ----

// Every item of a saved run where the night shoot put it, on one clock that
// runs on past midnight from 23:59:00 on the first day.
void expectEverythingOnItsDay(const SavedRun& saved, const test::SessionShoot& shoot)
{
    ASSERT_FALSE(saved.checked.is_null());
    for (const auto& [file, record] : saved.video) {
        const auto& truth = shoot.clip(file);
        ASSERT_TRUE(truth.trueLabel) << file;
        EXPECT_EQ(record, std::round(*truth.trueLabel * 25)) << file;
    }
    for (const auto& [key, record] : saved.audio) {
        const std::string recorder = key.substr(0, key.find(':'));
        EXPECT_EQ(record, std::round(shoot.recorder(recorder).trueLabel * 25)) << key;
    }
    // As long as the shoot, not a day.
    const SessionResult& r = saved.run->result;
    EXPECT_EQ(saved.checked.at("start").get<double>(), double(r.startFrame));
    EXPECT_EQ(r.startFrame, 86340 * 25);
    EXPECT_LE(r.endFrame, 86490 * 25);
    EXPECT_EQ(r.issues, std::vector<std::string>{});
}

TEST(NightShoot, TakesAfterMidnightFollowThoseBeforeIt)
{
    // T002, after midnight, is the clock; T001 before it and the second
    // recorder, rolling from 00:00:30, keep to the same night.
    const auto& shoot = test::nightShoot();
    auto saved = saveRun(masters(shoot, {"T001", "T002", "RecB"}), test::sessionCameras(shoot, {"CamA"}), "Night");
    EXPECT_TRUE(saved->run->recorder.logged(
        "Master audio (the clock): T002.WAV. Everything else is lined up to it by waveform"));
    EXPECT_EQ(saved->video.size(), 3u);
    EXPECT_EQ(saved->audio.size(), 3u);
    expectEverythingOnItsDay(*saved, shoot);
    EXPECT_EQ(saved->clip("A003.mov").method, "Own timecode");
    EXPECT_EQ(saved->item.at("RecB: T001.WAV")->method,
              "Waveform: +40.0 ms against its own timecode (3 of 3 checks agree)");
    EXPECT_NE(saved->report.find("     starts 00:00:20:00 \u2014 Master audio (its own timecode)\n"),
              std::string::npos)
        << saved->report;
}

TEST(NightShoot, ARecorderAfterMidnightIsCheckedAgainstOneRollingThroughIt)
{
    const auto& shoot = test::nightShoot();
    auto saved = saveRun(masters(shoot, {"RecX", "RecB"}, {"RecX"}), test::sessionCameras(shoot, {"CamA"}),
                         "Two recorders");
    EXPECT_EQ(saved->audio.size(), 2u);
    EXPECT_EQ(saved->video.size(), 3u);
    expectEverythingOnItsDay(*saved, shoot);
    EXPECT_EQ(saved->item.at("RecB: T001.WAV")->method,
              "Waveform: +40.0 ms against its own timecode (3 of 3 checks agree)");
    EXPECT_TRUE(saved->run->recorder.linesStarting("T001: its timecode is").empty());
}

TEST(NightShoot, ATakeSplitAcrossMidnightStaysInOnePiece)
{
    // S002 continues S001 after midnight. Showing S002's own timecode moves
    // nothing: it is on it already, a day after S001's midnight.
    const auto& shoot = test::nightShoot();
    auto saved = saveRun(masters(shoot, {"S001", "S002"}), test::sessionCameras(shoot, {"CamA"}), "Split take",
                         [&](SessionSync& s) { s.clockAudio = normalPath(shoot.recorder("S002").path); });
    EXPECT_TRUE(saved->run->recorder.logged("Timecode from S002.WAV: the timeline shows its timecode"));
    EXPECT_EQ(saved->audio.size(), 2u);
    EXPECT_EQ(saved->video.size(), 3u);
    expectEverythingOnItsDay(*saved, shoot);
    EXPECT_EQ(saved->clip("A002.mov").method, "Waveform");
}

TEST(NightShoot, ACameraWithoutSoundKeepsToTheNightOfTheRecorders)
{
    // Nothing is matched by sound: the camera's timecode alone, read against
    // the span the recorders cover, says which side of midnight each clip is on.
    const auto& shoot = test::nightShoot();
    auto saved = saveRun(masters(shoot, {"T001", "T002"}), test::sessionCameras(shoot, {"CamS"}), "Jam-synced");
    EXPECT_TRUE(saved->run->recorder.logged(
        "CamS: no sound on its clips, so they are placed by their own timecode (not checked against the sound)"));
    EXPECT_EQ(saved->video.size(), 2u);
    expectEverythingOnItsDay(*saved, shoot);
}

// ---- Across midnight at NTSC rates ----

class NightRateShoot : public ::testing::TestWithParam<test::NightRateSpec> {};

TEST_P(NightRateShoot, EverythingLandsOnItsDayByRecordFrame)
{
    // On one clock from the first midnight, in real frames: the take after
    // midnight (the clock) a day of its labels after its own midnight, the
    // clip without sound by its own timecode on that day too.
    const test::NightRateSpec& spec = GetParam();
    const auto& shoot = test::nightRateShoot(spec);
    auto saved = saveRun(masters(shoot, {"T001", "T002"}), test::sessionCameras(shoot),
                         std::string("Night ") + spec.name);
    ASSERT_FALSE(saved->checked.is_null());
    const double fps = spec.rate.fps();
    EXPECT_EQ(saved->checked.at("rate").get<double>(), fps);
    EXPECT_EQ(saved->video.size(), 3u);
    for (const auto& [file, record] : saved->video) {
        ASSERT_TRUE(shoot.clip(file).trueLabel) << file;
        EXPECT_EQ(record, std::round(*shoot.clip(file).trueLabel * fps)) << file;
    }
    EXPECT_EQ(saved->audio.size(), 2u);
    for (const char* take : {"T001", "T002"}) {
        const std::string key = std::string(take) + ": " + take + ".WAV";
        ASSERT_TRUE(saved->audio.count(key)) << key;
        EXPECT_EQ(saved->audio.at(key), std::round(shoot.recorder(take).trueLabel * fps)) << key;
    }
    EXPECT_EQ(saved->clip("A002.mov").method, "Waveform");
    EXPECT_EQ(saved->clip("A003.mov").method, "Own timecode");
    const int64_t minute = Timecode::parse(spec.minute, spec.rate, spec.dropFrame)->frames;
    EXPECT_EQ(saved->checked.at("start").get<double>(), double(minute));
    EXPECT_EQ(saved->run->result.issues, std::vector<std::string>{});

    // The report in the shoot's own labels, from the night's first minute to
    // after midnight.
    std::string from = spec.minute;
    if (spec.dropFrame)
        from[8] = ';';
    EXPECT_NE(saved->report.find("\nTimeline " + spec.rate.description() + " fps, from " + from + " to 00:00:"),
              std::string::npos)
        << saved->report;
    for (const auto& tc : reportTimecodes(saved->report))
        EXPECT_EQ(tc[8], spec.dropFrame ? ';' : ':') << tc;
}

INSTANTIATE_TEST_SUITE_P(FieldShoot, NightRateShoot, ::testing::ValuesIn(test::kNightRates),
                         [](const ::testing::TestParamInfo<test::NightRateSpec>& info) { return info.param.name; });

// ---- A long day ----

TEST(LongDayShoot, AMorningCameraWithoutSoundStaysInTheMorning)
{
    const auto& shoot = test::longDayShoot();
    auto saved = saveRun(masters(shoot, {"T001", "T002", "T003"}), test::sessionCameras(shoot, {"CamV", "CamA"}),
                         "Long day");
    ASSERT_FALSE(saved->checked.is_null());
    EXPECT_TRUE(saved->run->recorder.logged(
        "Master audio (the clock): T003.WAV. Everything else is lined up to it by waveform"));
    EXPECT_EQ(saved->video.at("V001.mov"), 6 * 3600 * 25);
    EXPECT_EQ(saved->clip("V001.mov").method, "Own timecode");
    EXPECT_EQ(saved->video.at("A001.mov"), (18 * 3600 + 30 * 60) * 25);
    for (const char* take : {"T001", "T002", "T003"})
        EXPECT_EQ(saved->audio.at(std::string(take) + ": " + take + ".WAV"),
                  std::round(shoot.recorder(take).trueLabel * 25))
            << take;
    EXPECT_EQ(saved->run->result.startFrame, (5 * 3600 + 50 * 60) * 25);
    EXPECT_LE(saved->run->result.endFrame, (18 * 3600 + 30 * 60 + 14) * 25);
}

// The long day's takes as a recorder without a calendar writes them: the
// same files with the bext origination date and time left blank, copied into
// `into` (the camera clips stay where the shoot made them).
std::vector<SessionMaster> undatedMasters(const test::SessionShoot& shoot, const std::vector<std::string>& names,
                                          const fs::path& into)
{
    std::vector<SessionMaster> out;
    for (const auto& name : names) {
        const test::SessionRecorder& recorder = shoot.recorder(name);
        std::string bytes = test::readAll(recorder.path);
        const size_t bext = bytes.find("bext");
        if (bext == std::string::npos)
            throw std::runtime_error(name + " has no bext");
        bytes.replace(bext + 8 + 320, 18, 18, '\0'); // "yyyy-mm-dd" and "hh:mm:ss"
        const fs::path copy = into / recorder.path.parent_path().filename() / recorder.path.filename();
        fs::create_directories(copy.parent_path());
        test::writeAll(copy, bytes);
        out.push_back(test::sessionMaster(copy));
        out.back().name = name;
    }
    return out;
}

// The saved timeline's items where the long day's truth puts them, each moved
// by the whole days given for it (by file name), and the report's span.
void expectOnTheLongDay(const SavedRun& saved, const test::SessionShoot& shoot,
                        const std::map<std::string, int>& daysLater, const std::string& span)
{
    ASSERT_FALSE(saved.checked.is_null());
    auto want = [&](const std::string& file, double trueLabel) {
        auto later = daysLater.find(file);
        return std::round((trueLabel + 86400.0 * (later == daysLater.end() ? 0 : later->second)) * 25);
    };
    EXPECT_EQ(saved.video.size(), 4u);
    for (const auto& [file, record] : saved.video) {
        ASSERT_TRUE(shoot.clip(file).trueLabel) << file;
        EXPECT_EQ(record, want(file, *shoot.clip(file).trueLabel)) << file;
    }
    EXPECT_EQ(saved.audio.size(), 3u);
    for (const auto& [key, record] : saved.audio) {
        const std::string take = key.substr(0, key.find(':'));
        EXPECT_EQ(record, want(take + ".WAV", shoot.recorder(take).trueLabel)) << key;
    }
    for (const char* file : {"M001.mov", "L001.mov"})
        EXPECT_EQ(saved.clip(file).method, "Waveform") << file;
    for (const char* file : {"V001.mov", "W001.mov"})
        EXPECT_EQ(saved.clip(file).method, "Own timecode") << file;
    EXPECT_EQ(saved.checked.at("start").get<double>(), double(saved.run->result.startFrame));
    EXPECT_NE(saved.report.find("\nTimeline 25 fps, from " + span + "\n"), std::string::npos) << saved.report;
    EXPECT_EQ(saved.run->result.issues, std::vector<std::string>{});
}

TEST(LongDayShoot, ALateTakeStaysOnTheDayItsDateSays)
{
    // 22:29:50 is the clock; the morning takes lie 16 h before it and 8 h
    // before the next morning. Their dates keep the day in time order.
    const auto& shoot = test::longDayShoot();
    auto saved = saveRun(masters(shoot, {"T001", "T002", "T004"}),
                         test::sessionCameras(shoot, {"CamV", "CamL", "CamW"}), "Long day, late");
    EXPECT_TRUE(saved->run->recorder.logged(
        "Master audio (the clock): T004.WAV. Everything else is lined up to it by waveform"));
    expectOnTheLongDay(*saved, shoot, {}, "05:50:00:00 to 22:40:10:00");
    EXPECT_EQ(saved->run->result.startFrame, (5 * 3600 + 50 * 60) * 25);
}

TEST(LongDayShoot, WithoutDatesTheNearestDayRulesAsBefore)
{
    // The same takes with their dates left blank: each goes to the day
    // nearest to what is settled, so the morning follows the evening.
    const auto& shoot = test::longDayShoot();
    test::TempDir dir;
    auto saved = saveRun(undatedMasters(shoot, {"T001", "T002", "T004"}, dir.path()),
                         test::sessionCameras(shoot, {"CamV", "CamL", "CamW"}), "Long day, no dates");
    for (const auto& master : saved->run->sync->masters)
        ASSERT_FALSE(WAVFile::open(master.url)->originationDate()) << master.url;
    expectOnTheLongDay(*saved, shoot, {{"T001.WAV", 1}, {"T002.WAV", 1}, {"M001.mov", 1}, {"V001.mov", 1}},
                       "22:29:00:00 to 12:00:20:00");
}

// ---- A master cut short ----

TEST(CutShortShoot, TheReportAndTheClipsSayWhatIsMissing)
{
    // The clock recorder's file cut off after about 27.5 of its 50 s (a copy
    // interrupted): its data chunk still says 50 s. CamB's B001 (14 - 26 s)
    // lies in what is left; B002 (36 - 46 s) in the missing part, which its
    // camera's clock says; B003 (from 50.4 s) past even the 50 s. CamC has
    // no clock: nothing says that C001 (28 - 38 s) lay in the missing part.
    const auto& shoot = test::sharedSessionShoot();
    test::TempDir dir;
    fs::create_directories(dir / "RecA");
    const std::string whole = test::readAll(shoot.recorder("RecA").path);
    test::writeAll(dir / "RecA/T001.WAV", whole.substr(0, whole.size() * 11 / 20));
    const auto cut = WAVFile::open(dir / "RecA/T001.WAV");
    ASSERT_NEAR(cut->duration(), 27.5, 0.5);
    auto saved = saveRun({test::sessionMaster(dir / "RecA/T001.WAV")}, test::sessionCameras(shoot, {"CamB", "CamC"}),
                         "Cut short");
    ASSERT_FALSE(saved->checked.is_null());
    const SessionResult& result = saved->run->result;

    // The result and the report name the file and what is missing.
    const std::string missing = formatDuration(50 - cut->duration()) + " of its 50.0 s of sound are missing";
    const std::string note =
        "cut short, " + missing + "; the " + formatDuration(cut->duration()) + " it holds are used";
    ASSERT_EQ(result.cutShortAudio.size(), 1u);
    EXPECT_EQ(result.cutShortAudio[0].url, normalPath(dir / "RecA/T001.WAV"));
    EXPECT_EQ(result.cutShortAudio[0].note(), note);
    EXPECT_NE(saved->report.find("\n\nAUDIO CUT SHORT\n  T001.WAV: " + note + "\n"), std::string::npos)
        << saved->report;

    // The clip whose sound lies in the missing part says so (its camera's
    // clock read against B001's sound).
    const std::string lost = "Its sound lies past the end of T001.WAV, which was cut short";
    const std::string untrusted = "Its own timecode is not confirmed by the sound, so it is not used";
    EXPECT_FALSE(saved->clip("B002.mov").recordFrame);
    EXPECT_EQ(saved->clip("B002.mov").note, lost + " \u00b7 " + untrusted);
    EXPECT_NE(saved->report.find("\n  CamB / B002.mov: " + lost + " \u00b7 " + untrusted + "\n"), std::string::npos)
        << saved->report;
    // Every other clip left out keeps the engine's reason and hears that the
    // master lost sound, in the result and in the report.
    const std::string master = "T001.WAV of the master audio was cut short: " + missing;
    const std::vector<std::string> others{"B003.mov", "C001.mov"};
    for (const auto& file : others) {
        const PlacedClip& clip = saved->clip(file);
        SCOPED_TRACE(file + ": " + clip.note);
        EXPECT_FALSE(clip.recordFrame);
        EXPECT_EQ(clip.note.find("Its sound lies past"), std::string::npos);
        ASSERT_GT(clip.note.size(), master.size());
        EXPECT_EQ(clip.note.substr(clip.note.size() - master.size() - 4), " \u00b7 " + master);
        const std::string camera = file[0] == 'B' ? "CamB" : "CamC";
        EXPECT_NE(saved->report.find("\n  " + camera + " / " + file + ": " + clip.note + "\n"), std::string::npos)
            << saved->report;
    }
    EXPECT_NE(saved->clip("B003.mov").note.find(untrusted + " \u00b7 " + master), std::string::npos);
    EXPECT_EQ(result.unplacedClips().size(), 3u);

    // What the file holds is used: the master and the clip heard in it where
    // the shoot put them, on the saved timeline, the clip's note untouched.
    EXPECT_EQ(saved->audio.size(), 3u); // one item per channel kept
    for (const auto& [key, record] : saved->audio)
        EXPECT_EQ(record, 36000 * 25) << key;
    ASSERT_EQ(saved->video.size(), 1u);
    EXPECT_EQ(saved->video.at("B001.mov"), std::round(*shoot.clip("B001.mov").trueLabel * 25));
    EXPECT_EQ(saved->clip("B001.mov").method, "Waveform");
    EXPECT_EQ(saved->clip("B001.mov").note.find("cut short"), std::string::npos) << saved->clip("B001.mov").note;
}

} // namespace
} // namespace kn
