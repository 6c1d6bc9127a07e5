#include "session/sync/SyncTexts.h"

#include "core/text/Format.h"

namespace kn::syncText {

std::string signedFixed(double value, int decimals)
{
    std::string text = text::fixed(value, decimals);
    return !text.empty() && text.front() == '-' ? text : "+" + text;
}

std::string joined(const std::vector<std::string>& texts, const std::string& separator)
{
    std::string out;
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

} // namespace kn::syncText
