#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/timecode/FrameRate.h"
#include "session/sync/PlacedAudio.h"
#include "session/sync/PlacedClip.h"

namespace kn {

class WAVFile;

// The output of one sync: every audio item and camera clip in timeline
// frames at `rate`, the video tracks in their final order, what was left out
// (also the audio that cannot be read) and which audio was cut short. A
// plain value.
struct SessionResult {
    struct VideoTrack {
        std::string name;
        std::vector<PlacedClip> clips; // in time order
        friend bool operator==(const VideoTrack&, const VideoTrack&) = default;
    };
    struct UnplacedAudio {
        std::filesystem::path url;
        std::string note;
        friend bool operator==(const UnplacedAudio&, const UnplacedAudio&) = default;
    };
    // An audio file whose data chunk says more than the file holds (a copy
    // interrupted, a card pulled): its sound is used as far as it goes. A
    // data chunk that claims more than kMostDataBytes has a damaged size
    // field rather than lost sound: no recorder writes a file that large.
    struct CutShortAudio {
        // 16 TiB: the largest file ext4 and NTFS (4 KiB clusters) hold, and
        // over a month of 8 channels at 192 kHz, 32-bit.
        static constexpr uint64_t kMostDataBytes = uint64_t(1) << 44;

        std::filesystem::path url;
        double seconds = 0;         // of sound the file holds
        double declaredSeconds = 0; // of sound its data chunk says it holds
        bool sizeDamaged = false;   // its data chunk claims more than kMostDataBytes

        static CutShortAudio of(const WAVFile& file);
        // The result view's word for it: "Cut short" or "Size damaged".
        std::string label() const;
        // "20.0 s of its 40.0 s of sound are missing; the 20.0 s it holds are used", or
        // "Its data chunk claims over 16 TiB of sound; the 20.0 s it holds are used"
        std::string detail() const;
        // The log's and the report's line: "cut short, " and the detail, or
        // "size damaged, its data chunk claims over 16 TiB of sound; the 20.0 s it holds are used"
        std::string note() const;
        // Said beside a clip left out of a session whose master audio this is:
        // "T001.WAV of the master audio was cut short: 20.0 s of its 40.0 s of sound are missing", or
        // "T001.WAV of the master audio has a damaged size field and holds 20.0 s of sound"
        std::string masterRemark() const;
        friend bool operator==(const CutShortAudio&, const CutShortAudio&) = default;

    private:
        std::string damagedClaim() const;
    };

    // An audio file of the session that does not open as a WAV, RF64 or BW64
    // file: it has no sound to place, so it is left out of the timeline.
    struct UnreadableAudio {
        std::filesystem::path url;
        // Why, as a clause that follows the file's name: "it is not a WAV
        // file", "missing audio format or data", "0-bit audio is not supported".
        std::string reason;

        // From the error opening the file gave: its sentence without the
        // file's name or path in front.
        static UnreadableAudio of(const std::filesystem::path& url, const std::exception& error);
        // The result view's remark: "It is not a WAV file".
        std::string detail() const;
        // The report's line after the name: "cannot be read (it is not a WAV file)".
        std::string note() const;
        friend bool operator==(const UnreadableAudio&, const UnreadableAudio&) = default;
    };

    std::string name;
    FrameRate rate;
    bool dropFrame = false; // its timecode labels drop frame numbers (";" before the frames)
    int64_t startFrame = 0;
    int64_t endFrame = 0;
    std::vector<PlacedAudio> audio;        // audio files first, camera sound after
    std::vector<PlacedClip> clips;         // every clip, placed or not, camera by camera
    std::vector<VideoTrack> videoTracks;   // V1 first
    std::vector<std::string> issues;
    std::vector<UnplacedAudio> unplacedAudio;
    std::vector<CutShortAudio> cutShortAudio; // the audio files of the run cut short, in session order
    std::vector<UnreadableAudio> unreadableAudio; // the audio files of the run that cannot be read, in session order

    // The clips with a record frame / without one, in the order of `clips`.
    std::vector<PlacedClip> placedClips() const;
    std::vector<PlacedClip> unplacedClips() const;

    friend bool operator==(const SessionResult&, const SessionResult&) = default;
};

} // namespace kn
