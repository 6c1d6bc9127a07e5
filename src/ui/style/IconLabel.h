#pragma once

#include <QString>

namespace kn {

// A button's label: a title shown as it is, and the name of a symbol image
// (Symbols) drawn before it in the label's colour.
struct IconLabel {
    QString title;
    QString symbol;

    friend bool operator==(const IconLabel&, const IconLabel&) = default;
};

// The label of `title` with the symbol `symbol` ("Add", "plus").
IconLabel iconLabel(const QString& title, const QString& symbol);

// The label of every button that empties a list: "Clear" with "xmark".
IconLabel clearLabel();

} // namespace kn
