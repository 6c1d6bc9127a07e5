// The engine object and its two type-level groups: probing camera files into
// fresh rows, and stamping proposed timecodes into them.

#include "core/matching/Engine.h"

#include <algorithm>
#include <exception>

#include "core/audio/OffPool.h"
#include "core/io/BoundedGroup.h"
#include "core/io/ProcessorCount.h"
#include "core/media/CameraAudio.h"
#include "core/media/CameraFiles.h"
#include "core/media/CameraProbe.h"
#include "core/media/LTCStart.h"
#include "core/stamp/TimecodeWriter.h"
#include "core/text/Format.h"

namespace kn {

Engine::Engine(StampSettings s)
    : settings(std::move(s)),
      cores(activeProcessorCount()),
      onProgress([](const std::string&, double) {}),
      onClip([](const ClipResult&) {}),
      onLog([](const std::string&) {}),
      onClipProgress([](const std::filesystem::path&, double) {})
{
}

void Engine::loadMasters(const std::vector<std::filesystem::path>& urls, const FrameRate& rate,
                         std::optional<int64_t> channelsPerFile)
{
    timeline.load(urls, channelsPerFile);
    timeline.setSource(settings.source, settings.useLTC, rate);
}

void Engine::log(const std::string& line) const
{
    if (onLog)
        onLog(line);
}

void Engine::reportClip(const ClipResult& clip) const
{
    if (onClip)
        onClip(clip);
}

void Engine::progress(const std::string& phase, double fraction) const
{
    if (onProgress)
        onProgress(phase, fraction);
}

void Engine::probeClips(const std::vector<std::filesystem::path>& urls, const std::optional<FrameRate>& rate,
                        const ClipCallback& sink, int n)
{
    runBounded<char>(
        urls.size(), static_cast<size_t>(std::max(4, n)),
        [&](size_t i) {
            probeClip(urls[i], rate, sink);
            return char(0);
        },
        [](size_t, char&&) {});
}

namespace {

ClipResult probeRow(const std::filesystem::path& url, const std::optional<FrameRate>& rate)
{
    ClipResult row(url);
    CameraProbe probe;
    try {
        probe = CameraProbe::probe(url);
    } catch (const std::exception& e) {
        row.status = ClipResult::Status::failed;
        row.note = e.what();
        return row;
    }
    row.camera = probe.cameraName;
    if (probe.frameRate)
        row.rate = probe.frameRate;
    else if (rate && !probe.info && !needsOwnSoundReader(url))
        row.rate = rate;
    row.duration = probe.duration;
    if (probe.startTC) {
        row.existingTC = probe.startTC->description();
        row.ownClock = LabelClock{probe.startTC->rate, probe.startTC->dropFrame};
        row.clockSeconds = Timecode::labelSeconds(probe.startTC->rate, probe.startTC->dropFrame,
                                                  static_cast<double>(probe.startTC->frames));
    }
    // A single lookup: the journal lock is for read-modify-write only.
    const TimecodeWriter::Journal journal = TimecodeWriter::loadJournal();
    const TimecodeWriter::JournalEntry* undo = TimecodeWriter::findEntry(journal, url);
    row.hasUndo = undo != nullptr;
    // What the file carried before our stamps: for a file stamped before
    // (in this run or an earlier one) what its undo record gives back,
    // otherwise what it carries now. Stamping again keeps it.
    row.previousTC = row.existingTC;
    if (undo) {
        try {
            if (const std::optional<MovieInfo> original = TimecodeWriter::readOriginal(*undo, url))
                row.previousTC = original->existingTC ? std::optional(original->existingTC->description())
                                                      : std::nullopt;
        } catch (const std::exception&) {
            // A file whose original cannot be read is shown as it is now.
        }
    }
    row.fragmented = probe.info ? probe.info->fragmented : false;
    row.videoStart = probe.videoStart;
    if (!probe.hasAudio) {
        row.hasAudio = false;
        row.status = ClipResult::Status::failed;
        row.note = "No audio track to match";
        return row;
    }
    if (probe.frameRate && (probe.info || needsOwnSoundReader(url))) {
        if (auto source = findLTCSource(url, row.duration)) {
            // Keeps the timecode channel out of every later matching mix.
            CameraAudio::setExcludedSource(url, source);
            if (auto ltc = readLTCStart(url, *source, row.videoStart, row.duration, *probe.frameRate)) {
                row.ltcSeconds = ltc->seconds;
                row.ltcClock = LabelClock{*probe.frameRate, ltc->dropFrame};
                row.ltcNote = "LTC on " + source->description();
                if (ltc->spread > 1.5)
                    row.ltcNote += " (unsteady: " + text::fixed(ltc->spread, 0) + " frames)";
            }
        }
    }
    row.hasAudio = true;
    if (!row.rate) {
        row.status = ClipResult::Status::failed;
        row.note = "No video frame rate found";
    }
    return row;
}

} // namespace

void Engine::probeClip(const std::filesystem::path& url, const std::optional<FrameRate>& rate,
                       const ClipCallback& sink)
{
    ClipResult row(url);
    try {
        row = probeRow(url, rate);
    } catch (const std::exception& e) {
        // The sink hears of every file exactly once, whatever went wrong.
        row = ClipResult(url);
        row.status = ClipResult::Status::failed;
        row.note = e.what();
    }
    sink(row);
}

void Engine::stampClips(const std::vector<ClipResult>& clips, const StampSink& sink, int n)
{
    runBounded<char>(
        clips.size(), static_cast<size_t>(std::min(8, std::max(2, n))),
        [&](size_t i) {
            stampClip(clips[i], sink);
            return char(0);
        },
        [](size_t, char&&) {});
}

void Engine::stampClip(const ClipResult& clip, const StampSink& sink)
{
    if (!clip.proposed)
        return;
    ClipResult row = clip;
    const Timecode proposed = *clip.proposed;
    std::string name = clip.id.filename().string();
    std::string line;
    try {
        std::string written = offPool([&] { return TimecodeWriter::stamp(clip.id, proposed); });
        std::optional<int64_t> back = TimecodeWriter::readStartFrame(clip.id);
        bool verified = back && *back == proposed.frames;
        row.verified = verified;
        row.hasUndo = true;
        line = name + ": " + written + ", Start TC " + proposed.description();
        if (verified) {
            row.status = ClipResult::Status::stamped;
            row.existingTC = proposed.description();
            line += " (verified)";
        } else {
            // A file whose timecode does not read back is no success; its
            // undo record stays so that it can be restored.
            row.status = ClipResult::Status::failed;
            row.note = "The timecode read back does not match the one written (" + proposed.description() + ")";
            line += " — VERIFY FAILED";
        }
    } catch (const std::exception& e) {
        row.status = ClipResult::Status::failed;
        row.note = std::string("Stamp failed: ") + e.what();
        // A stamp that failed has an undo record only when the writer could
        // not take back what it had written (or the file was stamped before).
        if (TimecodeWriter::findEntry(TimecodeWriter::loadJournal(), clip.id))
            row.hasUndo = true;
        line = name + ": stamp failed — " + e.what();
    }
    sink(row, line);
}

} // namespace kn
