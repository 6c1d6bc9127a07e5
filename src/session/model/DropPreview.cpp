/*
 * Runs the walk an intake would run and boils its result down to counts and one display line per
 * camera folder. Known audio is set aside before any header is opened, so hovering over files
 * already in the session costs no reads. Both known sets are matched by exact path, so they must
 * hold the absolute, normal form the walk gives.
 */
#include "session/model/DropPreview.h"

#include <exception>

#include "core/audio/WAVFile.h"
#include "session/model/DropScan.h"
#include "session/model/FileOrder.h"
#include "modelkit/DisplayText.h"

namespace kn {

namespace {

bool hasTimeReference(const std::filesystem::path& url)
{
    try {
        return WAVFile::open(url)->timeReference().has_value();
    } catch (const std::exception&) {
        return false; // not readable as WAV: counts as without timecode
    }
}

} // namespace

DropPreview DropPreview::make(const std::vector<std::filesystem::path>& urls,
                              const std::set<std::filesystem::path>& knownAudio,
                              const std::set<std::filesystem::path>& knownFolders, const std::atomic<bool>* stop)
{
    const DropScan scan = scanDropped(urls, stop);
    DropPreview preview;
    for (const std::filesystem::path& file : scan.audio) {
        if (stop && stop->load(std::memory_order_relaxed))
            return preview;
        if (knownAudio.count(file)) {
            ++preview.alreadyAudio;
            continue;
        }
        ++preview.audio;
        // Counts within `audio`: three new files, one untimed and one unreadable, give audio 3 and
        // audioNoTC 2.
        if (!hasTimeReference(file))
            ++preview.audioNoTC;
    }
    for (const auto* entry : foldersInOrder(scan.clipsByFolder)) {
        const auto& [folder, clips] = *entry;
        const size_t n = clips.size();
        QString line = displayName(folder) + QStringLiteral(" (%1 clip%2)").arg(n).arg(n == 1 ? "" : "s");
        if (knownFolders.count(folder))
            line += QStringLiteral(", already added");
        preview.cameras.push_back(line);
    }
    return preview;
}

} // namespace kn
