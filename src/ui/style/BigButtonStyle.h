#pragma once

#include <QColor>

namespace kn {

// The look of the large buttons, as colours for each state. A prominent
// button is filled with its accent and has a dark label and no border; a plain
// one sits on the raised surface with a hairline border and the primary text
// colour, ignoring the accent.
//
//                      prominent                plain
//   fill               color 1, pressed 0.75    bgRaised 1, pressed 0.7
//   fill, disabled     color 0.25               bgRaised 1 (0.7 pressed)
//   border             none                     hairline
//   label              black 0.85               textPrimary
//   label, disabled    black 0.5                textPrimary at 0.4 (white 0.368)
struct BigButtonStyle {
    static constexpr qreal kRadius = 11;
    static constexpr int kPadX = 20;
    static constexpr int kPadY = 11;
    static constexpr double kTextSize = 14; // semibold

    QColor color;           // accent of a prominent button
    bool prominent = false;

    QColor fill(bool enabled, bool pressed) const;
    // Fully transparent for a prominent button.
    QColor border() const;
    QColor label(bool enabled) const;

    friend bool operator==(const BigButtonStyle&, const BigButtonStyle&) = default;
};

} // namespace kn
