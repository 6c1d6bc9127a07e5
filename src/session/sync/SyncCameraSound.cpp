// The cameras' own sound on audio tracks, for cameras that ask for it: the
// LTC source left out, the silent ones too when others carry sound.

#include <algorithm>
#include <cmath>
#include <exception>

#include "session/sync/PlacementRules.h"
#include "session/sync/SessionSync.h"

namespace kn {

namespace {

// 10 x log10 of the mean square; none for no samples.
std::optional<double> levelOf(const std::vector<float>& samples)
{
    if (samples.empty())
        return std::nullopt;
    double sum = 0;
    for (float v : samples)
        sum += double(v) * v;
    // The floor of 1e-12 keeps digital silence finite: all-zero samples give -120 instead of the
    // minus infinity of log10(0). Full-scale samples of ±1 give 0.
    return 10 * std::log10(std::max(sum / double(samples.size()), 1e-12));
}

} // namespace

// Works from the finished clip list and appends to state_.audio, so the clips must have their
// record frames before this is called. Cameras are taken in index order, and each one's clips in
// timeline order.
void SessionSync::addCameraSound()
{
    const double f = state_.timelineRate.fps();
    const CameraSoundReader& reader = seams.cameraSound;
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (!cameras[i].wantsAudioTrack())
            continue;
        std::vector<PlacedClip> clips;
        for (const auto& clip : state_.clips) {
            // Clips without a record frame are dropped here, which is what allows the sort and the
            // item below to dereference recordFrame unchecked.
            if (clip.camera == static_cast<int>(i) && clip.recordFrame)
                clips.push_back(clip);
        }
        std::stable_sort(clips.begin(), clips.end(),
                         [](const PlacedClip& a, const PlacedClip& b) { return *a.recordFrame < *b.recordFrame; });

        for (const PlacedClip& clip : clips) {
            const std::optional<CameraAudio::Source> excluded = reader.excludedSource(clip.url);
            std::vector<CameraAudio::Source> sources;
            try {
                sources = reader.sources(clip.url);
            } catch (const std::exception&) {
                // A file whose sound cannot be listed adds nothing.
            }
            const std::vector<CameraAudio::Source> candidates = withoutSource(sources, excluded);
            if (candidates.empty())
                continue;

            std::vector<CameraAudio::Source> chosen = candidates;
            // A single candidate is kept without reading it, even if it is silent; levels only
            // decide between several.
            if (candidates.size() >= 2) {
                // The clip's own length in seconds, in timeline frames.
                const double d = static_cast<double>(clip.timelineDuration) / f;
                // Start of a ten-second window around the clip's middle: a 60 s clip is read from
                // 25 s. For clips under 10 s the start is held at 0, as 6 / 2 - 5 would be
                // negative.
                const double from = std::max(0.0, d / 2 - 5);
                std::vector<CameraAudio::Source> loud;
                for (const auto& source : candidates) {
                    std::optional<double> level;
                    try {
                        level = levelOf(reader.read(clip.url, source, from, 10).samples);
                    } catch (const std::exception&) {
                    }
                    // -60 is a mean square of 1e-6, an RMS of 0.001. A source that fails to read
                    // or returns no samples has no level and counts as silent.
                    if (level && *level > -60)
                        loud.push_back(source);
                }
                // When no source passes, all candidates stay, so a quiet clip still gets its
                // sound.
                if (!loud.empty())
                    chosen = loud;
            }

            std::vector<std::vector<CameraAudio::Source>> groups;
            // Three or more sources become one item each; one or two share a single item, the same
            // split itemChannels makes for the master audio.
            if (chosen.size() >= 3) {
                for (const auto& source : chosen)
                    groups.push_back({source});
            } else {
                groups.push_back(chosen);
            }
            for (size_t g = 0; g < groups.size(); ++g) {
                PlacedAudio item;
                // The number is the group's position, not its channel: with the second of four
                // sources dropped as silent, the third is named "audio 2".
                item.trackName = cameras[i].name + " audio" + (groups.size() >= 2 ? " " + std::to_string(g + 1) : "");
                item.url = clip.url;
                for (const auto& source : groups[g])
                    item.channels.push_back(source.channel);
                item.mediaStart = static_cast<double>(clip.mediaStart);
                // The unrounded start is preferred, so the fraction of a frame that recordFrame
                // cannot hold is kept.
                item.trueStart = clip.exact ? *clip.exact : static_cast<double>(*clip.recordFrame);
                item.mediaDuration = static_cast<double>(clip.timelineDuration);
                item.recordFrame = *clip.recordFrame;
                item.method = "Camera sound (" + clip.method + ")";
                item.note = excluded ? timecodeAudioLeftOutText(*excluded) : std::string();
                item.camera = static_cast<int>(i);
                item.sources = groups[g];
                state_.audio.push_back(std::move(item));
            }
        }
    }
}

} // namespace kn
