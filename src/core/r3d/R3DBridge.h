#pragma once

// The only way into the RED R3D SDK: five plain functions sharing one
// process-wide mutex. Every call that concerns a clip (open with its metadata,
// sound decoding, close) runs under that mutex, so the SDK sees one at a time;
// initialisation runs once per process.
//
// On this platform the SDK is reached through a shared library "REDR3D.so"
// that wraps the vendor SDK behind the five C functions of R3DSDKLibrary.h;
// the bridge loads it from the folder given to r3dBridgeInit.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the bridge tells about an opened clip.
typedef struct R3DClipInfo {
    int32_t framerateNumerator;   // metadata item "framerate_numerator"
    int32_t framerateDenominator; // metadata item "framerate_denominator"
    double frameRate;             // the SDK's own rate: the timecode text counts at it
    int32_t audioChannels;        // 0: no sound
    int32_t sampleRate;           // metadata item "samplerate"; 0 without sound
    uint64_t audioSamples;        // sample frames per channel; 0 without sound
    uint64_t videoFrames;
    char timecode[32];            // the timecode text of frame 0; always NUL-terminated
} R3DClipInfo;

typedef struct R3DBridgeClip R3DBridgeClip;

// Loads the library from folder and initialises the SDK, once per process;
// later calls return the stored status and ignore their argument. 0 = ready.
int32_t r3dBridgeInit(const char* folder);

// The SDK's version text; never null. Without a loaded library, a text
// saying so.
const char* r3dBridgeVersion(void);

// Opens a clip. info and status may be null. Status 8 when the SDK is not
// ready, otherwise the SDK's clip status (0 = opened; 3 = not a readable clip).
// Returns null unless the clip opened.
R3DBridgeClip* r3dBridgeOpen(const char* path, R3DClipInfo* info, int32_t* status);

// Decodes count sample frames from start into out (room for count x channels
// floats, interleaved, full scale +-1). Returns the frames written (0 at or
// past the end of the sound), or -1 on failure; a failure after some blocks
// returns the frames read so far.
int64_t r3dBridgeReadAudio(R3DBridgeClip* clip, uint64_t start, uint64_t count, float* out);

// Closes a clip; null is ignored.
void r3dBridgeClose(R3DBridgeClip* clip);

#ifdef __cplusplus
}
#endif
