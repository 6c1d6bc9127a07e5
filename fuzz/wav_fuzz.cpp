// The master file reader on any bytes: opening answers or refuses with a
// StampError, and every read of what it answered stays inside the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzFile.h"
#include "core/StampError.h"
#include "core/audio/WAVFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text helpers get the raw input before it is opened as a file, so they also run on bytes
    // that open refuses.
    const std::span<const uint8_t> bytes(data, size);
    (void)kn::fixedText(bytes, 0, static_cast<int64_t>(std::min<size_t>(size, 256)));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kn::firstXmlTagValue("NAME", text);
    (void)kn::ixmlTrackNames(text, 1);
    (void)kn::ixmlName(text);

    std::shared_ptr<const kn::WAVFile> file;
    try {
        file = kn::WAVFile::open(kn::fuzz::inputFile("take.wav", data, size));
    } catch (const kn::StampError&) {
        return 0;
    }
    // Only open may refuse: a StampError from any call below is not caught and ends the run as a
    // finding.
    const int64_t frames = file->frameCount();
    const int64_t channels = std::min<int64_t>(file->channels(), 4);
    // The two sample reads straddle the start and the end of the file on purpose.
    for (int64_t c = 0; c < channels; ++c) {
        (void)file->samples(c, -5, 64);
        (void)file->samples(c, frames - 3, 64);
        std::vector<float> mix(64, 0.0f);
        // This window is kept inside the file: 1000 frames give 64 from frame 936, 10 frames give
        // 10 from frame 0.
        file->mixInto(c, std::max<int64_t>(0, frames - 64), std::min<int64_t>(frames, 64), mix.data(), 0.5f);
        if (frames <= 4096)
            (void)file->level(c);
    }
    (void)file->duration();
    if (file->tcRate())
        (void)file->tcRate()->description();
    return 0;
}
