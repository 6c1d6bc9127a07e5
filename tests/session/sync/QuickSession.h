#pragma once

// A sync run on small files with its camera probe and analysis replaced:
// the probe answers rows the test set up (in parallel, in a shuffled order),
// the analysis hands the rows back and remembers what it was given.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "core/io/BoundedGroup.h"
#include "core/io/FileUrl.h"
#include "session/sync/SessionSync.h"
#include "support/TempDir.h"
#include "AudioFiles.h"
#include "SessionInputs.h"
#include "SyncRecorder.h"

namespace kn::test {

struct QuickSession {
    TempDir dir;
    std::vector<SessionMaster> masters;
    std::vector<SessionCamera> cameras;
    // What the probe answers per URL; other URLs get a fresh row at 25 fps
    // (camera clips) or at the given rate (recordings).
    std::map<std::filesystem::path, ClipResult> rows;
    std::mutex mutex;
    std::vector<std::pair<std::vector<std::filesystem::path>, std::optional<FrameRate>>> probes; // calls, in order
    std::vector<std::vector<ClipResult>> analysed; // rows each analysis was given
    // What the analysis answers per URL; other rows come back as given.
    std::map<std::filesystem::path, ClipResult> verdicts;
    std::unique_ptr<SessionSync> sync;
    SyncRecorder recorder;

    // An audio file of the session, written now.
    SessionMaster& addAudio(const std::string& path, const TestWav& spec, std::optional<bool> reference = std::nullopt,
                            std::optional<bool> track = std::nullopt)
    {
        masters.push_back(sessionMaster(writeTestWav(dir / path, spec), reference, track));
        return masters.back();
    }
    // A camera whose clips need not exist (the probe is replaced).
    SessionCamera& addCamera(const std::string& name, const std::vector<std::string>& clipNames)
    {
        std::vector<std::filesystem::path> clips;
        for (const auto& clip : clipNames)
            clips.push_back(dir / name / clip);
        cameras.push_back(sessionCamera(name, dir / name, clips));
        return cameras.back();
    }
    ClipResult& row(const std::string& cameraAndName)
    {
        const auto url = normalPath(dir / cameraAndName);
        auto [it, fresh] = rows.try_emplace(url, ClipResult(url));
        if (fresh)
            it->second.rate = FrameRate{25, 1};
        return it->second;
    }

    // A confident waveform match at a time of day (label seconds) for a clip
    // ("Cam/A001.mov") or an audio file ("Lav/LAV1.WAV").
    ClipResult& matched(const std::string& path, double label, double confidence = 0.9)
    {
        const auto url = normalPath(dir / path);
        ClipResult r(url);
        r.rate = FrameRate{25, 1};
        r.status = ClipResult::Status::matched;
        r.confidence = confidence;
        r.matchedLabel = label;
        r.duration = 10;
        return verdicts[url] = r;
    }

    SessionSync& make(const StampSettings& settings = {}, const std::string& name = "Quick")
    {
        sync = std::make_unique<SessionSync>(settings, masters, cameras, name);
        recorder.attach(*sync);
        sync->seams.probeClips = [this](const std::vector<std::filesystem::path>& urls,
                                        const std::optional<FrameRate>& rate, const Engine::ClipCallback& sink, int) {
            {
                std::lock_guard lock(mutex);
                probes.emplace_back(urls, rate);
            }
            std::vector<size_t> order(urls.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
            runBounded<char>(
                order.size(), 4,
                [&](size_t k) {
                    const auto& url = urls[order[k]];
                    ClipResult result(url);
                    auto it = rows.find(url);
                    if (it != rows.end())
                        result = it->second;
                    else
                        result.rate = rate ? *rate : FrameRate{25, 1};
                    sink(result);
                    return char(0);
                },
                [](size_t, char&&) {});
        };
        sync->seams.analyse = [this](Engine&, const std::vector<ClipResult>& clips) {
            std::lock_guard lock(mutex);
            analysed.push_back(clips);
            std::vector<ClipResult> out;
            for (const auto& clip : clips) {
                auto it = verdicts.find(clip.id);
                out.push_back(it != verdicts.end() ? it->second : clip);
            }
            return out;
        };
        return *sync;
    }
};

} // namespace kn::test
