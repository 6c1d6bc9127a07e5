// The MXF sound reader on any bytes: opening answers or refuses with a
// StampError, and reading every track of what it answered stays inside the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "core/StampError.h"
#include "core/media/MXFFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        kn::MXFFile file(kn::fuzz::inputFile("clip.mxf", data, size));
        (void)file.duration();
        (void)file.soundTracks();
        if (file.startTC())
            (void)file.startTC()->description();
        const size_t tracks = std::min<size_t>(file.tracks().size(), 8);
        for (size_t t = 0; t < tracks; ++t) {
            const int64_t samples = file.tracks()[t].samples;
            (void)file.readSound(static_cast<int>(t), -7, 300);
            (void)file.readSound(static_cast<int>(t), samples - 100, 300);
        }
    } catch (const kn::StampError&) {
    }
    return 0;
}
