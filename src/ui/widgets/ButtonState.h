#pragma once

#include <QString>

namespace kn {

// How one of a bar's large buttons shows: there or not, enabled, prominent,
// and its title. The action bars of both workflows decide these from their
// model's state and present them the same way.
struct ButtonState {
    bool visible = false;
    bool enabled = false;
    bool prominent = false;
    QString title;

    friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

} // namespace kn
