#include "ui/style/Fonts.h"

#include <algorithm>
#include <cmath>

namespace kn {

int Fonts::pixelSize(double size)
{
    return std::max(1, int(std::floor(size + 0.5)));
}

QFont Fonts::system(double size, Weight weight, Design design)
{
    QFont font(design == Design::monospaced ? monospacedFamily() : standardFamily());
    font.setPixelSize(pixelSize(size));
    // Ask for the face that exists rather than letting the font database pick
    // the nearest: the weight it reports is then the weight drawn.
    const bool heavy = weight == Weight::semibold || weight == Weight::bold;
    font.setWeight(heavy ? QFont::Bold : QFont::Normal);
    // The condensed DejaVu faces share the family name; never pick them.
    font.setStretch(QFont::Unstretched);
    font.setStyleHint(design == Design::monospaced ? QFont::Monospace : QFont::SansSerif);
    if (design == Design::monospaced)
        font.setFixedPitch(true);
    return font;
}

const QFont& Fonts::timecode()
{
    static const QFont font = system(15, Weight::semibold, Design::monospaced);
    return font;
}

} // namespace kn
