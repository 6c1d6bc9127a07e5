/*
 * Builds a stream of LTC sound frame by frame through one libltc encoder and records where each
 * frame begins and which label it carries. The encoder holds the running timecode, so the order of
 * calls matters: the drop flag, the start label and the steps back for the lead-in come before the
 * loop. Inside the loop the label is read before encoding and stepped afterwards. Raw digits
 * replace the label for one encoding only.
 */
#include "support/LtcGenerator.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include <ltc.h>

namespace kn::test {

namespace {

struct EncoderFree {
    void operator()(LTCEncoder* e) const { ltc_encoder_free(e); }
};
using Encoder = std::unique_ptr<LTCEncoder, EncoderFree>;

// Only the placement of the binary group flags differs between standards.
LTC_TV_STANDARD standardFor(double fps)
{
    // The half-frame margins let fractional rates fall in with their neighbours: 24000/1001 (about
    // 23.976) gives the film standard, 30000/1001 the 525-line one.
    if (std::fabs(fps - 25) < 0.5)
        return LTC_TV_625_50;
    if (fps < 24.5)
        return LTC_TV_FILM_24;
    return LTC_TV_525_60;
}

SMPTETimecode smpte(const LtcLabel& label)
{
    // Value-initialised so that the date and zone members, which a label does not have, are zero.
    SMPTETimecode t{};
    t.hours = static_cast<unsigned char>(label.h);
    t.mins = static_cast<unsigned char>(label.m);
    t.secs = static_cast<unsigned char>(label.s);
    t.frame = static_cast<unsigned char>(label.f);
    return t;
}

LtcLabel labelOf(const ::LTCFrame& f)
{
    // Each field is stored as two decimal digits: tens 2 and units 3 give 23.
    return {static_cast<int>(f.hours_tens * 10 + f.hours_units), static_cast<int>(f.mins_tens * 10 + f.mins_units),
            static_cast<int>(f.secs_tens * 10 + f.secs_units), static_cast<int>(f.frame_tens * 10 + f.frame_units)};
}

} // namespace

std::vector<LtcGeneratedFrame> LtcSignal::bodyFrames() const
{
    std::vector<LtcGeneratedFrame> out;
    for (const auto& f : frames)
        if (f.body)
            out.push_back(f);
    return out;
}

LtcSignal generateLtc(const LtcOptions& o)
{
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (o.sampleRate <= 0 || !(o.fps > 0))
        throw std::runtime_error("LTC generator: bad sample rate or frame rate");
    const LTC_TV_STANDARD standard = standardFor(o.fps);
    Encoder enc(ltc_encoder_create(o.sampleRate, o.fps, standard, 0));
    if (!enc)
        throw std::runtime_error("LTC generator: libltc refused the settings");
    ltc_encoder_set_filter(enc.get(), o.riseTime);
    // Full scale in libltc's 8-bit output (1..255 around 128); scaled below.
    if (ltc_encoder_set_volume(enc.get(), 0.0) != 0)
        throw std::runtime_error("LTC generator: libltc refused the volume");

    // The flag must be set before the label: libltc skips the dropped labels
    // only for frames that carry it.
    ::LTCFrame frame;
    // Read first, so that writing the frame back changes the flag and keeps the rest as the
    // encoder set it up.
    ltc_encoder_get_frame(enc.get(), &frame);
    frame.dfbit = o.dropFrame ? 1 : 0;
    ltc_encoder_set_frame(enc.get(), &frame);
    SMPTETimecode start = smpte(o.start);
    ltc_encoder_set_timecode(enc.get(), &start);
    // Steps back so that the count reaches start at the first body frame: at 25 fps, start
    // 10:00:00:00 with one lead-in frame begins at 09:59:59:24.
    for (size_t i = 0; i < o.leadInFrames; ++i)
        ltc_encoder_dec_timecode(enc.get());

    LtcSignal out;
    // Used for reserving only; frame positions come from the samples really produced. 48000 at 25
    // fps is 1920 samples a frame.
    const double perFrame = o.sampleRate / o.fps;
    const size_t total = o.leadInFrames + o.frames + o.leadOutFrames;
    out.samples.reserve(static_cast<size_t>(o.silenceBefore + o.silenceAfter) +
                        static_cast<size_t>(std::ceil(perFrame * static_cast<double>(total))) + 16);
    out.samples.assign(static_cast<size_t>(std::max<int64_t>(o.silenceBefore, 0)), 0.0f);
    // Maps the largest swing, 127 steps from the middle, to the amplitude: at 0.5, byte 255
    // becomes 0.5 and byte 1 becomes -0.5.
    const float scale = static_cast<float>(o.amplitude / 127.0) * (o.inverted ? -1.0f : 1.0f);

    for (size_t i = 0; i < total; ++i) {
        const bool body = i >= o.leadInFrames && i < o.leadInFrames + o.frames;
        // Wraps around for lead-in frames, so it may be used only when body is true.
        const size_t bodyIndex = i - o.leadInFrames;
        if (body) {
            // Applied before the label is read, so the recorded label is the new one. If several
            // jumps name the same frame, the last in the list wins.
            for (const LtcJump& jump : o.jumps) {
                if (jump.atFrame == bodyIndex) {
                    SMPTETimecode t = smpte(jump.label);
                    ltc_encoder_set_timecode(enc.get(), &t);
                }
            }
        }
        ltc_encoder_get_frame(enc.get(), &frame);
        // Taken before this frame's sound is appended, so the current size is the index of its
        // first sample.
        out.frames.push_back({static_cast<int64_t>(out.samples.size()), labelOf(frame), frame.dfbit != 0, body});

        ::LTCFrame counted = frame;
        auto raw = body ? o.rawDigits.find(bodyIndex) : o.rawDigits.end();
        if (raw != o.rawDigits.end()) {
            const LtcDigits& d = raw->second;
            frame.frame_units = d.frameUnits & 15;
            frame.frame_tens = d.frameTens & 3;
            frame.secs_units = d.secondUnits & 15;
            frame.secs_tens = d.secondTens & 7;
            frame.mins_units = d.minuteUnits & 15;
            frame.mins_tens = d.minuteTens & 7;
            frame.hours_units = d.hourUnits & 15;
            frame.hours_tens = d.hourTens & 3;
            ltc_encoder_set_frame(enc.get(), &frame);
        }
        ltc_encoder_encode_frame(enc.get());
        // Puts the counted label back, otherwise the increment below would go on from the raw
        // digits.
        if (raw != o.rawDigits.end())
            ltc_encoder_set_frame(enc.get(), &counted);

        ltcsnd_sample_t* buffer = nullptr;
        // The last argument flushes the encoder's buffer, so each pass gets only the sound of its
        // own frame.
        const int n = ltc_encoder_get_bufferptr(enc.get(), &buffer, 1);
        const size_t at = out.samples.size();
        out.samples.resize(at + static_cast<size_t>(n));
        float* to = out.samples.data() + at;
        for (int k = 0; k < n; ++k)
            to[k] = static_cast<float>(static_cast<int>(buffer[k]) - 128) * scale;
        ltc_encoder_inc_timecode(enc.get());
    }
    out.samples.resize(out.samples.size() + static_cast<size_t>(std::max<int64_t>(o.silenceAfter, 0)), 0.0f);
    return out;
}

} // namespace kn::test
