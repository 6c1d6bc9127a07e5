#pragma once

#include <string>
#include <vector>

#include "ShootGenerator.h"

// Short clips cut from dialogue as it falls, told apart by where their words
// lie; the engine's and the session's short-clip shoots choose their clips
// and their strangers by these.
namespace kn::test {

// Where the words in a clip lie.
enum class Words { fill, oneHalf, underASecond };
inline constexpr Words kWords[] = {Words::fill, Words::oneHalf, Words::underASecond};

// "fill it (2 s or more)", for the lines the tests print.
std::string wordsName(Words w);

struct WordContent {
    double speech = 0;     // seconds of speech in the clip
    double weakerHalf = 0; // seconds of speech in its emptier half
};

// The speech of `seconds` from `from` among the spans of `words`.
WordContent contentAt(const std::vector<SpeechSpan>& words, double from, double seconds);

// Do words laid out as `c` lie as `w` says: 2 s or more; 1 to 2 s with
// under 0.2 s in the emptier half; 0.3 to 1 s?
bool holds(Words w, const WordContent& c);

// A stranger holds as much speech as its true clip (to 0.15 s), laid out
// alike (in one half or not).
bool alike(const WordContent& stranger, const WordContent& truth);

} // namespace kn::test
