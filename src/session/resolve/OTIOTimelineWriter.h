#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "session/sync/PlacedAudio.h"
#include "session/sync/SessionResult.h"

// The OpenTimelineIO file of a synced timeline, as DaVinci Resolve imports it:
// one video track per camera track, one audio track per audio track name,
// every clip and audio item on whole timeline frames, with the "Resolve_OTIO"
// metadata that Resolve reads (track lock, solo and mono/stereo type, the
// source channels of each audio clip). The Resolve scripts move each audio
// item to its exact sub-frame start and trim the pieces of the sample-accurate
// cut after the import.
//
// Everything here but `writeOTIOTimeline` is pure; any thread.
namespace kn {

// An OTIO value. Its objects keep their keys in code-point order, which is the
// order the file is written in.
using OTIOJson = nlohmann::json;

// {"OTIO_SCHEMA": "TimeRange.1", "duration": RationalTime, "start_time": RationalTime},
// every time a double at `fps`.
OTIOJson otioTimeRange(double start, double duration, double fps);

// A Gap of `length` frames.
OTIOJson otioGap(int64_t length, double fps);

// A Track of `kind` "Video" or "Audio" with the given "Resolve_OTIO" metadata
// and its Clip and Gap children.
OTIOJson otioTrack(const std::string& name, std::string_view kind, OTIOJson resolveMetadata, OTIOJson children);

// Stable ascending sort on `recordFrame`: items on one frame keep their order.
void sortByRecordFrame(std::vector<PlacedAudio>& items);

// The first frame of the file that an audio clip plays: `mediaStart`, plus
// `srcIn` seconds as whole frames (halves away from zero) for a piece.
double audioSourceStart(const PlacedAudio& item, double fps);

// The whole frames an audio clip lasts in the file. A piece of the
// sample-accurate cut is given 2 frames short of its span, and shorter again
// by the frames its speed change may add, but at least 1, so that after the
// import the Resolve script can slide and trim it to its exact ends without
// running into its neighbour; anything else lasts the file's whole frames.
int64_t audioClipLength(const PlacedAudio& item);

// The Timeline object of a result.
OTIOJson otioTimeline(const SessionResult& result);

// The file's text: the Timeline pretty-printed, keys sorted, UTF-8 written as
// is and "/" not escaped, ending in a line feed. Throws a StampError when a
// name or path in the result is not valid UTF-8 (the file could not name that
// file truthfully).
std::string otioTimelineText(const SessionResult& result);

// Writes the result's timeline to `file`, replacing it atomically. Throws a
// StampError (a bad name, as above, or the write's failure); a failed write
// leaves an existing file as it was.
void writeOTIOTimeline(const SessionResult& result, const std::filesystem::path& file);

} // namespace kn
