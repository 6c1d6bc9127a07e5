// The analysis of a list of clips: the master audio read and indexed once per
// engine, every clip matched in a bounded group, weak clips retried against
// camera clocks.

#include <chrono>
#include <map>
#include <mutex>

#include "core/audio/OffPool.h"
#include "core/io/BoundedGroup.h"
#include "core/matching/Engine.h"
#include "core/text/Format.h"

namespace kn {

struct Engine::RunState {
    size_t toMatch = 0;
    int threadsPerClip = 1;
    std::mutex progressLock;
    std::map<std::string, double> progress; // clip path -> latest fraction
};

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "Sc12_T3: matching on Boom + Lav 1, LTC on its own track"
// "Sc12_T3: matching on Boom + Lav 1, LTC on its own track"
std::string takeLine(const MasterTake& take)
{
    // A line names a few dozen channels at most: a header that claims
    // thousands says how many more, and the labels are looked up by place,
    // not searched for each channel.
    constexpr size_t kNamedChannels = 32;
    std::map<std::pair<int64_t, int64_t>, const std::string*> labelAt;
    for (const auto& channel : take.channels())
        labelAt.emplace(std::pair(channel.file, channel.ch), &channel.label);
    const std::vector<MasterTake::ActiveChannel>& active = take.activeChannels;
    std::string labels;
    for (size_t i = 0; i < active.size() && i < kNamedChannels; ++i) {
        const auto found = labelAt.find({active[i].file, active[i].ch});
        labels += (labels.empty() ? "" : " + ") + (found != labelAt.end() ? *found->second : std::string("?"));
    }
    if (active.size() > kNamedChannels)
        labels += " + " + std::to_string(active.size() - kNamedChannels) + " more";
    return take.displayName() + ": matching on " + labels + (take.ltcChannel ? ", LTC on its own track" : "");
}

int countPlaced(const std::vector<ClipResult>& clips)
{
    int n = 0;
    for (const auto& c : clips)
        if (c.status == ClipResult::Status::matched || c.status == ClipResult::Status::stamped)
            ++n;
    return n;
}

} // namespace

void Engine::reportClipProgress(RunState& state, const std::filesystem::path& url, double p)
{
    if (onClipProgress)
        onClipProgress(url, p);
    double sum = 0;
    {
        std::lock_guard lock(state.progressLock);
        state.progress[url.string()] = p;
        for (const auto& [_, v] : state.progress)
            sum += v;
    }
    double mean = sum / static_cast<double>(std::max<size_t>(1, state.toMatch));
    progress("Matching camera clips", 0.35 + 0.65 * mean);
}

ClipResult Engine::matchChild(const ClipResult& clip, RunState& state, bool* cutShort)
{
    return matchClip(
        clip, *index, state.threadsPerClip, [&](double p) { reportClipProgress(state, clip.id, p); }, cutShort);
}

bool Engine::hasReadCurrentAudio() const
{
    if (!audioReadFor_ || audioReadFor_->size() != timeline.segments.size())
        return false;
    for (size_t i = 0; i < timeline.segments.size(); ++i) {
        const auto& read = (*audioReadFor_)[i];
        const auto& now = timeline.segments[i];
        // Owner-equal: the very segment object (an expired one never equals a new one).
        if (read.owner_before(now) || now.owner_before(read))
            return false;
    }
    return true;
}

std::vector<ClipResult> Engine::run(const std::vector<ClipResult>& clips)
{
    if (index) {
        log("Re-using the master audio already loaded");
    } else {
        const auto runStart = Clock::now();
        if (hasReadCurrentAudio()) {
            // An earlier run read the audio and was cancelled before indexing;
            // reading it again would repeat its findings among the issues.
            log("Re-using the master audio already loaded");
        } else {
            log("Reading " + std::to_string(timeline.takes.size()) + " master take(s) in " +
                std::to_string(timeline.segments.size()) + " continuous segment(s), " +
                formatDuration(timeline.totalSeconds()) + " of audio, using " + std::to_string(cores) + " cores");
            progress("Reading master audio", 0);
            audioReadFor_.reset();
            bool read = false;
            try {
                offPool([&] {
                    read = timeline.loadAudio(
                        settings.channelMode, [this](double f) { progress("Reading master audio", 0.25 * f); },
                        [this] { return cancelled.load(); });
                });
                // Only a reading that ran to its end may be skipped next time.
                if (read)
                    audioReadFor_.emplace(timeline.segments.begin(), timeline.segments.end());
            } catch (const std::exception& e) {
                // Reading fails only when a file changes under it (shortened or
                // gone while mapped); say so, or every clip would end "No match"
                // with nothing telling why.
                timeline.issues.emplace_back(Issue::Severity::error, "Can't read the master audio", e.what());
                log(std::string("Master audio could not be read: ") + e.what());
            } catch (...) {
                // Anything else has no message to show; its findings are issues.
            }
            // A reading stopped by Cancel has found no channels to name and
            // has made nothing ready.
            if (!read && cancelled.load())
                return clips;
            for (const auto& take : timeline.takes)
                log(takeLine(*take));
            log("Master audio ready in " + text::fixed(secondsSince(runStart), 1) + " s");
        }
        if (cancelled.load())
            return clips;

        const auto indexStart = Clock::now();
        progress("Indexing master audio", 0.25);
        index = offPool([&] {
            return MasterIndex::init(
                timeline, [this](double f) { progress("Indexing master audio", 0.25 + 0.1 * f); },
                settings.windowSeconds, [this] { return cancelled.load(); });
        });
        // Cancelled part way: no index is kept (the next run builds it from
        // the audio already read), and nothing is matched.
        if (!index)
            return clips;
        log("Indexed " + std::to_string(index->blocks().size()) + " spectral blocks in " +
            text::fixed(secondsSince(indexStart), 1) + " s");
    }

    std::vector<const ClipResult*> toMatch;
    std::map<std::string, ClipResult> results;
    for (const ClipResult& clip : clips) {
        results[clip.id.string()] = clip;
        if (clip.status != ClipResult::Status::failed)
            toMatch.push_back(&clip);
    }
    RunState state;
    state.toMatch = toMatch.size();
    state.threadsPerClip = threadsPerClip(cores, toMatch.size());
    const auto matchStart = Clock::now();
    size_t analysed = 0; // clips that came back with a verdict

    runBounded<ClipResult>(
        toMatch.size(), static_cast<size_t>(std::max(1, cores)),
        [&](size_t i) {
            bool cutShort = false;
            ClipResult result = matchChild(*toMatch[i], state, &cutShort);
            if (cutShort && cancelled.load()) {
                // A verdict made from part of the master would look final;
                // the clip waits for the next analysis instead.
                result = *toMatch[i];
                result.clearVerdict();
                result.status = ClipResult::Status::waiting;
                result.progress = 0;
            }
            return result;
        },
        [&](size_t, ClipResult&& result) {
            reportClip(result);
            if (result.status != ClipResult::Status::waiting)
                ++analysed;
            results[result.id.string()] = std::move(result);
        },
        [&] { return !cancelled.load(); });

    std::vector<ClipResult> output;
    output.reserve(clips.size());
    for (const ClipResult& clip : clips)
        output.push_back(results[clip.id.string()]);

    auto matchedLine = [&] {
        return "Matched " + std::to_string(toMatch.size()) + " clip(s) in " + text::fixed(secondsSince(matchStart), 1) +
               " s";
    };
    if (cancelled.load()) {
        // A Cancel that came after the last verdict stopped only the retry
        // of weak clips: every clip was matched.
        if (analysed == toMatch.size()) {
            log(matchedLine());
            progress("Done", 1.0);
            return output;
        }
        // Clips it never got to (or cut short) come back waiting: the line
        // says how far it got, not how many it was given.
        log("Matching cancelled after " + text::fixed(secondsSince(matchStart), 1) + " s: " + std::to_string(analysed) +
            " of " + std::to_string(toMatch.size()) + " clip(s) analysed");
        progress("Done", 1.0);
        return output;
    }

    progress("Checking weak clips against camera clocks", 0.98);
    int before = countPlaced(output);
    output = checkCameraClocks(std::move(output), *index);
    int more = countPlaced(output) - before;
    if (more > 0)
        log(placedMoreLine(more));
    log(matchedLine());
    progress("Done", 1.0);
    return output;
}

} // namespace kn
