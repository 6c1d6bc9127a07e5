#pragma once

#include <functional>

class QObject;

namespace kn {

// A refresh that runs once on the next pass of the event loop however often
// it was asked for before then. The model announces every write of a list
// (the intake writes once per file it adds), so a card that refreshed on each
// announcement would redo its rows once per file; asked this way it redoes
// them once per burst. Never runs after its context is gone. Main thread only.
class PendingRefresh {
public:
    PendingRefresh(QObject* context, std::function<void()> refresh);

    void request();
    bool isPending() const { return pending_; }

private:
    void run();

    QObject* context_;
    std::function<void()> refresh_;
    bool pending_ = false;
};

} // namespace kn
