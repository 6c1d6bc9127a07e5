#include "core/matching/RealFFT.h"

#include <map>
#include <new>
#include <stdexcept>

#include "core/StampError.h"

namespace kn {

std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

// Owns every shared transform; the map only grows, so references handed out stay valid.
struct RealFFTRegistry {
    std::mutex lock;
    std::map<size_t, std::unique_ptr<RealFFT>> transforms;

    const RealFFT& get(size_t size)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = transforms.find(size);
        if (it == transforms.end())
            it = transforms.emplace(size, std::unique_ptr<RealFFT>(new RealFFT(size))).first;
        return *it->second;
    }
};

static RealFFTRegistry& registry()
{
    // Leaked on purpose: worker threads may still transform while static objects
    // are destroyed at exit.
    static RealFFTRegistry* r = new RealFFTRegistry;
    return *r;
}

const RealFFT& RealFFT::shared(size_t size)
{
    return registry().get(size);
}

RealFFT::RealFFT(size_t size) : size_(size)
{
    if (size < 2 || size % 2 != 0 || size > (size_t(1) << 30))
        throw StampError("The audio is too long to be compared.");
}

RealFFT::~RealFFT()
{
    std::lock_guard<std::mutex> guard(fftwPlannerLock());
    for (fftwf_plan plan : plans_)
        if (plan)
            fftwf_destroy_plan(plan);
}

fftwf_plan RealFFT::plan(Kind kind) const
{
    const size_t i = size_t(kind);
    // Each kind is planned once, on first use, so no thread pays for plans (and
    // their tables) it never runs. call_once lets a failed attempt be retried.
    std::call_once(planned_[i], [this, kind, i] {
        // Planning only looks at the buffers' alignment (FFTW_ESTIMATE never
        // writes them); every later call uses fftwf_malloc'd buffers alike.
        const int n = static_cast<int>(size_);
        FFTBuffer<float> real(size_);
        FFTBuffer<fftwf_complex> spectrum(size_ / 2 + 1);
        auto* both = reinterpret_cast<float*>(spectrum.data());
        std::lock_guard<std::mutex> guard(fftwPlannerLock());
        fftwf_plan made = nullptr;
        switch (kind) {
        case Kind::forward:
            made = fftwf_plan_dft_r2c_1d(n, real.data(), spectrum.data(), FFTW_ESTIMATE);
            break;
        case Kind::inverse:
            made = fftwf_plan_dft_c2r_1d(n, spectrum.data(), real.data(), FFTW_ESTIMATE);
            break;
        case Kind::forwardInPlace:
            made = fftwf_plan_dft_r2c_1d(n, both, spectrum.data(), FFTW_ESTIMATE);
            break;
        case Kind::halfInverse:
            made = fftwf_plan_dft_1d(n / 2, spectrum.data(), spectrum.data(), FFTW_BACKWARD, FFTW_ESTIMATE);
            break;
        }
        if (!made)
            throw StampError("The audio comparison could not be set up.");
        plans_[i] = made;
    });
    return plans_[i];
}

void RealFFT::forward(const float* in, fftwf_complex* out) const
{
    // FFTW's new-array execute takes a non-const input but leaves it unchanged
    // for out-of-place real-to-complex plans.
    fftwf_execute_dft_r2c(plan(Kind::forward), const_cast<float*>(in), out);
}

void RealFFT::inverse(fftwf_complex* in, float* out) const
{
    fftwf_execute_dft_c2r(plan(Kind::inverse), in, out);
}

void RealFFT::forwardInPlace(float* data) const
{
    fftwf_execute_dft_r2c(plan(Kind::forwardInPlace), data, reinterpret_cast<fftwf_complex*>(data));
}

void RealFFT::halfComplexInverseInPlace(fftwf_complex* data) const
{
    fftwf_execute_dft(plan(Kind::halfInverse), data, data);
}

float* RealFFT::threadBuffer() const
{
    thread_local std::map<size_t, FFTBuffer<float>> buffers;
    auto it = buffers.find(size_);
    if (it == buffers.end())
        it = buffers.emplace(size_, FFTBuffer<float>(2 * bins())).first;
    return it->second.data();
}

size_t RealFFT::goodSize(size_t minimum)
{
    size_t best = 2;
    while (best < minimum)
        best *= 2;
    for (size_t p5 = 1; p5 < best; p5 *= 5)
        for (size_t p35 = p5; p35 < best; p35 *= 3)
            for (size_t v = p35; v < best; v *= 2)
                if (v >= minimum && v % 2 == 0)
                    best = v;
    return best;
}

} // namespace kn
