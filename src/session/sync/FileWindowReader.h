#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/audio/WAVFile.h"

namespace kn {

// One audio file item's sound for the sample-accurate pass, in the item's own
// time (0 = the file's first sample): its channels added up. Only reads a
// memory-mapped file and keeps no state, so any number of threads may read.
struct FileWindowReader {
    std::shared_ptr<const WAVFile> file;
    std::vector<int> channels;
    double rate = 48000;

    // The item's sound from t for d seconds: Int(d x rate) samples, zero past
    // the file's end; nothing when t lies before the file or at or past its end.
    std::optional<std::vector<float>> readFileWindow(double t, double d, double rate) const;
};

} // namespace kn
