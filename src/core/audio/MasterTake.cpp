/*
 * Groups parallel WAV files into one take and derives what the rest of the program needs to name,
 * order and join takes. The constructor sorts the files first, because channel indices, the
 * display name and the creation date all depend on that order. The display name then feeds both
 * comparisons between takes: it breaks ties in recording order, and with its part number removed
 * it tells whether two takes belong to one recording.
 */
#include "core/audio/MasterTake.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/io/FileTimes.h"
#include "core/io/LocalTime.h"
#include "core/text/NaturalOrder.h"

namespace kn {

namespace {

// Drops the last extension only: "Sc1.T2.wav" gives "Sc1.T2".
std::string stemOf(const std::string& fileName)
{
    return std::filesystem::path(fileName).stem().string();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of a channel suffix ("Tr" + digits, "TrLR", "LR", "Mix", "MIX") at
// `at` that ends the name or is followed by "-" or "_"; 0 when there is none.
size_t channelSuffixAt(const std::string& name, size_t at)
{
    auto endsPart = [&](size_t end) { return end == name.size() || name[end] == '-' || name[end] == '_'; };
    // `at` may equal the name's length, when the name ends in "_"; compare accepts that position
    // but throws for one beyond it.
    if (name.compare(at, 2, "Tr") == 0) {
        size_t end = at + 2;
        while (end < name.size() && isDigit(name[end]))
            ++end;
        // A bare "Tr" without digits is no suffix, and "TrLR" falls through to the word list.
        if (end > at + 2 && endsPart(end))
            return end - at;
    }
    for (const char* word : {"TrLR", "LR", "Mix", "MIX"}) {
        const size_t n = std::char_traits<char>::length(word);
        if (name.compare(at, n, word) == 0 && endsPart(at + n))
            return n;
    }
    return 0;
}

// Works from the first file's name alone. A single file keeps its suffix, since there is no
// sibling it has to share a name with.
std::string takeName(const std::vector<std::shared_ptr<const WAVFile>>& files)
{
    std::string name = stemOf(files.front()->name());
    if (files.size() < 2)
        return name;
    // Parallel files of one take differ only in a channel suffix: every
    // "_Tr1", "_LR", "_Mix"... ending a part of the name is dropped.
    std::string out;
    for (size_t i = 0; i < name.size();) {
        if (name[i] == '_') {
            if (size_t n = channelSuffixAt(name, i + 1)) {
                // Skips the underscore and the suffix but not the separator after them, so that
                // one is examined in its turn: "Sc1_Tr2_T3" becomes "Sc1_T3".
                i += n + 1;
                continue;
            }
        }
        out += name[i++];
    }
    return out;
}

// The name without a trailing part number of one to four digits after "-"
// or "_" (Scene4_2 gives Scene4).
std::string withoutPartNumber(const std::string& name)
{
    size_t digits = 0;
    while (digits < name.size() && isDigit(name[name.size() - 1 - digits]))
        ++digits;
    // The last condition keeps a name made only of digits whole and guarantees a character in
    // front of the digits to look at. Five or more digits are not taken for a part number, so
    // "Take_20240" stays as it is.
    if (digits >= 1 && digits <= 4 && digits < name.size()) {
        const char before = name[name.size() - 1 - digits];
        if (before == '-' || before == '_')
            return name.substr(0, name.size() - 1 - digits);
    }
    return name;
}

// Prefers the file's own track name, then for a mono file the part of its name after the last
// underscore ("Sc1_Boom.wav" gives "Boom"), then a number counted from 1.
std::string channelLabel(const WAVFile& file, int64_t c)
{
    const auto& names = file.trackNames();
    if (c < static_cast<int64_t>(names.size()) && !names[static_cast<size_t>(c)].empty())
        return names[static_cast<size_t>(c)];
    if (file.channels() == 1) {
        std::string stem = stemOf(file.name());
        auto underscore = stem.rfind('_');
        return underscore == std::string::npos ? stem : stem.substr(underscore + 1);
    }
    return "Ch" + std::to_string(c + 1);
}

} // namespace

MasterTake::MasterTake(std::vector<std::shared_ptr<const WAVFile>> files, std::optional<int64_t> channelsPerFile)
    : files_(std::move(files))
{
    // Must come before the channels are listed: each channel stores its file's index in the sorted
    // list.
    std::stable_sort(files_.begin(), files_.end(),
                     [](const auto& a, const auto& b) { return text::naturalLess(a->name(), b->name()); });
    for (size_t i = 0; i < files_.size(); ++i) {
        const int64_t listed = std::min(files_[i]->channels(), channelsPerFile.value_or(files_[i]->channels()));
        for (int64_t c = 0; c < listed; ++c)
            channels_.push_back({static_cast<int64_t>(i), c, channelLabel(*files_[i], c)});
    }
    if (!files_.empty()) {
        displayName_ = takeName(files_);
        creationDate_ = files_.front()->originationDate();
        if (!creationDate_)
            creationDate_ = FileTimes::creation(files_.front()->url());
    }
}

int64_t MasterTake::analysisRate() const
{
    int64_t r = firstFile().sampleRate();
    // Rounds to the nearest whole factor: 48000 gives 6 and a rate of 8000, 44100 gives 5.5125,
    // rounded to 6, and a rate of 7350.
    int64_t factor = std::max<int64_t>(1, std::llround(static_cast<double>(r) / 8000.0));
    return r / factor;
}

int64_t MasterTake::frameCount() const
{
    int64_t shortest = files_.front()->frameCount();
    for (const auto& f : files_)
        shortest = std::min(shortest, f->frameCount());
    return shortest;
}

bool MasterTake::recordedBefore(const MasterTake& a, const MasterTake& b)
{
    // A take without a date belongs to the distant past.
    auto day = [](const MasterTake& t) -> std::optional<Clock::time_point> {
        if (!t.creationDate_)
            return std::nullopt;
        return LocalTime::startOfDay(*t.creationDate_);
    };
    auto dayA = day(a), dayB = day(b);
    if (dayA != dayB)
        return dayA < dayB; // none sorts first
    auto seconds = [](const MasterTake& t, const std::optional<Clock::time_point>& d) -> double {
        const WAVFile& f = t.firstFile();
        // The time reference counts samples, so dividing by the file's rate gives seconds:
        // 172800000 at 48000 is 3600. It takes precedence over the time of day in the creation
        // date.
        if (f.timeReference())
            return static_cast<double>(*f.timeReference()) / static_cast<double>(f.sampleRate());
        if (t.creationDate_ && d)
            return std::chrono::duration<double>(*t.creationDate_ - *d).count();
        return 0;
    };
    double sa = seconds(a, dayA), sb = seconds(b, dayB);
    if (sa != sb)
        return sa < sb; // false for a value that is not a number
    return text::naturalLess(a.displayName_, b.displayName_);
}

// Names are compared after both lose their part number, so "Scene4_1" and "Scene4_2" match, as
// does "Scene4" with either. The test gives the same answer whichever take comes first.
bool isSplitPart(const MasterTake& a, const MasterTake& b)
{
    if (withoutPartNumber(a.displayName()) == withoutPartNumber(b.displayName()))
        return true;
    const auto& ua = a.firstFile().familyUID();
    const auto& ub = b.firstFile().familyUID();
    // Both ids must be present, otherwise two takes without one would count as related.
    return ua && ub && *ua == *ub;
}

} // namespace kn
