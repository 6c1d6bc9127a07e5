#pragma once

#include <filesystem>
#include <optional>

#include <QObject>

#include "modelkit/LogLine.h"

namespace kn {

// The program's one activity log: "activity.log" in the Logs folder, which
// both workflows' models append to. Each line goes into the file with its
// time and level word and is then announced, so that a log pane can show the
// lines of the other workflow too without knowing it.
//
// Made by the application before either workflow's model and kept until both
// are gone. Main thread only. Writing never fails: a line that cannot be
// written is lost, never the file.
class ActivityLog : public QObject {
    Q_OBJECT

public:
    // An empty folder means the user's own Logs folder.
    explicit ActivityLog(std::filesystem::path logsFolder = {}, QObject* parent = nullptr);

    // Appends "yyyy-MM-dd HH:mm:ss  " (local time), the level word ("WARN  ",
    // "ERROR ", none for information) and the line's text, then announces it.
    void write(const LogLine& line);
    // "activity.log" in the Logs folder, which is created on the first call.
    std::filesystem::path fileURL();

Q_SIGNALS:
    void lineWritten(const kn::LogLine& line);

private:
    std::filesystem::path logsFolder_;
    std::optional<std::filesystem::path> fileURL_;
};

} // namespace kn
