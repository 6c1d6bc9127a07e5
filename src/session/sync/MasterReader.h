#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "core/audio/WAVFile.h"

namespace kn {

// The clock's sound for the sample-accurate pass: every 48-kHz clock file at
// its place on the clock, its channels added up. Only reads memory-mapped
// files and keeps no state, so any number of threads may read at once.
struct MasterReader {
    struct Entry {
        std::shared_ptr<const WAVFile> file;
        double start = 0;          // clock seconds of the file's first sample
        std::vector<int> channels; // the channels heard: the file's first 128 at most
    };

    double rate = 48000;
    std::vector<Entry> entries;

    // The clock's sound from clock time t for d seconds at `rate`: Int(d x rate)
    // samples, zero where no file covers them, summed where files overlap.
    std::vector<float> readMasterWindow(double t, double d, double rate) const;
};

} // namespace kn
