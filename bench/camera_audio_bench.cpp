// The matching mix of 50 one-minute AAC clips (CameraAudio::loadMono at
// 8 kHz, whole clip) against ffmpeg's bare decode of the same clips
// (ffmpeg -i clip -f null -), on the same number of threads, in one run.
// Prints both times and ours / ffmpeg's. ffmpeg's run includes starting the
// program for every clip, so the same decode is also timed in this process
// (libavformat + libavcodec, frames dropped): the bare decode without any
// start-up, the stricter yardstick.
// Run: build/bench/camera_audio_bench [threads, default 3] [clips, default 50]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/media/CameraAudio.h"
#include "core/media/FFmpegHandles.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

struct Timing {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of this process's processor time, all threads
};

double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs work(i) for i = 0 to count - 1 on `threads` threads.
Timing timed(int threads, int count, const std::function<void(int)>& work)
{
    std::atomic<int> next{0};
    const double cpu = processCpu();
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                work(i);
        });
    for (auto& thread : pool)
        thread.join();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), processCpu() - cpu};
}

// Demux and decode every sound packet, keeping nothing.
bool bareDecode(const std::filesystem::path& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return false;
    kn::ff::FormatPtr format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return false;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    const AVCodec* codec = avcodec_find_decoder(raw->streams[index]->codecpar->codec_id);
    kn::ff::CodecPtr context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), raw->streams[index]->codecpar);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return false;
    kn::ff::PacketPtr packet(av_packet_alloc());
    kn::ff::FramePtr frame(av_frame_alloc());
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(context.get(), packet.get()) >= 0)
            while (avcodec_receive_frame(context.get(), frame.get()) >= 0)
                av_frame_unref(frame.get());
        av_packet_unref(packet.get());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    kn::test::TempDir dir;

    // One minute of stereo sound with speech-like bursts over noise, as a
    // camera microphone hears it; sound only, so ffmpeg decodes exactly what we do.
    const auto master = dir / "master.mp4";
    const auto made = kn::test::run(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
         "anoisesrc=c=pink:a=0.05:d=60:r=48000,volume='0.5+0.5*sin(2*PI*0.7*t)':eval=frame", "-f", "lavfi",
         "-i", "sine=f=220:d=60:r=48000", "-filter_complex", "[0][1]amerge=inputs=2", "-c:a", "aac", "-b:a",
         "192k", master.string()});
    if (made.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg could not make the clip: %s\n", made.err.c_str());
        return 1;
    }
    std::vector<std::filesystem::path> clips;
    for (int i = 0; i < count; ++i) {
        clips.push_back(dir / ("clip" + std::to_string(i) + ".mp4"));
        std::filesystem::copy_file(master, clips.back());
    }

    // Both sides once, so that the files are in the page cache for either.
    kn::test::run({"ffmpeg", "-v", "error", "-nostdin", "-i", clips[0].string(), "-f", "null", "-"});
    kn::CameraAudio::loadMono(master, 0, 60, 8000);

    size_t samples = 0;
    std::atomic<size_t> total{0};
    const Timing ours = timed(threads, count, [&](int i) {
        total += kn::CameraAudio::loadMono(clips[i], 0, 60, 8000).samples.size();
    });
    samples = total;
    // Again: the priming of every file is known now, as for the engine's
    // later windows of a clip.
    const Timing again = timed(threads, count, [&](int i) { kn::CameraAudio::loadMono(clips[i], 0, 60, 8000); });
    std::atomic<int> failures{0};
    const Timing theirs = timed(threads, count, [&](int i) {
        if (kn::test::run({"ffmpeg", "-v", "error", "-nostdin", "-i", clips[i].string(), "-f", "null", "-"})
                .exitCode
            != 0)
            ++failures;
    });

    const Timing bare = timed(threads, count, [&](int i) {
        if (!bareDecode(clips[i]))
            ++failures;
    });

    std::printf("clips: %d x 60 s AAC 192 kb/s stereo 48 kHz, threads: %d\n", count, threads);
    std::printf("loadMono (8 kHz, whole clip): %.3f s wall, %.3f s cpu (%zu samples out)\n", ours.wall, ours.cpu,
                samples);
    std::printf("loadMono again, priming known: %.3f s wall, %.3f s cpu\n", again.wall, again.cpu);
    std::printf("ffmpeg -i clip -f null -:     %.3f s wall%s\n", theirs.wall,
                failures ? " (some runs failed)" : "");
    std::printf("bare decode in process:       %.3f s wall, %.3f s cpu\n", bare.wall, bare.cpu);
    std::printf("ours / ffmpeg: %.2f (wall)\n", ours.wall / theirs.wall);
    std::printf("ours / bare decode: %.2f (wall), %.2f (cpu); again: %.2f (wall), %.2f (cpu)\n",
                ours.wall / bare.wall, ours.cpu / bare.cpu, again.wall / bare.wall, again.cpu / bare.cpu);
    return 0;
}
