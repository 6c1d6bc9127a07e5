#include "core/media/TrackDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/StampError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
}

namespace kn {

namespace {

// Decoding starts this far before the asked stretch: AAC needs the frame
// before to overlap with, MP3 its bit reservoir, and a seek lands on the
// packet at or before the target anyway.
constexpr double kPreRoll = 0.25;

// Frame layout, format and rate that the current converter was made for.
struct ConverterKey {
    int format = -1;
    int rate = 0;
    int channels = 0;
    bool operator==(const ConverterKey&) const = default;
};

// Collects converted sound as planar floats into the caller's lists (whose
// room is reused) or hands it, mixed to mono, to a sink; keeps only what lies
// in [keepFrom, keepUntil), by the samples' exact times.
class Collector {
public:
    Collector(std::vector<std::vector<float>>* channels, MonoSink* sink, bool mono, double outRate,
              double keepFrom, double keepUntil)
        : channels_(channels), sink_(sink), mono_(mono || sink), outRate_(outRate), keepFrom_(keepFrom),
          keepUntil_(keepUntil)
    {
        if (channels_)
            for (auto& list : *channels_)
                list.clear();
    }

    bool empty() const { return length_ == 0; }
    size_t length() const { return length_; }
    // The time of the first kept sample.
    double startTime() const { return first_; }
    // The time just past the last kept sample.
    double endTime() const { return first_ + static_cast<double>(length_) / outRate_; }
    // Everything asked for has arrived.
    bool full() const { return started_ && length_ >= limit_; }

    // Planar float data of n samples for `count` channels, the first at `time`
    // when nothing came before (later data follows on without a gap).
    void append(const float* const* planes, int count, int n, double time)
    {
        if (n <= 0 || count <= 0)
            return;
        const size_t wanted = mono_ ? 1 : static_cast<size_t>(count);
        if (!started_ || (channels_ && channels_->size() != wanted)) {
            // The first data, or a change in the channel count, starts afresh,
            // timed from here.
            if (channels_) {
                channels_->resize(wanted);
                for (auto& list : *channels_) {
                    list.clear();
                    list.reserve(expected_);
                }
            }
            started_ = true;
            length_ = 0;
            const double skip = std::ceil((keepFrom_ - time) * outRate_ - 1e-6);
            skip_ = skip > 0 ? static_cast<int64_t>(skip) : 0;
            first_ = time + static_cast<double>(skip_) / outRate_;
            const double limit = std::ceil((keepUntil_ - first_) * outRate_ - 1e-6);
            limit_ = limit > 0 ? static_cast<size_t>(limit) : 0;
            if (sink_ && limit_ > 0)
                sink_->begin(first_);
        }
        int from = 0;
        if (skip_ > 0) {
            from = static_cast<int>(std::min<int64_t>(skip_, n));
            skip_ -= from;
        }
        const int m = static_cast<int>(std::min<size_t>(static_cast<size_t>(n - from), limit_ - length_));
        if (m <= 0)
            return;
        if (mono_) {
            float* dst = nullptr;
            if (sink_) {
                block_.assign(planes[0] + from, planes[0] + from + m);
                dst = block_.data();
            } else {
                auto& out = (*channels_)[0];
                const size_t base = out.size();
                out.insert(out.end(), planes[0] + from, planes[0] + from + m);
                dst = out.data() + base;
            }
            for (int c = 1; c < count; ++c) {
                const float* src = planes[c] + from;
                for (int i = 0; i < m; ++i)
                    dst[i] += src[i];
            }
            if (count > 1) {
                const float scale = 1.0f / static_cast<float>(count);
                for (int i = 0; i < m; ++i)
                    dst[i] *= scale;
            }
            if (sink_)
                sink_->take(dst, static_cast<size_t>(m));
        } else {
            for (int c = 0; c < count; ++c)
                (*channels_)[c].insert((*channels_)[c].end(), planes[c] + from, planes[c] + from + m);
        }
        length_ += static_cast<size_t>(m);
    }

    // Room for the whole stretch up front: growing lists of millions of
    // samples step by step costs more than decoding them.
    void expect(size_t samples) { expected_ = samples; }

private:
    std::vector<std::vector<float>>* channels_;
    MonoSink* sink_;
    bool mono_;
    double outRate_;
    double keepFrom_;
    double keepUntil_;
    bool started_ = false;
    int64_t skip_ = 0;
    size_t limit_ = 0;
    size_t length_ = 0;
    size_t expected_ = 0;
    double first_ = 0;
    std::vector<float> block_;
};

// Decodes one track from the current demuxer position and converts every frame
// to planar floats at the output rate.
class TrackReader {
public:
    TrackReader(MediaAsset& asset, int streamIndex, bool mono, double outRate, bool resample, double keepFrom,
                double keepUntil, std::vector<std::vector<float>>* into, MonoSink* sink)
        : asset_(asset), index_(streamIndex), resample_(resample), outRate_(outRate),
          collector_(into, sink, mono, outRate, keepFrom, keepUntil)
    {
        AVStream* st = asset.stream(streamIndex);
        timeBase_ = av_q2d(st->time_base);
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            throw StampError("Audio could not be decoded");
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), st->codecpar) < 0)
            throw StampError("Audio could not be decoded");
        codec_->pkt_timebase = st->time_base;
        if (avcodec_open2(codec_.get(), codec, nullptr) < 0)
            throw StampError("Audio could not be decoded");
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_)
            throw StampError("Audio could not be decoded");
    }

    // Reads until the collected sound reaches its end or the track ends.
    void run()
    {
        bool ended = false;
        while (!ended) {
            if (collector_.full())
                break;
            const int rc = av_read_frame(asset_.context(), packet_.get());
            if (rc == AVERROR_EOF) {
                ended = true;
                avcodec_send_packet(codec_.get(), nullptr);
            } else if (rc < 0) {
                // Damaged data ends the track like its end would, keeping what
                // was decoded; a failing read of the file is a failed decode.
                if (rc == AVERROR_INVALIDDATA) {
                    ended = true;
                    avcodec_send_packet(codec_.get(), nullptr);
                } else {
                    throw StampError("Audio decode failed");
                }
            } else {
                if (packet_->stream_index == index_) {
                    if (packet_->pts != AV_NOPTS_VALUE)
                        lastPacketTime_ = static_cast<double>(packet_->pts) * timeBase_;
                    // A damaged packet is skipped like the decoder's own concealment would.
                    avcodec_send_packet(codec_.get(), packet_.get());
                }
                av_packet_unref(packet_.get());
            }
            receiveFrames();
        }
        flushConverter();
    }

    Collector& collector() { return collector_; }

private:
    void receiveFrames()
    {
        while (true) {
            const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            // A damaged packet (a file cut short in its last one) is left out;
            // anything else is a failed decode.
            if (rc == AVERROR_INVALIDDATA)
                return;
            if (rc < 0)
                throw StampError("Audio decode failed");
            take(frame_.get());
            av_frame_unref(frame_.get());
        }
    }

    double frameTime(const AVFrame* f) const
    {
        if (f->best_effort_timestamp != AV_NOPTS_VALUE)
            return static_cast<double>(f->best_effort_timestamp) * timeBase_;
        if (f->pts != AV_NOPTS_VALUE)
            return static_cast<double>(f->pts) * timeBase_;
        if (!collector_.empty())
            return collector_.endTime();
        return std::isfinite(lastPacketTime_) ? lastPacketTime_ : 0.0;
    }

    void take(AVFrame* f)
    {
        const int count = f->ch_layout.nb_channels;
        if (count <= 0 || f->nb_samples <= 0)
            return;
        const double time = frameTime(f);
        if (!resample_ && f->format == AV_SAMPLE_FMT_FLTP) {
            // The common case (AAC): planar floats at the track's rate, no copy in between.
            std::vector<const float*> p(count);
            for (int c = 0; c < count; ++c)
                p[c] = reinterpret_cast<const float*>(f->extended_data[c]);
            collector_.append(p.data(), count, f->nb_samples, time);
            return;
        }
        ConverterKey key{f->format, f->sample_rate, count};
        if (!swr_ || !(key == key_)) {
            flushConverter();
            makeConverter(f, key);
            converterStart_ = time;
        }
        const int room = swr_get_out_samples(swr_.get(), f->nb_samples);
        if (room <= 0)
            return;
        ensureBuffers(count, room);
        const int got = swr_convert(swr_.get(), outPlanes_.data(), room,
                                    const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got < 0)
            throw StampError("Audio decode failed");
        appendConverted(count, got);
    }

    void makeConverter(AVFrame* f, const ConverterKey& key)
    {
        SwrContext* raw = nullptr;
        const int outRate = resample_ ? static_cast<int>(std::lround(outRate_)) : f->sample_rate;
        if (swr_alloc_set_opts2(&raw, &f->ch_layout, AV_SAMPLE_FMT_FLTP, outRate, &f->ch_layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr)
            < 0)
            throw StampError("Audio could not be decoded");
        swr_.reset(raw);
        if (swr_init(raw) < 0)
            throw StampError("Audio could not be decoded");
        key_ = key;
        converterChannels_ = key.channels;
    }

    void ensureBuffers(int count, int samples)
    {
        if (static_cast<int>(buffers_.size()) != count)
            buffers_.assign(count, {});
        outPlanes_.resize(count);
        for (int c = 0; c < count; ++c) {
            if (static_cast<int>(buffers_[c].size()) < samples)
                buffers_[c].resize(samples);
            outPlanes_[c] = reinterpret_cast<uint8_t*>(buffers_[c].data());
        }
    }

    void appendConverted(int count, int got)
    {
        if (got <= 0)
            return;
        std::vector<const float*> p(count);
        for (int c = 0; c < count; ++c)
            p[c] = buffers_[c].data();
        // The resampler places output sample k at its input's first time plus
        // k output periods; what it holds back arrives later but keeps that
        // place, so the collected time stays exact.
        collector_.append(p.data(), count, got, converterStart_);
    }

    void flushConverter()
    {
        if (!swr_)
            return;
        const int room = swr_get_out_samples(swr_.get(), 0);
        if (room > 0) {
            ensureBuffers(converterChannels_, room);
            const int got = swr_convert(swr_.get(), outPlanes_.data(), room, nullptr, 0);
            appendConverted(converterChannels_, got);
        }
        swr_.reset();
    }

    MediaAsset& asset_;
    int index_;
    bool resample_;
    double outRate_;
    double timeBase_ = 0;
    double lastPacketTime_ = NAN;
    ff::CodecPtr codec_;
    ff::PacketPtr packet_;
    ff::FramePtr frame_;
    ff::SwrPtr swr_;
    ConverterKey key_;
    int converterChannels_ = 0;
    double converterStart_ = 0;
    std::vector<std::vector<float>> buffers_;
    std::vector<uint8_t*> outPlanes_;
    Collector collector_;
};

} // namespace

namespace {

// Decodes [max(start, 0), start + duration) into lists or a sink; the time of
// the first kept sample, or none when nothing lies in the stretch.
std::optional<double> decodeStretch(MediaAsset& asset, int track, bool mono, double start, double duration,
                                    double decodeRate, double fileRate, std::vector<std::vector<float>>* into,
                                    MonoSink* sink)
{
    if (track < 0 || track >= static_cast<int>(asset.soundTracks().size()))
        throw StampError("No such audio track");
    const int index = asset.soundTracks()[track];
    AVStream* st = asset.stream(index);
    // Each track is judged by its own rate, so tracks of different rates mix in step.
    const double ownRate = st->codecpar->sample_rate > 0 ? st->codecpar->sample_rate : fileRate;
    const bool resample = std::fabs(decodeRate - ownRate) > 1.0;
    const double s0 = std::max(start, 0.0);
    const double end = s0 + duration;
    if (!(duration > 0) || !std::isfinite(end))
        return std::nullopt;

    AVFormatContext* ctx = asset.context();
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const double target = s0 - kPreRoll;
    if (target > 0) {
        const int64_t ts = static_cast<int64_t>(std::floor(target / av_q2d(st->time_base)));
        // Failing that, decoding simply starts where the demuxer stands.
        avformat_seek_file(ctx, index, INT64_MIN, ts, ts, 0);
    } else if (asset.hasBeenRead()) {
        // Back to the track's start (an earlier track of the same mix moved
        // the demuxer on); the demuxer restores the start's trim itself.
        const int64_t ts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        avformat_seek_file(ctx, index, INT64_MIN, ts, ts, 0);
    }
    asset.markRead();

    // Within 1 Hz the track's own rate counts as the decode rate.
    const double outRate = decodeRate;
    TrackReader reader(asset, index, mono, outRate, resample, s0, end, into, sink);
    double span = duration;
    if (std::isfinite(asset.duration()))
        span = std::min(span, std::max(asset.duration() - s0, 0.0));
    if (into)
        reader.collector().expect(static_cast<size_t>(std::min(span, 600.0) * outRate) + 8192);
    reader.run();
    if (reader.collector().empty())
        return std::nullopt;
    return reader.collector().startTime();
}

} // namespace

bool decodeTrackInto(MediaAsset& asset, int track, bool mono, double start, double duration, double decodeRate,
                     double fileRate, DecodedSound& out)
{
    // The lists are emptied but keep their room.
    for (auto& list : out.channels)
        list.clear();
    const auto first = decodeStretch(asset, track, mono, start, duration, decodeRate, fileRate, &out.channels,
                                     nullptr);
    if (!first)
        return false;
    out.first = *first;
    return true;
}

std::optional<double> decodeTrackMono(MediaAsset& asset, int track, double start, double duration,
                                      double decodeRate, double fileRate, MonoSink& sink)
{
    return decodeStretch(asset, track, true, start, duration, decodeRate, fileRate, nullptr, &sink);
}

std::optional<DecodedSound> decodeTrack(MediaAsset& asset, int track, bool mono, double start,
                                        double duration, double decodeRate, double fileRate)
{
    DecodedSound out;
    if (!decodeTrackInto(asset, track, mono, start, duration, decodeRate, fileRate, out))
        return std::nullopt;
    return out;
}

double measureTrimAtStart(MediaAsset& asset, int track)
{
    try {
        if (track < 0 || track >= static_cast<int>(asset.soundTracks().size()))
            return 0;
        // A reader of its own, at the file's start, whatever the asset has read.
        MediaAsset fresh = MediaAsset::open(asset.path(), false, asset.forcesQuickTime());
        if (track >= static_cast<int>(fresh.soundTracks().size()))
            return 0;
        const int index = fresh.soundTracks()[track];
        AVFormatContext* ctx = fresh.context();
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            ctx->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        AVStream* st = fresh.stream(index);
        const double rate = st->codecpar->sample_rate > 0 ? st->codecpar->sample_rate : 48000.0;
        const double timeBase = av_q2d(st->time_base);
        ff::PacketPtr packet(av_packet_alloc());
        if (!packet)
            return 0;
        double measured = 0;
        int examined = 0;
        while (examined < 8 && av_read_frame(ctx, packet.get()) >= 0) {
            if (packet->stream_index != index) {
                av_packet_unref(packet.get());
                continue;
            }
            if (packet->pts != AV_NOPTS_VALUE && static_cast<double>(packet->pts) * timeBase >= 1.0) {
                av_packet_unref(packet.get());
                break;
            }
            ++examined;
            size_t size = 0;
            const uint8_t* data = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
            if (data && size >= 4) {
                const double seconds = AV_RL32(data) / rate;
                if (std::isfinite(seconds) && seconds > 0)
                    measured += seconds;
            }
            av_packet_unref(packet.get());
        }
        return measured;
    } catch (...) {
        return 0;
    }
}

} // namespace kn
