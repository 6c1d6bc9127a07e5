#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kn {

// The anti-alias filter in front of every decimation to the analysis rate: a
// Blackman-windowed sinc of 16 x D + 1 taps with its cut-off at 0.9 of the
// analysis Nyquist frequency (0.45 / D cycles per full-rate sample), scaled
// to unit gain at 0 Hz. D = 1 gives the single tap 1.0. D below 1 counts as 1.
std::vector<float> lowPassKernel(int64_t decimation);

// A decimating FIR filter: for k = 0 to count - 1,
//   output[k] = sum over j of input[k x decimation + j] x filter[j],
// in 32-bit floats. The input must hold (count - 1) x decimation +
// filter.size() samples; output sample k is thus the filter centred on input
// sample k x decimation + (filter.size() - 1) / 2.
void decimateFilter(const float* input, int64_t decimation, std::span<const float> filter, float* output,
                    int64_t count);

} // namespace kn
