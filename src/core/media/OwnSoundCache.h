#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "core/io/FileTimes.h"

namespace kn {

// The process-wide cache of one kind of own sound reader, keyed by path and
// modification time: the matching engine reads several windows of every clip,
// and reopening (walking a whole MXF file, opening a clip in the RED SDK) each
// time would dominate. Entries are never dropped; a changed modification time
// replaces an entry. The file is opened outside the lock, so a slow open never
// blocks other files; two first opens of one file may both run and the later
// store wins.
template <class File>
class OwnSoundCache {
public:
    std::shared_ptr<File> open(const std::filesystem::path& path)
    {
        // A file whose times cannot be read keys as the earliest date.
        const auto date = FileTimes::modification(path).value_or(FileTimes::Clock::time_point::min());
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(path);
            if (it != entries_.end() && it->second.date == date)
                return it->second.file;
        }
        auto file = std::make_shared<File>(path);
        std::lock_guard lock(mutex_);
        entries_[path] = Entry{file, date};
        return file;
    }

private:
    struct Entry {
        std::shared_ptr<File> file;
        FileTimes::Clock::time_point date;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_;
};

} // namespace kn
