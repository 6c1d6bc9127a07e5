#pragma once

#include <cstdint>

namespace kn {

// One decoded SMPTE linear timecode frame.
struct LTCFrame {
    // The edge that starts the frame's bit 0, in samples of the decoded block
    // plus the caller's offset.
    int64_t sample = 0;
    // The label as the frame carries it; f may exceed the rate's last frame
    // number (a 25 fps recorder can send 30), the callers clamp it.
    int64_t h = 0;
    int64_t m = 0;
    int64_t s = 0;
    int64_t f = 0;
    // Bit 10.
    bool dropFlag = false;

    friend bool operator==(const LTCFrame&, const LTCFrame&) = default;
};

} // namespace kn
