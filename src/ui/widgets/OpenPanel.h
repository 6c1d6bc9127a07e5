#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QFileDialog>

namespace kn {

// The open panel of every "Choose…"/"Add" button: Qt's own file dialog (not
// the desktop's), set up so that files and folders can be chosen together,
// several at once. Double-clicking a folder opens it; "Open" takes whatever
// is selected, folders included. The message says what to choose. Each panel
// (and the report's save panel) opens in the folder that held what the user
// last chose in either, the home folder at first. Main thread only.
class OpenPanel : public QFileDialog {
    Q_OBJECT
public:
    OpenPanel(QWidget* parent, const QString& message);

    // What the user chose, as absolute paths, once the panel was accepted.
    const std::vector<std::filesystem::path>& chosen() const { return chosen_; }

    // Runs the panel modally; none when the user cancels or chooses nothing.
    static std::optional<std::vector<std::filesystem::path>> run(QWidget* parent, const QString& message);
    // The folder the next panel opens in.
    static QString startFolder();

public Q_SLOTS:
    void accept() override;

private:
    std::vector<std::filesystem::path> chosen_;
};

// The save panel for a comma-separated text file, in the same dialog style,
// offering `proposedName`; none when the user cancels.
std::optional<std::filesystem::path> runCsvSavePanel(QWidget* parent, const QString& proposedName);

} // namespace kn
