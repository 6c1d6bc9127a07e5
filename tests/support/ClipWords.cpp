/*
 * Measures the speech in a cut of dialogue and in its emptier half, then sorts or compares cuts by
 * those two numbers alone.
 */
#include "ClipWords.h"

#include <algorithm>
#include <cmath>

namespace kn::test {

std::string wordsName(Words w)
{
    switch (w) {
    case Words::fill:
        return "fill it (2 s or more)";
    case Words::oneHalf:
        return "sit in one half (1 to 2 s)";
    case Words::underASecond:
        return "last under a second";
    }
    return "";
}

WordContent contentAt(const std::vector<SpeechSpan>& words, double from, double seconds)
{
    const double mid = from + seconds / 2, to = from + seconds;
    // A cut from 10 lasting 4 s splits at 12; halves holding 1.5 s and 0.1 s give weakerHalf 0.1.
    return {SessionSpeech::within(words, from, to),
            std::min(SessionSpeech::within(words, from, mid), SessionSpeech::within(words, mid, to))};
}

bool holds(Words w, const WordContent& c)
{
    // Some cuts fit no kind, such as 1.5 s with 0.4 s in the emptier half.
    switch (w) {
    case Words::fill:
        return c.speech >= 2;
    case Words::oneHalf:
        return c.speech >= 1 && c.speech < 2 && c.weakerHalf < 0.2;
    case Words::underASecond:
        return c.speech >= 0.3 && c.speech < 1;
    }
    return false;
}

bool alike(const WordContent& stranger, const WordContent& truth)
{
    // Alike cuts can still differ in kind: 1.9 s and 2.0 s pass here.
    return std::fabs(stranger.speech - truth.speech) <= 0.15 && (stranger.weakerHalf < 0.2) == (truth.weakerHalf < 0.2);
}

} // namespace kn::test
