#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Real SMPTE linear timecode made by libltc's encoder, as float samples, for
// fixtures: master WAVs with an LTC channel, camera clips with LTC sound, and
// the decoder's own tests.
//
//     kn::test::LtcOptions o;
//     o.sampleRate = 48000;
//     o.fps = 30000.0 / 1001;  // 29.97
//     o.dropFrame = true;
//     o.start = {10, 0, 0, 0};
//     o.frames = 300;
//     auto ltc = kn::test::generateLtc(o);
//     // ltc.samples: the sound; ltc.bodyFrames()[i].sample: where frame i starts.
//
// With riseTime 0 (the default) every edge is exact: the first sample of each
// bit already has the new level, and a frame's start sample is the first
// sample of its bit 0. With a real rise time, allow a sample of tolerance.
namespace kn::test {

// A label as an LTC frame carries it.
struct LtcLabel {
    int h = 0;
    int m = 0;
    int s = 0;
    int f = 0;

    friend bool operator==(const LtcLabel&, const LtcLabel&) = default;
};

// The BCD digits of a frame written verbatim (each masked to its field's
// width: frame tens and hour tens 2 bits, second and minute tens 3 bits,
// units 4 bits), for frames no sane generator sends.
struct LtcDigits {
    unsigned frameUnits = 0, frameTens = 0;
    unsigned secondUnits = 0, secondTens = 0;
    unsigned minuteUnits = 0, minuteTens = 0;
    unsigned hourUnits = 0, hourTens = 0;
};

// From body frame atFrame on, the timecode continues from label.
struct LtcJump {
    size_t atFrame = 0;
    LtcLabel label;
};

struct LtcOptions {
    int sampleRate = 48000;
    // Frames per second: 24, 25, 30, 24000.0 / 1001, 30000.0 / 1001, ...
    double fps = 25;
    // Drop-frame counting and the drop-frame flag (bit 10); meant for 29.97.
    bool dropFrame = false;
    // The label of the first body frame.
    LtcLabel start;
    // Body frames: the ones a test expects to decode.
    size_t frames = 50;
    // Frames before the body, counting up to start. A decoder never sees the
    // first frame of a stream (its first edge is the block's first sample).
    size_t leadInFrames = 1;
    // Frames after the body, so that the last body frame's final half cell
    // is closed by an edge.
    size_t leadOutFrames = 1;
    // Silence (0.0) before the lead-in and after the lead-out, in samples.
    int64_t silenceBefore = 0;
    int64_t silenceAfter = 0;
    // Peak level, linear (1.0 is full scale).
    double amplitude = 0.5;
    // Every sample negated.
    bool inverted = false;
    // libltc's low-pass rise time in microseconds; 0 gives a square wave.
    double riseTime = 0;
    std::vector<LtcJump> jumps;
    // Body frame index -> digits written instead of the counted label.
    std::map<size_t, LtcDigits> rawDigits;
};

struct LtcGeneratedFrame {
    int64_t sample = 0; // first sample of bit 0
    LtcLabel label;     // as counted; not the raw digits of a rawDigits frame
    bool dropFlag = false;
    bool body = true;   // false for lead-in and lead-out frames
};

struct LtcSignal {
    std::vector<float> samples;
    // Every encoded frame in order, lead-in and lead-out included.
    std::vector<LtcGeneratedFrame> frames;

    std::vector<LtcGeneratedFrame> bodyFrames() const;
};

// Throws std::runtime_error when libltc refuses the settings.
LtcSignal generateLtc(const LtcOptions& options);

} // namespace kn::test
