/*
 * Turns a clip's status into its display text and colour, and an issue's severity into a colour.
 * The text is the status's raw value; the colours come from the shared palette.
 */
#include "ui/style/StatusColors.h"

#include "ui/style/Palette.h"

namespace kn {

QString statusText(ClipResult::Status status)
{
    const std::string_view text = ClipResult::rawValue(status);
    // A string_view need not end in a zero byte, so its length is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QColor& statusColor(ClipResult::Status status)
{
    using Status = ClipResult::Status;
    switch (status) {
    case Status::waiting:
        return Palette::textTertiary();
    case Status::analyzing:
        return Palette::amber();
    case Status::matched:
        return Palette::green();
    case Status::low:
    case Status::noMatch:
        return Palette::orange();
    case Status::failed:
        return Palette::red();
    case Status::stamped:
        return Palette::blue();
    case Status::restored:
        return Palette::textSecondary();
    }
    // The switch has no default label, so compilers can report an enumerator it misses; a value
    // outside the enumerators ends here.
    return Palette::textTertiary();
}

const QColor& severityColor(Issue::Severity severity)
{
    switch (severity) {
    case Issue::Severity::info:
        return Palette::textSecondary();
    case Issue::Severity::warning:
        return Palette::orange();
    case Issue::Severity::error:
        return Palette::red();
    }
    return Palette::textSecondary();
}

} // namespace kn
