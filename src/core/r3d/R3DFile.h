#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/OwnSoundFile.h"
#include "core/r3d/R3DBridge.h"

namespace kn {

// One RED R3D or Nikon N-RAW clip opened through the RED SDK bridge: its one
// sound track (or none), frame rate, start timecode and duration. Immutable
// after opening; the clip stays open in the SDK while the object lives.
class R3DFile final : public OwnSoundFile {
public:
    // Throws StampError when the SDK is not ready or refuses the clip.
    explicit R3DFile(const std::filesystem::path& url);
    ~R3DFile() override;
    R3DFile(const R3DFile&) = delete;
    R3DFile& operator=(const R3DFile&) = delete;

    // The process-wide cached opener, keyed by path and modification time.
    static std::shared_ptr<R3DFile> cached(const std::filesystem::path& url);

    // {"r3d", "nev"}
    static const std::set<std::string>& extensions();
    // Is the SDK ready? Initialises it on first use; never retried.
    static bool sdkAvailable();
    // The folder that stands for the camera: the clip's folder, or the folder
    // above its .RDC clip folder and .RDM magazine folder.
    static std::filesystem::path cameraFolder(const std::filesystem::path& url);

    const std::filesystem::path& url() const { return url_; }

    std::vector<Track> soundTracks() const override { return soundTracks_; }
    std::optional<FrameRate> frameRate() const override { return frameRate_; }
    std::optional<Timecode> startTC() const override { return startTC_; }
    double duration() const override { return duration_; }
    // Starts at frame max(start, 0): a negative start shortens the result.
    std::vector<std::vector<float>> readSound(int track, int64_t start, int64_t count) const override;

private:
    std::filesystem::path url_;
    std::vector<Track> soundTracks_;
    std::optional<FrameRate> frameRate_;
    std::optional<Timecode> startTC_;
    double duration_ = 0;
    uint64_t audioSamples_ = 0;
    R3DBridgeClip* clip_ = nullptr;
};

// Is this a later part (_002 and on) of a clip split over several files, with
// its first part beside it?
bool isSpannedR3DContinuation(const std::filesystem::path& url);

// Where the RED SDK library is looked for: beside the program, else the
// folder in "QV_R3DSDK_LIB", else (debug builds only) the source tree's vendor
// folder; empty when none applies.
std::string r3dSDKLibraryFolder();

// The start timecode of a clip from the SDK's timecode text, counted at the
// clip's rate; base is the rate the text counts at (0 when unknown). Rates
// that are a multiple of the base count two or more frames per label.
std::optional<Timecode> r3dTimecodeFrames(std::string_view text, const FrameRate& rate, double base);

} // namespace kn
