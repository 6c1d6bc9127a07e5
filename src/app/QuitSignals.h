#pragma once

#include <QObject>

class QSocketNotifier;

namespace kn {

// Turns the signals by which the desktop asks a program to end (SIGTERM at
// logout or from a task manager, SIGINT from a terminal, SIGHUP when the
// terminal goes) into an ordinary quit: the event loop ends and the program
// shuts down as after closing its window, so runs are cancelled and a stamping
// run is let finish instead of being cut off mid-file.
//
// The handler only writes a byte to a socket pair; the quit happens on the
// main thread when the event loop reads it. One object at a time; the old
// handlers come back when it goes. Main thread only.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the socket pair could not be made: the signals keep their old handling.
    bool isActive() const { return notifier_ != nullptr; }

Q_SIGNALS:
    // A signal arrived (once per signal; the application quits on the first).
    void quitRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kn
