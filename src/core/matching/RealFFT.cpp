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
    // Planning only looks at the buffers' alignment (FFTW_ESTIMATE never writes
    // them); every later call uses fftwf_malloc'd buffers of the same alignment.
    FFTBuffer<float> real(size);
    FFTBuffer<fftwf_complex> spectrum(size / 2 + 1);
    std::lock_guard<std::mutex> guard(fftwPlannerLock());
    int n = static_cast<int>(size);
    auto* both = reinterpret_cast<float*>(spectrum.data());
    forward_ = fftwf_plan_dft_r2c_1d(n, real.data(), spectrum.data(), FFTW_ESTIMATE);
    inverse_ = fftwf_plan_dft_c2r_1d(n, spectrum.data(), real.data(), FFTW_ESTIMATE);
    forwardInPlace_ = fftwf_plan_dft_r2c_1d(n, both, spectrum.data(), FFTW_ESTIMATE);
    inverseInPlace_ = fftwf_plan_dft_c2r_1d(n, spectrum.data(), both, FFTW_ESTIMATE);
    if (!forward_ || !inverse_ || !forwardInPlace_ || !inverseInPlace_) {
        destroyPlans();
        throw StampError("The audio comparison could not be set up.");
    }
}

void RealFFT::destroyPlans()
{
    for (fftwf_plan* plan : {&forward_, &inverse_, &forwardInPlace_, &inverseInPlace_, &halfInverse_}) {
        if (*plan)
            fftwf_destroy_plan(*plan);
        *plan = nullptr;
    }
}

RealFFT::~RealFFT()
{
    std::lock_guard<std::mutex> guard(fftwPlannerLock());
    destroyPlans();
}

void RealFFT::forward(const float* in, fftwf_complex* out) const
{
    // FFTW's new-array execute takes a non-const input but leaves it unchanged
    // for out-of-place real-to-complex plans.
    fftwf_execute_dft_r2c(forward_, const_cast<float*>(in), out);
}

void RealFFT::inverse(fftwf_complex* in, float* out) const
{
    fftwf_execute_dft_c2r(inverse_, in, out);
}

void RealFFT::forwardInPlace(float* data) const
{
    fftwf_execute_dft_r2c(forwardInPlace_, data, reinterpret_cast<fftwf_complex*>(data));
}

void RealFFT::inverseInPlace(float* data) const
{
    fftwf_execute_dft_c2r(inverseInPlace_, reinterpret_cast<fftwf_complex*>(data), data);
}

void RealFFT::halfComplexInverseInPlace(fftwf_complex* data) const
{
    std::call_once(halfOnce_, [this] {
        FFTBuffer<fftwf_complex> buffer(size_ / 2);
        std::lock_guard<std::mutex> guard(fftwPlannerLock());
        halfInverse_ = fftwf_plan_dft_1d(int(size_ / 2), buffer.data(), buffer.data(), FFTW_BACKWARD, FFTW_ESTIMATE);
        if (!halfInverse_)
            throw StampError("The audio comparison could not be set up.");
    });
    fftwf_execute_dft(halfInverse_, data, data);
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
