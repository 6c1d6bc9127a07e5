#include "stamp/views/ActionButtons.h"

#include <algorithm>

namespace kn {

ActionFacts ActionFacts::of(const AppModel& model, bool stampShownAtAnalysis)
{
    ActionFacts f;
    f.stampShownAtAnalysis = stampShownAtAnalysis;
    f.phase = model.phase();
    f.busy = model.isBusy();
    f.analysisQueued = model.isAnalysisQueued();
    f.stale = model.stale();
    f.dryRun = model.dryRun();
    f.hasResults = model.hasResults();
    f.masterCount = model.masterURLs().size();
    f.masterUnreadable = model.isMasterAudioUnreadable();
    f.clipCount = model.clips().size();
    f.readyClips = model.readyClips();
    f.restorableClips = model.restorableClips();
    f.waitingClips = std::count_if(model.clips().begin(), model.clips().end(),
                                   [](const ClipResult& c) { return c.status == ClipResult::Status::waiting; });
    return f;
}

QString stampButtonTitle(int64_t readyClips)
{
    return QStringLiteral("Stamp ") + QString::number(readyClips) + QStringLiteral(" File")
        + (readyClips == 1 ? QString() : QStringLiteral("s"));
}

ActionButtons actionButtons(const ActionFacts& f)
{
    const bool analysing = f.phase == AppModel::Phase::analyzing;
    ActionButtons b;
    b.restore = {f.restorableClips > 0, !f.busy, false, QStringLiteral("Restore Originals")};
    b.report = {true, f.hasResults && !f.busy, false, QStringLiteral("Export Report")};
    // Cancel also ends an analysis that waits for the clips to be read.
    b.cancel = {analysing || f.analysisQueued, true, true, QStringLiteral("Cancel")};
    // Prominent whenever the results do not cover every clip as the settings stand.
    const bool wantsAnalysis = !f.hasResults || f.stale || f.waitingClips > 0;
    QString analyseTitle = f.hasResults ? QStringLiteral("Analyse Again") : QStringLiteral("Analyse");
    if (f.analysisQueued)
        analyseTitle = QStringLiteral("Waiting for Clips…");
    // Master files none of which can be read are as good as none.
    const bool hasMaster = f.masterCount > 0 && !f.masterUnreadable;
    b.analyse = {!analysing, hasMaster && f.clipCount > 0 && !f.busy && !f.analysisQueued, wantsAnalysis,
                 analyseTitle};
    // The analysis asked for will replace the results the button would write.
    b.stamp = {!f.dryRun, f.readyClips > 0 && !f.busy && !f.stale && !f.analysisQueued, true,
               stampButtonTitle(f.readyClips)};
    if (analysing || f.analysisQueued) {
        b.holdsStampPlace = f.stampShownAtAnalysis;
        b.stamp.visible = b.stamp.visible && f.stampShownAtAnalysis;
    }
    return b;
}

} // namespace kn
