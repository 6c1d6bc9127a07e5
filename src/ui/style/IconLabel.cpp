/*
 * Builds the title and symbol pairs buttons show, keeping the "Clear" wording in one place.
 */
#include "ui/style/IconLabel.h"

namespace kn {

IconLabel iconLabel(const QString& title, const QString& symbol)
{
    return IconLabel{title, symbol};
}

IconLabel clearLabel()
{
    return iconLabel(QStringLiteral("Clear"), QStringLiteral("xmark"));
}

} // namespace kn
