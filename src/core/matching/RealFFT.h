#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include <fftw3.h>

namespace kn {

// The FFTW planner is not thread-safe: every plan made or destroyed anywhere in
// the process happens under this one lock. Executing a finished plan needs no lock.
std::mutex& fftwPlannerLock();

// A buffer from fftwf_malloc: aligned the way the shared plans expect, so
// any number of workers may execute one plan on buffers of their own.
template <class T>
class FFTBuffer {
public:
    FFTBuffer() = default;
    explicit FFTBuffer(size_t count)
        : data_(static_cast<T*>(fftwf_malloc(sizeof(T) * (count ? count : 1)))), size_(count)
    {
        if (!data_)
            throw std::bad_alloc();
    }
    FFTBuffer(FFTBuffer&& other) noexcept : data_(other.data_), size_(other.size_)
    {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    FFTBuffer& operator=(FFTBuffer&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    FFTBuffer(const FFTBuffer&) = delete;
    FFTBuffer& operator=(const FFTBuffer&) = delete;
    ~FFTBuffer() { release(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    void release()
    {
        if (data_)
            fftwf_free(data_);
        data_ = nullptr;
    }
    T* data_ = nullptr;
    size_t size_ = 0;
};

// A real transform of one length, single precision, planned once per process and
// shared read-only by every thread.
//
// Scale: forward gives X[k] = sum_n x[n] e^(-2 pi i k n / size) for k = 0 .. size/2
// (size/2 + 1 complex bins), inverse gives x[n] = sum over all size bins of the
// Hermitian spectrum times e^(+2 pi i k n / size). Neither divides, so a
// forward/inverse pair multiplies the signal by `size`.
//
// Each plan is made on its first use. All run on fftwf_malloc'd buffers (see
// FFTBuffer). The inverse overwrites its input, as FFTW's complex-to-real
// transforms do.
class RealFFT {
public:
    // The process-wide transform of this length (size >= 2, even); made on first
    // use under the planner lock, never destroyed before the process ends.
    static const RealFFT& shared(size_t size);

    size_t size() const { return size_; }
    size_t bins() const { return size_ / 2 + 1; }

    // in: size reals; out: bins() complex values.
    void forward(const float* in, fftwf_complex* out) const;
    // in: bins() complex values (destroyed); out: size reals.
    void inverse(fftwf_complex* in, float* out) const;

    // The forward transform in one buffer of 2 x bins() floats: size reals in,
    // bins() interleaved complex values out.
    void forwardInPlace(float* data) const;

    // The backward complex transform of size/2 points, in place, unscaled:
    // z[m] = sum_k Z[k] e^(+2 pi i k m / (size/2)). A real inverse of `size`
    // points can be built on it (see MasterIndex) at the speed of an
    // out-of-place real inverse, without a second buffer. Planned on first use.
    void halfComplexInverseInPlace(fftwf_complex* data) const;

    // A work buffer of 2 x bins() floats for in-place transforms of this length,
    // one per calling thread, made on the thread's first call and kept until the
    // thread ends: workers that transform again and again reuse it instead of
    // touching fresh memory every time.
    float* threadBuffer() const;

    // A length of at least `minimum` whose only prime factors are 2, 3 and 5,
    // where FFTW is fast.
    static size_t goodSize(size_t minimum);

    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;
    ~RealFFT();

private:
    enum class Kind { forward, inverse, forwardInPlace, halfInverse };
    explicit RealFFT(size_t size);
    fftwf_plan plan(Kind kind) const;

    size_t size_;
    mutable std::array<std::once_flag, 4> planned_;
    mutable std::array<fftwf_plan, 4> plans_{};
    friend struct RealFFTRegistry;
};

} // namespace kn
