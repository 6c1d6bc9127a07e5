#include "session/sync/TimecodeRecorder.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

namespace kn {

namespace {

// A take: the files of one folder that share a time reference.
using TakeKey = std::pair<std::string_view, int64_t>;

struct TakeKeyHash {
    size_t operator()(const TakeKey& key) const noexcept
    {
        return std::hash<std::string_view>()(key.first) ^ (std::hash<int64_t>()(key.second) * 31);
    }
};

struct Take {
    std::vector<size_t> files;
    double longest = 0; // s
};

std::string_view folderOf(std::string_view url)
{
    const size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : url.substr(0, slash);
}

} // namespace

std::vector<size_t> pickTimecodeTake(size_t count, const RecorderFileAt& fileAt)
{
    // Takes in the order their first file comes, so that a full tie keeps the
    // take the user listed first; found by key, so a drop of a hundred
    // thousand files of as many takes is not searched once per file.
    std::unordered_map<TakeKey, size_t, TakeKeyHash> takeOfKey;
    std::vector<Take> takes;
    for (size_t i = 0; i < count; ++i) {
        const std::optional<RecorderFile> file = fileAt(i);
        if (!file || !file->facts.timeReference)
            continue;
        const TakeKey key{folderOf(file->url), *file->facts.timeReference};
        const auto [at, isNew] = takeOfKey.emplace(key, takes.size());
        if (isNew)
            takes.emplace_back();
        Take& take = takes[at->second];
        take.files.push_back(i);
        take.longest = std::max(take.longest, file->facts.seconds);
    }
    if (takes.empty())
        return {};

    const Take* chosen = &takes.front();
    for (const Take& take : takes) {
        if (take.files.size() > chosen->files.size() ||
            (take.files.size() == chosen->files.size() && take.longest > chosen->longest))
            chosen = &take;
    }
    return chosen->files;
}

std::vector<std::filesystem::path> pickTimecodeRecorder(const std::vector<std::shared_ptr<const WAVFile>>& files)
{
    const std::vector<size_t> picked = pickTimecodeTake(files.size(), [&](size_t i) {
        return std::optional<RecorderFile>({files[i]->url().native(), RecorderFacts::of(*files[i])});
    });
    std::vector<std::filesystem::path> urls;
    for (size_t i : picked)
        urls.push_back(files[i]->url());
    return urls;
}

} // namespace kn
