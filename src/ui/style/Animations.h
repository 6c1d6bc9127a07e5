#pragma once

namespace kn {

// The one switch for the views' motion (pulsing and bouncing symbols, panes
// sliding in). On by default; tests and the picture harness turn it off so
// every grab shows the settled look. Any thread may read or set it.
class Animations {
public:
    static bool enabled();
    static void setEnabled(bool enabled);
};

} // namespace kn
