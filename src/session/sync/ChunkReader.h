#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/media/CameraAudio.h"

namespace kn {

// Random access to one sound channel of one camera clip at 48 kHz, for the
// refinement's many short windows. Decoding camera sound is slow, so the sound
// is decoded in overlapping chunks of 23.1 s (20 s apart, from 0.05 s before
// each boundary), the 24 loaded last are kept, and each window of up to 3 s is
// cut from its chunk; longer requests are decoded directly and bypass the cache.
//
// Any number of threads may call read() at once. Each chunk is decoded once
// however many windows wait for it: the first caller loads it, the others sleep
// until it is there. The decoding itself runs on a thread of the worker pool,
// never on the caller's, so a caller inside a parallel loop cannot end up
// running another window that waits for the chunk it is decoding. Sound at any
// rate other than 48 kHz, and every failure, read as nothing. The first decode
// that answers tells the file's rate: until then one decode runs at a time, and
// once it was another rate the reader decodes nothing more, so a file that can
// never be used costs one decode, not one per window.
class ChunkReader {
public:
    // The decoding step: one channel from a file time (never negative) for a
    // duration, both in seconds; may throw. By default CameraAudio::read.
    using Decoder = std::function<CameraAudio::ChannelSound(double start, double duration)>;

    static constexpr double kRate = 48000;
    static constexpr double kChunk = 20;   // seconds between chunk starts
    static constexpr double kExtra = 3;    // longest request cut from a chunk, seconds
    static constexpr size_t kKept = 24;    // chunks kept

    // v0: the file time of item time 0 (the clip's picture start).
    ChunkReader(std::filesystem::path url, CameraAudio::Source source, double v0, Decoder decoder = {});

    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The samples of item time [t, t + d) at 48 kHz, exactly Int(48000 x d) of
    // them, or nothing. May block.
    std::optional<std::vector<float>> read(double t, double d);

    struct Chunk {
        std::shared_ptr<const std::vector<float>> samples;
        double start = 0; // file time of the first sample, seconds
    };
    // Decodes from a file time (a negative one reads from 0) for a duration on
    // a worker thread and waits for it; nothing unless the sound came at
    // exactly 48 kHz, and nothing without decoding once a decode found
    // another rate.
    std::optional<Chunk> load(double start, double duration) const;

    // The cached chunk indexes, loaded first to last (for tests).
    std::vector<int64_t> cachedChunks() const;

    // A decode answered at another rate than 48 kHz: nothing of this file is read.
    bool isOtherRate() const;

private:
    // What the decodes so far have told about the file's rate.
    enum class Rate { unknown, at48k, other };

    std::optional<std::vector<float>> cut(const Chunk& chunk, double c, size_t n) const;
    // The decode of load(), with what it says about the rate (unknown when it failed).
    std::optional<Chunk> decode(double start, double duration, Rate& rate) const;

    std::filesystem::path url_;
    CameraAudio::Source source_;
    double v0_ = 0;
    Decoder decoder_;

    mutable std::mutex mutex_;                 // guards cache_, order_, busy_, rate_, probing_
    mutable std::condition_variable changed_;  // a load ended, well or not
    std::map<int64_t, Chunk> cache_;
    std::deque<int64_t> order_;        // cached indexes, loaded first to last
    std::set<int64_t> busy_;           // indexes being loaded, not yet cached
    mutable Rate rate_ = Rate::unknown;
    mutable bool probing_ = false;     // a decode runs while the rate is unknown
};

} // namespace kn
