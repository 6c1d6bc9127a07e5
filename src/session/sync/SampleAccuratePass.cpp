/*
 * Moves placed audio items to the position measured against the clock files, cutting them where
 * the offset jumps. The run first builds one master reader from the clock files, then takes the
 * items in order, measures each distinct file and start once through refine, and lets applied turn
 * the result into new items. Clock items pass through unchanged, and items that cannot be measured
 * keep their place and gain a remark. The results and the list of unusable items live for one run
 * only.
 */
#include "session/sync/SampleAccuratePass.h"

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "core/audio/WAVFile.h"
#include "core/text/Format.h"
#include "session/sync/ChunkReader.h"
#include "session/sync/FileWindowReader.h"
#include "session/sync/MasterReader.h"
#include "session/sync/Recording.h"

namespace kn {

namespace {

constexpr double kRate = 48000;

// Items that share a file and a start (one file split into one item per
// channel) are measured once.
using Key = std::pair<std::string, double>;

// The start is compared exactly, so items share a measurement only when their starts are the same
// double. Channels are not part of the key: the first item met supplies the sound that is measured
// for all of them.
Key keyOf(const PlacedAudio& item)
{
    return {item.url.string(), item.trueStart};
}

std::string fileName(const std::filesystem::path& url)
{
    return url.filename().string();
}

// Like printf("%+.<decimals>f").
std::string signedFixed(double value, int decimals)
{
    std::string text = text::fixed(value, decimals);
    return text.starts_with('-') ? text : "+" + text;
}

// Turns a failed open into null, so one bad file costs only its own items and not the whole run.
std::shared_ptr<const WAVFile> openOrNothing(const std::filesystem::path& url)
{
    try {
        return WAVFile::open(url);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Why there is no clock to measure against; the texts say which it was.
enum class NoMaster { notOnTimeline, unreadable, not48k };

std::string skipLine(NoMaster why)
{
    switch (why) {
    case NoMaster::notOnTimeline:
        return "Sample-accurate: the master audio is not on the timeline, so it was skipped";
    case NoMaster::unreadable:
        return "Sample-accurate: the master audio could not be opened, so it was skipped";
    case NoMaster::not48k:
        return "Sample-accurate: the master audio is not 48 kHz, so it was skipped";
    }
    return {};
}

const char* const kOnly48k = "Sample-accurate: only 48 kHz files, left as placed";
const char* const kNoResult =
    "Sample-accurate: not enough clear shared sound with the master to improve it, left as placed";

} // namespace

void SampleAccuratePass::addRemark(PlacedAudio& item, const std::string& remark)
{
    item.note = item.note.empty() ? remark : item.note + " · " + remark;
}

// An offset of 0.01234 and a drift of 0.00002 begin the text with "+12.34 ms, clock +20.0 ppm
// (speed 99.99800%)". Drift is tested against exactly 0 because that value means none was
// accepted.
std::string SampleAccuratePass::message(const OffsetMeasure::Result& result)
{
    std::string text = "Sample-accurate: " + signedFixed(result.offset * 1000, 2) + " ms";
    if (result.drift != 0)
        text += ", clock " + signedFixed(result.drift * 1e6, 1) + " ppm (speed " +
                text::fixed(100 / (1 + result.drift), 5) + "%)";
    const size_t pieces = result.pieces.size();
    if (pieces >= 2)
        text += ", " + std::to_string(pieces - 1) + " cut" + (pieces >= 3 ? "s" : "") + " at quiet moments";
    text += "; loud moments within 1 ms: " + text::fixed(result.agreeBefore * 100, 0) + "% → " +
            text::fixed(result.agreeAfter * 100, 0) + "% (" + std::to_string(result.loud) + " of " +
            std::to_string(result.windows) + " checks were loud)";
    return text;
}

// An item with one piece and no drift is just moved; otherwise the pieces are laid end to end. At
// 25 fps, with a start of 1000, an offset of 0.02 s and a second piece from 100 s to 200 s offset
// by 0.04 s, the first piece covers 1000.5 to 3500.5. The second has its content at 1001.5, starts
// at 3500.5, reads from (3500.5 - 1001.5) / 25 = 99.96 s and ends at 6001.5.
std::vector<PlacedAudio> SampleAccuratePass::applied(const PlacedAudio& item, const OffsetMeasure::Result& result,
                                                     double fps)
{
    const std::string text = message(result);
    if (result.pieces.size() <= 1 && result.drift == 0) {
        PlacedAudio moved = item;
        moved.trueStart = item.trueStart + result.offset * fps;
        // The whole frame is only for placing; trueStart keeps the fraction.
        moved.recordFrame = std::llround(moved.trueStart);
        addRemark(moved, text);
        return {moved};
    }
    const double scale = fps * (1 + result.drift); // timeline frames per second of the file
    std::vector<PlacedAudio> pieces;
    for (size_t i = 0; i < result.pieces.size(); ++i) {
        const OffsetMeasure::Piece& p = result.pieces[i];
        PlacedAudio piece = item;
        const double content = item.trueStart + fps * (result.offset + p.offset);
        piece.content = content;
        // Starting where the previous piece ends leaves neither gap nor overlap on the timeline.
        // The jump in offset is taken up by srcIn instead, so this needs the pieces in time order.
        piece.trueStart = i == 0 ? content : *pieces.back().cutOut;
        piece.cutOut = content + scale * p.to;
        // Dividing by scale turns timeline frames back into seconds of the file, drift included.
        // The clamp keeps the piece from starting before the file's first sample.
        piece.srcIn = std::max((piece.trueStart - content) / scale, 0.0);
        piece.speed = result.drift != 0 ? std::optional(100 / (1 + result.drift)) : std::nullopt;
        piece.piece = static_cast<int>(i);
        piece.recordFrame = std::llround(piece.trueStart);
        if (i == 0) {
            addRemark(piece, text);
        } else {
            // Identity is the id, so only the first piece may keep the item's own. Later pieces
            // also get a fresh note in place of the copied one, and it gives the offset relative
            // to the first figure, not the total.
            piece.id = Uuid::random();
            piece.note = "Sample-accurate piece " + std::to_string(i + 1) + ": " + signedFixed(p.offset * 1000, 2) +
                         " ms";
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<PlacedAudio> SampleAccuratePass::run(const std::vector<PlacedAudio>& audio) const
{
    auto isClock = [&](const PlacedAudio& item) { return clockFiles.count(item.url) > 0; };

    // The clock: one entry per clock file on the timeline, from its first item.
    MasterReader master;
    master.rate = kRate;
    // Holds every clock file met, even one that fails to open. Together with opened it picks the
    // reason logged when no entry results: none seen, none opened, or none at 48 kHz.
    std::set<std::filesystem::path> seen;
    bool opened = false;
    for (const PlacedAudio& item : audio) {
        if (!isClock(item) || !seen.insert(item.url).second)
            continue;
        auto file = openOrNothing(item.url);
        if (!file)
            continue;
        opened = true;
        if (file->sampleRate() != static_cast<int64_t>(kRate))
            continue;
        MasterReader::Entry entry{file, item.trueStart / fps, {}};
        // Takes the channels from the file and not from the item, since the item may carry only
        // some of them.
        for (int c = 0; c < usedChannels(*file); ++c)
            entry.channels.push_back(c);
        master.entries.push_back(std::move(entry));
    }
    // One usable clock file is enough to go on. With none, the items go back untouched, without
    // remarks.
    if (master.entries.empty()) {
        onLog(skipLine(seen.empty() ? NoMaster::notOnTimeline : opened ? NoMaster::not48k : NoMaster::unreadable));
        return audio;
    }
    const OffsetMeasure::Reader masterReader = [&master](double t, double d) {
        return std::optional(master.readMasterWindow(t, d, kRate));
    };

    // Counts distinct measurements, not items, so that the total matches started, which also rises
    // once per key.
    std::set<Key> keys;
    for (const PlacedAudio& item : audio)
        if (!isClock(item))
            keys.insert(keyOf(item));
    const size_t total = keys.size();

    // An empty result is stored too, so a measurement that found nothing is not repeated for the
    // next item with the same key.
    std::map<Key, std::optional<OffsetMeasure::Result>> results;
    // Files that cannot be opened or are not at 48 kHz, so that every item of
    // one file is told so without opening it again or counting it twice.
    std::set<Key> unusable;
    std::vector<PlacedAudio> out;
    size_t started = 0;

    auto leaveUnusable = [&](const PlacedAudio& item) {
        unusable.insert(keyOf(item));
        PlacedAudio kept = item;
        addRemark(kept, kOnly48k);
        out.push_back(std::move(kept));
    };

    // Each item gets its own pieces and log line even when the measurement is shared, because the
    // result is applied to that item's own fields.
    auto apply = [&](const PlacedAudio& item, const std::optional<OffsetMeasure::Result>& result) {
        if (!result) {
            PlacedAudio kept = item;
            addRemark(kept, kNoResult);
            out.push_back(std::move(kept));
            return;
        }
        for (PlacedAudio& piece : applied(item, *result, fps))
            out.push_back(std::move(piece));
        onLog(item.trackName + " (" + fileName(item.url) + "): " + message(*result));
    };

    for (const PlacedAudio& item : audio) {
        // After a cancel the remaining items are still copied out as placed, so the returned list
        // loses none of them.
        if (isClock(item) || (cancelled && cancelled->load())) {
            out.push_back(item);
            continue;
        }
        const Key key = keyOf(item);
        if (auto known = results.find(key); known != results.end()) {
            apply(item, known->second);
            continue;
        }
        if (unusable.count(key)) {
            leaveUnusable(item);
            continue;
        }
        ++started;
        // The fraction stays at 0.95 for every item; only the text advances.
        onProgress("Sample-accurate " + std::to_string(started) + " of " + std::to_string(total) + ": " +
                       fileName(item.url),
                   0.95);

        OffsetMeasure::Reader itemReader;
        // Both readers are declared out here because itemReader holds only a pointer or reference
        // to them, and they must outlive the refine call. The chunk reader is also questioned
        // after it.
        std::unique_ptr<ChunkReader> chunks;
        FileWindowReader fileReader;
        // Camera sound is measured by its first source only. A clip without a result counts its
        // video start as 0.
        if (!item.sources.empty()) {
            const auto clip = clipResults.find(item.url);
            const double v0 = clip != clipResults.end() ? clip->second.videoStart : 0.0;
            ChunkReader::Decoder decoder;
            if (readCameraSound)
                decoder = [this, url = item.url, source = item.sources.front()](double start, double duration) {
                    return readCameraSound(url, source, start, duration);
                };
            chunks = std::make_unique<ChunkReader>(item.url, item.sources.front(), v0, std::move(decoder));
            itemReader = [reader = chunks.get()](double t, double d) { return reader->read(t, d); };
        } else {
            fileReader.file = openOrNothing(item.url);
            if (!fileReader.file || fileReader.file->sampleRate() != static_cast<int64_t>(kRate)) {
                leaveUnusable(item);
                continue;
            }
            fileReader.channels = item.channels;
            fileReader.rate = kRate;
            itemReader = [&fileReader](double t, double d) { return fileReader.readFileWindow(t, d, kRate); };
        }

        const std::string label = item.trackName + " " + fileName(item.url);
        // Frames become seconds here: at 25 fps a length of 15000 frames is passed as 600.
        auto result = refine(label, itemReader, masterReader, item.mediaDuration / fps, item.trueStart / fps);
        // Must come before the result is stored. Otherwise later items with this key would find an
        // empty result and be told there was too little shared sound.
        if (chunks && chunks->isOtherRate()) {
            // Camera sound tells its rate only once it is decoded: the first
            // decode found another rate, and the reader read nothing more.
            leaveUnusable(item);
            continue;
        }
        results[key] = result;
        apply(item, result);
    }
    return out;
}

} // namespace kn
