#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/text/Json.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionResult.h"

// The job that the Resolve scripts carry out: which timeline file to import,
// where every audio item and camera clip must end up, which bins the new clips
// go into, and which files the sync left out. It is JSON on both sides of the
// border, so the program keeps it as JSON too. Everything here is pure and may
// run on any thread.
namespace kn::ResolveBridge {

// {"id", "otio", "name", "fps", "audio", "video", "unsynced"}, with a new
// "id" every time. `cameras` is the list that the result's camera indexes
// refer to; `timelineFile` the saved timeline. Never fails.
//
// An unsynced file whose path (or bin) is not valid UTF-8 cannot be named in
// JSON; rather than make the whole job unwritable, it is left out of
// "unsynced" and its path added to `leftOut` when given. Every other text of
// the job is in the saved timeline file too, which could not have been
// written with such a name.
Json makeJob(const SessionResult& result, const std::filesystem::path& timelineFile,
             const std::vector<SessionCamera>& cameras, std::vector<std::filesystem::path>* leftOut = nullptr);

// The audio entry of `result.audio[index]`: {"track", "file", "start", "bin"},
// and for a piece of the sample-accurate cut also "content", "end",
// "mediaStart", "srcRel", "speed" (when set) and "last" (on a file's last
// piece). `trackNames` is the list of distinct track names in order of first
// appearance (the names of audioTracks()); the track number is the position
// of the item's name there, accents encoded either way counting as one name.
Json jobAudioEntry(size_t index, const PlacedAudio& item, const std::vector<std::string>& trackNames,
                   const std::vector<SessionCamera>& cameras, const SessionResult& result);

// {"track": index + 1, "name", "bin": the first clip's camera bin ("Camera"
// for a track without clips), "clips": [{"file", "start"}] for the clips with
// a record frame}.
Json jobVideoEntry(size_t index, const std::string& name, const std::vector<PlacedClip>& clips,
                   const std::vector<SessionCamera>& cameras);

// The bin of a camera's clips: its name, with its folder's name in brackets
// when that adds something: "A (CARD_01)". "Camera" for an index out of range.
std::string cameraBinName(int index, const std::vector<SessionCamera>& cameras);

// The job as JSON text: compact for the run folder, pretty-printed (and
// readable by a person) for the hand-off folder. Throws a StampError when a
// text in it is not valid UTF-8, which JSON cannot carry.
std::string jobText(const Json& job, bool pretty);

} // namespace kn::ResolveBridge
