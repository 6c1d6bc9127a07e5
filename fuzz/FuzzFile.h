#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kn::fuzz {

// The readers take files, not buffers: writes the fuzzer's input into a file
// named `name` in a folder of this process (in memory where the system offers
// /dev/shm; removed when the process ends) and gives its path.
std::filesystem::path inputFile(const char* name, const uint8_t* data, size_t size);

// The folder itself, for what else a target keeps (the undo journal).
const std::filesystem::path& scratchFolder();

} // namespace kn::fuzz
