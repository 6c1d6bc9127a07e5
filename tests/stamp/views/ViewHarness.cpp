#include "ViewHarness.h"

#include <fstream>

#include <QApplication>
#include <QDir>
#include <QEvent>

#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"

namespace kn::test {

void useViewStyle()
{
    static const bool applied = [] {
        applyAppStyle(*qApp);
        Animations::setEnabled(false);
        return true;
    }();
    (void)applied;
}

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void touchFiles(const std::vector<std::filesystem::path>& files)
{
    for (const auto& file : files) {
        std::filesystem::create_directories(file.parent_path());
        if (!std::filesystem::exists(file))
            std::ofstream(file).put('\0');
    }
}

void giveRows(AppModel& model, const std::vector<ClipResult>& rows)
{
    std::vector<std::filesystem::path> files;
    for (const ClipResult& row : rows)
        files.push_back(row.id);
    touchFiles(files);
    const size_t before = countLinesStartingWith(model, QStringLiteral("Camera: "));
    model.add(files, false);
    ASSERT_TRUE(waitUntilSettled(model, before + 1));
    for (const ClipResult& row : rows)
        model.replaceClip(row);
    settle();
}

ClipResult clipRow(const std::filesystem::path& path, ClipResult::Status status, double confidence,
                   std::optional<int64_t> proposedFrames)
{
    ClipResult row(path);
    row.status = status;
    row.confidence = confidence;
    row.rate = FrameRate{25, 1};
    row.duration = 12;
    if (proposedFrames)
        row.proposed = Timecode{*proposedFrames, FrameRate{25, 1}, false};
    row.selected = status == ClipResult::Status::matched;
    return row;
}

QString savePicture(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(KN_PICTURE_DIR));
    const QString path = QStringLiteral(KN_PICTURE_DIR "/") + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

} // namespace kn::test
