#pragma once

// Crafted camera files that make a careless reader spend far more time or
// memory than their size: a fixture for the tests, the benchmarks and the
// fuzzers' seed corpus. Each is a well-formed file apart from its excess, so a
// reader that bounds its work still answers from it.

#include <cstddef>
#include <string>

namespace kn::test {

// An MP4 file whose movie box holds a picture track and then `boxes` empty
// boxes of 8 bytes ("free" leaves and "trak" containers in turn). About
// 8 x boxes bytes.
std::string manyBoxMovie(size_t boxes);

// An MP4 file with `boxes` empty top-level boxes of 8 bytes before its
// (small, sound) movie box.
std::string manyTopLevelBoxes(size_t boxes);

// An MXF file of about `bytes` bytes whose header metadata multiplies when
// read naively, four ways at once:
//  - one Multiple Descriptor whose sub-descriptors name the same sound
//    descriptor thousands of times, named again by thousands of Source Packages;
//  - thousands of sound tracks (each a single essence element of its own
//    number), each to be paired with a sound descriptor;
//  - thousands of Timeline Tracks that share one Sequence of thousands of
//    components, none of them a usable Timecode Component;
//  - the same Timeline Track named thousands of times by one package.
// The real content is one sound descriptor (2 channels, 24 bits, 48 kHz).
std::string amplifyingMxf(size_t bytes);

} // namespace kn::test
