#pragma once

#include <cstddef>
#include <optional>

#include <QString>

#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"
#include "session/sync/SessionResult.h"

namespace kn {

struct MasterInfo;

// The texts of the session window's setup cards that are built from the
// session, each from plain values so any of them can be checked alone.

// The "Audio to sync" subtitle: "0 files", "1 file", "3 files".
QString audioToSyncSubtitle(size_t files);
// The "Cameras to sync" subtitle: "2 angles · 7 clips"; the clips are counted
// in the plural also when there is one ("1 angle · 1 clips").
QString cameraSubtitle(size_t cameras, size_t clips);

// An audio row's details: the file name, the start (the info's start text
// when the file has timecode, else "no timecode"), the length and the
// channels, joined by "  ·  "; parts not known yet or empty are left out.
// "T1.wav  ·  10:00:00:00  ·  1 min 30 s  ·  2 ch". A file that does not open
// says so and why instead: "T9.WAV  ·  can't read (it is not a WAV file)".
QString audioDetails(const SessionMaster& master, bool hasTimecode, const MasterInfo* info);
// The help of the details line of a file that does not open; empty for any other.
QString unreadableHelp(const MasterInfo* info);
// A camera row's details: "CamA  ·  12 clips", "B  ·  1 clip".
QString cameraDetails(const SessionCamera& camera);

// An audio track badge: "A3"; "—" (an em dash) without a track.
QString audioBadge(std::optional<int> number);
// A camera's video track badge: "V" and its place in the list while the
// tracks follow the list; with steady cameras first, its track's place in
// the result by name, or "V–" (an en dash) before a result or without a
// track of its name.
QString videoTrackBadge(const SessionCamera& camera, size_t index, bool steadyFirst,
                        const std::optional<SessionResult>& result);

} // namespace kn
