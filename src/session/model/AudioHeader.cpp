#include "session/model/AudioHeader.h"

#include <exception>

#include "core/audio/WAVFile.h"

namespace kn {

AudioHeader AudioHeader::of(const WAVFile& file)
{
    return {MasterInfo::of(file), RecorderFacts::of(file)};
}

AudioHeader AudioHeader::read(const std::filesystem::path& url)
{
    try {
        // The file is closed (and unmapped) when this returns.
        return of(*WAVFile::open(url));
    } catch (const std::exception& e) {
        return {MasterInfo::unopened(url, e), std::nullopt};
    }
}

std::optional<AudioHeaderCache::Facts> AudioHeaderCache::find(const std::filesystem::path& url) const
{
    std::lock_guard guard(lock_);
    const auto it = facts_.find(url.native());
    if (it == facts_.end())
        return std::nullopt;
    return it->second;
}

void AudioHeaderCache::store(const std::filesystem::path& url, const Facts& facts)
{
    std::lock_guard guard(lock_);
    facts_.insert_or_assign(url.native(), facts);
}

AudioHeader AudioHeaderCache::read(const std::filesystem::path& url)
{
    // Read outside the lock: a slow disk holds up nobody else's look-up.
    AudioHeader header = AudioHeader::read(url);
    store(url, header.recorder);
    return header;
}

} // namespace kn
