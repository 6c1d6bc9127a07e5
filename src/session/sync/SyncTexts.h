#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The small text rules every step of a sync run shares.
namespace kn::syncText {

// Like printf("%+.<decimals>f"): "+40.0", "-3.00".
std::string signedFixed(double value, int decimals);

// The texts joined with the separator, empty ones included.
std::string joined(const std::vector<std::string>& texts, const std::string& separator);

// The non-empty texts joined with " · ", the separator of a note's remarks.
std::string remarks(const std::vector<std::string>& texts);

// A sample rate in kHz: "48 kHz", "44.1 kHz", "88.2 kHz".
std::string kiloHertz(int64_t hertz);

// Adds a remark to a note: after " · " when the note has one, else as the note.
void addRemark(std::string& note, const std::string& remark);

// Why a run stopped when the system had no room to open its audio files
// (isOutOfRoom), with the session's count of them: "The system could not
// open so many recordings at once (this session has 32504 audio files)".
std::string outOfRoomMessage(size_t audioFiles);

} // namespace kn::syncText
