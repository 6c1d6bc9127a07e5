/*
 * Turns a list of WAV files into takes, and the takes into segments in which the timecode runs on
 * to within 10 ms, noting problems in issues along the way. load opens and groups the files, sorts
 * the takes and hands them to stitch, which compares neighbours only and so depends on that order.
 * updateFallbackStarts reads the finished segments and therefore comes after stitching. setSource
 * calls it again, then lets a typed start replace the base.
 */
#include "core/audio/MasterTimeline.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "core/io/LocalTime.h"
#include "core/io/OutOfRoom.h"
#include "core/text/Format.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

// The grouping key: parallel files of one take share their embedded start
// and rate; files without embedded timecode fall together only when date,
// length, rate and take name agree.
std::string groupKey(const WAVFile& f)
{
    // The prefixes tr and dt keep the two kinds of key apart, so a file with embedded timecode
    // never joins a group of files without it. A reference of 172800000 at 48 kHz gives
    // tr172800000-48000.
    if (f.timeReference())
        return "tr" + std::to_string(*f.timeReference()) + "-" + std::to_string(f.sampleRate());
    int64_t date = 0;
    if (f.originationDate())
        date = std::chrono::duration_cast<std::chrono::nanoseconds>(f.originationDate()->time_since_epoch()).count();
    return "dt" + std::to_string(date) + "-" + std::to_string(f.frameCount()) + "-" +
           std::to_string(f.sampleRate()) + "-" + f.takeName().value_or(f.name());
}

double timecodeFps(const MasterTake& take)
{
    for (const auto& f : take.files())
        if (f->tcRate())
            return f->tcRate()->fps();
    // Serves only to express a gap in frames for the messages; whether two takes are joined is
    // decided in samples.
    return 25;
}

} // namespace

void MasterTimeline::load(const std::vector<std::filesystem::path>& urls, std::optional<int64_t> channelsPerFile)
{
    issues.clear();
    ranOutOfRoom = false;

    std::vector<std::shared_ptr<const WAVFile>> opened;
    for (const auto& url : urls) {
        try {
            opened.push_back(WAVFile::open(url));
        } catch (const std::exception& e) {
            if (isOutOfRoom(e)) {
                // Every file after it would fail the same way, and naming
                // thousands of good files unreadable would send the user
                // looking for damage that is not there.
                ranOutOfRoom = true;
                issues.emplace_back(Issue::Severity::error, "Too many master files to open at once",
                                    "The system could open only " + std::to_string(opened.size()) + " of the " +
                                        std::to_string(urls.size()) +
                                        " files at once; the others are left out. They are not damaged.");
                break;
            }
            issues.emplace_back(Issue::Severity::error, "Can't read " + url.filename().string(), e.what());
        }
    }

    // Groups keep the order in which their first file came.
    std::vector<std::vector<std::shared_ptr<const WAVFile>>> groups;
    std::map<std::string, size_t> groupOfKey;
    for (const auto& f : opened) {
        // A new key gets the index its group is about to take, so the group must be appended
        // before the access below. The third distinct key maps to 2 and becomes groups[2].
        auto [it, fresh] = groupOfKey.try_emplace(groupKey(*f), groups.size());
        if (fresh)
            groups.emplace_back();
        groups[it->second].push_back(f);
    }

    std::vector<std::shared_ptr<MasterTake>> made;
    for (auto& g : groups)
        made.push_back(std::make_shared<MasterTake>(std::move(g), channelsPerFile));
    // Takes that compare equal keep the order in which their groups were formed.
    std::stable_sort(made.begin(), made.end(),
                     [](const auto& a, const auto& b) { return MasterTake::recordedBefore(*a, *b); });
    takes = std::move(made);

    std::vector<int64_t> families;
    for (const auto& t : takes)
        families.push_back(t->analysisRate());
    // unique drops only adjacent repeats, hence the sort. More than one value left means more than
    // one family; the takes are kept either way.
    std::sort(families.begin(), families.end());
    if (std::unique(families.begin(), families.end()) - families.begin() > 1)
        issues.emplace_back(Issue::Severity::error, "Mixed sample rate families",
                            "Masters mix 44.1 kHz and 48 kHz families. Process each family separately.");

    // stitch only appends, so the segments of an earlier load must go first.
    segments.clear();
    stitch();

    bool anyTimeReference = std::any_of(takes.begin(), takes.end(),
                                        [](const auto& t) { return t->firstFile().timeReference().has_value(); });
    if (!takes.empty() && !anyTimeReference)
        issues.emplace_back(Issue::Severity::warning, "No embedded timecode in the master WAV files",
                            "Unless LTC audio is found, cameras are aligned to a start timecode you set (or the "
                            "earliest creation time).");
    bool someWithoutRate = std::any_of(takes.begin(), takes.end(), [](const auto& t) {
        return std::none_of(t->files().begin(), t->files().end(), [](const auto& f) { return f->tcRate().has_value(); });
    });
    if (someWithoutRate && anyTimeReference)
        issues.emplace_back(Issue::Severity::info, "Timecode frame rate not stated in some master files",
                            "Those files are read at each camera clip's own frame rate.");

    updateFallbackStarts();
}

// Walks the sorted takes with one open run: a take either extends the run or closes it into a
// segment and starts the next. Takes without a time reference, or with differing sample rates, are
// not joined and raise no issue here.
void MasterTimeline::stitch()
{
    std::vector<std::shared_ptr<MasterTake>> run;
    auto close = [&] {
        if (!run.empty())
            segments.push_back(std::make_shared<MasterSegment>(std::move(run)));
        run.clear();
    };
    for (const auto& t : takes) {
        if (!run.empty()) {
            const MasterTake& p = *run.back();
            const WAVFile& pf = p.firstFile();
            const WAVFile& tf = t->firstFile();
            if (pf.timeReference() && tf.timeReference() && pf.sampleRate() == tf.sampleRate()) {
                const int64_t r = pf.sampleRate();
                const int64_t gap = *tf.timeReference() - (*pf.timeReference() + p.frameCount());
                const std::string names = p.displayName() + " \u2192 " + t->displayName();
                // Up to 10 ms either way counts as continuous, which is 480 samples at 48 kHz. A
                // take starting at 1000000 with 480000 samples ends at 1480000, so one starting at
                // 1480100 joins it.
                if (std::llabs(gap) <= r / 100) {
                    issues.emplace_back(Issue::Severity::info, "Stitched " + names,
                                        "Timecode continues exactly across the split.");
                    run.push_back(t);
                    continue;
                }
                const double frames = timecodeFps(p) * static_cast<double>(gap) / static_cast<double>(r);
                // Both messages need isSplitPart, so other neighbours become separate segments
                // without an issue. A jump must also be shorter than 2 s to be reported. Neither
                // case joins the takes.
                if (gap < 0 && *pf.timeReference() < *tf.timeReference() && isSplitPart(p, *t))
                    issues.emplace_back(Issue::Severity::error, "Timecode overlap at " + names,
                                        t->displayName() + " starts " + text::fixed(-frames, 0) +
                                            " frames before " + p.displayName() +
                                            " ends. The timecode was reset or jammed again.");
                else if (gap > 0 && static_cast<double>(gap) < 2.0 * static_cast<double>(r) && isSplitPart(p, *t))
                    issues.emplace_back(Issue::Severity::warning, "Timecode jump at split " + names,
                                        text::fixed(frames, 0) + " frames are missing between the two files.");
            }
        }
        close();
        run.push_back(t);
    }
    close();
}

// The zero point is the earliest creation date among the segments' first takes, or the present
// time when none has one. Starts at 10:00:00 and 10:12:30 give 0 and 750 s; an undated segment
// gets 0.
void MasterTimeline::updateFallbackStarts()
{
    std::optional<Clock::time_point> base;
    for (const auto& s : segments)
        if (const auto& d = s->takes.front()->creationDate())
            if (!base || *d < *base)
                base = *d;
    const Clock::time_point baseDate = base.value_or(Clock::now());
    for (const auto& s : segments) {
        Clock::time_point d = s->takes.front()->creationDate().value_or(baseDate);
        s->fallbackStart = std::max(0.0, std::chrono::duration<double>(d - baseDate).count());
    }
    if (source.kind() == TimecodeSource::Kind::earliestCreation)
        fallbackBase = LocalTime::timeOfDay(baseDate);
}

void MasterTimeline::setSource(const TimecodeSource& newSource, bool newUseLTC, const FrameRate& rate)
{
    source = newSource;
    useLTC = newUseLTC;
    updateFallbackStarts();
    if (source.isManual()) {
        // Dividing by the nominal rate gives label seconds: 10:00:00:00 at 25 fps is 900000 frames
        // and so 36000. Text that can't be parsed gives 0.
        auto tc = Timecode::parse(source.manualText(), rate, false);
        fallbackBase = tc ? static_cast<double>(tc->frames) / static_cast<double>(rate.nominal()) : 0.0;
    }
}

double MasterTimeline::totalSeconds() const
{
    // Segments may differ in sample rate, so each is converted to seconds before adding.
    double total = 0;
    for (const auto& s : segments)
        total += static_cast<double>(s->frameCount) / static_cast<double>(s->sampleRate);
    return total;
}

} // namespace kn
