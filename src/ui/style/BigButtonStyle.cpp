#include "ui/style/BigButtonStyle.h"

#include "ui/style/Palette.h"

namespace kn {

QColor BigButtonStyle::fill(bool enabled, bool pressed) const
{
    if (prominent) {
        // A disabled prominent button keeps a quarter of its hue; pressing it
        // changes nothing.
        if (!enabled)
            return Palette::withOpacity(color, 0.25);
        return Palette::withOpacity(color, pressed ? 0.75 : 1.0);
    }
    return Palette::withOpacity(Palette::bgRaised(), pressed ? 0.7 : 1.0);
}

QColor BigButtonStyle::border() const
{
    return prominent ? QColor(Qt::transparent) : Palette::hairline();
}

QColor BigButtonStyle::label(bool enabled) const
{
    if (prominent)
        return QColor::fromRgbF(0, 0, 0, enabled ? 0.85f : 0.5f);
    return Palette::withOpacity(Palette::textPrimary(), enabled ? 1.0 : 0.4);
}

} // namespace kn
