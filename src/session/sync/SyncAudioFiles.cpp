// The second phase of a sync run: the timeline rate from the probed clips,
// the audio files sorted into timecode files and audio placed by waveform,
// and the choice of the clock.

#include <exception>
#include <set>

#include "core/io/OutOfRoom.h"
#include "core/timecode/Timecode.h"
#include "session/sync/FrameRateTally.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncTexts.h"
#include "session/sync/TimecodeRecorder.h"

namespace kn {

namespace {

using syncText::joined;

// The first master marked as master audio whose file opens without a BWF
// time reference. A marked file that does not open has neither sound nor
// timecode to be the clock: it is left out and named as any unreadable file
// is, and the clock is chosen as if it were not marked. Throws when the
// system has no room to open one: that file is not at fault, and the run
// cannot go on.
std::optional<std::filesystem::path> firstReferenceMasterWithoutTimecode(const std::vector<SessionMaster>& masters)
{
    for (const auto& master : masters) {
        if (!master.isReference())
            continue;
        try {
            if (!WAVFile::open(master.url)->timeReference())
                return master.url;
        } catch (const std::exception& e) {
            if (isOutOfRoom(e))
                throw;
        }
    }
    return std::nullopt;
}

bool isCutShort(const WAVFile& file)
{
    return file.declaredFrameCount() > file.frameCount();
}

} // namespace

void SessionSync::chooseTimelineRate()
{
    FrameRateTally tally;
    std::set<Path> counted;
    int ltcClips = 0;
    // Walking the clips in order (not the map) makes the first of equally
    // common rates the one met first in the session.
    for (const auto& url : state_.allClips) {
        auto it = state_.probeResults.find(url);
        if (it == state_.probeResults.end() || !counted.insert(url).second)
            continue;
        if (it->second.rate)
            tally.add(*it->second.rate);
        if (it->second.ltcSeconds)
            ++ltcClips;
    }
    state_.timelineRate = tally.mostCommon().value_or(FrameRate{25, 1});

    std::string line = std::to_string(state_.allClips.size()) + " camera clip(s) in " + std::to_string(cameras.size()) +
                       " camera(s), timeline at " + state_.timelineRate.description() + " fps";
    if (ltcClips > 0)
        line += "; LTC timecode audio found on " + std::to_string(ltcClips) + " clip(s)";
    log(line);
    if (tally.size() >= 2)
        log("Mixed frame rates: " + joined(tally.countTexts(), ", "));
}

void SessionSync::readAudioFiles()
{
    state_.masterWithoutTimecode = firstReferenceMasterWithoutTimecode(masters);
    state_.timecodeFiles.clear();
    state_.timecodeURLs.clear();
    state_.otherAudio.clear();
    state_.cutShort.clear();
    state_.unreadable.clear();
    for (const auto& master : masters) {
        std::shared_ptr<const WAVFile> file;
        try {
            file = WAVFile::open(master.url);
        } catch (const std::exception& e) {
            // No room to open it (too many recordings at once) says nothing
            // of the file, and every file after it would fail alike: the run
            // stops rather than name thousands of good files unreadable.
            if (isOutOfRoom(e))
                throw;
            // A damaged file from a second recorder must not pass for a
            // finished sync: the result and the report name it with why.
            state_.unreadable.push_back(SessionResult::UnreadableAudio::of(master.url, e));
            warn(master.url.filename().string() + ": cannot be read, left out");
            continue;
        }
        bool used = true;
        if (!state_.masterWithoutTimecode) {
            if (file->timeReference()) {
                state_.timecodeFiles.push_back(file);
                state_.timecodeURLs.push_back(file->url());
            } else if (master.hasTrack()) {
                state_.otherAudio.push_back(file);
            } else {
                used = false;
            }
        } else if (master.hasTrack() || master.isReference()) {
            state_.otherAudio.push_back(file);
        } else {
            used = false;
        }
        if (used && isCutShort(*file)) {
            // "T001.WAV: cut short, 20.0 s of its 40.0 s of sound are missing; the 20.0 s it holds are used"
            // "T002.WAV: size damaged, its data chunk claims over 16 TiB of sound; the 20.0 s it holds are used"
            state_.cutShort.push_back(file);
            log(file->name() + ": " + SessionResult::CutShortAudio::of(*file).note());
        }
    }
    if (state_.masterWithoutTimecode)
        log("Master audio without timecode: " + state_.masterWithoutTimecode->filename().string() +
            ". Everything is lined up to its sound by waveform; timecode on other audio is not used");
}

void SessionSync::chooseClock()
{
    state_.clockFiles.clear();
    std::set<Path> marked;
    for (const auto& master : masters) {
        if (master.isReference())
            marked.insert(master.url);
    }
    for (const auto& url : state_.timecodeURLs) {
        if (marked.count(url))
            state_.clockFiles.insert(url);
    }
    if (state_.clockFiles.empty()) {
        for (const auto& url : pickTimecodeRecorder(state_.timecodeFiles))
            state_.clockFiles.insert(url);
    }

    // The clock files first, each part in its order.
    std::vector<Path> clockFirst, others;
    for (const auto& url : state_.timecodeURLs)
        (state_.clockFiles.count(url) ? clockFirst : others).push_back(url);
    clockFirst.insert(clockFirst.end(), others.begin(), others.end());
    state_.timecodeURLs = std::move(clockFirst);

    if (!state_.clockFiles.empty()) {
        std::vector<std::string> names;
        for (size_t i = 0; i < state_.clockFiles.size() && i < state_.timecodeURLs.size(); ++i)
            names.push_back(state_.timecodeURLs[i].filename().string());
        log("Master audio (the clock): " + joined(names, ", ") + ". Everything else is lined up to it by waveform");
    }
}

} // namespace kn
