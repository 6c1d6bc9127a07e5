#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "session/model/DropPreview.h"

namespace kn {

// What the session window says while a drag hovers over it, worked out from
// the drop preview (none while it is still being worked out). Plain
// functions of the preview; the texts are shown as they are.

// The audio column's box: "+ 3 audio files will land here", then, when some
// lack a timecode, "2 without timecode: placed by waveform". Empty when no
// new audio file would land.
std::vector<QString> audioDropPreview(const std::optional<DropPreview>& preview);

// The camera column's box: "2 cameras will land here", then "+ CamA (12
// clips)" for at most six folders and "…and 3 more" for the rest. Empty when
// no camera folder was found.
std::vector<QString> cameraDropPreview(const std::optional<DropPreview>& preview);

// The hint at the bottom of the window: the invitation while the preview is
// not ready or something would land, else why nothing would.
struct DropHintLook {
    QString text;
    QString symbol;
    QColor color;

    friend bool operator==(const DropHintLook&, const DropHintLook&) = default;
};
DropHintLook dropHintLook(const std::optional<DropPreview>& preview);

} // namespace kn
