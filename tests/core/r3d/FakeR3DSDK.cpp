// A stand-in for the library that wraps the RED SDK: the five functions of
// R3DSDKLibrary.h over small text files that describe a clip, one
// "key=value" per line:
//   status, framerate_numerator, framerate_denominator, framerate (float),
//   channels, samplerate, samples, frames, timecode,
//   values (comma-separated 32-bit integers decoded first, interleaved),
//   short_block (decode at most this many frames per call),
//   fail_at (decoding from this frame on fails),
//   overclaim (report this many frames more than asked).
// It keeps statistics for the tests and checks the bridge's promises: at
// most 65536 frames per call, a large enough buffer, one call at a time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeR3DData.h"
#include "core/r3d/R3DSDKLibrary.h"

namespace {

struct Clip {
    int32_t channels = 0;
    uint64_t samples = 0;
    uint64_t shortBlock = 0;
    uint64_t failAt = UINT64_MAX;
    uint64_t overclaim = 0;
    std::vector<int32_t> values;
};

std::mutex statsLock;
FakeR3DStats stats{};
bool refusing = false;
std::atomic<int> inside{0};

// Counts the calls inside the library at once; the bridge's mutex keeps it at 1.
struct Inside {
    Inside()
    {
        int now = ++inside;
        std::lock_guard lock(statsLock);
        stats.maxConcurrent = std::max(stats.maxConcurrent, now);
    }
    ~Inside() { --inside; }
};

std::map<std::string, std::string> readClip(const char* path, bool& ok)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    ok = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

long long number(const std::map<std::string, std::string>& keys, const char* key, long long fallback = 0)
{
    auto it = keys.find(key);
    return it == keys.end() ? fallback : std::stoll(it->second);
}

void putBE(uint8_t* p, int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t knR3DSDKInit(const char* folder)
{
    std::lock_guard lock(statsLock);
    ++stats.initCalls;
    std::strncpy(stats.initFolder, folder, sizeof stats.initFolder - 1);
    std::string f(folder);
    refusing = f.size() >= 8 && f.compare(f.size() - 8, 8, "refusing") == 0;
    return refusing ? 7 : 0;
}

__attribute__((visibility("default"))) const char* knR3DSDKVersion(void)
{
    return refusing ? "FakeR3D 1.0 refused" : "FakeR3D 1.0";
}

__attribute__((visibility("default"))) void* knR3DSDKOpen(const char* path, R3DClipInfo* info, int32_t* status)
{
    Inside guard;
    bool ok = false;
    auto keys = readClip(path, ok);
    *status = ok ? static_cast<int32_t>(number(keys, "status")) : 3;
    if (*status != 0) {
        std::lock_guard lock(statsLock);
        ++stats.refused;
        return nullptr;
    }
    auto* clip = new Clip;
    clip->channels = static_cast<int32_t>(number(keys, "channels"));
    clip->samples = static_cast<uint64_t>(number(keys, "samples"));
    clip->shortBlock = static_cast<uint64_t>(number(keys, "short_block"));
    clip->failAt = static_cast<uint64_t>(number(keys, "fail_at", -1));
    clip->overclaim = static_cast<uint64_t>(number(keys, "overclaim"));
    if (auto it = keys.find("values"); it != keys.end()) {
        size_t p = 0;
        while (p < it->second.size()) {
            size_t comma = it->second.find(',', p);
            clip->values.push_back(static_cast<int32_t>(std::stoll(it->second.substr(p, comma - p))));
            p = comma == std::string::npos ? it->second.size() : comma + 1;
        }
    }
    info->framerateNumerator = static_cast<int32_t>(number(keys, "framerate_numerator"));
    info->framerateDenominator = static_cast<int32_t>(number(keys, "framerate_denominator"));
    if (auto it = keys.find("framerate"); it != keys.end())
        info->frameRate = static_cast<double>(std::stof(it->second));
    info->audioChannels = clip->channels;
    if (clip->channels > 0) {
        info->sampleRate = static_cast<int32_t>(number(keys, "samplerate"));
        info->audioSamples = clip->samples;
    }
    info->videoFrames = static_cast<uint64_t>(number(keys, "frames"));
    if (auto it = keys.find("timecode"); it != keys.end())
        std::strncpy(info->timecode, it->second.c_str(), 31);
    std::lock_guard lock(statsLock);
    ++stats.opens;
    return clip;
}

__attribute__((visibility("default"))) int32_t knR3DSDKDecodeAudio(void* handle, uint64_t start, uint64_t* count,
                                                                   void* buffer, size_t bufferBytes)
{
    Inside guard;
    auto* clip = static_cast<Clip*>(handle);
    {
        std::lock_guard lock(statsLock);
        ++stats.decodeCalls;
        stats.largestAsk = std::max(stats.largestAsk, *count);
        stats.bufferBytes = bufferBytes;
        if (reinterpret_cast<uintptr_t>(buffer) % 512 != 0)
            ++stats.misaligned;
    }
    // Long enough for another thread to run into the library if the bridge let it.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (*count > 65536 || bufferBytes < *count * static_cast<uint64_t>(clip->channels) * 4)
        return 90;
    if (start >= clip->failAt)
        return 5;
    uint64_t n = std::min(*count, start < clip->samples ? clip->samples - start : 0);
    if (clip->shortBlock > 0)
        n = std::min(n, clip->shortBlock);
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint64_t j = 0; j < n; ++j) {
        for (int c = 0; c < clip->channels; ++c) {
            uint64_t index = (start + j) * static_cast<uint64_t>(clip->channels) + static_cast<uint64_t>(c);
            int32_t v = index < clip->values.size() ? clip->values[index] : fakeR3DSample(start + j, c);
            putBE(out + 4 * (j * static_cast<uint64_t>(clip->channels) + static_cast<uint64_t>(c)), v);
        }
    }
    *count = n + clip->overclaim;
    return 0;
}

__attribute__((visibility("default"))) void knR3DSDKClose(void* handle)
{
    Inside guard;
    delete static_cast<Clip*>(handle);
    std::lock_guard lock(statsLock);
    ++stats.closes;
}

__attribute__((visibility("default"))) void knFakeR3DStats(FakeR3DStats* out)
{
    std::lock_guard lock(statsLock);
    *out = stats;
}

} // extern "C"
