#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Uuid.h"
#include "core/timecode/FrameRate.h"
#include "core/timecode/LabelClock.h"
#include "core/timecode/Timecode.h"

namespace kn {

// One camera clip's row and verdict: made when the clip is probed, filled by the
// matching and by stamping, written out by csvReport.
struct ClipResult {
    enum class Status { waiting, analyzing, matched, low, noMatch, failed, stamped, restored };

    std::filesystem::path id;            // the camera file; identity of the row
    std::string camera;                  // from the camera card's folder layout
    std::optional<FrameRate> rate;
    double duration = 0;                 // seconds
    std::optional<std::string> existingTC; // timecode the file carries (after stamping: the stamped one)
    // The timecode the file carried before any stamp of ours, which Restore
    // Originals gives back; absent when it had none. Stamping leaves it.
    std::optional<std::string> previousTC;
    Status status = Status::waiting;
    double progress = 0;                 // matching progress, 0 to 1
    double confidence = 0;               // 0 to 1
    std::optional<Timecode> proposed;    // the start timecode to stamp
    std::string master;                  // master segment the clip was placed in (its display name)
    // That segment's identity (MasterSegment::id): two recorders may well
    // both name their files "T001.WAV", and their segments then share a name.
    std::optional<Uuid> masterSegment;
    std::optional<double> offsetInMaster; // seconds into that segment
    std::optional<double> driftPPM;
    int64_t agreeing = 0;                // windows (or targeted checks) that agree
    int64_t windows = 0;                 // windows (or targeted checks) judged
    double psr = 0;
    std::string tcSource;                // where the master timecode at the placement came from
    std::string note;                    // sentences for the user about the verdict
    bool selected = false;               // ticked for stamping
    std::optional<bool> verified;        // after stamping: the read-back equals what was written
    bool hasUndo = false;                // the undo journal holds an entry for this file
    std::optional<double> clockSeconds;  // the file's own start timecode, label seconds
    std::optional<double> matchedLabel;  // master timecode at the placement, label seconds
    std::optional<double> ltcSeconds;    // start from LTC in the clip's own sound, label seconds
    // How each of those three labels counts (rate and drop frame), so that it
    // can become real time. No clock for a matchedLabel from a typed or
    // creation-time start, whose seconds pass as real seconds.
    std::optional<LabelClock> ownClock;
    std::optional<LabelClock> matchedClock;
    std::optional<LabelClock> ltcClock;
    std::string ltcNote;
    bool fragmented = false;             // fragmented MP4: cannot be stamped
    bool hasAudio = true;
    double videoStart = 0;               // seconds, in the file's time

    ClipResult() = default;
    // A new row for a file.
    explicit ClipResult(std::filesystem::path file) : id(std::move(file)) {}

    // Forgets the matching verdict (placement, confidence, counts, notes and
    // the selection) before the clip is matched again.
    void clearVerdict();

    // Low confidence, no match or failed: the results table marks the row.
    bool needsAttention() const
    {
        return status == Status::low || status == Status::noMatch || status == Status::failed;
    }

    // The texts shown to the user ("Ready", "Low confidence"...).
    static std::string_view rawValue(Status status);

    friend bool operator==(const ClipResult&, const ClipResult&) = default;
};

// The CSV results report of the rows, in the given order: a header line and one
// line per row, every line ending in a line feed. Numbers never follow the
// process locale.
std::string csvReport(const std::vector<ClipResult>& rows);

} // namespace kn

template <>
struct std::hash<kn::ClipResult> {
    size_t operator()(const kn::ClipResult& r) const noexcept;
};
