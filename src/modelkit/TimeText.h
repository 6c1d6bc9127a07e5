#pragma once

#include <chrono>

#include <QString>

namespace kn {

// A moment as local clock time in a Qt date pattern ("yyyy-MM-dd HH:mm:ss"),
// in the current time zone. Digits and names never follow the process locale.
QString timeText(std::chrono::system_clock::time_point time, const QString& pattern);

} // namespace kn
