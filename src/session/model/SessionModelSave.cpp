// Saving the timeline of the current result: the OpenTimelineIO file where
// the user chooses, and the text report beside it.

#include "session/model/SessionModel.h"

#include <exception>

#include "core/io/AtomicFile.h"
#include "core/io/FileUrl.h"
#include "session/resolve/TimelineFiles.h"
#include "modelkit/DisplayText.h"

namespace kn {

namespace {

// The longest file name most file systems take, in bytes.
constexpr qsizetype kLongestName = 255;

} // namespace

QString SessionModel::proposedTimelineName(const QString& shootName)
{
    const QString suffix = QStringLiteral(" - synced.otio");
    // The shoot's name as one line, without what would make it a path ("/")
    // or a hidden file (a leading "."); the name itself stays as typed.
    QString name = displayText(shootName);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == QLatin1Char('.'))
        ++dots;
    name.remove(0, dots);
    if (name.trimmed().isEmpty())
        name = QStringLiteral("Synced timeline");
    // Whole characters come off the end until the name fits.
    while (!name.isEmpty() && (name + suffix).toUtf8().size() > kLongestName) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return name + suffix;
}

void SessionModel::saveTimeline(bool reveal)
{
    // A send under way imports the file it saved: it is not written over.
    if (!result_ || sending_)
        return;
    // The result as it is now: the panel is modal, but a copy keeps the
    // files and the proposed name together whatever happens meanwhile.
    const SessionResult result = *result_;
    const QString message =
        QStringLiteral("Save the synced timeline. In DaVinci Resolve: File → Import → Timeline… and choose this file.");
    const std::optional<Path> chosen =
        desktop_.savePanel(proposedTimelineName(displayText(result.name)), defaultSaveFolder(), message);
    if (!chosen)
        return;
    // The panel asked about the timeline file only; the report beside it may
    // take the place of a file the user never chose. A report an earlier save
    // left there is replaced as the timeline is.
    const Path timeline = normalPath(*chosen);
    const Path report = timelineReportPath(timeline);
    // A folder there cannot be replaced: the write says so.
    std::error_code unreadable;
    const std::filesystem::file_status there = std::filesystem::symlink_status(report, unreadable);
    if (std::filesystem::exists(there) && !std::filesystem::is_directory(there) &&
        !reportWouldReplaceTimeline(timeline) && !holdsTimelineReport(report)) {
        const QString name = displayName(report);
        const Alert question{QStringLiteral("Replace “") + name + QStringLiteral("”?"),
                             QStringLiteral("The timeline’s report is saved beside it as “") + name
                                 + QStringLiteral("”, and a file of that name is already in this folder. Replacing "
                                                  "it loses what it holds."),
                             {QStringLiteral("Replace"), QStringLiteral("Cancel")}};
        if (desktop_.alert(question) != 0)
            return; // as with a cancelled panel: nothing is written
    }
    writeTimeline(result, *chosen, reveal);
}

void SessionModel::saveFailed(const QString& text)
{
    appendLog(text, Issue::Severity::error);
    setSaveFailure(text);
}

std::optional<SessionModel::Path> SessionModel::defaultSaveFolder() const
{
    return kn::defaultSaveFolder(masters(), cameras_);
}

void SessionModel::writeTimeline(const SessionResult& result, const Path& given, bool reveal)
{
    const Path timeline = normalPath(given);
    // A timeline named "x.txt" would have its report written over it.
    if (reportWouldReplaceTimeline(timeline)) {
        saveFailed(QStringLiteral("Could not save the timeline: ") + displayName(timeline)
                   + QStringLiteral(" would be replaced by its report: choose a name that does not end in .txt"));
        return;
    }
    Path report;
    try {
        report = writeTimelineFiles(result, cameras_, timeline);
    } catch (const AtomicWriteError& e) {
        // Both files are put in place only once both are written: what was
        // saved is said as it is.
        saveFailed(QStringLiteral("Could not save the timeline: ") + displayText(e.what())
                   + (e.replaced() > 0 ? QStringLiteral(" Only its report was saved, as ")
                                             + displayName(timelineReportPath(timeline)) + QStringLiteral(".")
                                       : QStringLiteral(" Nothing was saved.")));
        return;
    } catch (const std::exception& e) {
        // The user can save again; a caller that needs the file sees that
        // savedTo did not change.
        saveFailed(QStringLiteral("Could not save the timeline: ") + displayText(e.what())
                   + QStringLiteral(" Nothing was saved."));
        return;
    }
    setSaveFailure(QString());
    // A result dropped or replaced while the panel was open (an edit, files
    // from another start of the program) is not the one on show: the files
    // are there, but what is shown was not saved.
    if (result_ && *result_ == result)
        setSavedTo(timeline);
    appendLog(QStringLiteral("Timeline saved: ") + displayPath(timeline) + QStringLiteral(" (+ report ")
              + displayName(report) + QStringLiteral(")"));
    if (reveal && persist_)
        desktop_.reveal(timeline);
}

} // namespace kn
