/*
 * Reaches the SDK through function pointers looked up at run time and passes its results on as
 * plain C values. r3dBridgeInit has to succeed first: until its stored status is 0, opening a clip
 * is refused. A successful open yields a handle for reading and closing, which must not be used
 * once closed. Sound arrives in a scratch buffer as big-endian 32-bit integers and leaves as
 * interleaved floats.
 */
#include "core/r3d/R3DBridge.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <dlfcn.h>

#include "core/r3d/R3DSDKLibrary.h"

namespace {

constexpr uint64_t kBlockFrames = 65536; // the SDK's largest decode
constexpr size_t kScratchAlignment = 512;

// load() fills a local copy and assigns g_library only when all five functions were found, so
// g_library is either empty or complete.
struct Library {
    void* handle = nullptr;
    KnR3DSDKInit init = nullptr;
    KnR3DSDKVersion version = nullptr;
    KnR3DSDKOpen open = nullptr;
    KnR3DSDKDecodeAudio decodeAudio = nullptr;
    KnR3DSDKClose close = nullptr;
};

Library g_library;
std::atomic<bool> g_loaded{false};
std::atomic<int32_t> g_initStatus{-1};
std::once_flag g_initOnce;
std::mutex g_bridgeMutex;

// Statuses of our own for a library that cannot be used at all.
constexpr int32_t kNoLibrary = -2;

const char* const kNotFound = "RED SDK library " KN_R3DSDK_LIBRARY_NAME " not found";
const char* const kNotLoadable = "RED SDK library " KN_R3DSDK_LIBRARY_NAME " could not be loaded";
const char* g_failure = kNotFound;

template <class Fn>
bool resolve(void* handle, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return fn != nullptr;
}

int32_t load(const char* folder)
{
    if (!folder || !*folder)
        return kNoLibrary;
    // Always a path with a folder in it, so the loader never searches its
    // own list of places for the name.
    std::filesystem::path file = std::filesystem::path(folder) / KN_R3DSDK_LIBRARY_NAME;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return kNoLibrary;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols from serving later loads.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        g_failure = kNotLoadable;
        return kNoLibrary;
    }
    Library lib;
    lib.handle = handle;
    if (!resolve(handle, KN_R3DSDK_INIT, lib.init) || !resolve(handle, KN_R3DSDK_VERSION, lib.version) ||
        !resolve(handle, KN_R3DSDK_OPEN, lib.open) || !resolve(handle, KN_R3DSDK_DECODE_AUDIO, lib.decodeAudio) ||
        !resolve(handle, KN_R3DSDK_CLOSE, lib.close)) {
        dlclose(handle);
        g_failure = kNotLoadable;
        return kNoLibrary;
    }
    // The pointers are written before the release store, so a thread that sees g_loaded as true
    // also sees them. The flag goes up before init runs, which lets r3dBridgeVersion ask the
    // library even when init fails.
    g_library = lib;
    g_loaded.store(true, std::memory_order_release);
    return g_library.init(folder);
}

// Memory from aligned_alloc must go back through free, not delete.
struct ScratchFree {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

struct R3DBridgeClip {
    void* sdkClip;
    int32_t channels;
    uint64_t samples;
};

extern "C" {

int32_t r3dBridgeInit(const char* folder)
{
    // Callers arriving during the first load wait here, so they too read the final status.
    std::call_once(g_initOnce, [folder] { g_initStatus.store(load(folder), std::memory_order_release); });
    return g_initStatus.load(std::memory_order_acquire);
}

const char* r3dBridgeVersion(void)
{
    if (!g_loaded.load(std::memory_order_acquire))
        return g_failure;
    const char* v = g_library.version();
    return v ? v : "";
}

R3DBridgeClip* r3dBridgeOpen(const char* path, R3DClipInfo* info, int32_t* status)
{
    int32_t ignored = 0;
    if (!status)
        status = &ignored;
    // A bridge used before initialisation reports itself as not ready.
    if (g_initStatus.load(std::memory_order_acquire) != 0 || !path) {
        *status = 8;
        return nullptr;
    }
    std::lock_guard lock(g_bridgeMutex);
    R3DClipInfo local;
    // Fields the library leaves untouched then read as zero.
    std::memset(&local, 0, sizeof local);
    *status = -1;
    void* clip = g_library.open(path, &local, status);
    if (*status != 0) {
        // A clip handed back together with an error status is still closed, or it would leak.
        if (clip)
            g_library.close(clip);
        return nullptr;
    }
    // Status 0 without a clip becomes -1, so a null return never goes with "opened".
    if (!clip) {
        *status = -1;
        return nullptr;
    }
    local.timecode[sizeof local.timecode - 1] = '\0';
    if (local.audioChannels <= 0) {
        local.sampleRate = 0;
        local.audioSamples = 0;
    }
    auto* handle = new (std::nothrow) R3DBridgeClip{clip, local.audioChannels, local.audioSamples};
    if (!handle) {
        g_library.close(clip);
        *status = -1;
        return nullptr;
    }
    if (info)
        *info = local;
    return handle;
}

int64_t r3dBridgeReadAudio(R3DBridgeClip* clip, uint64_t start, uint64_t count, float* out)
{
    if (!clip || !out)
        return -1;
    std::lock_guard lock(g_bridgeMutex);
    const int32_t channels = clip->channels;
    if (channels <= 0)
        return -1;
    const uint64_t total = clip->samples;
    if (start >= total)
        return 0;
    // Subtracting from total avoids start + count, which could wrap. With 100000 frames, start
    // 90000 and count 20000 leave 10000.
    count = std::min(count, total - start);

    // aligned_alloc wants a multiple of the alignment; two channels give 524288 bytes, 1024 times
    // 512.
    const size_t scratchBytes = static_cast<size_t>(channels) * kBlockFrames * 4;
    std::unique_ptr<void, ScratchFree> scratch(std::aligned_alloc(kScratchAlignment, scratchBytes));
    if (!scratch)
        return -1;
    const auto* words = static_cast<const uint8_t*>(scratch.get());
    const float scale = 1.0f / 2147483648.0f;

    uint64_t done = 0;
    // 150000 frames go in blocks of 65536, 65536 and 18928. A shorter block is fine, as the next
    // one starts at start + done.
    while (done < count) {
        const uint64_t asked = std::min(count - done, kBlockFrames);
        uint64_t n = asked;
        if (g_library.decodeAudio(clip->sdkClip, start + done, &n, scratch.get(), scratchBytes) != 0 || n == 0)
            break;
        // A library that claims more than it was asked for would write past out.
        n = std::min(n, asked);
        const uint64_t values = n * static_cast<uint64_t>(channels);
        float* dst = out + done * static_cast<uint64_t>(channels);
        for (uint64_t i = 0; i < values; ++i) {
            const uint8_t* p = words + 4 * i;
            // Built byte by byte, so the result does not depend on the machine's byte order: 40 00
            // 00 00 gives 0.5 and 80 00 00 00 gives -1.
            uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
            dst[i] = static_cast<float>(static_cast<int32_t>(u)) * scale;
        }
        done += n;
    }
    return static_cast<int64_t>(done);
}

void r3dBridgeClose(R3DBridgeClip* clip)
{
    std::lock_guard lock(g_bridgeMutex);
    if (!clip)
        return;
    g_library.close(clip->sdkClip);
    delete clip;
}

} // extern "C"
