#pragma once

// Everything a sync run reports, gathered from whatever thread it comes on,
// with the order of arrival kept across the three callbacks.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "session/sync/SessionSync.h"

namespace kn::test {

struct SyncRecorder {
    struct Event {
        enum class Kind { log, progress, clip } kind;
        std::string text;    // log line, progress text, or the clip's file name
        double fraction = 0; // progress only
    };

    mutable std::mutex mutex;
    std::vector<Event> events;
    std::vector<ClipResult> clips;

    void attach(SessionSync& sync)
    {
        sync.onLog = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            events.push_back({Event::Kind::log, line, 0});
        };
        sync.onProgress = [this](const std::string& text, double f) {
            std::lock_guard lock(mutex);
            events.push_back({Event::Kind::progress, text, f});
        };
        sync.onClip = [this](const ClipResult& clip) {
            std::lock_guard lock(mutex);
            events.push_back({Event::Kind::clip, clip.id.filename().string(), 0});
            clips.push_back(clip);
        };
    }

    std::vector<std::string> logLines() const
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.kind == Event::Kind::log)
                out.push_back(e.text);
        return out;
    }
    // The lines that start with the prefix.
    std::vector<std::string> linesStarting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& line : logLines())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    bool logged(const std::string& line) const
    {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::pair<std::string, double>> progress() const
    {
        std::lock_guard lock(mutex);
        std::vector<std::pair<std::string, double>> out;
        for (const auto& e : events)
            if (e.kind == Event::Kind::progress)
                out.emplace_back(e.text, e.fraction);
        return out;
    }
};

} // namespace kn::test
