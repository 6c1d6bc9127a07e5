#include "session/sync/TimecodeRecorder.h"

#include <algorithm>
#include <string>

namespace kn {

namespace {

using Take = std::vector<std::shared_ptr<const WAVFile>>;

double longestFile(const Take& take)
{
    double longest = 0;
    for (const auto& file : take)
        longest = std::max(longest, file->duration());
    return longest;
}

} // namespace

std::vector<std::filesystem::path> pickTimecodeRecorder(const std::vector<std::shared_ptr<const WAVFile>>& files)
{
    // Takes in the order their first file comes, so that a full tie keeps the
    // take the user listed first.
    std::vector<std::string> keys;
    std::vector<Take> takes;
    for (const auto& file : files) {
        if (!file->timeReference())
            continue;
        const std::string key = file->url().parent_path().string() + "|" + std::to_string(*file->timeReference());
        auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end()) {
            keys.push_back(key);
            takes.push_back({file});
        } else {
            takes[static_cast<size_t>(it - keys.begin())].push_back(file);
        }
    }
    if (takes.empty())
        return {};

    const Take* chosen = &takes.front();
    for (const Take& take : takes) {
        if (take.size() > chosen->size() || (take.size() == chosen->size() && longestFile(take) > longestFile(*chosen)))
            chosen = &take;
    }
    std::vector<std::filesystem::path> urls;
    for (const auto& file : *chosen)
        urls.push_back(file->url());
    return urls;
}

} // namespace kn
