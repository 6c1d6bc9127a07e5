// Placing the audio: the recordings without timecode by their match (or the
// sound reference by its file time), then every audio file's items, a file
// on its own timecode moved by its segment's shift.

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/text/Format.h"
#include "session/sync/Agreement.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

// 0 ... channels - 1 without the kept ones, ascending.
std::vector<int64_t> channelsNotIn(int64_t channels, const std::vector<int64_t>& kept)
{
    std::vector<int64_t> left;
    for (int64_t c = 0; c < channels; ++c) {
        if (std::find(kept.begin(), kept.end(), c) == kept.end())
            left.push_back(c);
    }
    return left;
}

std::vector<std::vector<int>> itemChannels(const std::vector<int64_t>& kept)
{
    std::vector<std::vector<int>> items;
    if (kept.size() >= 3) {
        for (int64_t c : kept)
            items.push_back({static_cast<int>(c)});
    } else {
        std::vector<int> all;
        for (int64_t c : kept)
            all.push_back(static_cast<int>(c));
        items.push_back(all);
    }
    return items;
}

} // namespace

void SessionSync::placeAudio()
{
    state_.recordingPlacements.clear();
    const double f = state_.timelineRate.fps();
    for (size_t k = 0; k < state_.recordings.size(); ++k) {
        const Recording& recording = state_.recordings[k];
        const std::string together =
            recording.size() >= 2 ? "Recorded together with " + std::to_string(recording.size() - 1) + " other file(s)"
                                  : std::string();

        if (state_.soundReference == k) {
            // The master audio of the run: its own file time, moved to the
            // cameras' time of day when they gave one.
            double days = 0;
            if (state_.referenceSegment && *state_.referenceSegment < state_.segmentDays.size())
                days = state_.segmentDays[*state_.referenceSegment];
            const double start =
                settings.masterOffsetFrames + f * (soundReferenceSeconds() + days + state_.clockShift);
            for (const auto& file : recording)
                state_.recordingPlacements[file->url()] = {start, "Sound reference (no timecode)", together};
            continue;
        }

        const auto found = state_.analysisByURL.find(state_.recordingInputs[k]);
        const ClipResult* r = found != state_.analysisByURL.end() ? &found->second : nullptr;
        std::optional<double> t = r ? matchedStart(*r) : std::nullopt;
        if (t) {
            std::vector<std::string> notes{together};
            if (r->driftPPM && r->agreeing >= 3) {
                const double e = f * std::fabs(*r->driftPPM) * 1e-6 * r->duration;
                if (e >= 0.5) {
                    // Placed for its middle, so either end is off by half the drift.
                    *t += *r->driftPPM * 1e-6 * r->duration * 0.5;
                    notes.push_back("Recorder clock drift " + text::fixed(*r->driftPPM, 0) +
                                    " ppm: placed for the middle, \u00b1" + text::fixed(e * 0.5, 1) +
                                    " frames at the ends");
                }
            }
            const std::string method = "Waveform (no timecode, " + text::fixed(r->confidence * 100, 0) + "%)";
            for (const auto& file : recording)
                state_.recordingPlacements[file->url()] = {*t * f, method, syncText::remarks(notes)};
            continue;
        }
        const std::string reason = r ? r->note : "not matched";
        std::string note = "No timecode and no waveform match";
        if (!reason.empty())
            syncText::addRemark(note, reason);
        for (const auto& file : recording)
            state_.unplacedAudio.push_back({file->url(), note});
    }
}

void SessionSync::buildMasterTracks()
{
    const double f = state_.timelineRate.fps();
    std::vector<const SessionMaster*> order;
    for (const auto& m : masters) {
        if (state_.clockFiles.count(m.url))
            order.push_back(&m);
    }
    for (const auto& m : masters) {
        if (!state_.clockFiles.count(m.url))
            order.push_back(&m);
    }

    // Each file is opened and a few seconds of every channel read to find
    // those with sound: a shoot of thousands of recordings does that side by
    // side, keeping only what the items need.
    struct FileFacts {
        bool readable = false;
        int64_t channels = 0;
        int64_t used = 0; // the channels that become tracks
        int64_t sampleRate = 0;
        int64_t frameCount = 0;
        std::optional<int64_t> timeReference;
        std::vector<int64_t> kept;
    };
    std::vector<FileFacts> facts(order.size());
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(size_t(0), order.size(), [&](size_t i) {
            if (!order[i]->hasTrack())
                return;
            std::shared_ptr<const WAVFile> file;
            try {
                file = WAVFile::open(order[i]->url);
            } catch (const std::exception&) {
                return; // logged when the files were read
            }
            facts[i] = {true, file->channels(), usedChannels(*file), file->sampleRate(), file->frameCount(),
                        file->timeReference(), channelsWithSound(*file)};
        });
    });
    // Looked up once per file: a search of every segment for each of
    // thousands of files would take longer than the rest of the placement.
    const std::map<Path, size_t> segmentByURL = segmentsByURL(segments());

    for (size_t i = 0; i < order.size(); ++i) {
        const SessionMaster* m = order[i];
        const FileFacts& file = facts[i];
        if (!file.readable)
            continue;
        const std::vector<int64_t>& kept = file.kept;
        const int64_t used = file.used;
        const std::vector<int64_t> left = channelsNotIn(used, kept);
        const std::string leftOut = left.empty() ? std::string()
                                                 : "Channel " + syncText::joined(channelNumberTexts(left), ", ") +
                                                       " left out (silent or timecode)";
        // Told of the file, not of each track: its first item carries it, so
        // the result and the report say it once and not on 128 rows.
        std::string beyond;
        if (used < file.channels) {
            // "Channels 129 to 65535 left out (only a file's first 128 are used)"
            const std::string channels = used + 1 == file.channels
                                             ? "Channel " + std::to_string(used + 1)
                                             : "Channels " + std::to_string(used + 1) + " to " +
                                                   std::to_string(file.channels);
            beyond = channels + " left out (only a file's first " + std::to_string(kMaxUsedChannels) + " are used)";
            log(m->name + ": " + beyond);
        }
        const double rate = static_cast<double>(file.sampleRate);
        const double mediaStart = file.timeReference ? f * static_cast<double>(*file.timeReference) / rate : 0.0;
        const double mediaDuration = f * static_cast<double>(file.frameCount) / rate;

        PlacedAudio base;
        base.url = m->url;
        base.mediaStart = mediaStart;
        base.mediaDuration = mediaDuration;
        if (file.timeReference && !state_.masterWithoutTimecode) {
            // Its own timecode, moved by its segment's shift and whole days.
            const auto found = segmentByURL.find(m->url);
            const std::optional<size_t> segment =
                found != segmentByURL.end() ? std::optional(found->second) : std::nullopt;
            double shift = 0;
            if (segment && *segment < state_.segmentShifts.size())
                shift += state_.segmentShifts[*segment];
            if (segment && *segment < state_.segmentDays.size())
                shift += state_.segmentDays[*segment];
            base.trueStart = settings.masterOffsetFrames + mediaStart + f * shift;
            base.method =
                segment && *segment < state_.segmentNotes.size() ? state_.segmentNotes[*segment] : "Its own timecode";
            base.note = leftOut;
            base.bin = "Master Audio";
        } else {
            auto placement = state_.recordingPlacements.find(m->url);
            if (placement == state_.recordingPlacements.end())
                continue; // unplaced (listed already) or in no recording
            base.trueStart = placement->second.start;
            base.method = placement->second.method;
            base.note = syncText::remarks({placement->second.note, leftOut});
            base.bin = "Audio - " + m->url.parent_path().filename().string();
        }
        base.recordFrame = std::llround(base.trueStart);

        const auto items = itemChannels(kept);
        for (size_t i = 0; i < items.size(); ++i) {
            PlacedAudio item = base;
            item.id = Uuid::random();
            item.channels = items[i];
            item.trackName = items.size() > 1 ? m->name + " " + std::to_string(i + 1) : m->name;
            if (i == 0)
                item.note = syncText::remarks({item.note, beyond});
            state_.audio.push_back(std::move(item));
        }
    }
}

} // namespace kn
