#include "core/audio/MasterSegment.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/audio/LowPass.h"

namespace kn {

namespace {

std::vector<int64_t> startsOf(const std::vector<std::shared_ptr<MasterTake>>& takes)
{
    std::vector<int64_t> starts;
    int64_t total = 0;
    for (const auto& t : takes) {
        starts.push_back(total);
        total += t->frameCount();
    }
    return starts;
}

int64_t totalOf(const std::vector<std::shared_ptr<MasterTake>>& takes)
{
    int64_t total = 0;
    for (const auto& t : takes)
        total += t->frameCount();
    return total;
}

} // namespace

MasterSegment::MasterSegment(std::vector<std::shared_ptr<MasterTake>> takesInOrder)
    : id(Uuid::random()),
      takes(std::move(takesInOrder)),
      takeStarts(startsOf(takes)),
      sampleRate(takes.front()->firstFile().sampleRate()),
      frameCount(totalOf(takes)),
      decimation(std::max<int64_t>(1, std::llround(static_cast<double>(sampleRate) / 8000.0)))
{
}

std::string MasterSegment::displayName() const
{
    if (takes.size() == 1)
        return takes.front()->displayName();
    return takes.front()->displayName() + " \u2026 " + takes.back()->displayName();
}

bool MasterSegment::mixBlock(float* buffer, int64_t start, int64_t count, const CancelCheck& cancelled) const
{
    // Mixed in slices small enough to stay in the processor's cache while
    // every channel of the slice is added: each channel is a strided read of
    // the same interleaved bytes, which would otherwise come from memory once
    // per channel. Each frame still gets the same additions in the same order.
    constexpr int64_t slice = 8192;
    for (int64_t s0 = start; s0 < start + count; s0 += slice) {
        const int64_t s1 = std::min(start + count, s0 + slice);
        for (size_t i = 0; i < takes.size(); ++i) {
            const MasterTake& take = *takes[i];
            const int64_t b = takeStarts[i];
            const int64_t d = take.frameCount();
            const int64_t lo = std::max(s0, b), hi = std::min(b + d, s1);
            if (lo >= hi)
                continue;
            for (const auto& a : take.activeChannels) {
                // A header may claim tens of thousands of channels: a slice
                // of them all is too long a wait for a Cancel.
                if (cancelled && cancelled())
                    return false;
                take.files()[static_cast<size_t>(a.file)]->mixInto(a.ch, lo - b, hi - lo, buffer + (lo - start),
                                                                    a.gain);
            }
        }
    }
    return true;
}

bool MasterSegment::decimatedBlock(float* analysis, int64_t a, int64_t count, const CancelCheck& cancelled) const
{
    if (count <= 0)
        return true;
    const std::vector<float> h = lowPassKernel(decimation);
    const int64_t p = static_cast<int64_t>(h.size());
    const int64_t half = (p - 1) / 2;
    // The block is mixed and filtered in pieces whose mix stays in the
    // processor's cache, instead of one mix of the whole block that would go
    // out to memory and back. Every analysis sample still sees exactly the
    // mixed frames, in the same order of additions, that one mix would give
    // it. The pieces are shared out among the worker threads, so that the
    // last blocks of a recording do not leave most cores idle.
    constexpr int64_t piece = 4096;
    const int64_t pieces = (count + piece - 1) / piece;
    std::atomic<bool> whole = true;
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, pieces), [&](const tbb::blocked_range<int64_t>& range) {
        std::vector<float> scratch;
        for (int64_t i = range.begin(); i < range.end(); ++i) {
            const int64_t k0 = i * piece;
            const int64_t n = std::min(piece, count - k0);
            scratch.assign(static_cast<size_t>((n - 1) * decimation + p), 0.0f);
            if ((cancelled && cancelled()) ||
                !mixBlock(scratch.data(), (a + k0) * decimation - half, static_cast<int64_t>(scratch.size()),
                          cancelled)) {
                whole = false;
                return;
            }
            if (decimation == 1)
                std::copy(scratch.begin(), scratch.begin() + n, analysis + a + k0);
            else
                decimateFilter(scratch.data(), decimation, h, analysis + a + k0, n);
        }
    });
    return whole;
}

} // namespace kn
