#pragma once

// What the session views' tests share: the application look with animations
// off, a session model with a linked stamp model (SessionHarness), sessions
// of real small files, finding controls, colours and pictures.

#include <filesystem>
#include <ostream>

#include <QColor>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "SessionHarness.h"

// Test messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kn::test {

// The application style, animations off, once per program.
void useViewStyle();

// Runs what is queued (header reads stored, rows that went deleted).
void settle();

// Runs the pending refreshes of `root` and its children, and nothing else
// that is queued: a header read that has finished stays unstored, so a file
// can be shown as still being read.
void refreshViews(QObject& root);

// Waits until every audio file of the session has its info.
bool waitForInfo(SessionModel& model);

// A small shoot on disk, taken in through the intake as a user's drop would:
// Shoot/Sound/T1.wav (two channels, timecode 10:00:00:00, picked as master
// audio), Shoot/Sound/Lav.wav (mono, no timecode), Shoot/CamA with two clips
// and Shoot/CamB with one. Waits for the files' info.
void addShoot(SessionModel& model, const std::filesystem::path& root);

// A large session put straight into the model: `files` audio files F1, F2,
// … in /shoot/Sound (F1 master audio with timecode, the others to sync, every
// third without timecode), their info stored so that nothing is read, and
// `cameras` cameras Cam1, Cam2, … of one clip each. "Steady cameras first"
// is off, so the video badges count the list.
void setManyRows(SessionModel& model, int files, int cameras);

// Runs a sync that ends at once with `result` (the stamp model is linked
// first); returns when the model is done.
void finishSync(SessionHarness& h, const SessionResult& result);

// A sync that runs from construction until release() or the end of the
// object, which lets it finish with `result` and waits for the model's end.
// Both ends run what is queued, so the views show the phase.
class HeldSync {
public:
    HeldSync(SessionHarness& h, SessionResult result);
    ~HeldSync();
    void release();

private:
    SessionHarness& h_;
    FakeSyncs syncs_;
    bool released_ = false;
};

// The named child of `root`; fails the test when there is none.
template <class T>
T* named(const QWidget& root, const char* name)
{
    T* child = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << "no " << name;
    return child;
}

// The colour a widget draws its text in (the active group).
QColor inkOf(const QWidget& widget);

// Grabs the widget into <build>/pictures/<name>.png; returns the path.
QString savePicture(QWidget& widget, const QString& name);

} // namespace kn::test
