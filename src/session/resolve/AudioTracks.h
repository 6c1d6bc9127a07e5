#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "session/sync/PlacedAudio.h"

namespace kn {

// One audio track of the timeline: a track name and the items that go on it.
struct AudioTrack {
    std::string name;          // as the first of its items spells it
    std::vector<size_t> items; // positions in the result's audio list, in that list's order

    friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
};

// The audio tracks of a timeline, in the order in which each track name first
// occurs in `audio`. Names that differ only in how their accents are encoded
// name one track; letter case counts. The timeline file and the Resolve job
// both number audio tracks by this list, so track n of the job is track n of
// the file. Pure.
std::vector<AudioTrack> audioTracks(const std::vector<PlacedAudio>& audio);

} // namespace kn
