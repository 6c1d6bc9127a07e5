#pragma once

// Shared by the stand-in RED SDK library and the tests: the statistics the
// library keeps and the sample values it decodes.
#include <cstdint>

extern "C" {

struct FakeR3DStats {
    int initCalls;
    char initFolder[512];
    int opens;        // clips opened
    int refused;      // opens that failed (their clips destroyed)
    int closes;       // clips destroyed after opening
    int decodeCalls;
    uint64_t largestAsk;    // most frames asked in one decode call
    uint64_t bufferBytes;   // buffer size given with the last decode call
    uint64_t misaligned;    // decode calls with a buffer not aligned to 512 bytes
    int maxConcurrent;      // most calls inside the library at once
};

typedef void (*FakeR3DStatsFn)(FakeR3DStats* out);
}

// The value the stand-in decodes for frame j of channel c (before any
// leading values a clip file lists).
inline int32_t fakeR3DSample(uint64_t frame, int channel)
{
    return static_cast<int32_t>(static_cast<uint32_t>((frame + 1) * 2654435761u + channel * 0x9E3779B9u));
}
