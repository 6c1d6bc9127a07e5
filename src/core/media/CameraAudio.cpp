/*
 * Reads a stretch of a recording's sound, either one channel at its own rate or a mono mix
 * low-passed and decimated to a target rate. Reading and listing try the own sound file reader
 * first and fall back to a media framework asset. The mono path picks a whole decimation D, reads
 * at R = D x target rate with extra sound around the stretch for the filter, sums the channels and
 * filters once per output sample. Two process-wide tables, keyed by path, hold the excluded
 * channel and the measured priming; an exclusion must be set before a load begins to affect it.
 */
#include "core/media/CameraAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/StampError.h"
#include "core/audio/LowPass.h"
#include "core/audio/OffPool.h"
#include "core/media/CameraFiles.h"
#include "core/media/MovieInfo.h"
#include "core/media/OwnSoundFile.h"
#include "core/media/TrackDecoder.h"

namespace kn::CameraAudio {

namespace {

// Guards both process-wide tables; held for one lookup or one store only.
std::mutex& cacheLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::optional<Source>>& excludedSources()
{
    static std::map<std::string, std::optional<Source>> table;
    return table;
}

std::map<std::string, double>& primingCache()
{
    static std::map<std::string, double> table;
    return table;
}

std::string key(const std::filesystem::path& url)
{
    return url.string();
}

// Rates of the media framework's tracks that cannot be told count as 48 kHz.
double trackRate(const MediaAsset& asset, int track)
{
    const double rate = asset.sampleRate(asset.soundTracks()[track]);
    return rate > 0 ? rate : 48000.0;
}

// D for a file rate F and a target rate r: the nearest whole ratio, at least 1.
int decimationFor(double F, double r)
{
    // 48000 / 8000 gives 6, and 44100 / 8000 = 5.51 also rounds to 6, so callers must check how
    // far D x r lies from F. Ratios that round to 0 or 1 mean no decimation.
    const auto d = std::llround(F / r);
    return d < 2 ? 1 : static_cast<int>(d);
}

struct FilterShape {
    int64_t taps;
    int64_t half;
};

FilterShape filterShape(int D)
{
    // An odd count gives the filter a middle sample: D = 6 makes 97 taps with 48 on each side, D =
    // 1 a single tap with none. This shape only sizes the reads; the decimation itself takes its
    // length from the kernel.
    const int64_t taps = D <= 1 ? 1 : 16 * static_cast<int64_t>(D) + 1;
    return {taps, (taps - 1) / 2};
}

// Seconds read before the asked start so the filter sees real sound there; a
// start near 0 (or below) reads from 0.
double marginFor(double S, double half, double R)
{
    // With half = 48 and R = 48000 the margin is 0.501 s, so a start of 10 reads from 9.499. A
    // start of -2 gives a margin of -2, which moves the read to 0 and shortens its length by the
    // same two seconds, leaving its end in place.
    return std::min(0.5 + half / R, S);
}

// Full-rate lists a worker thread reuses from one mix to the next.
struct Scratch {
    DecodedSound decoded;
    std::vector<float> mix;

    // Beyond this the room goes back to the system after the read: a long
    // read now and then must not pin its memory to the thread for good.
    static constexpr size_t kKeep = size_t(8) << 20; // samples

    void trim()
    {
        // Each list is judged on its own capacity. Swapping with an empty vector gives the memory
        // back, where clear() would keep it.
        for (auto& channel : decoded.channels)
            if (channel.capacity() > kKeep)
                std::vector<float>().swap(channel);
        if (mix.capacity() > kKeep)
            std::vector<float>().swap(mix);
    }
};

// Trims in a destructor so that early returns and exceptions from decoding release oversized lists
// too.
struct TrimOnExit {
    Scratch& scratch;
    ~TrimOnExit() { scratch.trim(); }
};

// The decimation of decimateMix, fed block by block as the sound is decoded:
// only a filter's length of full-rate sound is held, and the result is the
// same to the last bit.
class StreamingDecimator : public MonoSink {
public:
    // The output is capped at T x r samples, rounded down. The reservation stops at 2^24 samples,
    // so a huge duration cannot claim its whole size in advance; a longer result grows as it
    // fills.
    StreamingDecimator(double S, double T, double r, int D, double R)
        : S_(S), R_(R), D_(D), kernel_(lowPassKernel(D)),
          nMax_(std::max<int64_t>(static_cast<int64_t>(T * r), 0))
    {
        P_ = static_cast<int64_t>(kernel_.size());
        half_ = (P_ - 1) / 2;
        // Fresh memory is costly page by page: take the result's room once.
        out_.reserve(static_cast<size_t>(std::min<int64_t>(nMax_, int64_t(1) << 24)));
    }

    void begin(double first) override
    {
        mixStart_ = first;
        // pos_ is the sample under the middle of the first filter window, kept at half_ or above
        // so that the window never begins before the first delivered sample. With S = 10, first =
        // 9.499, R = 48000 and half_ = 48 it is 24048, and the window starts at 24000.
        pos_ = std::max<int64_t>(std::llround((S_ - first) * R_), half_);
        firstIndex_ = pos_ - half_;
        started_ = true;
    }

    void take(const float* samples, size_t count) override
    {
        // Global index of samples[0] is fed_; keep what the outputs still need.
        const int64_t from = std::max<int64_t>(firstIndex_ + done_ * D_, fed_);
        // Sound ahead of the next window is dropped without being stored. Once the buffer holds
        // part of that window, from equals fed_ and nothing is skipped, which keeps the buffer
        // contiguous.
        const int64_t skip = from - fed_;
        fed_ += static_cast<int64_t>(count);
        if (skip >= static_cast<int64_t>(count) || done_ >= nMax_)
            return;
        if (buffer_.empty())
            bufferStart_ = from;
        buffer_.insert(buffer_.end(), samples + skip, samples + count);
        const int64_t next = firstIndex_ + done_ * D_ - bufferStart_;
        // Samples left over after one full window. With 200 buffered, P_ = 97 and D_ = 6 this is
        // 103, so 103 / 6 + 1 = 18 windows fit; the last covers samples 102 to 198. The cut below
        // then removes 108 samples and keeps 92 for the next block.
        const int64_t avail = static_cast<int64_t>(buffer_.size()) - next - P_;
        if (avail < 0)
            return;
        const int64_t n = std::min(avail / D_ + 1, nMax_ - done_);
        out_.resize(static_cast<size_t>(done_ + n));
        decimateFilter(buffer_.data() + next, D_, kernel_, out_.data() + done_, n);
        done_ += n;
        // Drop what no output needs any more.
        const int64_t keep = firstIndex_ + done_ * D_ - bufferStart_;
        if (keep > 0) {
            const auto cut = std::min<int64_t>(keep, static_cast<int64_t>(buffer_.size()));
            buffer_.erase(buffer_.begin(), buffer_.begin() + cut);
            bufferStart_ += cut;
        }
    }

    // (samples, start) as decimateMix gives them.
    MonoSound result(double S) &&
    {
        // When begin was never called there is no decoded time to report, so the asked start is
        // returned with no samples. The samples are moved out, so this can be called once per
        // decimator.
        if (!started_)
            return {{}, S};
        MonoSound sound;
        sound.start = mixStart_ + static_cast<double>(pos_) / R_;
        sound.samples = std::move(out_);
        return sound;
    }

private:
    double S_;
    double R_;
    int64_t D_;
    std::vector<float> kernel_;
    int64_t nMax_;
    int64_t P_ = 1;
    int64_t half_ = 0;
    bool started_ = false;
    double mixStart_ = 0;
    // These positions all count full-rate samples from the first one delivered after begin, not
    // from the start of the file; done_ alone counts output samples.
    int64_t pos_ = 0;
    int64_t firstIndex_ = 0;
    int64_t fed_ = 0;
    int64_t done_ = 0;
    int64_t bufferStart_ = 0;
    std::vector<float> buffer_;
    std::vector<float> out_;
};

std::string upperExtension(const std::filesystem::path& url)
{
    std::string ext = lowerExtension(url);
    // Taking the character as unsigned keeps toupper defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

} // namespace

std::string Source::description() const
{
    // Indices are stored from 0 and shown from 1: {0, 1} reads "track 1 ch 2".
    return "track " + std::to_string(track + 1) + " ch " + std::to_string(channel + 1);
}

std::optional<Source> excludedSource(const std::filesystem::path& url)
{
    std::lock_guard lock(cacheLock());
    auto it = excludedSources().find(key(url));
    // A path never set and a path set to no source give the same answer.
    return it == excludedSources().end() ? std::nullopt : it->second;
}

void setExcludedSource(const std::filesystem::path& url, std::optional<Source> source)
{
    std::lock_guard lock(cacheLock());
    excludedSources()[key(url)] = source;
}

// The lock is not held while measuring, so two threads may measure the same file at once; the
// later store wins. A failed measurement counts as 0 and is stored like any other result, so it is
// not tried again.
double primingOffset(const std::filesystem::path& url, MediaAsset* asset, int track)
{
    const char* mode = std::getenv("DLM_AAC_PRIMING");
    if (mode && std::string_view(mode) == "apple")
        return 0;
    {
        std::lock_guard lock(cacheLock());
        auto it = primingCache().find(key(url));
        if (it != primingCache().end())
            return it->second;
    }
    double measured = 0;
    try {
        if (asset) {
            measured = measureTrimAtStart(*asset, track);
        } else {
            MediaAsset own = makeAsset(url, true);
            measured = measureTrimAtStart(own, track);
        }
    } catch (...) {
        measured = 0;
    }
    // The edit list's own skip of the priming is already in the decoded times.
    double edit = 0;
    try {
        edit = MovieInfo::read(url).audioEditMediaTime.value_or(0.0);
    } catch (...) {
        edit = 0;
    }
    if (std::isfinite(edit))
        measured -= edit;
    // If 0.044 s were measured and the edit list skipped 0.021 s, 0.023 s would remain to add. An
    // edit larger than the measurement gives 0, so times are never moved earlier.
    const double priming = std::max(measured, 0.0);
    std::lock_guard lock(cacheLock());
    primingCache()[key(url)] = priming;
    return priming;
}

std::vector<Source> sources(const std::filesystem::path& url)
{
    std::vector<Source> out;
    if (auto own = openOwnSoundFile(url)) {
        const auto tracks = own->soundTracks();
        for (size_t t = 0; t < tracks.size(); ++t)
            for (int c = 0; c < tracks[t].channels; ++c)
                out.push_back({static_cast<int>(t), c});
        return out;
    }
    MediaAsset asset = makeAsset(url, true);
    for (size_t i = 0; i < asset.soundTracks().size(); ++i) {
        int n = asset.channels(asset.soundTracks()[i]);
        // A track whose channel count cannot be told is still offered, as one channel.
        if (n <= 0)
            n = 1;
        for (int c = 0; c < n; ++c)
            out.push_back({static_cast<int>(i), c});
    }
    return out;
}

ChannelSound read(const std::filesystem::path& url, const Source& source, double start, double duration)
{
    if (auto own = openOwnSoundFile(url)) {
        const auto tracks = own->soundTracks();
        if (source.track < 0 || source.track >= static_cast<int>(tracks.size()))
            throw StampError("No such audio track");
        const double rate = tracks[source.track].rate;
        // The start is rounded to a whole frame and reported from that frame: 1.00001 s at 48000
        // Hz reads frame 48000 and returns 1.0. Starts below 0 read from the beginning.
        const int64_t first = std::llround(std::max(start, 0.0) * rate);
        const auto count = std::max<int64_t>(static_cast<int64_t>(duration * rate), 0);
        auto channels = offPool([&] { return own->readSound(source.track, first, count); });
        ChannelSound out;
        if (source.channel >= 0 && source.channel < static_cast<int>(channels.size()))
            out.samples = std::move(channels[source.channel]);
        out.start = static_cast<double>(first) / rate;
        out.rate = rate;
        return out;
    }
    MediaAsset asset = makeAsset(url, true);
    if (source.track < 0 || source.track >= static_cast<int>(asset.soundTracks().size()))
        throw StampError("No such audio track");
    const double rate = trackRate(asset, source.track);
    auto decoded = offPool([&] { return decodeTrack(asset, source.track, false, start, duration, rate, rate); });
    // Unlike a bad track, which throws, a channel out of range gives no samples, here and in the
    // own reader's branch above.
    if (!decoded || source.channel < 0 || source.channel >= static_cast<int>(decoded->channels.size()))
        return {{}, start, rate};
    ChannelSound out;
    out.samples = std::move(decoded->channels[source.channel]);
    out.start = decoded->first + primingOffset(url, &asset, source.track);
    out.rate = rate;
    return out;
}

MonoSound loadMono(const std::filesystem::path& url, double start, double duration, double targetRate)
{
    if (auto own = openOwnSoundFile(url)) {
        const auto tracks = own->soundTracks();
        if (tracks.empty())
            throw StampError("No audio track");
        const double F = tracks[0].rate;
        const int D = decimationFor(F, targetRate);
        // The own readers' sound is not resampled, so the file rate must be within 1 Hz of a whole
        // multiple: for a target of 8000, 48000 passes, while 44100 is 3900 Hz away from 6 x 8000
        // and is refused.
        if (std::fabs(D * targetRate - F) > 1.0)
            throw StampError("Unusual sound sample rate in this " + upperExtension(url) + " file ("
                             + std::to_string(static_cast<int64_t>(F)) + " Hz)");
        const auto excluded = excludedSource(url);
        return offPool(
            [&] { return mixAndDecimateOwn(D, D * targetRate, start, F, duration, excluded, *own, targetRate); });
    }
    MediaAsset asset = makeAsset(url, true);
    const auto& sound = asset.soundTracks();
    if (sound.empty())
        throw StampError("No audio track");
    const double F = trackRate(asset, 0);
    const auto excluded = excludedSource(url);
    // Without an exclusion only the first track is heard. Once a channel is excluded, all tracks
    // are mixed except that channel.
    std::vector<int> tracks{0};
    if (excluded) {
        tracks.clear();
        for (size_t i = 0; i < sound.size(); ++i)
            tracks.push_back(static_cast<int>(i));
    }
    int D = decimationFor(F, targetRate);
    if (std::fabs(D * targetRate - F) > 1.0)
        D = decimationFor(48000.0, targetRate); // the decoder resamples to a whole multiple
    const double R = D * targetRate;
    return offPool(
        [&] { return mixAndDecimateAV(D, R, start, duration, tracks, asset, F, excluded, targetRate, url); });
}

// Uses the same index arithmetic as StreamingDecimator, on a mix held whole. A change to the
// rounding, the first window or the output count must be made in both, or the two paths stop
// agreeing.
MonoSound decimateMix(const std::vector<float>& mix, double mixStart, double S, double T, double r, int D,
                      double R)
{
    const std::vector<float> kernel = lowPassKernel(D);
    const auto P = static_cast<int64_t>(kernel.size());
    const int64_t half = (P - 1) / 2;
    const int64_t pos = std::max<int64_t>(std::llround((S - mixStart) * R), half);
    const int64_t first = pos - half;
    // A mix of 480 samples with first = 0, P = 97 and D = 6 leaves 383, hence 64 outputs. A
    // negative value means that not even one window fits.
    const int64_t avail = static_cast<int64_t>(mix.size()) - first - P;
    int64_t N = avail >= 0 ? avail / D + 1 : 0;
    N = std::min<int64_t>(N, static_cast<int64_t>(T * r));
    // The time of an output is that of its window's middle sample, so a start raised to half is
    // reported as the later time it really has.
    const double outStart = mixStart + static_cast<double>(pos) / R;
    if (N < 1)
        return {{}, outStart};
    MonoSound out;
    out.samples.resize(static_cast<size_t>(N));
    decimateFilter(mix.data() + first, D, kernel, out.samples.data(), N);
    out.start = outStart;
    return out;
}

MonoSound mixAndDecimateAV(int D, double R, double S, double T, const std::vector<int>& tracks,
                           MediaAsset& asset, double F, std::optional<Source> excluded, double r,
                           const std::filesystem::path& url)
{
    if (tracks.empty())
        return {{}, S};
    const FilterShape shape = filterShape(D);
    const double half = static_cast<double>(shape.half);
    const double margin = marginFor(S, half, R);
    const double from = S - margin;
    // The read ends 2 x half / R after S + T, giving the last windows full sound. For S = 10, T =
    // 30, R = 48000 and half = 48 it runs from 9.499 to 40.002.
    const double length = T + margin + 2 * half / R;

    if (tracks.size() == 1 && !excluded) {
        // The usual case, one track mixed down by the decoder: filter as it
        // arrives instead of holding the stretch at the full rate.
        StreamingDecimator decimator(S, T, r, D, R);
        decodeTrackMono(asset, tracks[0], from, length, R, F, decimator);
        MonoSound out = std::move(decimator).result(S);
        if (!out.samples.empty())
            out.start += primingOffset(url, &asset, 0);
        return out;
    }

    // Minutes of full-rate sound per read: the worker thread keeps the lists'
    // room for its next read, since fresh memory costs more than decoding.
    thread_local Scratch scratch;
    const TrimOnExit trimLater{scratch};
    auto& mix = scratch.mix;
    mix.clear();
    std::optional<double> mixStart;
    for (size_t i = 0; i < tracks.size(); ++i) {
        DecodedSound& decoded = scratch.decoded;
        if (!decodeTrackInto(asset, tracks[i], !excluded, from, length, R, F, decoded))
            continue;
        if (!mixStart) {
            mixStart = decoded.first;
            // Reached with a single track only when an exclusion is set, since the plain case was
            // streamed above. The excluded channel must not be this one, or it would become the
            // mix. The swap leaves the old mix's room in the scratch for later use.
            const bool alone = tracks.size() == 1 && decoded.channels.size() == 1
                               && !(excluded && excluded->track == tracks[i] && excluded->channel == 0);
            if (alone) {
                // One track mixed down to one channel is the mix: no copy.
                std::swap(mix, decoded.channels[0]);
                break;
            }
            mix.assign(decoded.channels.empty() ? 0 : decoded.channels[0].size(), 0.0f);
        }
        // Tracks may start at different times, so each is shifted to the first decoded track's
        // clock. At R = 48000 a track starting 0.01 s later has o = 480 and adds its sample 0 to
        // mix[480]; one starting 0.01 s earlier has o = -480 and loses its first 480 samples.
        // Sound past the mix's end is cut as well.
        const int64_t o = std::llround((decoded.first - *mixStart) * R);
        const auto length = static_cast<int64_t>(mix.size());
        for (size_t c = 0; c < decoded.channels.size(); ++c) {
            if (excluded && excluded->track == tracks[i] && excluded->channel == static_cast<int>(c))
                continue;
            const auto& channel = decoded.channels[c];
            const int64_t lo = std::max<int64_t>(0, -o);
            const int64_t hi = std::min<int64_t>(static_cast<int64_t>(channel.size()), length - o);
            for (int64_t j = lo; j < hi; ++j)
                mix[o + j] += channel[j];
        }
    }
    if (!mixStart || mix.empty())
        return {{}, S};
    MonoSound out = decimateMix(mix, *mixStart, S, T, r, D, R);
    if (!out.samples.empty())
        out.start += primingOffset(url, &asset, 0);
    return out;
}

// F comes before T here, while mixAndDecimateAV takes its arguments in another order; all are
// doubles, so a swapped pair compiles silently.
MonoSound mixAndDecimateOwn(int D, double R, double S, double F, double T, std::optional<Source> excluded,
                            const OwnSoundFile& file, double r)
{
    const FilterShape shape = filterShape(D);
    const double half = static_cast<double>(shape.half);
    const double margin = marginFor(S, half, R);
    const int64_t startFrame = std::llround((S - margin) * F);
    const auto count = static_cast<int64_t>((2 * half / R + margin + T) * F);

    const auto soundTracks = file.soundTracks();
    std::vector<int> tracks{0};
    if (excluded) {
        tracks.clear();
        for (size_t i = 0; i < soundTracks.size(); ++i)
            tracks.push_back(static_cast<int>(i));
    }
    std::vector<float> mix;
    for (int t : tracks) {
        // Tracks are summed frame by frame with no resampling or time shift, so one at another
        // rate would drift against the rest and is left out.
        if (t >= static_cast<int>(soundTracks.size()) || soundTracks[t].rate != F)
            continue;
        const auto channels = file.readSound(t, startFrame, count);
        for (size_t c = 0; c < channels.size(); ++c) {
            if (excluded && excluded->track == t && excluded->channel == static_cast<int>(c))
                continue;
            const auto& channel = channels[c];
            // The first channel that is not excluded sets the mix's length; longer ones are cut to
            // it and shorter ones add what they have. If none is left, the mix stays empty and the
            // result has no samples.
            if (mix.empty())
                mix.assign(channel.size(), 0.0f);
            const size_t n = std::min(mix.size(), channel.size());
            for (size_t j = 0; j < n; ++j)
                mix[j] += channel[j];
        }
    }
    if (mix.empty())
        return {{}, S};
    // Taken from the rounded frame, not from S - margin, so the reported start matches the sound
    // actually read.
    const double readStart = static_cast<double>(startFrame) / F;
    // The own readers deliver sound at its stored place: no priming to correct.
    return decimateMix(mix, readStart, S, T, r, D, R);
}

} // namespace kn::CameraAudio
