// The third phase of a sync run: recordings and their mixdowns, the master
// audio handed to the engine (or the sound reference), the probe of the
// recordings matched like clips, and the engine's analysis.

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/StampError.h"
#include "core/audio/Mixdown.h"
#include "core/io/FileTimes.h"
#include "core/io/LocalTime.h"
#include "session/sync/Recording.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncCancelled.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

// "14:03:27:00": the local time of day at which the sound reference's first
// file began, from its BWF origination date, else the file's creation date,
// else now.
std::string soundReferenceStart(const WAVFile& file)
{
    std::optional<std::chrono::system_clock::time_point> when = file.originationDate();
    if (!when)
        when = FileTimes::creation(file.url());
    const double seconds = LocalTime::timeOfDay(when.value_or(std::chrono::system_clock::now()));
    const int whole = static_cast<int>(std::floor(seconds));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:00", whole / 3600 % 24, whole / 60 % 60, whole % 60);
    return text;
}

// "No readable audio", and which files could not be read when some could not:
// "No readable audio: T9.WAV cannot be read", "No readable audio: 3 files
// cannot be read (T9.WAV, T10.WAV, T11.WAV)". Past kNamed files the list ends
// in "…"; the log names each one.
std::string noReadableAudio(const std::vector<SessionResult::UnreadableAudio>& unreadable)
{
    constexpr size_t kNamed = 5;
    const std::string message = "No readable audio";
    if (unreadable.empty())
        return message;
    if (unreadable.size() == 1)
        return message + ": " + unreadable.front().url.filename().string() + " cannot be read";
    std::vector<std::string> names;
    for (size_t i = 0; i < unreadable.size() && i < kNamed; ++i)
        names.push_back(unreadable[i].url.filename().string());
    if (unreadable.size() > kNamed)
        names.push_back("…");
    return message + ": " + std::to_string(unreadable.size()) + " files cannot be read (" +
           syncText::joined(names, ", ") + ")";
}

} // namespace

void SessionSync::prepareRecordings()
{
    state_.recordings.clear();
    for (const auto& file : state_.otherAudio) {
        if (auto i = recordingGroupIndex(state_.recordings, *file))
            state_.recordings[*i].push_back(file);
        else
            state_.recordings.push_back({file});
    }

    // Made whether or not anything needs mixing; run() removes it at its end.
    state_.mixFolderGuard = std::make_unique<MixFolder>();
    state_.mixFolder = state_.mixFolderGuard->path();

    state_.recordingInputs.clear();
    for (size_t i = 0; i < state_.recordings.size(); ++i) {
        const Recording& recording = state_.recordings[i];
        if (recording.size() == 1 && recording.front()->channels() <= 2) {
            state_.recordingInputs.push_back(recording.front()->url());
            continue;
        }
        progress("Mixing " + std::to_string(recording.size()) + " audio file(s) for matching", 0.1);
        const Path mixdown = state_.mixFolder / ("recording-" + std::to_string(i + 1) + ".wav");
        // Mixing hours of sound takes seconds per recording: a Cancel, or the
        // program quitting, reaches into it rather than waiting for it.
        bool written = false;
        try {
            if (!cancelled.load())
                written = writeMixdown(withActiveChannels(recording), mixdown, &cancelled);
        } catch (...) {
            state_.mixFolderGuard->remove();
            throw;
        }
        if (!written) {
            state_.mixFolderGuard->remove();
            throw SyncCancelled();
        }
        state_.recordingInputs.push_back(mixdown);
    }

    if (!state_.recordings.empty()) {
        std::string names;
        for (const auto& recording : state_.recordings)
            names += (names.empty() ? "" : ", ") + recordingGroupName(recording);
        log(std::to_string(state_.otherAudio.size()) + " audio file(s) without timecode in " +
            std::to_string(state_.recordings.size()) + " recording(s): " + names + "; placed by waveform");
    }
}

void SessionSync::chooseEngineMasters()
{
    state_.engineSettings = settings;
    state_.soundReference.reset();
    if (!state_.timecodeURLs.empty()) {
        state_.engineMasters = state_.timecodeURLs;
    } else {
        if (state_.masterWithoutTimecode)
            state_.soundReference = recordingIndex(state_.recordings, *state_.masterWithoutTimecode);
        if (!state_.soundReference) {
            // The longest recording; the first of equally long ones stays.
            for (size_t i = 0; i < state_.recordings.size(); ++i) {
                if (!state_.soundReference ||
                    longestSeconds(state_.recordings[*state_.soundReference]) < longestSeconds(state_.recordings[i]))
                    state_.soundReference = i;
            }
        }
        if (!state_.soundReference) {
            state_.mixFolderGuard->remove();
            throw StampError(noReadableAudio(state_.unreadable));
        }
        const Recording& reference = state_.recordings[*state_.soundReference];
        // The engine's master clock gives the reference's first sample this
        // time of day, read at the timeline rate.
        state_.engineSettings.source = TimecodeSource::manual(soundReferenceStart(*reference.front()));
        const std::string recordingName =
            reference.size() == 1 ? reference.front()->name()
                                  : "the recording in " + reference.front()->url().parent_path().filename().string();
        log(std::string(state_.masterWithoutTimecode ? "Master audio (no timecode): " : "No audio has timecode: ") +
            recordingName + " is the sound reference");
        state_.engineMasters = {state_.recordingInputs[*state_.soundReference]};
    }

    state_.matchedRecordings.clear();
    for (size_t i = 0; i < state_.recordings.size(); ++i) {
        if (i != state_.soundReference)
            state_.matchedRecordings.push_back(i);
    }
}

void SessionSync::probeRecordings()
{
    {
        std::lock_guard lock(state_.resultsLock);
        state_.recordingResults.clear();
    }
    if (state_.matchedRecordings.empty())
        return;
    std::vector<Path> inputs;
    for (size_t i : state_.matchedRecordings)
        inputs.push_back(state_.recordingInputs[i]);
    // A recording has no video rate of its own and takes the timeline's.
    seams.probeClips(
        inputs, state_.timelineRate, [this](const ClipResult& result) { storeRecordingProbeResult(result); }, 8);
}

void SessionSync::storeRecordingProbeResult(const ClipResult& result)
{
    std::lock_guard lock(state_.resultsLock);
    state_.recordingResults[result.id] = result;
}

std::shared_ptr<Engine> SessionSync::buildEngine()
{
    std::shared_ptr<Engine> built = seams.makeEngine(state_.engineSettings);
    built->onLog = [this](const std::string& line) { log(line); };
    built->onClip = [this](const ClipResult& result) { clip(result); };
    // The engine calls back only while analyse() waits for it, so the run
    // outlives every call.
    built->onProgress = [this](const std::string& step, double p) { progress(step, 0.1 + 0.8 * p); };
    publishEngine(built);
    return built;
}

void SessionSync::analyse()
{
    std::shared_ptr<Engine> built = buildEngine();
    // The engine hears of a file what its tracks are made of, so that its
    // "matching on" line and the note on the channels left out agree.
    built->loadMasters(state_.engineMasters, state_.timelineRate, kMaxUsedChannels);
    // The engine opens the files again beside the run's own opening of them:
    // on a large shoot that is where the system's limit is met.
    if (built->timeline.ranOutOfRoom)
        throw StampError(syncText::outOfRoomMessage(masters.size()));
    for (const Issue& issue : built->timeline.issues) {
        if (issue.severity != Issue::Severity::info)
            log(issue.title + " \u2014 " + issue.detail);
    }

    std::vector<ClipResult> rows;
    for (const auto& url : state_.allClips) {
        auto it = state_.probeResults.find(url);
        if (it != state_.probeResults.end())
            rows.push_back(it->second);
    }
    for (size_t i : state_.matchedRecordings) {
        auto it = state_.recordingResults.find(state_.recordingInputs[i]);
        if (it != state_.recordingResults.end())
            rows.push_back(it->second);
    }
    state_.analysisResults = seams.analyse(*built, rows);
}

} // namespace kn
