#pragma once

#include <string>
#include <vector>

#include "core/text/Json.h"

namespace kn::ResolveBridge {

// Where one audio item of the job ended up in Resolve. Frames are timeline
// frames and may hold fractions.
struct AudioCheck {
    int track = 0;       // audio track, from 1
    std::string file;    // file name with extension
    double want = 0;     // frame where it should start
    double now = -1;     // frame where it starts after lining up; -1 when not found
    bool ok = false;
    std::string note;    // pieces of the sample-accurate cut only; may be empty

    // Reads one audio check of an import answer. A missing member, or one of
    // another JSON type, takes the default above; a whole number reads as a
    // double. Never fails.
    static AudioCheck fromResult(const Json& check);

    friend bool operator==(const AudioCheck&, const AudioCheck&) = default;
};

// How one video track of the job came out in Resolve.
struct VideoCheck {
    int track = 0;                  // video track, from 1
    std::string name;
    int expected = 0;               // clips the job placed on the track
    int found = 0;                  // items on the track in Resolve, whatever their names
    std::vector<std::string> wrong; // one line per clip not at its start frame

    // As AudioCheck::fromResult; "wrong" must be a list of texts, else it is empty.
    static VideoCheck fromResult(const Json& check);

    friend bool operator==(const VideoCheck&, const VideoCheck&) = default;
};

// The program's reading of the Resolve scripts' answer to an import. A plain
// value; any thread.
struct Outcome {
    std::string project;
    std::string timeline;
    std::vector<AudioCheck> audio;
    std::vector<VideoCheck> video;
    bool settingsMatched = false; // the project's frame rate is the job's
    std::string bin;              // empty when the bins could not be made
    std::string binNote;

    // Throws Failure::fromScriptError when the answer's "error" is a text (an
    // "error" of any other type is ignored). Otherwise never fails: "project"
    // and "timeline" default to "?", "settings" to false, "bin" and "binNote"
    // to empty, and "audio"/"video" that are not lists of objects to empty.
    static Outcome fromResult(const Json& answer);

    // Every audio check ok, and every video check with nothing wrong and as
    // many clips found as expected. Empty lists count as in place.
    bool allInPlace() const;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

} // namespace kn::ResolveBridge
