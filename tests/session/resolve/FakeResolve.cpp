#include "FakeResolve.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "session/resolve/AudioTracks.h"
#include "support/Process.h"

namespace kn::test {

namespace {

const std::filesystem::path kFakeFolder = KN_FAKE_RESOLVE_DIR;

std::vector<Json> readJsonLines(const std::filesystem::path& path)
{
    std::vector<Json> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            lines.push_back(Json::parse(line));
    }
    return lines;
}

Json readJson(const std::filesystem::path& path)
{
    const std::string text = readAll(path);
    return text.empty() ? Json() : Json::parse(text);
}

Json range(double start, double duration, double fps)
{
    return {{"OTIO_SCHEMA", "TimeRange.1"},
            {"start_time", {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", fps}, {"value", start}}},
            {"duration", {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", fps}, {"value", duration}}}};
}

} // namespace

FakeResolve::FakeResolve()
{
    std::filesystem::copy_file(kFakeFolder / "driver.py", python());
    std::filesystem::permissions(python(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    std::filesystem::create_directory(temporaryFolder());
    scenario["fakeModules"] = kFakeFolder.string();
    scenario["log"] = (dir_ / "calls.jsonl").string();
    scenario["state"] = (dir_ / "state.json").string();
    scenario["launch"] = (dir_ / "launch.json").string();
}

ResolveBridge::RunOptions FakeResolve::options()
{
    writeScenario();
    ResolveBridge::RunOptions options;
    options.pythonCandidates = {python()};
    options.temporaryFolder = temporaryFolder();
    return options;
}

void FakeResolve::writeScenario() { writeAll(dir_ / "scenario.json", scenario.dump(1)); }

Json FakeResolve::run(const std::string& mode, const Json& job) { return ResolveBridge::run(mode, job, options()); }

std::string FakeResolve::runMenu(const std::filesystem::path& script, const std::filesystem::path& home)
{
    scenario["home"] = home.string();
    writeScenario();
    ProcessResult r = test::run({python().string(), "menu", script.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::vector<Json> FakeResolve::calls() const { return readJsonLines(dir_ / "calls.jsonl"); }

std::vector<Json> FakeResolve::callsOf(const std::string& call, const std::string& on) const
{
    std::vector<Json> found;
    for (Json& c : calls()) {
        if (c.at("call") == call && c.at("on").get<std::string>().starts_with(on))
            found.push_back(std::move(c));
    }
    return found;
}

void FakeResolve::clearCalls() { std::filesystem::remove(dir_ / "calls.jsonl"); }

Json FakeResolve::state() const { return readJson(dir_ / "state.json"); }

Json FakeResolve::launch() const { return readJson(dir_ / "launch.json"); }

Json otioDocument(const std::string& name, double fps, int64_t startFrame, const std::vector<OtioTrack>& tracks)
{
    Json children = Json::array();
    for (const auto& track : tracks) {
        Json items = Json::array();
        int64_t cursor = startFrame;
        for (const auto& item : track.items) {
            if (item.start > cursor) {
                items.push_back({{"OTIO_SCHEMA", "Gap.1"},
                                 {"source_range", range(0, static_cast<double>(item.start - cursor), fps)}});
            }
            const std::string file = std::filesystem::path(item.path).filename().string();
            items.push_back(
                {{"OTIO_SCHEMA", "Clip.2"},
                 {"name", file},
                 {"source_range",
                  range(static_cast<double>(item.sourceStart), static_cast<double>(item.length), fps)},
                 {"media_references",
                  {{"DEFAULT_MEDIA",
                    {{"OTIO_SCHEMA", "ExternalReference.1"},
                     {"available_range", range(static_cast<double>(item.mediaStart), item.mediaLength, fps)},
                     {"target_url", item.path}}}}},
                 {"active_media_reference_key", "DEFAULT_MEDIA"}});
            cursor = std::max(cursor, item.start) + item.length;
        }
        Json metadata = {{"Locked", !track.video && track.locked}};
        children.push_back({{"OTIO_SCHEMA", "Track.1"},
                            {"kind", track.video ? "Video" : "Audio"},
                            {"metadata", {{"Resolve_OTIO", metadata}}},
                            {"children", items}});
    }
    return {{"OTIO_SCHEMA", "Timeline.1"},
            {"name", name},
            {"global_start_time", {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", fps}, {"value", startFrame}}},
            {"tracks", {{"OTIO_SCHEMA", "Stack.1"}, {"children", children}}}};
}

std::vector<OtioTrack> otioTracks(const SessionResult& result)
{
    const double fps = result.rate.fps();
    std::vector<OtioTrack> tracks;
    for (const auto& videoTrack : result.videoTracks) {
        OtioTrack track{true, false, {}};
        for (const auto& clip : videoTrack.clips) {
            if (clip.recordFrame) {
                track.items.push_back({clip.url.string(), *clip.recordFrame, clip.duration, clip.mediaStart,
                                       clip.mediaStart, static_cast<double>(clip.duration)});
            }
        }
        tracks.push_back(track);
    }
    for (const auto& audioTrack : audioTracks(result.audio)) {
        std::vector<PlacedAudio> items;
        for (size_t i : audioTrack.items)
            items.push_back(result.audio[i]);
        std::stable_sort(items.begin(), items.end(),
                         [](const PlacedAudio& x, const PlacedAudio& y) { return x.recordFrame < y.recordFrame; });
        OtioTrack track;
        for (const auto& a : items) {
            const auto mediaStart = static_cast<int64_t>(a.mediaStart);
            const int64_t sourceStart = mediaStart + (a.srcIn ? std::llround(*a.srcIn * fps) : 0);
            int64_t length = static_cast<int64_t>(std::floor(a.mediaDuration));
            if (a.cutOut) {
                const double span = *a.cutOut - a.trueStart;
                const double allowance = a.speed ? std::fabs(100.0 / *a.speed - 1) : 0.0;
                length = std::max<int64_t>(1, static_cast<int64_t>(std::floor(span)) - 2 -
                                                  static_cast<int64_t>(std::ceil(allowance * span)));
            }
            track.items.push_back({a.url.string(), a.recordFrame, length, sourceStart, mediaStart, a.mediaDuration});
        }
        tracks.push_back(track);
    }
    return tracks;
}

} // namespace kn::test
