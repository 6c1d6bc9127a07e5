// The heavy part of the master timeline: reading the master sound into the
// analysis audio and the LTC runs, and the timecode at a position.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/audio/LTCDecoder.h"
#include "core/audio/MasterTimeline.h"
#include "core/io/Prefault.h"
#include "core/text/Format.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

constexpr int64_t analysisBlock = 480000; // analysis samples: 60 s at 8 kHz
constexpr int64_t ltcChunk = 2880000;     // full-rate frames: 60 s at 48 kHz

int64_t ceilDiv(int64_t a, int64_t b)
{
    // Expects a >= 0 and b > 0. 1000000 samples in blocks of 480000 give 3; 0 gives 0, which is
    // why loadAudio treats empty input apart.
    return (a + b - 1) / b;
}

// Counts finished work items and reports the fraction outside the lock.
class Progress {
public:
    Progress(double total, const std::function<void(double)>& report) : total_(total), report_(report) {}
    void step()
    {
        double value;
        {
            // Each caller gets its own count, but the reports are made after unlocking, so they
            // can arrive out of order.
            std::lock_guard lock(mutex_);
            value = static_cast<double>(++done_);
        }
        if (report_)
            report_(value / total_);
    }
    // Lent to loadAudio to guard the lists of decoded frames. It is not recursive, so step must
    // not be called while it is held.
    std::mutex& mutex() { return mutex_; }

private:
    std::mutex mutex_;
    int64_t done_ = 0;
    double total_;
    const std::function<void(double)>& report_;
};

// The rate that LTC frames counting 0 .. nominal - 1 run at: the take's
// stated rate when its nominal value agrees, else measured from the frames.
FrameRate ltcRateOf(const MasterSegment& segment, const std::vector<LTCFrame>& kept, int64_t nominal, bool dropFrame)
{
    // Only the first rate stated is considered. If it is 30 fps but the LTC has a nominal 25, the
    // loop ends and the rate is measured instead.
    for (const auto& f : segment.takes.front()->files())
        if (f->tcRate()) {
            if (f->tcRate()->nominal() == nominal)
                return *f->tcRate();
            break;
        }
    // Drop-frame labels skip numbers so that they keep pace with the clock:
    // counted plainly, 29.97 drop-frame LTC would measure as 30 fps over any
    // stretch that crosses a minute. Count the labels that really exist.
    const bool skipLabels = dropFrame && (nominal == 30 || nominal == 60);
    auto count = [nominal, skipLabels](const LTCFrame& f) {
        int64_t plain = (f.h * 3600 + f.m * 60 + f.s) * nominal + f.f;
        if (skipLabels) {
            const int64_t minutes = f.h * 60 + f.m;
            // Two labels (four at nominal 60) are skipped each minute except every tenth.
            // 00:01:00:02 counts plainly as 1802 and becomes 1800; 00:10:00:00 goes from 18000 to
            // 17982.
            plain -= (nominal / 15) * (minutes - minutes / 10);
        }
        return static_cast<double>(plain);
    };
    const LTCFrame& first = kept.front();
    const LTCFrame& last = kept.back();
    const double dt = static_cast<double>(last.sample - first.sample) / static_cast<double>(segment.sampleRate);
    const double n = static_cast<double>(nominal);
    // A stretch of a second or less is too short to tell the two candidates apart, so the
    // whole-number rate is assumed.
    const double measured = dt > 1 ? (count(last) - count(first)) / dt : n;
    // The nearer candidate wins: 29.98 measured at nominal 30 is about 0.01 from 29.97 and 0.02
    // from 30, giving 30000/1001. Nominal 25 has no such slowed variant.
    if (std::fabs(measured - n * 1000 / 1001) < std::fabs(measured - n) && nominal != 25)
        return FrameRate{nominal * 1000, 1001};
    return FrameRate{nominal, 1};
}

} // namespace

// Looks for the LTC channel first, stopping at the first that passes, then chooses what to mix
// from the rest. It writes to this take alone, which lets loadAudio run it for several takes in
// parallel.
bool MasterTimeline::findChannels(MasterTake& take, const ChannelMode& mode, const CancelCheck& cancelled)
{
    // Every channel costs two LTC probes and a level: a header that claims
    // tens of thousands of channels must not hold a Cancel until all are done.
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    const auto& channels = take.channels();
    for (const auto& c : channels) {
        if (stop())
            return false;
        const WAVFile& f = *take.files()[static_cast<size_t>(c.file)];
        const int64_t p = std::min(3 * f.sampleRate(), f.frameCount());
        std::vector<float> head = f.samples(c.ch, 0, p);
        size_t found = LTCDecoder::decode(head, f.sampleRate(), 0).size();
        // The second probe catches LTC that is absent from the opening. In a file of 3 s or less
        // both probes cover the same samples, so each decoded frame counts twice.
        std::vector<float> middle = f.samples(c.ch, std::max<int64_t>(0, f.frameCount() / 2 - p / 2), p);
        found += LTCDecoder::decode(middle, f.sampleRate(), 0).size();
        // Twenty frames from both probes together are needed, so a few chance decodes don't turn a
        // sound channel into LTC. At 25 fps, one 3 s probe of real LTC spans about 75 frames.
        if (found > 19) {
            take.ltcChannel = MasterTake::ChannelRef{c.file, c.ch};
            break;
        }
    }

    std::vector<MasterTake::ChannelRef> others;
    for (const auto& c : channels)
        if (!take.ltcChannel || !(*take.ltcChannel == MasterTake::ChannelRef{c.file, c.ch}))
            others.push_back({c.file, c.ch});

    take.activeChannels.clear();
    const int64_t n = mode.trackNumber();
    // The track number is 1-based over all channels, the LTC channel included. A number out of
    // range falls through to the automatic mix.
    if (mode.isTrack() && n >= 1 && n <= static_cast<int64_t>(channels.size())) {
        const auto& c = channels[static_cast<size_t>(n - 1)];
        take.activeChannels.push_back({c.file, c.ch, 1.0f});
        return true;
    }
    for (const auto& c : others) {
        if (stop())
            return false;
        const double v = take.files()[static_cast<size_t>(c.file)]->level(c.ch);
        // A level of -40 dB gives 100 * 0.1 = 10, one of -20 dB gives 1. Channels at -70 dB or
        // below are left out, as such a gain would mostly lift noise.
        if (v > -70) // bring each channel to an RMS of 0.1 (-20 dB)
            take.activeChannels.push_back({c.file, c.ch, static_cast<float>(std::pow(10.0, v / -20.0) * 0.1)});
    }
    // When all of them are that quiet they are taken unscaled, so the take still has something to
    // mix. The list stays empty only when there is no channel besides the LTC.
    if (take.activeChannels.empty())
        for (const auto& c : others)
            take.activeChannels.push_back({c.file, c.ch, 1.0f});
    return true;
}

// Works in stages: channels per take, analysis audio per block, LTC per chunk, then the findings.
// A stopped worker sets whole to false, and the check after each parallel loop restores the
// earlier state before the next stage can build on partial results.
bool MasterTimeline::loadAudio(const ChannelMode& mode, const std::function<void(double)>& progress,
                               const CancelCheck& cancelled)
{
    // A piece of work a Cancel left undone makes the whole reading
    // incomplete; one that ran to its end counts, however late the Cancel.
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    std::atomic<bool> whole = true;
    // The channels each take had before: a reading cut short puts them back,
    // so that nothing shows the channels of part of a take (or of some takes
    // and not others) as the ones matched on.
    struct Chosen {
        std::optional<MasterTake::ChannelRef> ltc;
        std::vector<MasterTake::ActiveChannel> active;
    };
    std::vector<Chosen> before;
    before.reserve(takes.size());
    for (const auto& take : takes)
        before.push_back({take->ltcChannel, take->activeChannels});
    // Likewise each segment's analysis audio, once the new one is under way.
    std::vector<std::vector<float>> audioBefore(segments.size());
    bool audioReplaced = false;
    // Moves the saved values back, so it can serve only once per call. It runs after a parallel
    // loop has ended, when no worker touches the takes or segments.
    const auto cutShort = [&] {
        for (size_t i = 0; i < takes.size(); ++i) {
            takes[i]->ltcChannel = before[i].ltc;
            takes[i]->activeChannels = std::move(before[i].active);
        }
        // Until the audio has been moved aside, audioBefore holds empty vectors, and putting those
        // back would erase the old audio.
        if (audioReplaced)
            for (size_t s = 0; s < segments.size(); ++s)
                segments[s]->audio = std::move(audioBefore[s]);
        return false;
    };
    tbb::parallel_for(size_t(0), takes.size(), [&](size_t i) {
        if (stop() || !findChannels(*takes[i], mode, cancelled))
            whole = false;
    });
    if (!whole)
        return cutShort();

    struct Block {
        size_t segment;
        int64_t index;
    };
    struct Chunk {
        size_t segment;
        size_t take;
        int64_t index;
    };
    std::vector<std::vector<float>> buffers(segments.size());
    std::vector<int64_t> lengths(segments.size());
    std::vector<Block> blocks;
    for (size_t s = 0; s < segments.size(); ++s) {
        MasterSegment& seg = *segments[s];
        const int64_t n = ceilDiv(seg.frameCount, seg.decimation);
        lengths[s] = n;
        audioBefore[s] = std::move(seg.audio); // freed with the reading, or put back
        seg.audio.clear();
        audioReplaced = true;
        // At least one element, so that even an empty segment has storage; the extra one is cut
        // off before the audio is handed over. The assign below stays within the reserved
        // capacity, so the memory passed to prefaultForWrite is the memory used.
        const size_t size = static_cast<size_t>(std::max<int64_t>(n, 1));
        buffers[s].reserve(size);
        prefaultForWrite(buffers[s].data(), size * sizeof(float));
        buffers[s].assign(size, 0.0f);
        const int64_t count = n == 0 ? 1 : ceilDiv(n, analysisBlock);
        for (int64_t b = 0; b < count; ++b)
            blocks.push_back({s, b});
    }
    std::vector<Chunk> chunks;
    for (size_t s = 0; s < segments.size(); ++s) {
        const MasterSegment& seg = *segments[s];
        for (size_t t = 0; t < seg.takes.size(); ++t) {
            if (!seg.takes[t]->ltcChannel)
                continue;
            const int64_t length = seg.takes[t]->frameCount();
            const int64_t count = length <= 0 ? 1 : ceilDiv(length, ltcChunk);
            for (int64_t c = 0; c < count; ++c)
                chunks.push_back({s, t, c});
        }
    }

    // Both loops share one total, so progress does not start again for the LTC. Finding the
    // channels is not counted.
    Progress counter(static_cast<double>(blocks.size() + chunks.size()), progress);
    // One buffer per worker thread for the whole call for the samples of
    // an LTC chunk, some megabytes each.
    tbb::enumerable_thread_specific<std::vector<float>> scratch;

    tbb::parallel_for(size_t(0), blocks.size(), [&](size_t i) {
        const Block& b = blocks[i];
        const int64_t start = analysisBlock * b.index;
        // The last block is shorter: 1000000 samples give blocks at 0, 480000 and 960000, the last
        // with 40000. Blocks of one segment share a buffer but are given separate ranges.
        const int64_t count = std::min(lengths[b.segment] - start, analysisBlock);
        if (stop() || !segments[b.segment]->decimatedBlock(buffers[b.segment].data(), start, count, cancelled)) {
            whole = false;
            return;
        }
        counter.step();
    });
    if (!whole)
        return cutShort();
    // The audio is handed over only once every block is done; a stop during the LTC stage still
    // takes it back through cutShort.
    for (size_t s = 0; s < segments.size(); ++s) {
        buffers[s].resize(static_cast<size_t>(lengths[s]));
        segments[s]->audio = std::move(buffers[s]);
    }

    std::vector<std::vector<LTCFrame>> decoded(segments.size());
    tbb::parallel_for(size_t(0), chunks.size(), [&](size_t i) {
        if (stop()) {
            whole = false;
            return;
        }
        const Chunk& c = chunks[i];
        const MasterSegment& seg = *segments[c.segment];
        const MasterTake& take = *seg.takes[c.take];
        const WAVFile& file = *take.files()[static_cast<size_t>(take.ltcChannel->file)];
        const int64_t rate = take.firstFile().sampleRate();
        const int64_t lead = rate / 5;
        // Chunks overlap by 0.2 s so that no frame is cut at a chunk edge;
        // the frames decoded twice are dropped later.
        int64_t start = c.index * ltcChunk - lead;
        // At 48 kHz the lead is 9600: chunk 1 runs from 2870400 to 5760000 and chunk 2 starts at
        // 5750400. Chunk 0 would start at -9600 and is moved to 0.
        if (start < 1)
            start = 0;
        // The frames the file holds from start, as WAVFile::samples would
        // give them, decoded into this thread's buffer.
        const int64_t count = std::max<int64_t>(0, std::min(ltcChunk + lead, file.frameCount() - start));
        // The buffer keeps its capacity from chunk to chunk. The count is 0 when the file ends
        // before the chunk begins; the decoder then gets no samples.
        std::vector<float>& sound = scratch.local();
        sound.resize(static_cast<size_t>(count));
        // The offset picks this channel within the first frame and the stride steps over the
        // others. With 8 channels of 24 bits, channel index 3 starts 9 bytes into each 24-byte
        // frame.
        if (count > 0)
            file.decodeSamples(static_cast<uint64_t>(file.dataOffset() + start * file.frameSize() +
                                                     take.ltcChannel->ch * file.bitsPerSample() / 8),
                               static_cast<uint64_t>(file.frameSize()), static_cast<uint64_t>(count), sound.data());
        // Adding the take's start turns positions in the file into positions in the segment, so
        // that the frames of all its takes lie on one axis.
        std::vector<LTCFrame> frames = LTCDecoder::decode(sound, rate, start + seg.takeStarts[c.take]);
        {
            // Chunks finish in any order, which analyseLTC puts right by sorting. This scope must
            // end before counter.step, which locks the same mutex and would deadlock.
            std::lock_guard lock(counter.mutex());
            auto& list = decoded[c.segment];
            list.insert(list.end(), frames.begin(), frames.end());
        }
        counter.step();
    });
    // Findings from part of the LTC would be wrong (a run cut short, a
    // measured rate): none are made.
    if (!whole)
        return cutShort();

    // Runs one segment after another, because analyseLTC appends to the shared issues.
    for (size_t s = 0; s < segments.size(); ++s)
        if (!decoded[s].empty())
            analyseLTC(*segments[s], decoded[s]);
    return true;
}

void MasterTimeline::analyseLTC(MasterSegment& segment, std::vector<LTCFrame>& frames)
{
    std::stable_sort(frames.begin(), frames.end(),
                     [](const LTCFrame& a, const LTCFrame& b) { return a.sample < b.sample; });
    std::vector<LTCFrame> kept;
    const int64_t minimumStep = segment.sampleRate / 200; // 5 ms
    // A frame decoded from two overlapping chunks shows up at nearly the same sample, within 240
    // at 48 kHz, while successive frames are 800 apart even at 60 fps. The comparison is with the
    // last frame kept, not the last seen.
    for (const LTCFrame& f : frames)
        if (kept.empty() || f.sample - kept.back().sample > minimumStep)
            kept.push_back(f);

    int64_t highest = 0;
    size_t flagged = 0;
    for (const LTCFrame& f : kept) {
        highest = std::max(highest, f.f);
        flagged += f.dropFlag ? 1 : 0;
    }
    // Frame numbers start at 0, so a highest number of 24 means 25 labels a second.
    const int64_t nominal = highest + 1;
    // A majority decides, so a few misread flags don't change the result: 101 of 200 suffice, 100
    // do not.
    const bool dropFrame = flagged > kept.size() / 2;
    const FrameRate rate = ltcRateOf(segment, kept, nominal, dropFrame);
    segment.ltcRate = rate;
    segment.ltcDropFrame = dropFrame;
    LTCDecoder::RunsResult found = LTCDecoder::runs(kept, nominal, segment.ltcDropFrame, rate, segment.sampleRate);
    segment.ltcRuns = std::move(found.runs);

    const std::string name = segment.displayName();
    for (const auto& jump : found.jumps) {
        const double t = static_cast<double>(jump.sample) / static_cast<double>(segment.sampleRate);
        issues.emplace_back(Issue::Severity::error, "LTC jump in " + name,
                            "At " + formatDuration(t) + " into the recording the LTC jumps from " + jump.before +
                                " to " + jump.after + ".");
    }
    issues.emplace_back(Issue::Severity::info, "LTC track found in " + name,
                        "Timecode audio decoded at " + rate.description() + " fps" +
                            (segment.ltcDropFrame ? " drop frame" : "") +
                            (useLTC ? " and used as the master timecode."
                                    : ". Not used: Settings say to use the embedded timecode."));

    const WAVFile& first = segment.takes.front()->firstFile();
    if (first.timeReference() && !segment.ltcRuns.empty()) {
        // Carries the first run back to the start of the segment. At 25 fps and 48 kHz a reference
        // of 172800000 is 90000 frames; a run at 90055 on sample 96000 goes back 50 frames to
        // 90005, so d is 5 and the warning is given.
        const LTCDecoder::Run& r = segment.ltcRuns.front();
        const double d = (r.startFrames - static_cast<double>(r.startSample) * r.slope) -
                         rate.fps() * static_cast<double>(*first.timeReference()) /
                             static_cast<double>(segment.sampleRate);
        if (std::fabs(d) > 1.5)
            issues.emplace_back(Issue::Severity::warning, "LTC track and embedded timecode disagree in " + name,
                                "They differ by " + text::fixed(d, 0) +
                                    (useLTC ? " frames. The LTC track is used."
                                            : " frames. The embedded timecode is used (LTC is switched off in "
                                              "Settings)."));
    }
}

// The sources are tried in a fixed order, and the first that applies returns: manual start, LTC,
// embedded reference, creation time.
MasterTimeline::TCAt MasterTimeline::tcAt(const MasterSegment& segment, const FrameRate& fallbackRate,
                                          double position) const
{
    const MasterTake& firstTake = *segment.takes.front();
    std::optional<FrameRate> stated;
    for (const auto& f : firstTake.files())
        if (f->tcRate()) {
            stated = f->tcRate();
            break;
        }
    // A rate stated by the files outranks that of the LTC, which outranks the caller's. The LTC
    // branch below uses the LTC rate regardless, because its frames are counted in it.
    const FrameRate rate = stated ? *stated : segment.ltcRate ? *segment.ltcRate : fallbackRate;
    const double sr = static_cast<double>(segment.sampleRate);

    TCAt at;
    if (source.isManual()) {
        at.labelSeconds = position / sr + (fallbackBase + segment.fallbackStart);
        at.rate = rate;
        at.source = "Manual start";
        return at;
    }
    if (useLTC && segment.ltcRate && !segment.ltcRuns.empty()) {
        auto distance = [position](const LTCDecoder::Run& r) {
            if (position < static_cast<double>(r.startSample))
                return static_cast<double>(r.startSample) - position;
            if (position > static_cast<double>(r.endSample))
                return position - static_cast<double>(r.endSample);
            return 0.0;
        };
        // On a tie the earlier run stays, because only a smaller distance replaces it.
        const LTCDecoder::Run* nearest = &segment.ltcRuns.front();
        double best = distance(*nearest);
        for (const auto& r : segment.ltcRuns)
            if (double d = distance(r); d < best) {
                best = d;
                nearest = &r;
            }
        // slope is frames per sample, so a position before, between or after the runs is reached
        // by extending the line of the nearest one.
        const double frames = nearest->startFrames + nearest->slope * (position - static_cast<double>(nearest->startSample));
        at.labelSeconds = Timecode::labelSeconds(*segment.ltcRate, segment.ltcDropFrame, frames);
        at.rate = *segment.ltcRate;
        at.dropFrame = segment.ltcDropFrame;
        at.isTimecode = true;
        at.source = "LTC track";
        if (best / sr > 2)
            at.warning = "No LTC within " + text::fixed(best / sr, 0) + " s of the match; extrapolated.";
        return at;
    }
    const auto& timeReference = firstTake.firstFile().timeReference();
    if (!timeReference) {
        at.labelSeconds = position / sr + fallbackBase + segment.fallbackStart;
        at.rate = rate;
        at.source = "Creation time";
        return at;
    }
    std::optional<bool> flag;
    for (const auto& f : firstTake.files())
        if (f->tcDropFrame()) {
            flag = f->tcDropFrame();
            break;
        }
    // A flag stated by a file wins over that of the LTC, and neither counts at a rate that has no
    // drop-frame form.
    at.dropFrame = flag.value_or(segment.ltcDropFrame) && rate.isDropFrameRate();
    // The reference counts samples, so it is added before the conversion: 172800000 + 48000 at 48
    // kHz and 25 fps make 90025 frames.
    const double frames = rate.fps() * (position + static_cast<double>(*timeReference)) / sr;
    at.labelSeconds = Timecode::labelSeconds(rate, at.dropFrame, frames);
    at.rate = rate;
    at.isTimecode = true;
    at.source = "Embedded TC";
    return at;
}

std::string MasterTimeline::rangeText(const MasterSegment& segment) const
{
    // 25 fps takes effect only when neither the files nor the LTC give a rate.
    FrameRate rate{25, 1};
    bool stated = false;
    for (const auto& f : segment.takes.front()->files())
        if (f->tcRate()) {
            rate = *f->tcRate();
            stated = true;
            break;
        }
    if (!stated && segment.ltcRate)
        rate = *segment.ltcRate;
    auto text = [](const TCAt& x) {
        return Timecode{Timecode::framesFromLabelSeconds(x.rate, x.dropFrame, x.labelSeconds), x.rate, x.dropFrame}
            .description();
    };
    // The end is the position just after the last sample, so a one-second segment from 10:00:00:00
    // at 25 fps reads to 10:00:01:00.
    return text(tcAt(segment, rate, 0)) + " \u2013 " +
           text(tcAt(segment, rate, static_cast<double>(segment.frameCount)));
}

} // namespace kn
