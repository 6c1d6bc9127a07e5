/*
 * Carries the row's non-trivial operations: forgetting a verdict, naming a status, writing rows as
 * CSV and hashing a row. The report turns each row into one line of fields, using the helpers
 * above it for quoting, path parts and absent numbers. Nothing here keeps state between calls, and
 * only clearVerdict changes a row.
 */
#include "core/matching/ClipResult.h"

#include "core/text/Format.h"

namespace kn {

// Leaves status and progress as they are, so the caller sets those. What probing and stamping
// found (rate, timecodes, LTC, verified, hasUndo) stays too, but a note written by either goes.
void ClipResult::clearVerdict()
{
    confidence = 0;
    proposed.reset();
    master.clear();
    masterSegment.reset();
    offsetInMaster.reset();
    driftPPM.reset();
    agreeing = 0;
    windows = 0;
    psr = 0;
    tcSource.clear();
    note.clear();
    selected = false;
    matchedLabel.reset();
    matchedClock.reset();
}

std::string_view ClipResult::rawValue(Status status)
{
    switch (status) {
    case Status::waiting:
        return "Waiting";
    case Status::analyzing:
        return "Analyzing";
    case Status::matched:
        return "Ready";
    case Status::low:
        return "Low confidence";
    case Status::noMatch:
        return "No match";
    case Status::failed:
        return "Error";
    case Status::stamped:
        return "Stamped";
    case Status::restored:
        return "Restored";
    }
    // Reached only by a value outside the enum. With no default case above, a compiler can warn
    // when a new status lacks its text.
    return {};
}

namespace {

// Doubles each quote inside the text, so a"b becomes "a""b"; commas and line breaks then stay
// within the one field.
std::string csvQuoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The last path component, as a file URL names it (the root folder is "/").
std::string lastComponent(const std::filesystem::path& path)
{
    std::filesystem::path p = path;
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path(); // "folder/" names "folder"
    if (p.empty())
        return {};
    if (p == p.root_path())
        return p.root_path().string();
    return p.filename().string();
}

// "/a/b/c.mov" gives "b", "/c.mov" gives "/", and a bare "c.mov" gives an empty text.
std::string folderOf(const std::filesystem::path& path)
{
    std::filesystem::path p = path;
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return lastComponent(p.parent_path());
}

// An absent value gives an empty field, so it stays distinct from a measured zero.
std::string optionalFixed(const std::optional<double>& value, int decimals)
{
    return value ? text::fixed(*value, decimals) : std::string();
}

} // namespace

std::string csvReport(const std::vector<ClipResult>& rows)
{
    // The fields below must keep this order and number. Start TC is the proposed timecode, not the
    // one the file carries.
    std::string out = "File,Folder,Camera,FPS,Duration (s),Status,Confidence %,Start TC,Previous TC,Master,"
                      "Offset in master (s),Drift ppm,Windows agreeing,TC source,Notes\n";
    for (const ClipResult& r : rows) {
        std::string line;
        line += csvQuoted(lastComponent(r.id)) + ",";
        line += csvQuoted(folderOf(r.id)) + ",";
        line += csvQuoted(r.camera) + ",";
        line += (r.rate ? r.rate->description() : std::string()) + ",";
        line += text::fixed(r.duration, 2) + ",";
        line += std::string(ClipResult::rawValue(r.status)) + ",";
        line += text::fixed(r.confidence * 100, 0) + ",";
        line += (r.proposed ? r.proposed->description() : std::string()) + ",";
        line += r.previousTC.value_or(std::string()) + ",";
        line += csvQuoted(r.master) + ",";
        line += optionalFixed(r.offsetInMaster, 4) + ",";
        line += optionalFixed(r.driftPPM, 1) + ",";
        line += text::padded(r.agreeing, 1) + "/" + text::padded(r.windows, 1) + ",";
        line += r.tcSource + ",";
        line += csvQuoted(r.note);
        out += line + "\n";
    }
    return out;
}

} // namespace kn

namespace {
template <class T>
void mix(size_t& h, const T& value)
{
    // The shifts make the result depend on order, so two fields that swap values change the hash.
    h ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}
} // namespace

// Covers the same fields as the defaulted ==, so equal rows hash alike. Even a progress update
// changes the hash: a row must not be altered while it is a key in a hashed container.
size_t std::hash<kn::ClipResult>::operator()(const kn::ClipResult& r) const noexcept
{
    size_t h = std::filesystem::hash_value(r.id);
    mix(h, r.camera);
    mix(h, r.rate);
    mix(h, r.duration);
    mix(h, r.existingTC);
    mix(h, r.previousTC);
    mix(h, static_cast<int>(r.status));
    mix(h, r.progress);
    mix(h, r.confidence);
    mix(h, r.proposed);
    mix(h, r.master);
    mix(h, r.masterSegment);
    mix(h, r.offsetInMaster);
    mix(h, r.driftPPM);
    mix(h, r.agreeing);
    mix(h, r.windows);
    mix(h, r.psr);
    mix(h, r.tcSource);
    mix(h, r.note);
    mix(h, r.selected);
    mix(h, r.verified);
    mix(h, r.hasUndo);
    mix(h, r.clockSeconds);
    mix(h, r.matchedLabel);
    mix(h, r.ltcSeconds);
    mix(h, r.ownClock);
    mix(h, r.matchedClock);
    mix(h, r.ltcClock);
    mix(h, r.ltcNote);
    mix(h, r.fragmented);
    mix(h, r.hasAudio);
    mix(h, r.videoStart);
    return h;
}
