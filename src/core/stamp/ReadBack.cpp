// Reads the first timecode sample back through FFmpeg, independently of our
// own box reader, so that a fault of the writer cannot confirm itself.
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include "core/stamp/TimecodeWriter.h"

namespace kn::TimecodeWriter {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

} // namespace

std::optional<int64_t> readStartFrame(const std::filesystem::path& path)
{
    // The file name is outside input: read it as a plain local file ("file:"
    // keeps a name such as "http:x.mov" from choosing a protocol) and only with
    // the MP4/MOV demuxer, which follows no references to other files.
    const AVInputFormat* mov = av_find_input_format("mov");
    if (!mov)
        return std::nullopt;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    std::error_code noCwd;
    std::filesystem::path absolute = std::filesystem::absolute(path, noCwd);
    if (noCwd)
        return std::nullopt;
    std::string url = "file:" + absolute.string();
    int opened = avformat_open_input(&raw, url.c_str(), mov, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);

    // The first timecode track: a data stream carrying "tmcd" samples.
    int tc = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* st = input->streams[i];
        bool isTimecode = st->codecpar->codec_type == AVMEDIA_TYPE_DATA &&
                          st->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
        if (isTimecode && tc < 0)
            tc = static_cast<int>(i);
        else
            st->discard = AVDISCARD_ALL; // skip picture and sound packets unread
    }
    if (tc < 0)
        return std::nullopt;

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        return std::nullopt;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        bool usable = packet->stream_index == tc && packet->size >= 4 && packet->data;
        if (usable) {
            const uint8_t* d = packet->data;
            int64_t frames = (int64_t(d[0]) << 24) | (int64_t(d[1]) << 16) | (int64_t(d[2]) << 8) | int64_t(d[3]);
            av_packet_unref(packet.get());
            return frames;
        }
        av_packet_unref(packet.get());
    }
    return std::nullopt;
}

} // namespace kn::TimecodeWriter
