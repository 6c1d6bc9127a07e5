#include "session/sync/ChunkReader.h"

#include <cmath>
#include <utility>

#include <tbb/task_arena.h>

#include "core/audio/OffPool.h"

namespace kn {

ChunkReader::ChunkReader(std::filesystem::path url, CameraAudio::Source source, double v0, Decoder decoder)
    : url_(std::move(url)), source_(source), v0_(v0), decoder_(std::move(decoder))
{
    if (!decoder_)
        decoder_ = [url = url_, source](double start, double duration) {
            return CameraAudio::read(url, source, start, duration);
        };
}

std::optional<ChunkReader::Chunk> ChunkReader::load(double start, double duration) const
{
    // Until a decode has told the file's rate, one decode runs at a time: a
    // file at another rate then costs one decode, however many windows ask.
    bool probe = false;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return rate_ != Rate::unknown || !probing_; });
        if (rate_ == Rate::other)
            return std::nullopt;
        probe = rate_ == Rate::unknown;
        if (probe)
            probing_ = true;
    }
    Rate said = Rate::unknown;
    std::optional<Chunk> chunk = decode(start, duration, said);
    {
        std::lock_guard lock(mutex_);
        if (said != Rate::unknown)
            rate_ = said;
        if (probe)
            probing_ = false;
    }
    if (probe)
        changed_.notify_all();
    return chunk;
}

std::optional<ChunkReader::Chunk> ChunkReader::decode(double start, double duration, Rate& rate) const
{
    // The decode runs on a thread of the worker pool, which adds a thread
    // whenever all of its threads are busy, so it never queues behind a caller
    // blocked here, whichever thread that caller is. Isolated, a decoder that
    // fans out itself never takes up a window that would wait for this chunk.
    // Every failure, out of memory included, is nothing: waiters on the chunk
    // must always learn that it is free again. A failed decode says nothing
    // about the rate.
    try {
        auto sound = offPool(
            [&] { return tbb::this_task_arena::isolate([&] { return decoder_(std::max(start, 0.0), duration); }); });
        rate = sound.rate == kRate ? Rate::at48k : Rate::other;
        if (rate == Rate::other)
            return std::nullopt;
        return Chunk{std::make_shared<const std::vector<float>>(std::move(sound.samples)), sound.start};
    } catch (...) {
        return std::nullopt;
    }
}

bool ChunkReader::isOtherRate() const
{
    std::lock_guard lock(mutex_);
    return rate_ == Rate::other;
}

std::optional<std::vector<float>> ChunkReader::cut(const Chunk& chunk, double c, size_t n) const
{
    const auto& samples = *chunk.samples;
    const double at = std::round((c - chunk.start) * kRate); // halves away from zero
    if (!std::isfinite(at) || at < 0 || at + double(n) > double(samples.size()))
        return std::nullopt;
    if (n == samples.size())
        return samples;
    const auto first = samples.begin() + static_cast<std::ptrdiff_t>(at);
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(n));
}

std::optional<std::vector<float>> ChunkReader::read(double t, double d)
{
    if (!std::isfinite(t) || !std::isfinite(d) || d < 0)
        return std::nullopt;
    const auto n = static_cast<size_t>(kRate * d);
    const double c = t + v0_;
    if (d > kExtra) {
        auto direct = load(c - 0.05, d + 0.1);
        if (!direct)
            return std::nullopt;
        return cut(*direct, c, n);
    }

    const auto k = static_cast<int64_t>(std::floor(c / kChunk));
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_.count(k); });
    if (rate_ == Rate::other)
        return std::nullopt;
    if (auto cached = cache_.find(k); cached != cache_.end()) {
        Chunk chunk = cached->second;
        lock.unlock();
        return cut(chunk, c, n);
    }
    busy_.insert(k);
    lock.unlock();

    const std::optional<Chunk> loaded = load(double(k) * kChunk - 0.05, kChunk + kExtra + 0.1);

    lock.lock();
    busy_.erase(k);
    // Told first, so no waiter is left asleep whatever happens below; they
    // look again once the lock is free. After a failure the next request for
    // this chunk tries again.
    changed_.notify_all();
    if (!loaded)
        return std::nullopt;
    cache_[k] = *loaded;
    if (order_.size() >= kKept) {
        // The chunk loaded longest ago goes, whether or not it was used lately.
        cache_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(k);
    lock.unlock();
    return cut(*loaded, c, n);
}

std::vector<int64_t> ChunkReader::cachedChunks() const
{
    std::lock_guard lock(mutex_);
    return {order_.begin(), order_.end()};
}

} // namespace kn
