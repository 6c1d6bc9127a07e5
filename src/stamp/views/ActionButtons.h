#pragma once

#include <cstdint>

#include <QColor>
#include <QString>

#include "stamp/model/AppModel.h"
#include "ui/widgets/ButtonState.h"

namespace kn {

// Which of the action bar's large buttons are shown, enabled and prominent,
// and their titles, from the model's state. Pure, so every state reads as a
// table.

struct ActionFacts {
    AppModel::Phase phase = AppModel::Phase::idle;
    bool busy = false;        // AppModel::isBusy
    bool analysisQueued = false; // AppModel::isAnalysisQueued
    bool stale = false;
    bool dryRun = false;
    bool hasResults = false;  // AppModel::hasResults
    size_t masterCount = 0;
    bool masterUnreadable = false; // AppModel::isMasterAudioUnreadable
    size_t clipCount = 0;
    int64_t readyClips = 0;      // AppModel::readyClips
    int64_t restorableClips = 0; // AppModel::restorableClips
    int64_t waitingClips = 0;    // rows in status waiting
    // The bar's own memory, not the model's: whether the Stamp button was in
    // the bar when the analysis that runs or waits now began.
    bool stampShownAtAnalysis = true;

    static ActionFacts of(const AppModel& model, bool stampShownAtAnalysis = true);
};

struct ActionButtons {
    ButtonState restore;  // "Restore Originals", plain amber
    ButtonState report;   // "Export Report", plain amber
    ButtonState cancel;   // "Cancel", prominent red, in place of Analyse while analysing, beside it while queued
    ButtonState analyse;  // "Analyse" / "Analyse Again", amber; "Waiting for Clips…" while queued
    ButtonState stamp;    // "Stamp 3 Files", prominent green; absent in a dry run
    // While an analysis runs or waits, Cancel is the one button to press and
    // nothing turned meanwhile may move it: the Stamp button keeps its place,
    // empty when Dry run is turned on, and one that comes back (Dry run
    // turned off) waits for the end of the analysis (it could not be pressed
    // before). Its width then fits every title it may take.
    bool holdsStampPlace = false;
};

ActionButtons actionButtons(const ActionFacts& facts);

// "Stamp 3 Files", "Stamp 1 File".
QString stampButtonTitle(int64_t readyClips);

} // namespace kn
