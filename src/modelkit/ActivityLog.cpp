#include "modelkit/ActivityLog.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>

#include "core/io/AppPaths.h"
#include "modelkit/TimeText.h"

namespace kn {

namespace {

// Both level words take six characters, so the texts line up in the file.
const char* levelWord(Issue::Severity level)
{
    switch (level) {
    case Issue::Severity::info:
        return "";
    case Issue::Severity::warning:
        return "WARN  ";
    case Issue::Severity::error:
        return "ERROR ";
    }
    return "";
}

// Appends the bytes to the file, creating it when it is missing. An existing
// log is only ever appended to: when it cannot be opened, the line is lost,
// never the file. Failures are ignored.
void appendToFile(const std::filesystem::path& file, const QByteArray& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

} // namespace

ActivityLog::ActivityLog(std::filesystem::path logsFolder, QObject* parent)
    : QObject(parent), logsFolder_(std::move(logsFolder))
{
}

std::filesystem::path ActivityLog::fileURL()
{
    if (!fileURL_) {
        const std::filesystem::path folder = logsFolder_.empty() ? AppPaths::logsFolder() : logsFolder_;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        fileURL_ = folder / "activity.log";
    }
    return *fileURL_;
}

void ActivityLog::write(const LogLine& line)
{
    const QString fileLine = timeText(line.time, QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  ")
        + QString::fromLatin1(levelWord(line.level)) + line.text + QLatin1Char('\n');
    appendToFile(fileURL(), fileLine.toUtf8());
    emit lineWritten(line);
}

} // namespace kn
