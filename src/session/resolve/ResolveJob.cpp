/*
 * Turns a session result into the JSON job and the job into text. makeJob first collects the audio
 * track names, then has jobAudioEntry and jobVideoEntry build the entries, and last sorts the
 * unplaced files into "unsynced" or `leftOut`. cameraBinName names the bin for all camera
 * material, so a camera's placed clips, its audio and its unplaced clips share one bin. Only the
 * unplaced files are checked for UTF-8 while the job is built; an invalid text elsewhere shows up
 * in jobText.
 */
#include "session/resolve/ResolveJob.h"

#include <cmath>

#include "core/StampError.h"
#include "core/Uuid.h"
#include "core/io/FileUrl.h"
#include "core/text/Utf8.h"
#include "session/resolve/AudioTracks.h"
#include "session/resolve/CanonicalText.h"

namespace kn::ResolveBridge {

namespace {

std::string fileName(const std::filesystem::path& url) { return url.filename().string(); }

// Compares canonical forms on both sides, and the first match wins. With the list {"A", "B"}, "B"
// is found at i = 1 and gets track 2.
int trackNumber(const std::string& name, const std::vector<std::string>& trackNames)
{
    const std::string canonical = canonicalText(name);
    for (size_t i = 0; i < trackNames.size(); ++i) {
        if (canonicalText(trackNames[i]) == canonical)
            return static_cast<int>(i) + 1;
    }
    return 0; // not reached: every name of the result is in its list
}

// A piece carries "last" unless the next item is a later piece of the same file.
bool isLastPiece(size_t index, const PlacedAudio& item, const SessionResult& result)
{
    // Adding to the index, not subtracting from the size, keeps the unsigned arithmetic from
    // wrapping on an empty list.
    if (index + 1 >= result.audio.size())
        return true;
    const PlacedAudio& next = result.audio[index + 1];
    // Looks at the direct neighbour only, so the pieces of a file must lie next to each other in
    // result.audio. Piece 0 starts a new run: for pieces 0, 1, 0 of one file, the second and third
    // items are both last.
    return !(next.url == item.url && next.piece != 0);
}

} // namespace

std::string cameraBinName(int index, const std::vector<SessionCamera>& cameras)
{
    // jobVideoEntry passes -1 on purpose for a track without clips.
    if (index < 0 || static_cast<size_t>(index) >= cameras.size())
        return "Camera";
    const SessionCamera& camera = cameras[static_cast<size_t>(index)];
    std::filesystem::path folder = camera.folder;
    // The root has an empty filename too, but is its own parent, so it is left as it is and gives
    // an empty folder name.
    if (folder.filename().empty() && folder.has_parent_path() && folder != folder.root_path())
        folder = folder.parent_path(); // "/x/CARD_01/" names CARD_01 too
    const std::string folderName = folder.filename().string();
    // The match is case-sensitive and may be anywhere in the name: "CARD_01 wide" from folder
    // CARD_01 stays as it is.
    if (folderName.empty() || camera.name.find(folderName) != std::string::npos)
        return camera.name;
    return camera.name + " (" + folderName + ")";
}

Json jobAudioEntry(size_t index, const PlacedAudio& item, const std::vector<std::string>& trackNames,
                   const std::vector<SessionCamera>& cameras, const SessionResult& result)
{
    Json entry = Json::object();
    entry["track"] = trackNumber(item.trackName, trackNames);
    entry["file"] = fileName(item.url);
    entry["start"] = item.trueStart;
    entry["bin"] = item.camera ? cameraBinName(*item.camera, cameras) : item.bin;
    // Both values are needed for a piece of the cut; any other item keeps just the four members
    // above.
    if (item.content && item.cutOut) {
        const double fps = result.rate.fps();
        const double srcIn = item.srcIn.value_or(0);
        entry["content"] = *item.content;
        entry["end"] = *item.cutOut;
        entry["mediaStart"] = item.mediaStart;
        // Whole frames, as the timeline file starts the piece's source on one.
        entry["srcRel"] = fps > 0 ? std::round(srcIn * fps) / fps : srcIn;
        if (item.speed)
            entry["speed"] = *item.speed;
        if (isLastPiece(index, item, result))
            entry["last"] = true;
    }
    return entry;
}

Json jobVideoEntry(size_t index, const std::string& name, const std::vector<PlacedClip>& clips,
                   const std::vector<SessionCamera>& cameras)
{
    Json placed = Json::array();
    for (const auto& clip : clips) {
        // A clip without a record frame is skipped, so "clips" may be shorter than the track's own
        // list.
        if (clip.recordFrame)
            placed.push_back(Json{{"file", fileName(clip.url)}, {"start", *clip.recordFrame}});
    }
    Json entry = Json::object();
    entry["track"] = static_cast<int64_t>(index) + 1;
    entry["name"] = name;
    // The first clip decides the bin even when it has no record frame and is missing from "clips".
    entry["bin"] = cameraBinName(clips.empty() ? -1 : clips.front().camera, cameras);
    entry["clips"] = std::move(placed);
    return entry;
}

Json makeJob(const SessionResult& result, const std::filesystem::path& timelineFile,
             const std::vector<SessionCamera>& cameras, std::vector<std::filesystem::path>* leftOut)
{
    // Numbered as the timeline file lays out its audio tracks.
    std::vector<std::string> trackNames;
    for (const auto& track : audioTracks(result.audio))
        trackNames.push_back(track.name);
    Json audio = Json::array();
    // The index must be the item's place in result.audio, because isLastPiece uses it to find the
    // following item.
    for (size_t i = 0; i < result.audio.size(); ++i)
        audio.push_back(jobAudioEntry(i, result.audio[i], trackNames, cameras, result));

    Json video = Json::array();
    for (size_t i = 0; i < result.videoTracks.size(); ++i)
        video.push_back(jobVideoEntry(i, result.videoTracks[i].name, result.videoTracks[i].clips, cameras));

    Json unsynced = Json::array();
    const auto addUnsynced = [&](const std::filesystem::path& path, const std::string& bin) {
        // Json stores a string without looking at its bytes and throws only when dumped, so a bad
        // path has to be caught here.
        if (text::isValidUtf8(path.native()) && text::isValidUtf8(bin))
            unsynced.push_back(Json{{"path", path.string()}, {"bin", bin}});
        else if (leftOut)
            leftOut->push_back(path);
    };
    for (const auto& clip : result.unplacedClips())
        addUnsynced(clip.url, cameraBinName(clip.camera, cameras));
    // Audio that cannot be read is not among them: it has no sound for Resolve
    // to import, and the report names it.
    for (const auto& file : result.unplacedAudio)
        addUnsynced(file.url, "Audio");

    Json job = Json::object();
    job["id"] = Uuid::random().description();
    job["otio"] = normalPath(timelineFile).string();
    job["name"] = result.name;
    job["fps"] = result.rate.fps(); // timescale / frameDuration as a double; 0 for an unusable rate
    job["audio"] = std::move(audio);
    job["video"] = std::move(video);
    job["unsynced"] = std::move(unsynced);
    return job;
}

std::string jobText(const Json& job, bool pretty)
{
    try {
        // The dump is strict about UTF-8, and its exception becomes the error shown below. Only
        // the pretty form ends with a newline.
        return pretty ? job.dump(2) + "\n" : job.dump();
    } catch (const Json::exception&) {
        throw StampError("The job for DaVinci Resolve cannot be written: a file or track name in it is not valid "
                         "UTF-8.");
    }
}

} // namespace kn::ResolveBridge
