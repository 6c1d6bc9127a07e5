#pragma once

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/matching/ClipResult.h"

namespace kn {

// Whether one analysis run ends cancelled or finished, decided once for all
// that tell of it (the status card, the log, the action bar), whatever the
// order in which a Cancel and the run's end meet. The run is cancelled when
// Cancel comes while some clip it analyses still waits for its verdict; it
// has finished once the last verdict has been handed over, or once the run
// has returned, whichever comes first. A Cancel after that is too late: it
// stops nothing (not even the retry of weak clips, whose results would
// otherwise differ unannounced) and says nothing.
//
// Any thread: the main thread cancels, the run's workers report.
class AnalysisOutcome {
public:
    // `rows` as handed to the engine: it analyses every row but the failed ones.
    explicit AnalysisOutcome(const std::vector<ClipResult>& rows);
    AnalysisOutcome(const AnalysisOutcome&) = delete;
    AnalysisOutcome& operator=(const AnalysisOutcome&) = delete;

    // Cancel was pressed. True when the run counts as cancelled (by this
    // press or an earlier one), so the engine is to stop; false when it has
    // already finished.
    bool cancel();
    // The engine reported a row. The verdict of the last clip still waiting
    // finishes the run, unless it was cancelled first.
    void reported(const ClipResult& row);
    // The run returned: unless it was cancelled, it has finished.
    void settle();
    bool isCancelled() const;

private:
    enum class State { running, cancelled, finished };

    mutable std::mutex lock_;
    State state_ = State::running;
    std::unordered_set<std::string> waiting_; // paths of the clips without a verdict yet
};

} // namespace kn
