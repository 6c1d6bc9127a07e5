#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "core/audio/WAVFile.h"

namespace kn {

// The files of the recorder take that most likely is the clock: files of one
// take share their folder and BWF time reference; the take with the most
// files wins, on equal counts the one whose longest file is strictly
// longer (the first take met stays on a full tie). The URLs keep the input
// order; empty when no file has a time reference. Pure: reads header facts only.
std::vector<std::filesystem::path> pickTimecodeRecorder(const std::vector<std::shared_ptr<const WAVFile>>& files);

} // namespace kn
