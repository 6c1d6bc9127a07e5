#include "session/resolve/TimelineFiles.h"

#include <string>

#include "core/io/AtomicFile.h"
#include "session/resolve/CanonicalText.h"
#include "session/resolve/OTIOTimelineWriter.h"
#include "session/resolve/TimelineReport.h"

namespace kn {

std::filesystem::path timelineReportPath(const std::filesystem::path& timeline)
{
    std::filesystem::path report = timeline;
    report.replace_extension("txt");
    return report;
}

std::filesystem::path writeTimelineFiles(const SessionResult& result, const std::vector<SessionCamera>& cameras,
                                         const std::filesystem::path& timeline)
{
    writeOTIOTimeline(result, timeline);
    std::filesystem::path report = timelineReportPath(timeline);
    writeFileAtomically(report, timelineReport(result, cameras));
    return report;
}

std::optional<std::filesystem::path> defaultSaveFolder(const std::vector<SessionMaster>& masters,
                                                       const std::vector<SessionCamera>& cameras)
{
    std::vector<std::filesystem::path> folders;
    for (const SessionMaster& master : masters)
        folders.push_back(master.url.parent_path());
    for (const SessionCamera& camera : cameras)
        folders.push_back(camera.folder);
    if (folders.empty())
        return std::nullopt;

    std::vector<std::filesystem::path> common(folders.front().begin(), folders.front().end());
    for (size_t i = 1; i < folders.size(); ++i) {
        size_t kept = 0;
        for (const std::filesystem::path& part : folders[i]) {
            if (kept == common.size() || canonicalText(part.native()) != canonicalText(common[kept].native()))
                break;
            ++kept;
        }
        common.resize(kept);
    }
    // The root and at least one folder below it.
    if (common.size() < 2)
        return std::nullopt;
    std::filesystem::path folder;
    for (const std::filesystem::path& part : common)
        folder /= part;
    return folder;
}

} // namespace kn
