// The analysis run: preparing or reusing the engine, following its progress,
// rows and log on the main thread, and installing its results.

#include "stamp/model/AppModel.h"

#include <charconv>

#include "core/matching/Engine.h"
#include "core/text/Format.h"
#include "modelkit/DisplayText.h"
#include "modelkit/PostToMain.h"
#include "modelkit/Throttle.h"
#include "stamp/model/AnalysisOutcome.h"

namespace kn {

namespace {

// A number as its shortest exact decimal text with at least one digit after
// the point: 30 gives "30.0", 45.5 gives "45.5".
std::string keyNumber(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) // n: "inf", "nan"
        text += ".0";
    return text;
}

std::string channelModeText(const ChannelMode& mode)
{
    return mode.isTrack() ? "track(" + std::to_string(mode.trackNumber()) + ")" : "auto";
}

} // namespace

std::string AppModel::makeEngineKey(const std::vector<std::filesystem::path>& masterURLs,
                                    const StampSettings& settings)
{
    std::string key;
    for (size_t i = 0; i < masterURLs.size(); ++i) {
        if (i > 0)
            key += '|';
        key += masterURLs[i].native();
    }
    key += channelModeText(settings.channelMode);
    key += keyNumber(settings.windowSeconds);
    key += settings.useLTC ? "true" : "false";
    return key;
}

void AppModel::analyze()
{
    // Master files none of which could be read leave nothing to match the
    // clips against: every clip would end "No match" for want of a master.
    if (masterURLs_.empty() || isMasterAudioUnreadable() || clips_.empty() || isBusy())
        return;
    if (isProbing()) {
        // Rows whose probe has not reported have no rate or sound to match
        // with: started now, they would fail, and the late probes would
        // overwrite what the run found. The run starts when they are in.
        if (!analysisQueued_)
            log(QStringLiteral("Camera clips are still being read: the analysis starts when they are ready"));
        setAnalysisQueued(true);
        return;
    }
    setAnalysisQueued(false);

    const std::string key = makeEngineKey(masterURLs_, settings());
    const FrameRate rate = dominantFrameRate();
    if (engine_ && key == engineKey_) {
        // The kept engine keeps the master audio it read and its index; only
        // the settings that do not touch them are applied again.
        engine_->settings = settings();
        engine_->timeline.setSource(settings().source, settings().useLTC, rate);
    } else {
        std::shared_ptr<Engine> engine = Engine::init(settings());
        engine->loadMasters(masterURLs_, rate);
        engine_ = std::move(engine);
        engineKey_ = key;
    }
    engine_->cancelled = false;

    bool changed = false;
    for (ClipResult& row : clips_) {
        if (!isResetByAnalysis(row))
            continue;
        ClipResult reset = row;
        reset.status = ClipResult::Status::waiting;
        reset.progress = 0;
        reset.proposed.reset();
        reset.note.clear();
        reset.selected = false;
        if (reset == row)
            continue;
        row = std::move(reset);
        changed = true;
    }
    if (changed)
        emit clipsChanged();

    setAnalysisCancelled(false);
    setPhase(Phase::analyzing);
    setProgress(0);
    setEta(std::nullopt);
    startedAt_ = now();
    setStale(false);
    log(QStringLiteral("Analysis started (dry: nothing is written)"));

    const MainThreadRef<AppModel> self = mainThreadRef(this);
    auto throttle = std::make_shared<Throttle>();
    engine_->onProgress = [self, throttle](const std::string& step, double fraction) {
        // The throttle is asked for every update; the last one always passes.
        const bool fire = throttle->shouldFire();
        if (!fire && fraction < 1)
            return;
        postToMain(self, [step, fraction](AppModel& model) { model.updateProgress(displayText(step), fraction); });
    };
    // Decides, whatever the order of a Cancel and the run's end, whether the
    // run was cancelled.
    auto outcome = std::make_shared<AnalysisOutcome>(clips_);
    outcome_ = outcome;
    engine_->onClip = [self, outcome, hook = clipVerdictHook_](const ClipResult& row) {
        postToMain(self, [row](AppModel& model) { model.replaceClip(row); });
        outcome->reported(row);
        if (hook)
            hook(row);
    };
    engine_->onClipProgress = [self](const std::filesystem::path& url, double fraction) {
        postToMain(self, [url, fraction](AppModel& model) { model.setClipProgress(url, fraction); });
    };
    engine_->onLog = [self](const std::string& text) {
        postToMain(self, [text](AppModel& model) { model.log(displayText(text)); });
    };

    const std::shared_ptr<Engine> engine = engine_;
    runEngine_ = engine;
    workers_.start([self, engine, outcome, rows = clips_, hook = runHook_] {
        if (hook)
            hook(RunMoment::starting);
        std::vector<ClipResult> results = engine->run(rows);
        // From here a Cancel is too late: it stopped nothing.
        outcome->settle();
        RunTally tally;
        tally.cancelled = outcome->isCancelled();
        for (size_t i = 0; i < rows.size() && i < results.size(); ++i) {
            // The engine passes a failed row through and hands a clip it did
            // not get to (or cut short) back waiting.
            if (rows[i].status == ClipResult::Status::failed)
                continue;
            ++tally.toAnalyse;
            if (results[i].status != ClipResult::Status::waiting)
                ++tally.analysed;
        }
        // A reading of the master audio cut short chose no channels to
        // match on: the cards go on showing what the headers say.
        const bool read = engine->hasReadCurrentAudio();
        std::vector<SegmentSummary> summaries;
        for (const auto& segment : engine->timeline.segments)
            summaries.push_back(makeSegmentSummary(*segment, engine->timeline, read));
        std::vector<Issue> issues = engine->timeline.issues;
        if (hook)
            hook(RunMoment::ended);
        postToMain(self, [results = std::move(results), summaries = std::move(summaries), issues = std::move(issues),
                          tally](AppModel& model) mutable {
            model.finishAnalysis(results, std::move(summaries), std::move(issues), tally);
        });
    });
}

bool AppModel::isResetByAnalysis(const ClipResult& row) const
{
    // A failure of the analysis or of a stamping run (a file that could not
    // be read at that moment, a write that went wrong) is tried again;
    // otherwise the row would stay an error whatever the user mends.
    return row.status != ClipResult::Status::failed || !probeFailed_.count(row.id.native());
}

void AppModel::cancel()
{
    if (analysisQueued_) {
        // An analysis waiting for the probes ends before it starts.
        setAnalysisQueued(false);
        log(QStringLiteral("Cancelled"), Issue::Severity::warning);
        return;
    }
    // Too late once the run has settled as finished (its last verdict handed
    // over, or its results on their way here, or installed): the press would
    // call cancelled a run that the card and the log show finished.
    if (phase_ != Phase::analyzing || !outcome_ || !outcome_->cancel())
        return;
    if (const std::shared_ptr<Engine> engine = runEngine_.lock())
        engine->cancelled = true;
    log(QStringLiteral("Cancelled"), Issue::Severity::warning);
}

void AppModel::updateProgress(const QString& step, double fraction)
{
    // A late update after the run has finished changes nothing.
    if (phase_ != Phase::analyzing && phase_ != Phase::stamping)
        return;
    setPhaseName(step);
    setProgress(fraction);
    setElapsed(secondsSince(startedAt_));
    // Below 5 % the estimate would swing wildly.
    if (fraction > 0.04 && fraction < 1)
        setEta((1 - fraction) * elapsed_ / fraction);
    else
        setEta(std::nullopt);
}

void AppModel::replaceClip(const ClipResult& result)
{
    const int row = rowOf(result.id);
    if (row < 0)
        return;
    ClipResult next = result;
    // A row reported while it is still matched keeps the progress it has, so
    // its bar never moves back.
    if (next.status == ClipResult::Status::analyzing)
        next.progress = clips_[static_cast<size_t>(row)].progress;
    replaceRow(row, next);
}

void AppModel::setClipProgress(const std::filesystem::path& url, double fraction)
{
    const int row = rowOf(url);
    if (row < 0)
        return;
    ClipResult next = clips_[static_cast<size_t>(row)];
    next.progress = fraction;
    replaceRow(row, next);
}

void AppModel::finishAnalysis(const std::vector<ClipResult>& results, std::vector<SegmentSummary> summaries,
                              std::vector<Issue> issues, const RunTally& tally)
{
    for (const ClipResult& result : results)
        replaceClip(result);
    setSegments(std::move(summaries));
    setMasterIssues(std::move(issues));
    // Set before the phase, so that what the end of the run shows knows it.
    const bool cutShort = tally.cancelled;
    setAnalysisCancelled(cutShort);
    setPhase(Phase::analyzed);
    setProgress(1);
    setEta(std::nullopt);
    setElapsed(secondsSince(startedAt_));

    const auto ready = std::count_if(results.begin(), results.end(),
                                     [](const ClipResult& r) { return r.status == ClipResult::Status::matched; });
    const auto attention = std::count_if(results.begin(), results.end(),
                                         [](const ClipResult& r) { return r.needsAttention(); });
    const QString seconds = QString::fromStdString(text::fixed(elapsed_, 1));
    if (cutShort) {
        // "Finished" would claim every clip was looked at.
        log(QStringLiteral("Analysis cancelled after %1 s: %2 of %3 clips analysed, %4 ready, %5 need attention")
                .arg(seconds)
                .arg(tally.analysed)
                .arg(tally.toAnalyse)
                .arg(ready)
                .arg(attention),
            Issue::Severity::warning);
    } else {
        log(QStringLiteral("Analysis finished in %1 s: %2 ready, %3 need attention").arg(seconds).arg(ready).arg(attention),
            static_cast<size_t>(ready) != results.size() ? Issue::Severity::warning : Issue::Severity::info);
    }
    for (const ClipResult& r : results)
        if (r.needsAttention())
            log(displayName(r.id) + QStringLiteral(": ") + QString::fromUtf8(ClipResult::rawValue(r.status))
                    + QStringLiteral(" — ") + displayText(r.note),
                Issue::Severity::warning);
    addPending();
}

} // namespace kn
