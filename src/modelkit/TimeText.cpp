#include "modelkit/TimeText.h"

#include <QDateTime>

namespace kn {

QString timeText(std::chrono::system_clock::time_point time, const QString& pattern)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // QDateTime::toString with a pattern uses the C locale.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(pattern);
}

} // namespace kn
