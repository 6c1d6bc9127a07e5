/*
 * Opens a clip through the bridge and turns its metadata into a frame rate, at most one sound
 * track, a duration and a start timecode. The constructor settles all of these or throws
 * StampError, so an R3DFile that exists has an open clip, which its destructor closes. readSound
 * then decodes from that clip on demand and splits the interleaved result by channel. The
 * remaining functions work on paths and text alone: they find the camera folder, recognise later
 * parts of a spanned recording, locate the SDK library and convert timecode text to frames.
 */
#include "core/r3d/R3DFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/StampError.h"
#include "core/io/RegularFile.h"
#include "core/media/OwnSoundCache.h"
#include "core/r3d/R3DSDKLibrary.h"

namespace kn {

namespace fs = std::filesystem;

namespace {

// Changes only ASCII letters, so the result does not depend on the locale and other UTF-8 bytes
// pass through untouched.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The extension without its dot, lower-cased.
std::string extensionOf(const fs::path& p)
{
    std::string e = p.extension().string();
    return lower(e.empty() ? e : e.substr(1));
}

std::string labelFor(const fs::path& url) { return extensionOf(url) == "nev" ? "N-RAW" : "R3D"; }

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string validUtf8(std::string_view in)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        // The lead byte's high bits give the length of the sequence; 0 marks a stray continuation
        // byte or an impossible lead byte.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it.
        bool ok = len > 0 && i + len <= in.size();
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            ok = (c >> 6) == 0x2;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            // Only one byte is skipped, so a valid character right after a bad byte survives. C0
            // 80 is overlong and gives two replacement characters, one for each byte.
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

// Nearest integer, halves away from zero.
double nearest(double x) { return std::round(x); }

// The nearest whole rate is taken as at least 1, so a rate of 0.4 is compared with 1 and not 0.
// 29.97 is 0.03 away from 30 and counts as fractional.
bool isFractional(double x) { return std::fabs(x - std::max(nearest(x), 1.0)) > 0.0005; }

// True for 29.97 and 59.94; false for exactly 30, which is whole, and for 23.976, which rounds to
// 24.
bool countsDropFrame(double fps)
{
    double n = nearest(fps);
    return isFractional(fps) && (n == 30 || n == 60);
}

} // namespace

R3DFile::R3DFile(const fs::path& url) : url_(url)
{
    const std::string label = labelFor(url);
    requireRegularFile(url); // the SDK's own open would wait for a writer on a FIFO
    if (!sdkAvailable())
        throw StampError("The " + label + " reader could not start (" + r3dBridgeVersion() + ")");

    R3DClipInfo info;
    std::memset(&info, 0, sizeof info);
    int32_t status = 0;
    // On failure the constructor throws and the destructor does not run, which is fine as there is
    // no clip to close.
    clip_ = r3dBridgeOpen(url.c_str(), &info, &status);
    if (!clip_) {
        if (status == 3)
            throw StampError("Not a readable " + label + " file");
        throw StampError("Could not open this " + label + " file (status " + std::to_string(status) + ")");
    }

    // 24000/1001 is matched to a standard rate; a ratio that matches none is kept as it stands. If
    // either number is not positive, the clip gets neither a rate nor a start timecode.
    if (info.framerateNumerator > 0 && info.framerateDenominator > 0) {
        frameRate_ = FrameRate::nearestStandard(static_cast<double>(info.framerateNumerator) /
                                                static_cast<double>(info.framerateDenominator));
        if (!frameRate_)
            frameRate_ = FrameRate{info.framerateNumerator, info.framerateDenominator};
    }

    // Sound decides the duration when there is any: 480000 samples at 48000 Hz give 10 s.
    // Otherwise the video frames do, which needs a frame rate.
    if (info.audioChannels >= 1 && info.sampleRate >= 1) {
        soundTracks_.push_back(Track{info.audioChannels, static_cast<double>(info.sampleRate)});
        duration_ = static_cast<double>(info.audioSamples) / info.sampleRate;
        audioSamples_ = info.audioSamples;
    } else if (frameRate_) {
        duration_ = static_cast<double>(info.videoFrames) / frameRate_->fps();
    }

    // strnlen keeps the read inside the array, and the text is cleaned before it is parsed.
    const std::string text = validUtf8(std::string_view(info.timecode, strnlen(info.timecode, sizeof info.timecode)));
    if (frameRate_)
        startTC_ = r3dTimecodeFrames(text, *frameRate_, info.frameRate);
}

R3DFile::~R3DFile() { r3dBridgeClose(clip_); }

std::shared_ptr<R3DFile> R3DFile::cached(const fs::path& url)
{
    static OwnSoundCache<R3DFile> cache;
    return cache.open(url);
}

const std::set<std::string>& R3DFile::extensions()
{
    static const std::set<std::string> set{"r3d", "nev"};
    return set;
}

bool R3DFile::sdkAvailable()
{
    // The static runs the start-up once and keeps its result, so a failed start is not tried again
    // in this process.
    static const bool available = r3dBridgeInit(r3dSDKLibraryFolder().c_str()) == 0;
    return available;
}

// Returns one list per channel, all of equal length. They are empty when the stretch holds no
// sound and may be shorter than count when the sound ends first.
std::vector<std::vector<float>> R3DFile::readSound(int track, int64_t start, int64_t count) const
{
    if (track != 0 || soundTracks_.empty())
        throw StampError("No such audio track");
    const int channels = soundTracks_[0].channels;
    std::vector<std::vector<float>> lists(static_cast<size_t>(channels));

    const int64_t from = std::max<int64_t>(start, 0);
    const int64_t wanted = std::max<int64_t>(count, 0);
    // The end is capped at INT64_MAX instead of overflowing. The part before 0 is dropped, not
    // padded: start -10 with count 30 gives frames 0 to 19.
    const int64_t end = start > INT64_MAX - wanted ? INT64_MAX : start + wanted;
    int64_t n = end - from;
    if (n < 1)
        return lists;
    // Nothing lies past the sound's end: the buffer need not be larger.
    const uint64_t available = audioSamples_ > static_cast<uint64_t>(from) ? audioSamples_ - from : 0;
    // At least one frame is requested even past the end, where the bridge answers 0 and the lists
    // stay empty. From 900 of 1000 samples, a request for 500 shrinks to 100.
    n = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(n), std::max<uint64_t>(available, 1)));

    std::vector<float> buffer(static_cast<size_t>(n) * static_cast<size_t>(channels), 0.0f);
    const int64_t got = r3dBridgeReadAudio(clip_, static_cast<uint64_t>(from), static_cast<uint64_t>(n), buffer.data());
    if (got < 0)
        throw StampError("Could not read the sound in " + url_.filename().string());
    for (int c = 0; c < channels; ++c) {
        auto& list = lists[static_cast<size_t>(c)];
        list.resize(static_cast<size_t>(got));
        // The buffer is interleaved by frame: in stereo, frame 3 of channel 1 sits at index 7.
        for (int64_t j = 0; j < got; ++j)
            list[static_cast<size_t>(j)] = buffer[static_cast<size_t>(j * channels + c)];
    }
    return lists;
}

// Climbs out of at most two enclosing .rdc or .rdm folders: /m/A.RDM/B.RDC/c.R3D gives /m. A file
// outside such folders gives its own folder.
fs::path R3DFile::cameraFolder(const fs::path& url)
{
    fs::path folder = url.parent_path();
    for (int i = 0; i < 2; ++i) {
        const std::string ext = extensionOf(folder);
        const fs::path parent = folder.parent_path();
        // Never climb to the root (or out of a relative path).
        if ((ext != "rdc" && ext != "rdm") || parent.empty() || parent == folder.root_path())
            break;
        folder = parent;
    }
    return folder;
}

// True for a name ending in _002 or higher whose _001 part lies beside it. For A_002.R3D that is
// A_001.R3D, with the extension's case kept. Without that first part the file counts as a clip of
// its own.
bool isSpannedR3DContinuation(const fs::path& url)
{
    if (extensionOf(url) != "r3d")
        return false;
    const std::string base = url.stem().string();
    if (base.size() < 4)
        return false;
    // The last four characters must be an underscore and three digits; the length check above
    // keeps this subtraction from wrapping.
    const size_t underscore = base.size() - 4;
    if (base[underscore] != '_')
        return false;
    int part = 0;
    for (size_t i = underscore + 1; i < base.size(); ++i) {
        if (base[i] < '0' || base[i] > '9')
            return false;
        part = part * 10 + (base[i] - '0');
    }
    if (part < 2)
        return false;
    const fs::path first = url.parent_path() / (base.substr(0, underscore) + "_001" + url.extension().string());
    std::error_code ec;
    return fs::exists(first, ec);
}

// The first match wins: the program's folder if the library is there, then the environment
// variable, whose folder is not checked here. An empty result makes r3dBridgeInit report that
// there is no library.
std::string r3dSDKLibraryFolder()
{
    // The program's own folder stands for the application's private frameworks.
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path folder = program.parent_path();
        if (fs::is_regular_file(folder / KN_R3DSDK_LIBRARY_NAME, ec))
            return folder.string();
    }
    if (const char* env = std::getenv("QV_R3DSDK_LIB"))
        return env;
#ifndef NDEBUG
    // Development builds find a library in the source tree; a release build
    // never loads native code from a build machine's path.
    return (fs::path(__FILE__).parent_path() / "../../../vendor/R3DSDK/Redistributable/linux")
        .lexically_normal()
        .string();
#else
    return {};
#endif
}

std::optional<Timecode> r3dTimecodeFrames(std::string_view text, const FrameRate& rate, double base)
{
    if (text.empty() || !rate.isUsable())
        return std::nullopt;
    const double fps = rate.fps();
    const bool dropFrame = text.find(';') != std::string_view::npos && countsDropFrame(fps);

    // k is how many real frames share one number in the text. At 60 fps with a base of 30 it is 2,
    // so the text is parsed at 30 and a result of 30 frames becomes 60. Without a positive base,
    // the text is taken to count at the clip's own rate.
    int64_t k = 1;
    FrameRate parseRate = rate;
    if (base > 0) {
        const double ratio = nearest(fps / base);
        // A base far below the rate is damage, not a reason to overflow.
        k = ratio >= 1 ? static_cast<int64_t>(std::min(ratio, 1.0e6)) : 1;
        if (k >= 2)
            parseRate = FrameRate::nearestStandard(fps / static_cast<double>(k)).value_or(rate);
    }
    // Drop-frame is checked again for the parse rate, which may not be one that drops numbers even
    // when the full rate is.
    const bool parseDrop = dropFrame && countsDropFrame(parseRate.fps());
    const auto tc = Timecode::parse(text, parseRate, parseDrop);
    if (!tc)
        return std::nullopt;

    int64_t frames = tc->frames * k;
    if (k == 2) {
        // "hh:mm:ss.ff" names the second frame of a pair.
        const size_t dot = text.rfind('.');
        // Only a dot after the last colon separates the frames. In the 60 fps example, a parsed 30
        // then becomes 61.
        const size_t colon = text.rfind(':');
        if (dot != std::string_view::npos && (colon == std::string_view::npos || dot > colon))
            frames += 1;
    }
    // The result carries the clip's full rate, not the lower one used for parsing.
    return Timecode{frames, rate, dropFrame};
}

} // namespace kn
