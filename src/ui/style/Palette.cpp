/*
 * Defines the shared colours and derives the widget palette from them. Each accessor builds its
 * colour at the first call and returns a reference to that one object, so no order of
 * initialisation is needed and qtPalette may be the first caller. Surfaces and hues are opaque;
 * the hairline and the text colours are translucent white, so their final shade depends on what
 * lies beneath.
 */
#include "ui/style/Palette.h"

#include <QPalette>

namespace kn {

QColor Palette::srgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

QColor Palette::white(double opacity)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity));
}

QColor Palette::withOpacity(const QColor& color, double opacity)
{
    QColor faded = color;
    // Opacities multiply, so fading an already faded colour compounds: 0.5 applied twice leaves
    // 0.25. The argument itself stays unchanged, which lets the shared colours be passed in.
    faded.setAlphaF(float(color.alphaF() * opacity));
    return faded;
}

// Function-local statics: made on first use, once, even when first reached
// from several threads.
const QColor& Palette::bgDeep()
{
    static const QColor c = srgb(0.055, 0.06, 0.075);
    return c;
}

const QColor& Palette::bgWindow()
{
    static const QColor c = srgb(0.085, 0.093, 0.115);
    return c;
}

const QColor& Palette::bgCard()
{
    static const QColor c = srgb(0.11, 0.12, 0.145);
    return c;
}

const QColor& Palette::bgRaised()
{
    static const QColor c = srgb(0.14, 0.152, 0.183);
    return c;
}

const QColor& Palette::hairline()
{
    // Being translucent, one hairline works on every surface: over bgCard's red of 0.11 it gives
    // 0.11 + 0.08 × 0.89, about 0.18.
    static const QColor c = white(0.08);
    return c;
}

const QColor& Palette::textPrimary()
{
    static const QColor c = white(0.92);
    return c;
}

const QColor& Palette::textSecondary()
{
    static const QColor c = white(0.55);
    return c;
}

const QColor& Palette::textTertiary()
{
    static const QColor c = white(0.32);
    return c;
}

const QColor& Palette::amber()
{
    static const QColor c = srgb(1, 0.72, 0.25);
    return c;
}

const QColor& Palette::green()
{
    static const QColor c = srgb(0.3, 0.85, 0.55);
    return c;
}

const QColor& Palette::red()
{
    static const QColor c = srgb(1, 0.36, 0.36);
    return c;
}

const QColor& Palette::orange()
{
    static const QColor c = srgb(1, 0.58, 0.22);
    return c;
}

const QColor& Palette::blue()
{
    static const QColor c = srgb(0.4, 0.66, 1);
    return c;
}

QPalette Palette::qtPalette()
{
    QPalette p;
    // Writes the active, inactive and disabled groups together, so a window keeps its colours when
    // it loses activation. It also overwrites disabled entries, so the disabled exceptions must
    // come after these calls.
    const auto both = [&](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::All, role, color);
    };
    both(QPalette::Window, bgWindow());
    // Base, behind text entry and lists, is darker than the window, while buttons are lighter than
    // it.
    both(QPalette::Base, bgDeep());
    both(QPalette::AlternateBase, bgCard());
    both(QPalette::Button, bgRaised());
    both(QPalette::ToolTipBase, bgRaised());
    both(QPalette::Highlight, amber());
    // Text on the amber highlight reads like a prominent button's label.
    both(QPalette::HighlightedText, QColor::fromRgbF(0, 0, 0, 0.85f));
    both(QPalette::Link, amber());
    both(QPalette::LinkVisited, amber());
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                            QPalette::BrightText})
        both(role, textPrimary());
    both(QPalette::PlaceholderText, textTertiary());
    // Fusion draws its bevels and frames from these; they sit around the
    // raised surface so controls read as slightly lifted.
    both(QPalette::Light, srgb(0.2, 0.215, 0.255));
    // Measured by red against bgRaised's 0.14, Light (0.2) and Midlight (0.17) lie above it, Mid
    // (0.1), Dark (0.04) and Shadow (0) below. Changing bgRaised means moving these along with it.
    both(QPalette::Midlight, srgb(0.17, 0.183, 0.218));
    both(QPalette::Mid, srgb(0.1, 0.108, 0.13));
    both(QPalette::Dark, srgb(0.04, 0.045, 0.055));
    both(QPalette::Shadow, srgb(0, 0, 0));
    // Only these three text roles dim when disabled; tooltip and bright text keep the primary
    // colour set above.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, textTertiary());
    // A disabled selection keeps its hue but lets the base show through.
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(amber(), 0.4));
    return p;
}

} // namespace kn
