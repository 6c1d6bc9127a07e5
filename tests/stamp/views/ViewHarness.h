#pragma once

// What the stamp views' tests share: the application look, a model in a
// temporary folder (ModelHarness) that can be given rows of any state without
// running an analysis, finding controls by name, and pictures.

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "../model/ModelHarness.h"
#include "core/matching/ClipResult.h"

// Test messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kn::test {

// The application style, animations off, once per program.
void useViewStyle();

// Runs what the views and the model have queued, until no view has a refresh
// waiting (coalesced refreshes, probes that have reported).
void settle();

// Empty files at the given paths (folders made), standing in for camera clips
// or master files that are only listed, never read.
void touchFiles(const std::vector<std::filesystem::path>& files);

// Gives the model one row per clip: adds the rows' files (made empty when
// missing) as camera clips, waits for their probes, then puts each row in
// place as it is (AppModel::replaceClip), as an analysis would.
void giveRows(AppModel& model, const std::vector<ClipResult>& rows);

// A row of a given state, named path; `proposed` is a start at 25 fps in frames.
ClipResult clipRow(const std::filesystem::path& path, ClipResult::Status status, double confidence = 0,
                   std::optional<int64_t> proposedFrames = std::nullopt);

// Holds the model in the phase `scanning` (busy) from construction until
// release(): adds an empty WAV file as master audio and keeps its header read
// waiting. The model then reads the headers and returns to idle.
class HeldScan {
public:
    HeldScan(AppModel& model, const std::filesystem::path& folder);
    ~HeldScan();
    void release();

private:
    struct Gate;
    AppModel& model_;
    std::shared_ptr<Gate> gate_;
};

// Ten rows in every state, with the facts the table shows, in the model's
// order C0010, c0002, C0001, B0003, A0007, C0004, C0005, C0006, C0008, C0009.
std::vector<ClipResult> tenRows(const std::filesystem::path& folder);

// The named child of `root`; fails the test when there is none.
template <class T>
T* named(const QWidget& root, const char* name)
{
    T* child = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << "no " << name;
    return child;
}

// The text of the named label (a QLabel or a ClampedLabel); fails the test when there is none.
QString textOf(const QWidget& root, const char* name);
// Its colour, likewise.
QColor colorOf(const QWidget& root, const char* name);

// Grabs the widget into <build>/pictures/<name>.png.
QString savePicture(QWidget& widget, const QString& name);

} // namespace kn::test
