#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QString>

#include "core/matching/ClipResult.h"
#include "stamp/model/SegmentSummary.h"

namespace kn {

// The texts the stamp window builds itself: the drop zones' counts and detail
// lines, the core count and the two confirmations. Pure.

// "WAV file" for one, else "WAV files" (also for none).
QString masterCountLabel(size_t count);
// "clip" for one, else "clips".
QString clipCountLabel(size_t count);

// "Reading…" while headers are read (`reading`) and nothing is known yet;
// "Can't read this file" once none of the files gave any audio; else, for
// example, "2 recordings · 1 h 02 min · LTC track + no TC\n10:00:00:00 – 11:02:10:05".
QString masterDetail(const std::vector<SegmentSummary>& segments, size_t masterCount, double masterSeconds,
                     bool reading);
// "12 min 40 s of footage · 23.976 fps, 25 fps · 2 cameras".
QString clipDetail(std::span<const ClipResult> clips, double footageSeconds);

// "8 cores"; no singular.
QString coresText(int cores);

// "Stamp 3 files in place?"
QString stampConfirmationTitle(int64_t readyClips);
QString stampConfirmationMessage();
// "Restore 1 file to the original?"
QString restoreConfirmationTitle(int64_t restorableClips);
QString restoreConfirmationMessage();

} // namespace kn
