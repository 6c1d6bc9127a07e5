// Saving the timeline of the current result: the OpenTimelineIO file where
// the user chooses, and the text report beside it.

#include "session/model/SessionModel.h"

#include <exception>

#include "core/StampError.h"
#include "core/io/FileUrl.h"
#include "session/resolve/TimelineFiles.h"
#include "stamp/DisplayText.h"

namespace kn {

void SessionModel::saveTimeline(bool reveal)
{
    if (!result_)
        return;
    // The result as it is now: the panel is modal, but a copy keeps the
    // files and the proposed name together whatever happens meanwhile.
    const SessionResult result = *result_;
    const QString proposed = displayText(result.name) + QStringLiteral(" - synced.otio");
    const QString message =
        QStringLiteral("Save the synced timeline. In DaVinci Resolve: File → Import → Timeline… and choose this file.");
    const std::optional<Path> chosen = desktop_.savePanel(proposed, defaultSaveFolder(), message);
    if (chosen)
        writeTimeline(result, *chosen, reveal);
}

std::optional<SessionModel::Path> SessionModel::defaultSaveFolder() const
{
    return kn::defaultSaveFolder(masters_, cameras_);
}

void SessionModel::writeTimeline(const SessionResult& result, const Path& given, bool reveal)
{
    const Path timeline = normalPath(given);
    Path report;
    try {
        // A timeline named "x.txt" would have its report written over it.
        if (timelineReportPath(timeline) == timeline)
            throw StampError(timeline.filename().string() + " would be replaced by its report: choose a name that "
                                                             "does not end in .txt");
        report = writeTimelineFiles(result, cameras_, timeline);
    } catch (const std::exception& e) {
        // The user can save again; a caller that needs the file sees that
        // savedTo did not change.
        appendLog(QStringLiteral("Could not save the timeline: ") + displayText(e.what()), Issue::Severity::error);
        return;
    }
    setSavedTo(timeline);
    appendLog(QStringLiteral("Timeline saved: ") + displayPath(timeline) + QStringLiteral(" (+ report ")
              + displayName(report) + QStringLiteral(")"));
    if (reveal && persist_)
        desktop_.reveal(timeline);
}

} // namespace kn
