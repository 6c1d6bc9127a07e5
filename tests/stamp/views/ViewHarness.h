#pragma once

// What the stamp views' tests share: the application look, a model in a
// temporary folder (ModelHarness) that can be given rows of any state without
// running an analysis, finding controls by name, and pictures.

#include <filesystem>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "../ModelHarness.h"
#include "core/matching/ClipResult.h"

namespace kn::test {

// The application style, animations off, once per program.
void useViewStyle();

// Runs what the views and the model have queued (coalesced refreshes, probes
// that have reported).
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

// The named child of `root`; fails the test when there is none.
template <class T>
T* named(const QWidget& root, const char* name)
{
    T* child = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << "no " << name;
    return child;
}

// Grabs the widget into <build>/pictures/<name>.png.
QString savePicture(QWidget& widget, const QString& name);

} // namespace kn::test
