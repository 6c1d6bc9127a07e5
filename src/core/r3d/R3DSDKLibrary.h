#pragma once

// The C interface a RED SDK library ("REDR3D.so") exports for the bridge: five
// functions over the vendor SDK, looked up by these names. The library does no
// locking of its own; the bridge serialises every call that concerns a clip.

#include <stddef.h>
#include <stdint.h>

#include "core/r3d/R3DBridge.h"

#ifdef __cplusplus
extern "C" {
#endif

// Initialises the SDK with the folder that holds the library (options 0).
// 0 = ready; anything else means the SDK is not usable.
typedef int32_t (*KnR3DSDKInit)(const char* folder);
#define KN_R3DSDK_INIT "knR3DSDKInit"

// The SDK's version text, NUL-terminated, owned by the library, never null.
typedef const char* (*KnR3DSDKVersion)(void);
#define KN_R3DSDK_VERSION "knR3DSDKVersion"

// Opens a clip and reports its status (0 = opened) in *status. When it opened,
// fills *info (passed zeroed): frame-rate items, the SDK's float frame rate,
// channel count, and only with sound the sample rate and sample count, then
// the video frame count and at most 31 characters of frame 0's timecode text.
// When it did not open, destroys the clip and returns null. info and status
// are never null.
typedef void* (*KnR3DSDKOpen)(const char* path, R3DClipInfo* info, int32_t* status);
#define KN_R3DSDK_OPEN "knR3DSDKOpen"

// Decodes *count (at most 65536) sample frames from start into buffer, of
// bufferBytes bytes: *count x channels signed 32-bit integers, big-endian,
// interleaved by channel. On return *count holds the frames decoded, never
// more than asked. Returns 0 on success.
typedef int32_t (*KnR3DSDKDecodeAudio)(void* clip, uint64_t start, uint64_t* count, void* buffer,
                                       size_t bufferBytes);
#define KN_R3DSDK_DECODE_AUDIO "knR3DSDKDecodeAudio"

// Destroys a clip.
typedef void (*KnR3DSDKClose)(void* clip);
#define KN_R3DSDK_CLOSE "knR3DSDKClose"

// The library's file name, looked for in the folder given to the bridge.
#define KN_R3DSDK_LIBRARY_NAME "REDR3D.so"

#ifdef __cplusplus
}
#endif
