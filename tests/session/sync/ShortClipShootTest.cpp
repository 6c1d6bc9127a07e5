// Inserts and cutaways of 2 to 4 s from a camera without timecode, cut from
// dialogue as it falls, synced in a session and saved: where the user meets
// them, on the saved timeline file. Their words fill the clip, sit in one
// half of it, or last under a second; beside them, strangers as long and
// holding as much speech, laid out alike: other takes of the same lines in
// the same voices, which the recorder never heard.
//
// What must hold, read back from the timeline file by record frame: nearly
// every true clip is on it, each at its true frame, and no stranger is.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>

#include "core/text/Format.h"
#include "session/resolve/TimelineFiles.h"
#include "support/ClipWords.h"
#include "ShootRuns.h"
#include "TimelineCheck.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::SessionClipKind;
using test::SessionClipSpec;
using test::SessionSpeech;
using test::Words;
using test::kWords;
using test::wordsName;
using test::contentAt;
using test::holds;
using test::alike;

const double kSnrs[] = {0, 6, 12, 20};
constexpr int kClipsPerGroup = 3; // of each way the words lie, at each SNR
constexpr double kFps = 25;

struct Truth {
    Words words = Words::fill;
    double snr = 0;
};

// The shoot synced as a session and saved as the user saves it, read back.
struct ShortClipSession {
    test::TempDir dir;
    test::SessionShoot shoot;
    std::map<std::string, Truth> truths;    // the true clips, by file name
    std::map<std::string, Truth> strangers; // by file name, with their true clip's way
    std::unique_ptr<test::ShootRun> run;
    nlohmann::json checked;                 // the timeline file as OpenTimelineIO lays it out
    std::map<std::string, double> video;    // clip file name -> record frame
    size_t videoItems = 0;

    const PlacedClip& placed(const std::string& file) const
    {
        for (const auto& c : run->result.clips)
            if (c.url.filename() == file)
                return c;
        throw std::runtime_error("no clip " + file);
    }
};

// 190 s of dialogue (short lines with room between them) from 10:00:00:00,
// heard whole by one recorder with BWF timecode at 25 fps, Rec/T001.WAV,
// whose last index block (from 172 s) holds under 20 s of sound; two cameras
// without timecode at 25 fps, CamA (PCM in MOV) and CamB (AAC in MP4):
//   T..: true clips of 2.1 to 3.9 s cut at a hundredth of a second anywhere
//        from 1 to 186 s, three for each way the words lie at each SNR of 0,
//        6, 12 and 20 dB (over the whole clip, pauses included), the
//        cameras taking turns;
//   S..: a stranger for every third, as long and holding as much speech laid
//        out alike, cut from other takes of the dialogue's lines, on the
//        other camera.
std::unique_ptr<ShortClipSession> makeSession()
{
    auto session = std::make_unique<ShortClipSession>();
    ShortClipSession& s = *session;
    test::SessionShootOptions o;
    o.seed = 47;
    o.programSeconds = 190;
    o.otherSeconds = 60;
    o.otherRetakes = true;
    o.delivery = {3, 8, 0.8, 2.5};
    o.dayStart = 36000;
    o.recorders = {test::SessionRecorderSpec::boomAndLav("Rec", 0, 190)};
    o.placeByWords = [&s](const SessionSpeech& words, test::SessionShootOptions& placed) {
        std::mt19937_64 rng(4747);
        std::uniform_real_distribution<double> u(0, 1);
        int n = 0;
        for (Words w : kWords)
            for (double snr : kSnrs)
                for (int k = 0; k < kClipsPerGroup; ++k, ++n) {
                    SessionClipSpec t;
                    const bool mov = n % 2 == 0;
                    t.camera = mov ? "CamA" : "CamB";
                    t.snrDb = snr;
                    t.name = "T" + text::padded(n + 1, 2) + (mov ? ".mov" : ".mp4");
                    test::WordContent c;
                    int tries = 0;
                    do {
                        if (++tries > 100000)
                            throw std::runtime_error("no place in the dialogue for words that " + wordsName(w));
                        t.seconds = std::round((2.1 + u(rng) * 1.8) * 10) / 10;
                        t.from = std::floor((1 + u(rng) * (186 - t.seconds)) * 100) / 100;
                        c = contentAt(words.program, t.from, t.seconds);
                    } while (!holds(w, c));
                    s.truths[t.name] = {w, snr};
                    placed.clips.push_back(t);
                    if (n % 3 != 0)
                        continue;
                    SessionClipSpec stranger = t;
                    stranger.kind = SessionClipKind::notInMaster;
                    stranger.name = "S" + text::padded(n + 1, 2) + (mov ? ".mp4" : ".mov");
                    stranger.camera = mov ? "CamB" : "CamA";
                    do {
                        if (++tries > 200000)
                            throw std::runtime_error("no stranger for " + t.name);
                        stranger.otherFrom = std::floor(u(rng) * (58 - t.seconds) * 100) / 100;
                    } while (!alike(contentAt(words.other, *stranger.otherFrom, t.seconds), c));
                    s.strangers[stranger.name] = {w, snr};
                    placed.clips.push_back(stranger);
                }
    };
    s.shoot = test::generateSessionShoot(s.dir.path() / "shoot", o);

    const std::vector<SessionCamera> cameras = test::sessionCameras(s.shoot);
    s.run = test::runShoot(test::sessionMasters(s.shoot, {"Rec"}), cameras, "Inserts");
    const fs::path timeline = s.dir.path() / "Inserts - synced.otio";
    writeTimelineFiles(s.run->result, cameras, timeline);
    s.checked = test::checkTimeline(timeline);
    if (s.checked.is_null())
        return session;
    for (const auto& track : s.checked.at("tracks")) {
        if (track.at("kind") != "Video")
            continue;
        for (const auto& [file, record] : test::clipPlaces(track)) {
            ++s.videoItems;
            s.video.emplace(file, record);
        }
    }
    return session;
}

const ShortClipSession& session()
{
    static const std::unique_ptr<ShortClipSession> made = makeSession();
    return *made;
}

// The record frame of a clip's first frame. Clips cut at a hundredth of a
// second may start half way through a frame, where either neighbour is as
// right; otherwise only the nearest frame is.
bool atItsFrame(double record, const test::ShootClip& truth)
{
    return std::fabs(record - *truth.trueLabel * kFps) <= 0.5 + 1e-6;
}

TEST(ShortClipShoot, NearlyEveryTrueShortClipLandsOnItsRecordFrameAndNoStrangerAnywhere)
{
    const ShortClipSession& s = session();
    ASSERT_FALSE(s.checked.is_null());
    ASSERT_EQ(s.run->result.rate, (FrameRate{25, 1}));
    ASSERT_EQ(s.truths.size(), std::size(kWords) * std::size(kSnrs) * kClipsPerGroup);
    ASSERT_GE(s.strangers.size(), 8u);
    // The recorder lies on its own timecode, which is the true time of day.
    EXPECT_EQ(s.run->result.audio.front().recordFrame, 36000 * 25);

    // Every true clip on the timeline lies at its true frame, and the result
    // says so too; every clip left off says why.
    std::map<Words, std::map<double, std::pair<size_t, size_t>>> byGroup; // (clips, on the timeline)
    size_t on = 0;
    for (const auto& [name, truth] : s.truths) {
        SCOPED_TRACE(name);
        const test::ShootClip& clip = s.shoot.clip(name);
        const PlacedClip& placed = s.placed(name);
        auto& group = byGroup[truth.words][truth.snr];
        ++group.first;
        const auto it = s.video.find(name);
        EXPECT_EQ(it != s.video.end(), placed.isPlaced());
        if (it == s.video.end()) {
            const ClipResult& r = s.run->analysed(clip.path);
            std::cout << "  left off: " << name << " (words that " << wordsName(truth.words) << ", "
                      << truth.snr << " dB): confidence " << text::fixed(r.confidence * 100, 0) << " %, \""
                      << placed.note << "\"\n";
            EXPECT_EQ(placed.method, "Not synced");
            EXPECT_FALSE(placed.note.empty());
            continue;
        }
        ++group.second;
        ++on;
        EXPECT_TRUE(atItsFrame(it->second, clip))
            << "at record frame " << it->second << ", its true start " << *clip.trueLabel * kFps;
        EXPECT_EQ(double(*placed.recordFrame), it->second);
        EXPECT_EQ(placed.method, "Waveform");
    }

    // Sound the recorder never heard is nowhere on the timeline.
    size_t strangersOn = 0;
    for (const auto& [name, truth] : s.strangers) {
        SCOPED_TRACE(name);
        const bool there = s.video.count(name) > 0 || s.placed(name).isPlaced();
        strangersOn += there;
        const auto it = s.video.find(name);
        EXPECT_FALSE(there) << "at record frame " << (it == s.video.end() ? -1 : it->second) << ": "
                            << s.placed(name).note;
    }
    EXPECT_EQ(s.videoItems, on) << "items on the video tracks";

    std::cout << "True short clips on the saved timeline at their record frame, by where their words lie:\n";
    for (Words w : kWords) {
        size_t clips = 0, placed = 0;
        std::string snrs;
        for (const auto& [snr, counts] : byGroup[w]) {
            clips += counts.first;
            placed += counts.second;
            snrs += (snrs.empty() ? "" : ", ") + text::fixed(snr, 0) + " dB " + std::to_string(counts.second) +
                    "/" + std::to_string(counts.first);
        }
        std::cout << "  words that " << wordsName(w) << ": " << placed << " of " << clips << " (" << snrs << ")\n";
    }
    std::cout << "  all: " << on << " of " << s.truths.size() << "; strangers on the timeline: " << strangersOn
              << " of " << s.strangers.size() << "\n";
    EXPECT_GE(double(on), 0.9 * double(s.truths.size())) << on << " of " << s.truths.size();
}

} // namespace
} // namespace kn
