/*
 * Builds the short texts that a sync run puts into its notes, log lines and errors. The functions
 * keep no state: they return new strings, except addRemark(), which extends the caller's note and
 * which remarks() uses for each non-empty text.
 */
#include "session/sync/SyncTexts.h"

#include "core/text/Format.h"

namespace kn::syncText {

std::string signedFixed(double value, int decimals)
{
    std::string text = text::fixed(value, decimals);
    return !text.empty() && text.front() == '-' ? text : "+" + text;
}

std::string kiloHertz(int64_t hertz)
{
    std::string text = text::fixed(static_cast<double>(hertz) / 1000, 1);
    // Only a zero decimal is cut: 48000 becomes "48", 44100 stays "44.1".
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text + " kHz";
}

std::string joined(const std::vector<std::string>& texts, const std::string& separator)
{
    std::string out;
    // The index, not an empty out, decides on the separator, so an empty first text still gets one
    // after it.
    for (size_t i = 0; i < texts.size(); ++i)
        out += (i == 0 ? "" : separator) + texts[i];
    return out;
}

std::string remarks(const std::vector<std::string>& texts)
{
    std::string note;
    for (const auto& text : texts) {
        if (!text.empty())
            addRemark(note, text);
    }
    return note;
}

void addRemark(std::string& note, const std::string& remark)
{
    note = note.empty() ? remark : note + " \u00b7 " + remark;
}

std::string outOfRoomMessage(size_t audioFiles)
{
    return "The system could not open so many recordings at once (this session has " + std::to_string(audioFiles) +
           (audioFiles == 1 ? " audio file)" : " audio files)");
}

} // namespace kn::syncText
