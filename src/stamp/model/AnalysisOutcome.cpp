#include "stamp/model/AnalysisOutcome.h"

namespace kn {

AnalysisOutcome::AnalysisOutcome(const std::vector<ClipResult>& rows)
{
    for (const ClipResult& row : rows)
        if (row.status != ClipResult::Status::failed)
            waiting_.insert(row.id.native());
}

bool AnalysisOutcome::cancel()
{
    std::lock_guard held(lock_);
    if (state_ == State::running)
        state_ = State::cancelled;
    return state_ == State::cancelled;
}

void AnalysisOutcome::reported(const ClipResult& row)
{
    // A clip being matched, or one a Cancel handed back unmatched, has no verdict.
    if (row.status == ClipResult::Status::analyzing || row.status == ClipResult::Status::waiting)
        return;
    std::lock_guard held(lock_);
    // A run with no clip to analyse still reads the master audio, which a
    // Cancel must be able to stop: only a last verdict finishes it early.
    if (waiting_.erase(row.id.native()) > 0 && waiting_.empty() && state_ == State::running)
        state_ = State::finished;
}

void AnalysisOutcome::settle()
{
    std::lock_guard held(lock_);
    if (state_ == State::running)
        state_ = State::finished;
}

bool AnalysisOutcome::isCancelled() const
{
    std::lock_guard held(lock_);
    return state_ == State::cancelled;
}

} // namespace kn
