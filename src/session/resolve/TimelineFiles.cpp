#include "session/resolve/TimelineFiles.h"

#include <string>

#include "core/io/AtomicFile.h"
#include "core/io/FileHandle.h"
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

bool reportWouldReplaceTimeline(const std::filesystem::path& timeline)
{
    const std::string extension = timeline.extension().string();
    return extension.size() == 4 && extension[0] == '.' && (extension[1] | 0x20) == 't' &&
           (extension[2] | 0x20) == 'x' && (extension[3] | 0x20) == 't';
}

bool holdsTimelineReport(const std::filesystem::path& file)
{
    // Only a regular file can be a report, and only one is opened: a FIFO
    // or a device in the report's place would hold the open or the read
    // until some other program wrote to it.
    std::vector<uint8_t> bytes;
    try {
        const FileHandle in(file, FileHandle::Mode::read);
        // The four lines looked at are short: the longest is a name line.
        bytes = in.read(0, 4096);
    } catch (const std::exception&) {
        return false;
    }
    return beginsAsTimelineReport(std::string(bytes.begin(), bytes.end()));
}

std::filesystem::path writeTimelineFiles(const SessionResult& result, const std::vector<SessionCamera>& cameras,
                                         const std::filesystem::path& timeline)
{
    const std::string timelineText = otioTimelineText(result);
    const std::string reportText = timelineReport(result, cameras);
    std::filesystem::path report = timelineReportPath(timeline);
    removeUnfinishedWrites(timeline.parent_path().empty() ? std::filesystem::path(".") : timeline.parent_path());
    writeFilesAtomically({{report, reportText}, {timeline, timelineText}});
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
