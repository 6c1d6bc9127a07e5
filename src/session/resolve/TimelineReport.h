#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/sync/SessionCamera.h"
#include "session/sync/SessionResult.h"

// The plain-text report saved beside the timeline file: what went where, to
// the fraction of a frame that the timeline file cannot hold, and what was
// left out and why. Pure functions; any thread.
namespace kn {

// The report, every line ending in a line feed:
//
//     Scene 12
//     Timeline 25 fps, from 01:00:00:00 to 01:02:10:05
//
//     AUDIO (locked tracks, in this order)
//       Boom: T01.WAV, channel 1+2
//          starts 01:00:00:00 +0.37 fr — Master audio (its own timecode)
//
//     CAMERAS (video tracks, in this order)
//       CamA
//          A001.mov: 01:00:00:00 by Waveform
//
// followed, when there are any, by "AUDIO CUT SHORT" (the audio files whose
// sound ends before their data chunk says, and how much is missing, or that
// the chunk's size is damaged), "AUDIO NOT IN THE TIMELINE" (the audio that
// could not be placed, then the files that cannot be read: "  T9.WAV: cannot
// be read (it is not a WAV file)") and then "NOT IN THE TIMELINE" (the clips left out,
// under their camera's name from `cameras`, the session's cameras in the
// sync's order).
std::string timelineReport(const SessionResult& result, const std::vector<SessionCamera>& cameras);

// Whether a text begins as a report does: a name line, the "Timeline … fps,
// from … to …" line, a blank line and the audio heading.
bool beginsAsTimelineReport(std::string_view text);

// A timeline position as timecode at the result's rate, drop frame when the
// result's labels are ("01:00:40;02"), wrapped into one day, with the part of
// a frame in hundredths when there is one: "01:00:40:00 +0.25 fr". A part
// that rounds to a whole frame is that frame: 1000.999 is frame 1001's label.
std::string reportTimecodeText(const SessionResult& result, double frames);
// The same at a given rate, for the other texts that show an exact start.
std::string positionTimecodeText(double frames, const FrameRate& rate, bool dropFrame);

} // namespace kn
