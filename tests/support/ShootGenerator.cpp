/*
 * Builds synthetic film shoots with known answers: a recorder's WAV and camera clips cut from the
 * same speech, each with its true place on the timeline. generateShoot makes the speech first,
 * writes the master from it, plans the clips and then renders them on several threads through sox
 * and ffmpeg. Randomness comes from generators seeded by the options and from a stateless noise
 * hash, so thread timing does not change the sound. The description functions save a shoot's
 * truths as JSON and read them back for files in another folder.
 */
#include "support/ShootGenerator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/LtcGenerator.h"
#include "support/ShootParts.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"
#include "core/text/Format.h"
#include "core/text/Json.h"

namespace kn::test {

namespace detail {

// Throws instead of adding a test failure, so that a failing tool stops the job; runJobs carries
// the exception back from its worker thread.
void runTool(const std::vector<std::string>& args)
{
    ProcessResult r = run(args);
    if (r.exitCode != 0)
        throw std::runtime_error(args[0] + " failed: " + r.err);
}

Samples readF32(const std::filesystem::path& path)
{
    std::string bytes = readAll(path);
    // Counts whole floats only: 10 bytes give 2 samples. The copy below uses this count, so a
    // trailing fragment cannot run past the buffer.
    Samples out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Writes the samples in memory order without a header, the form in which readF32 reads them and
// sox and ffmpeg are told to expect them.
void writeF32(const std::filesystem::path& path, const Samples& samples)
{
    writeAll(path, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
}

double rms(const Samples& s, size_t from, size_t to)
{
    // The end is cut to the signal, so callers may ask for a full last frame. A range that is
    // empty or starts past the end gives 0.
    to = std::min(to, s.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

void scaleTo(Samples& s, double targetRms)
{
    double r = rms(s);
    // Silence has no level to scale from, and dividing by it would fill the signal with invalid
    // values.
    if (r <= 0)
        return;
    float g = float(targetRms / r);
    for (float& v : s)
        v *= g;
}

// Amplitude, not power: -20 dB is 0.1 and -6 dB about 0.5.
double fromDb(double db) { return std::pow(10.0, db / 20.0); }

// RBJ band-pass with 0 dB peak.
struct Biquad {
    // The coefficients are already divided by a0. z1 and z2 carry the filter's memory from one
    // sample to the next, so each signal needs a filter of its own.
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    static Biquad bandPass(double f, double q, double rate)
    {
        // At a quarter of the sample rate with q = 4, alpha is 0.125 and a0 is 1.125, so b0 is
        // about 0.111 and a2 about 0.778.
        double w = 2 * M_PI * f / rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        Biquad b;
        b.b0 = alpha / a0;
        b.b1 = 0;
        b.b2 = -alpha / a0;
        b.a1 = -2 * std::cos(w) / a0;
        b.a2 = (1 - alpha) / a0;
        return b;
    }
    double operator()(double x)
    {
        // The order matters: y needs the old z1, and the new z1 needs the old z2.
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Syllables of voiced buzz and breath through two moving formants, with
// pauses: unique everywhere, with speech's spectrum and rhythm.
Samples shapedSpeech(double seconds, std::mt19937_64& rng)
{
    size_t n = size_t(seconds * kRate);
    Samples out(n, 0.0f);
    std::uniform_real_distribution<double> u(0, 1);
    // Starts with 0.2 s of silence.
    size_t pos = size_t(0.2 * kRate);
    int untilPause = 8;
    while (pos < n) {
        // A syllable lasts 80 to 300 ms.
        size_t len = size_t((0.08 + 0.22 * u(rng)) * kRate);
        // Draws the two formants from 300 to 900 Hz and 900 to 2600 Hz, and the voice's pitch from
        // 90 to 220 Hz. The order of the draws is part of the result: changing it changes the
        // speech of every seed.
        double f1 = 300 + 600 * u(rng), f2 = 900 + 1700 * u(rng), f0 = 90 + 130 * u(rng);
        double glide = (u(rng) - 0.5) * 40, amp = 0.3 + 0.7 * u(rng), breath = 0.15 + 0.4 * u(rng);
        // New filters for each syllable, so nothing of the last one rings on into it.
        Biquad r1 = Biquad::bandPass(f1, 4, kRate), r2 = Biquad::bandPass(f2, 6, kRate);
        double phase = 0;
        for (size_t i = 0; i < len && pos + i < n; ++i) {
            double t = double(i) / double(len);
            double f = f0 + glide * t;
            // phase counts periods of the voice and gives one pulse each time it passes 1: at 100
            // Hz, a pulse every 10 ms. Keeping the remainder keeps the pitch exact on average.
            phase += f / kRate;
            double pulse = 0;
            if (phase >= 1) {
                phase -= 1;
                pulse = 1;
            }
            double x = pulse + breath * (u(rng) * 2 - 1);
            // Squared below, this rises from 0 to 1 at the middle and falls back, so syllables
            // start and end without a click.
            double env = std::sin(M_PI * t);
            out[pos + i] = float(amp * env * env * (r1(x) + 0.6 * r2(x)));
        }
        // Leaves 30 to 150 ms between syllables. After the first 8, and then after each further 6
        // to 15, a pause of 0.3 to 0.9 s is added.
        pos += len + size_t((0.03 + 0.12 * u(rng)) * kRate);
        if (--untilPause <= 0) {
            pos += size_t((0.3 + 0.6 * u(rng)) * kRate);
            untilPause = 6 + int(u(rng) * 10);
        }
    }
    // Levels the whole signal, pauses included, to an rms of -24 dB.
    scaleTo(out, fromDb(-24));
    return out;
}

// The two lists have no word in common, so newly made sentences of the other speech share no words
// with the program. Both are static, which keeps the returned reference valid.
const std::vector<std::string>& vocabulary(bool other)
{
    static const std::vector<std::string> words = {
        "camera", "rolling", "marker", "river", "lantern", "copper", "harbour", "violet", "thunder", "pencil",
        "garden", "seven", "market", "window", "yellow", "engine", "silver", "morning", "bridge", "forest",
        "winter", "pocket", "candle", "shadow", "ticket", "number", "orange", "planet", "basket", "mirror",
        "castle", "falcon", "button", "desert", "rocket", "kitchen", "velvet", "pepper", "ladder", "island",
        "quietly", "quickly", "slowly", "again", "never", "always", "perhaps", "tomorrow", "yesterday", "later",
        "walks", "sings", "builds", "carries", "remembers", "forgets", "opens", "closes", "follows", "watches",
        "the", "a", "under", "over", "behind", "beside", "into", "across", "through", "toward",
        "blue", "green", "heavy", "bright", "narrow", "ancient", "gentle", "hollow", "sudden", "distant",
    };
    static const std::vector<std::string> others = {
        "zebra", "quantum", "mountain", "biscuit", "trumpet", "galaxy", "volcano", "penguin", "jigsaw", "anchor",
        "umbrella", "saxophone", "avocado", "compass", "meadow", "glacier", "tornado", "dolphin", "puzzle", "chimney",
        "whispers", "dances", "paints", "climbs", "drifts", "wanders", "laughs", "shivers", "juggles", "ponders",
    };
    return other ? others : words;
}

// espeak-ng sentences of random words in varied voices, one after another
// with short pauses; or, with retakeOf, other takes of those sentences.
Samples espeakSpeech(double seconds, std::mt19937_64& rng, const std::filesystem::path& work, bool other,
                     std::vector<SpokenLine>* lines, const std::vector<SpokenLine>* retakeOf,
                     const SpeechDelivery& delivery)
{
    // The draw of a voice below is written for exactly six entries.
    static const char* voices[] = {"en+m3", "en+f2", "en-us+m1", "en+f4", "en-gb-x-rp+m4", "en+m7"};
    std::filesystem::create_directories(work);
    size_t n = size_t(seconds * kRate);
    // The output has its full length from the start; the last sentence is cut where it ends.
    Samples out(n, 0.0f);
    std::uniform_real_distribution<double> u(0, 1);
    const auto& words = vocabulary(other);
    size_t pos = size_t(0.3 * kRate);
    int sentence = 0;
    while (pos < n) {
        SpokenLine line;
        if (retakeOf && !retakeOf->empty()) {
            // The same words in the same voice, 4 to 12 % faster or slower
            // and a little higher or lower: never the same waveform twice.
            line = (*retakeOf)[size_t(sentence) % retakeOf->size()];
            const double pace = (u(rng) < 0.5 ? -1 : 1) * (0.04 + 0.08 * u(rng));
            // A line at speed 150 with a pace of 0.10 is spoken at 165. The clamps keep repeated
            // changes within the values espeak-ng takes.
            line.speed = std::clamp(int(std::lround(line.speed * (1 + pace))), 80, 450);
            line.pitch = std::clamp(line.pitch + int(std::lround((u(rng) - 0.5) * 16)), 0, 99);
        } else {
            int count = delivery.wordsLeast + int(u(rng) * delivery.wordsSpread);
            for (int i = 0; i < count; ++i) {
                if (!line.text.empty())
                    line.text += ' ';
                // The modulo guards against a product that rounds up to the size of the list.
                line.text += words[size_t(u(rng) * double(words.size())) % words.size()];
            }
            line.voice = voices[size_t(u(rng) * 6) % 6];
            line.speed = 140 + int(u(rng) * 50);
            line.pitch = 30 + int(u(rng) * 40);
        }
        // Records the line as it is spoken, with its voice, speed and pitch, so that it can serve
        // as retakeOf later. The last line is recorded in full even if its sound is cut.
        if (lines)
            lines->push_back(line);
        auto wav = work / ("s" + std::to_string(sentence) + ".wav");
        auto raw = work / ("s" + std::to_string(sentence) + ".f32");
        ++sentence;
        runTool({"espeak-ng", "-v", line.voice, "-s", std::to_string(line.speed), "-p", std::to_string(line.pitch),
                 "-w", wav.string(), line.text});
        // Turns the voice's WAV into headerless mono floats at kRate, which is what readF32
        // expects.
        runTool({"sox", wav.string(), "-r", std::to_string(kRate), "-e", "floating-point", "-b", "32", "-c", "1",
                 raw.string()});
        Samples s = readF32(raw);
        // Each sentence gets its own level between -27 and -21 dB.
        scaleTo(s, fromDb(-24 + (u(rng) - 0.5) * 6));
        for (size_t i = 0; i < s.size() && pos + i < n; ++i)
            out[pos + i] = s[i];
        pos += s.size() + size_t((delivery.pauseLeast + delivery.pauseSpread * u(rng)) * kRate);
        std::filesystem::remove(wav);
        std::filesystem::remove(raw);
    }
    return out;
}

// Measures where sound is by its level in frames of 10 ms, rather than from the text, so it works
// the same for both kinds of speech.
std::vector<SpeechSpan> speechSpans(const Samples& speech)
{
    constexpr size_t frame = kRate / 100;
    const double level = fromDb(-50), bridged = 0.1;
    std::vector<SpeechSpan> spans;
    for (size_t from = 0; from < speech.size(); from += frame) {
        // A frame at or below -50 dB counts as silence, which includes the empty stretches between
        // sentences.
        if (rms(speech, from, from + frame) <= level)
            continue;
        const double a = double(from) / kRate, b = double(std::min(from + frame, speech.size())) / kRate;
        // Joins sounds whose gap is at most 0.1 s: after one that ends at 1.20 s, a frame at 1.30
        // extends the span and one at 1.31 opens a new one. The tiny margin absorbs rounding in
        // the subtraction.
        if (!spans.empty() && a - spans.back().to <= bridged + 1e-9)
            spans.back().to = b;
        else
            spans.push_back({a, b});
    }
    return spans;
}

// A tune made by sox: plucked notes of a pentatonic scale over a walking
// sine bass, with a soft noise beat; the same seed gives the same music.
Samples soxMusic(double seconds, std::mt19937_64& rng, const std::filesystem::path& work)
{
    std::filesystem::create_directories(work);
    static const double scale[] = {196.0, 220.0, 246.9, 293.7, 329.6, 392.0, 440.0, 493.9, 587.3, 659.3};
    std::uniform_real_distribution<double> u(0, 1);
    // Makes one part in a single sox run. note() returns the effects of one note and sets its
    // length, and the notes are chained with ":", which starts a new effects chain appended to the
    // same output file.
    auto part = [&](const std::string& name, const std::function<std::vector<std::string>(double&)>& note) {
        std::vector<std::string> args = {"sox", "-R", "-n", "-r", std::to_string(kRate), "-c", "1", "-e",
                                         "floating-point", "-b", "32", (work / name).string()};
        double t = 0;
        bool first = true;
        // May run past the wanted length by part of a note; the mix below trims that off.
        while (t < seconds) {
            double length = 0;
            std::vector<std::string> effects = note(length);
            if (!first)
                args.push_back(":");
            first = false;
            args.insert(args.end(), effects.begin(), effects.end());
            t += length;
        }
        runTool(args);
        return work / name;
    };
    // Melody and bass draw from the same generator one after the other, so swapping them changes
    // the music of a seed.
    auto melody = part("melody.wav", [&](double& length) {
        // One to four steps of 0.15 s, so that notes fall on the grid of the 0.3 s beat and the
        // 0.6 s bass.
        length = 0.15 * double(1 + int(u(rng) * 4));
        double f = scale[size_t(u(rng) * 10) % 10];
        return std::vector<std::string>{"synth", text::fixed(length, 2), "pluck", text::fixed(f, 1), "gain", "-8"};
    });
    auto bass = part("bass.wav", [&](double& length) {
        length = 0.6;
        // The five lowest notes an octave down, from 98 to about 165 Hz.
        double f = scale[size_t(u(rng) * 5) % 5] / 2;
        return std::vector<std::string>{"synth", "0.6", "sine", text::fixed(f, 1), "fade", "0.02", "0.6", "0.2",
                                        "gain", "-14"};
    });
    auto beat = part("beat.wav", [&](double& length) {
        length = 0.3;
        return std::vector<std::string>{"synth", "0.3", "pinknoise", "fade", "0", "0.3", "0.27", "gain", "-22"};
    });
    auto mixed = work / "music.f32";
    runTool({"sox", "-m", melody.string(), bass.string(), beat.string(), "-t", "f32", mixed.string(), "trim", "0",
             std::to_string(size_t(seconds * kRate)) + "s"});
    Samples music = readF32(mixed);
    // Makes up the exact length if sox gave a few samples more or fewer, since generateShoot
    // computes its takes from this size.
    music.resize(size_t(seconds * kRate), 0.0f);
    scaleTo(music, fromDb(-22));
    return music;
}

// Reproducible white noise in [-1, 1] from a frame and a stream number.
float hashNoise(uint64_t frame, uint64_t stream)
{
    // The value depends on the arguments alone, so samples can be computed in any order and on any
    // thread. Adding 1 keeps stream 0 from dropping out of the mix.
    uint64_t x = frame * 0x9E3779B97F4A7C15ULL ^ (stream + 1) * 0xD1B54A32D192ED03ULL;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 33;
    // Keeps the top 53 bits, as many as a double holds exactly, and maps them from 0..1 to -1..1:
    // half of the range, 2^52, gives 0.
    return float(double(x >> 11) / double(1ULL << 53) * 2.0 - 1.0);
}

// An exact fraction such as 30000/1001, so ffmpeg does not get a rounded 29.97.
std::string rateText(const FrameRate& r)
{
    return std::to_string(r.timescale) + "/" + std::to_string(r.frameDuration);
}

// Cuts the clip's piece out of the speech, passes it through sox for the room, adds hiss and any
// timecode track, and lets ffmpeg join it with a test picture. The ffmpeg arguments grow along the
// way, and their order matters: inputs first, then the options of the output, then its path.
void makeClip(const ClipPlan& plan, const Samples& speech, const Samples& otherSpeech,
              const std::filesystem::path& work)
{
    const ShootClip& c = plan.clip;
    std::filesystem::create_directories(c.path.parent_path());
    std::filesystem::create_directories(work);
    std::mt19937_64 rng(plan.seed);
    std::uniform_real_distribution<double> u(0, 1);
    size_t n = size_t(std::llround(c.duration * kRate));
    std::string rate = rateText(c.rate);
    std::string duration = text::fixed(c.duration, 3);

    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=" + rate + ":duration=" + duration};
    int channels = 0;
    if (c.kind != ClipKind::noSound) {
        // The camera hears the scene, not the recorder: the speech without the
        // recorder's room tone, through a small microphone in a room.
        Samples dry(n, 0.0f);
        const Samples& source = c.kind == ClipKind::notInMaster ? otherSpeech : speech;
        // The clip's place in the master. A clip that is not in the master reads the other speech
        // instead, from otherFrom or else from 0 to 19 s by its seed: seed 134 starts at 14 s.
        size_t from = size_t(std::llround(c.masterOffset * kRate));
        if (c.kind == ClipKind::notInMaster)
            from = plan.otherFrom ? size_t(std::llround(*plan.otherFrom * kRate)) : size_t(plan.seed % 20) * kRate;
        // What lies past the end of the speech stays silent.
        for (size_t i = 0; i < n && from + i < source.size(); ++i)
            dry[i] = source[from + i];
        // The work files are named after the clip alone, so clips rendered at the same time need
        // different names.
        auto dryPath = work / (c.name + ".dry.f32");
        auto wetPath = work / (c.name + ".wet.f32");
        writeF32(dryPath, dry);
        runTool({"sox", "-t", "f32", "-r", std::to_string(kRate), "-c", "1", dryPath.string(), "-t", "f32",
                 wetPath.string(), "highpass", "150", "lowpass", "7000", "reverb", "30", "trim", "0",
                 std::to_string(n) + "s"});
        Samples wet = readF32(wetPath);
        // Sound and picture must cover the same time, so the length is forced to exactly n
        // samples.
        wet.resize(n, 0.0f);
        // Speech between -28 and -22 dB, with the hiss snrDb below it: at -25 dB and an snrDb of
        // 20, the hiss is at -45 dB.
        double level = -28 + u(rng) * 6, noise = level - plan.snrDb;
        // A weak clip ignores both values and gets speech at -58 dB, 28 dB above its hiss.
        if (c.kind == ClipKind::weak) {
            level = -58;
            noise = -86;
        }
        scaleTo(wet, fromDb(level));
        // Uniform noise from -1 to 1 has an rms of 1/sqrt(3), which the factor makes up for.
        float hiss = float(fromDb(noise) * std::sqrt(3.0));
        // Starts at 1000, clear of streams 1 and 2, which the master in generateShoot uses; shared
        // noise would be a false match.
        uint64_t stream = 1000 + plan.seed;
        for (size_t i = 0; i < n; ++i)
            wet[i] += hiss * hashNoise(i, stream);
        if (c.kind == ClipKind::weak) {
            // Handling noise across the middle, where the index windows of a
            // clip this long meet and the targeted probes do not reach.
            size_t a = size_t((c.duration / 2 - 2.5) * kRate), b = size_t((c.duration / 2 + 2.5) * kRate);
            float burst = float(fromDb(-6) * std::sqrt(3.0));
            // Uses the next stream, so the burst is not just the hiss made louder.
            for (size_t i = a; i < b && i < n; ++i)
                wet[i] += burst * hashNoise(i, stream + 1);
        }
        Samples interleaved;
        // Sound goes to the first channel and timecode to the second. The true label must be set
        // here, and both planners set it for this kind.
        if (c.kind == ClipKind::ltc) {
            channels = 2;
            LtcOptions o;
            o.sampleRate = kRate;
            o.fps = c.rate.fps();
            // The lead-in frame starts at sample 0 and carries the label of the
            // first video frame; the body counts on from the next frame.
            int64_t first = std::llround(*c.trueLabel * double(c.rate.nominal())) + 1;
            int64_t nominal = c.rate.nominal();
            o.start = {int(first / nominal / 3600 % 24), int(first / nominal / 60 % 60), int(first / nominal % 60),
                       int(first % nominal)};
            // Two frames over the whole frames of the clip; the copy below takes only the n
            // samples it needs.
            o.frames = size_t(c.duration * c.rate.fps()) + 2;
            o.leadInFrames = 1;
            o.amplitude = 0.4;
            LtcSignal ltc = generateLtc(o);
            interleaved.resize(2 * n);
            for (size_t i = 0; i < n; ++i) {
                interleaved[2 * i] = wet[i];
                interleaved[2 * i + 1] = i < ltc.samples.size() ? ltc.samples[i] : 0.0f;
            }
        } else {
            channels = 1;
            interleaved = std::move(wet);
        }
        auto sound = work / (c.name + ".f32");
        writeF32(sound, interleaved);
        std::filesystem::remove(dryPath);
        std::filesystem::remove(wetPath);
        // The second input. The explicit maps take the picture from the first input and the sound
        // from this one.
        args.insert(args.end(), {"-f", "f32le", "-ar", std::to_string(kRate), "-ac", std::to_string(channels), "-i",
                                 sound.string(), "-map", "0:v", "-map", "1:a"});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // Stays 0 for a clip without sound, which has no second input and so gets no audio codec.
    if (channels > 0) {
        if (c.mp4)
            args.insert(args.end(), {"-c:a", "aac", "-b:a", "160k"});
        else
            args.insert(args.end(), {"-c:a", "pcm_s24le"});
    }
    // Without a camera timecode, ffmpeg is told not to write a timecode track at all, so the file
    // really carries none.
    if (c.cameraTC)
        args.insert(args.end(), {"-timecode", c.cameraTC->description()});
    else
        args.insert(args.end(), {"-write_tmcd", "0"});
    args.insert(args.end(), {"-t", duration, c.path.string()});
    runTool(args);
    // For a clip without sound there is no such file, and remove then just returns false.
    std::filesystem::remove(work / (c.name + ".f32"));
}

// Runs job(0) to job(count - 1) on a pool of threads. A job that throws does not stop the others:
// the first exception is kept, later ones are dropped, and the caller gets it once all threads are
// done.
void runJobs(size_t count, int jobs, const std::function<void(size_t)>& job)
{
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::exception_ptr error;
    std::vector<std::thread> threads;
    // A jobs value of zero or less still gives one thread.
    for (int t = 0; t < std::max(1, jobs); ++t)
        threads.emplace_back([&] {
            // The atomic increment hands each index to one thread only, and a thread ends when it
            // draws one past the last.
            for (size_t i; (i = next++) < count;) {
                try {
                    job(i);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!error)
                        error = std::current_exception();
                }
            }
        });
    // The join has to come before the rethrow: destroying a thread that is still joinable ends the
    // program.
    for (auto& t : threads)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace detail

using namespace detail;

// The reference points into clips, so it is good only while this shoot lives and its vector is
// unchanged.
const ShootClip& Shoot::clip(std::string_view name) const
{
    for (const auto& c : clips)
        if (c.name == name)
            return c;
    throw std::runtime_error("no clip " + std::string(name));
}

std::vector<std::filesystem::path> Shoot::clipPaths() const
{
    std::vector<std::filesystem::path> out;
    for (const auto& c : clips)
        out.push_back(c.path);
    return out;
}

// The order of the steps is part of the result, as speech and music draw from one generator. The
// master is written before the clips are planned, and the clips are then rendered in parallel from
// the same samples.
Shoot generateShoot(const std::filesystem::path& folder, const ShootOptions& options)
{
    std::filesystem::create_directories(folder);
    auto work = folder / "work";
    std::mt19937_64 rng(options.seed);
    bool espeak = options.speech && haveTool("espeak-ng");

    Shoot shoot;
    shoot.folder = folder;
    shoot.startLabel = options.startLabel;
    // With playback, the takes set the length: 3 takes of 60 s with 20 s of playback each give a
    // master of 180 s and need 120 s of speech.
    shoot.masterSeconds = options.playbackTakes > 0 ? options.playbackTakes * options.takeSeconds
                                                    : options.masterSeconds;

    const double speechSeconds =
        options.playbackTakes > 0 ? options.playbackTakes * (options.takeSeconds - options.playbackSeconds)
                                  : options.masterSeconds;
    // Shared, because the master's sample function keeps a hold on it as well as this function.
    auto speech = std::make_shared<Samples>(espeak ? espeakSpeech(speechSeconds, rng, work / "speech", false)
                                                   : shapedSpeech(speechSeconds, rng));
    if (options.playbackTakes > 0) {
        // Each take: its own lines, then the playback, from its start.
        const Samples music = soxMusic(options.playbackSeconds, rng, work / "music");
        // The playback must not be longer than the take: the difference is unsigned and would
        // wrap.
        const size_t take = size_t(options.takeSeconds * kRate), lines = take - music.size();
        Samples takes(size_t(options.playbackTakes) * take, 0.0f);
        for (size_t t = 0; t < size_t(options.playbackTakes); ++t) {
            // With takes of 60 s that end in 20 s of playback, take 1 gets the speech from 40 to
            // 80 s, placed at 60 to 100 s, and the music from 100 to 120 s. The same music in each
            // take is what makes the takes alike.
            std::copy_n(speech->begin() + std::ptrdiff_t(t * lines), lines, takes.begin() + std::ptrdiff_t(t * take));
            std::copy(music.begin(), music.end(), takes.begin() + std::ptrdiff_t(t * take + lines));
        }
        *speech = std::move(takes);
    }
    // Has its own generator, so it stays the same whatever the main speech and the music drew.
    std::mt19937_64 otherRng(options.seed + 99);
    Samples otherSpeech = espeak ? espeakSpeech(45, otherRng, work / "other", true) : shapedSpeech(45, otherRng);

    // The recorder: boom = speech over room tone; lav = the same speech,
    // brighter, over its own noise.
    shoot.master = folder / "Sound" / "SC12_T1.WAV";
    std::filesystem::create_directories(shoot.master.parent_path());
    WavDescription d;
    d.sampleRate = kRate;
    d.channels = options.masterChannels + (options.masterLtc ? 1 : 0);
    d.bitsPerSample = 24;
    // Taken after the takes were laid out, so the sample function below never reads past the
    // speech.
    d.frames = int64_t(speech->size());
    float tone = float(fromDb(-52) * std::sqrt(3.0));
    auto ltc = std::make_shared<Samples>();
    if (options.masterLtc) {
        // Recorder LTC that agrees with the time reference: the lead-in frame
        // at sample 0 carries the start label.
        LtcOptions o;
        o.sampleRate = kRate;
        o.fps = 25;
        // Label 36000 gives 900001, so the body starts at 10:00:00:01, one frame after the
        // lead-in.
        int64_t first = std::llround(options.startLabel * 25) + 1;
        o.start = {int(first / 25 / 3600 % 24), int(first / 25 / 60 % 60), int(first / 25 % 60), int(first % 25)};
        o.frames = size_t(shoot.masterSeconds * 25) + 2;
        o.amplitude = 0.3;
        *ltc = generateLtc(o).samples;
    }
    // The timecode comes after the microphones. Without it, -1 matches no channel.
    const int ltcChannel = options.masterLtc ? options.masterChannels : -1;
    d.sample = [speech, tone, ltc, ltcChannel](int64_t frame, int channel) -> double {
        if (channel == ltcChannel)
            return size_t(frame) < ltc->size() ? (*ltc)[size_t(frame)] : 0.0;
        float s = (*speech)[size_t(frame)];
        // Channel 0 is the boom. Other channels without timecode share the lav formula and noise
        // stream 2, so they are identical to each other.
        if (channel == 0)
            return s + tone * hashNoise(uint64_t(frame), 1);
        float prev = frame > 0 ? (*speech)[size_t(frame - 1)] : 0.0f;
        return 1.3 * (s - 0.6 * prev) + 0.5 * tone * hashNoise(uint64_t(frame), 2);
    };
    BextInfo bext;
    bext.description = "sSPEED=025.000-ND\r\n";
    bext.originator = "Kestrelon tests";
    bext.originationDate = "2026-03-14";
    bext.originationTime = "10:00:00";
    // The bext time reference counts samples since midnight, hence the label times the rate.
    bext.timeReference = uint64_t(std::llround(options.startLabel * kRate));
    d.bext = bext;
    IxmlInfo ixml;
    ixml.scene = "12";
    ixml.take = "1";
    ixml.timecodeRate = "25/1";
    ixml.timecodeFlag = "NDF";
    ixml.trackNames = {"Boom", "Lav 1"};
    // Fits the names to the channels: one channel drops "Lav 1", four add two empty names. Only
    // after this does "LTC" land on the timecode's own index.
    ixml.trackNames.resize(size_t(options.masterChannels));
    if (options.masterLtc)
        ixml.trackNames.push_back("LTC");
    d.ixml = ixml;
    writeWav(shoot.master, d);

    const FrameRate r25{25, 1}, r2398{24000, 1001}, r2997{30000, 1001};
    std::vector<ClipPlan> plans;
    // Plans one clip from its place in the master, and derives its truth from that place.
    auto add = [&](std::string name, std::string camera, ClipKind kind, FrameRate rate, bool mp4, double duration,
                   double offset, bool cameraTC) {
        ShootClip c;
        c.name = std::move(name);
        c.camera = std::move(camera);
        c.path = folder / c.camera / c.name;
        c.kind = kind;
        c.rate = rate;
        c.mp4 = mp4;
        c.duration = duration;
        c.masterOffset = offset;
        // Silent clips and clips from elsewhere have no true place to be found, so they carry
        // neither label nor timecode.
        if (kind != ClipKind::noSound && kind != ClipKind::notInMaster) {
            c.trueLabel = options.startLabel + offset;
            c.trueStart = Timecode{Timecode::framesFromLabelSeconds(rate, false, *c.trueLabel), rate, false};
        }
        if (cameraTC) {
            // The camera's own clock may be wrong: with a start of 36000, an offset of 12 and a
            // clock 2 s behind, it reads 36010 while the true label is 36012.
            double own = options.startLabel + offset - options.cameraClockBehind;
            c.cameraTC = Timecode{Timecode::framesFromLabelSeconds(rate, false, own), rate, false};
        }
        // The seed follows from the clip's position, so a clip inserted earlier changes the sound
        // of those after it.
        plans.push_back({std::move(c), uint32_t(options.seed * 131 + plans.size() * 17 + 3)});
    };

    // Requested clips win over random ones, and the fixed set is used only when neither is asked
    // for.
    if (!options.clipsAt.empty()) {
        for (const ClipRequest& r : options.clipsAt)
            add(r.name, "CamA", ClipKind::normal, r25, true, r.duration, r.masterOffset, false);
    } else if (options.randomClips == 0) {
        // The fixed clips reach up to 120 + 30 = 150 s, so the master has to be that long to cover
        // them all.
        add("A001.mp4", "CamA", ClipKind::normal, r25, true, 30, 12, true);
        add("A002.mp4", "CamA", ClipKind::normal, r2997, true, 35, 60, true);
        add("A003.mov", "CamA", ClipKind::weak, r25, false, 30, 120, true);
        add("B001.mov", "CamB", ClipKind::normal, r2398, false, 20, 45, false);
        add("B002.mov", "CamB", ClipKind::ltc, r25, false, 15, 100, false);
        add("C001.mp4", "CamC", ClipKind::noSound, r25, true, 12, 0, false);
        add("C002.mp4", "CamC", ClipKind::notInMaster, r25, true, 20, 0, false);
    } else {
        std::uniform_real_distribution<double> u(0, 1);
        const FrameRate rates[] = {r25, r2398, r2997};
        for (int i = 0; i < options.randomClips; ++i) {
            double dur = std::round(options.clipMin + u(rng) * (options.clipMax - options.clipMin));
            // Leaves at least 2 s free at both ends: in a master of 600 s, a clip of 30 s starts
            // between 2 and 568 s. The master must be more than 4 s longer than the clip.
            double offset = std::floor(2 + u(rng) * (options.masterSeconds - dur - 4));
            std::string camera = "Cam" + std::to_string(1 + i % 4);
            bool mp4 = i % 2 == 0;
            std::string name = "C" + text::padded(i + 1, 4) + (mp4 ? ".mp4" : ".mov");
            // The rate goes round in threes, and the clips at 24000/1001 are the ones left without
            // camera timecode.
            add(name, camera, ClipKind::normal, rates[i % 3], mp4, dur, offset, i % 3 != 1);
        }
    }

    runJobs(plans.size(), options.jobs,
            [&](size_t i) { makeClip(plans[i], *speech, otherSpeech, work / "clips"); });
    std::filesystem::remove_all(work);
    // Moves the clips out of their plans, which is possible only now that no job reads them any
    // more.
    for (auto& p : plans)
        shoot.clips.push_back(std::move(p.clip));
    return shoot;
}

const Shoot& sharedShoot()
{
    // dir must stay the first member: it is made before the shoot that is written into it, and
    // removed only when the program ends.
    struct Holder {
        TempDir dir;
        Shoot shoot = generateShoot(dir.path() / "shoot");
    };
    static Holder holder;
    return holder.shoot;
}

namespace {

Json timecodeJson(const std::optional<Timecode>& tc)
{
    // A missing timecode is stored as null, which timecodeFrom turns back into an empty optional.
    if (!tc)
        return nullptr;
    return Json{{"frames", tc->frames},
                {"timescale", tc->rate.timescale},
                {"frameDuration", tc->rate.frameDuration},
                {"dropFrame", tc->dropFrame}};
}

std::optional<Timecode> timecodeFrom(const Json& j)
{
    if (j.is_null())
        return std::nullopt;
    return Timecode{j.at("frames").get<int64_t>(),
                    FrameRate{j.at("timescale").get<int64_t>(), j.at("frameDuration").get<int64_t>()},
                    j.at("dropFrame").get<bool>()};
}

} // namespace

void writeShootDescription(const Shoot& shoot, const std::filesystem::path& file)
{
    // Paths are stored relative to the shoot's folder, so the description still holds when the
    // files are moved or copied elsewhere.
    const auto inside = [&](const std::filesystem::path& path) {
        return path.lexically_relative(shoot.folder).generic_string();
    };
    // The kind is stored as its number, so reordering the ClipKind enumerators changes the meaning
    // of descriptions already written.
    Json clips = Json::array();
    for (const ShootClip& c : shoot.clips) {
        clips.push_back({{"name", c.name},
                         {"camera", c.camera},
                         {"path", inside(c.path)},
                         {"kind", static_cast<int>(c.kind)},
                         {"timescale", c.rate.timescale},
                         {"frameDuration", c.rate.frameDuration},
                         {"mp4", c.mp4},
                         {"duration", c.duration},
                         {"masterOffset", c.masterOffset},
                         {"trueLabel", c.trueLabel ? Json(*c.trueLabel) : Json(nullptr)},
                         {"trueStart", timecodeJson(c.trueStart)},
                         {"cameraTC", timecodeJson(c.cameraTC)}});
    }
    const Json description = {{"master", inside(shoot.master)},
                              {"startLabel", shoot.startLabel},
                              {"masterSeconds", shoot.masterSeconds},
                              {"clips", clips}};
    writeAll(file, description.dump(1));
}

// Rebuilds the shoot with its paths under the given folder. The files themselves are not looked
// at, and a missing key throws, so each field read here must also be written by
// writeShootDescription.
Shoot readShootDescription(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    const Json j = Json::parse(readAll(file));
    Shoot shoot;
    shoot.folder = folder;
    shoot.master = folder / j.at("master").get<std::string>();
    shoot.startLabel = j.at("startLabel").get<double>();
    shoot.masterSeconds = j.at("masterSeconds").get<double>();
    for (const Json& c : j.at("clips")) {
        ShootClip clip;
        clip.name = c.at("name").get<std::string>();
        clip.camera = c.at("camera").get<std::string>();
        clip.path = folder / c.at("path").get<std::string>();
        clip.kind = static_cast<ClipKind>(c.at("kind").get<int>());
        clip.rate = FrameRate{c.at("timescale").get<int64_t>(), c.at("frameDuration").get<int64_t>()};
        clip.mp4 = c.at("mp4").get<bool>();
        clip.duration = c.at("duration").get<double>();
        clip.masterOffset = c.at("masterOffset").get<double>();
        if (!c.at("trueLabel").is_null())
            clip.trueLabel = c.at("trueLabel").get<double>();
        clip.trueStart = timecodeFrom(c.at("trueStart"));
        clip.cameraTC = timecodeFrom(c.at("cameraTC"));
        shoot.clips.push_back(std::move(clip));
    }
    return shoot;
}

} // namespace kn::test
