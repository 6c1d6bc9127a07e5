#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/OwnSoundFile.h"

namespace kn {

// The sound of an MXF file (SMPTE ST 377-1): the KLV walk collects the sound
// essence elements of each track and the header metadata, which gives each
// track's layout, the picture rate and the start timecode. Little-endian PCM
// of 1 to 4 bytes per sample is decoded. A picture file in a camera card's
// CONTENTS/VIDEO folder gains the sound tracks of its sibling files in
// CONTENTS/AUDIO. Filled once by the constructor, immutable afterwards.
class MXFFile final : public OwnSoundFile {
public:
    struct Element {
        int64_t offset = 0;      // file offset of the element's value
        int64_t length = 0;      // byte length, cut at the end of the file
        int64_t firstSample = 0; // the track's sample frame at its start
    };

    struct SoundTrack {
        uint32_t number = 0; // key bytes 12 to 15 of its essence elements
        std::filesystem::path file;
        int channels = 1;
        int bits = 24;
        double rate = 48000;
        int blockAlign = 3; // bytes per sample frame, all channels together
        std::vector<Element> elements;
        int64_t samples = 0;
    };

    // One set of the header metadata: its value bytes and where each local
    // tag's value lies in them (one allocation per set, not one per item).
    struct LocalSet {
        struct Item {
            uint16_t tag = 0;
            uint32_t offset = 0;
            uint32_t length = 0;
        };
        uint16_t type = 0;
        std::string bytes;
        std::vector<Item> items; // by tag; of a repeated tag only the last

        // The value of a tag; a repeated tag's later value wins.
        std::optional<std::string_view> item(uint16_t tag) const;
    };

    // Throws the file system's error, or StampError "Not a readable MXF file".
    explicit MXFFile(const std::filesystem::path& url);

    // The process-wide cached opener, keyed by path and modification time.
    static std::shared_ptr<MXFFile> cached(const std::filesystem::path& url);

    const std::filesystem::path& url() const { return url_; }
    const std::vector<SoundTrack>& tracks() const { return tracks_; }
    bool hasPicture() const { return hasPicture_; }
    int64_t pictureUnits() const { return pictureUnits_; }

    std::vector<Track> soundTracks() const override;
    std::optional<FrameRate> frameRate() const override { return frameRate_; }
    std::optional<Timecode> startTC() const override { return startTC_; }
    double duration() const override;
    std::vector<std::vector<float>> readSound(int track, int64_t start, int64_t count) const override;

    // Bounds on what the metadata may claim; larger values are damage.
    static constexpr int maxChannels = 128;
    static constexpr int maxBits = 32;

private:
    void resolveMetadata(const std::map<std::string, LocalSet, std::less<>>& sets);
    void addCardSiblings();

    std::filesystem::path url_;
    std::vector<SoundTrack> tracks_;
    std::optional<FrameRate> frameRate_;
    std::optional<Timecode> startTC_;
    bool hasPicture_ = false;
    int64_t pictureUnits_ = 0;
};

// Is this a sound file of a camera card's CONTENTS/AUDIO folder (read as part
// of its picture file, never as a clip of its own)?
bool isCardAudioFile(const std::filesystem::path& url);

} // namespace kn
