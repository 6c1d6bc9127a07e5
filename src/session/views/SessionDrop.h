#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QObject>

#include "session/model/DropPreview.h"
#include "modelkit/PostToMain.h"
#include "modelkit/WorkerThreads.h"

class QMimeData;

namespace kn {

class SessionModel;

// The session window's side of drag and drop. The window passes its drag
// events here; this keeps the window's two drag values up to date through
// the setters it is given (whether a drag hovers, and the preview of what it
// would add), works the preview out on a thread of its own, and hands a drop's
// files to the session, which takes them in in the background.
//
// Every drag takes the hint, also one without files and one arriving while a
// sync runs or a send to DaVinci Resolve is under way; only the drop itself
// is refused then. Previews are numbered by
// the drag they were asked for: one that arrives after the drag has left,
// been dropped or been followed by another is dropped, so a slow folder walk
// never shows a stale count or brings the hint back. Such a preview is also
// told to stop, and so is every preview when this goes: a walk of a folder
// of a hundred thousand files ends at its next entry, so neither hovering
// nor leaving the session view waits for one.
//
// Main thread only; the destructor stops the previews still being worked out
// and waits for them to end.
class SessionDrop : public QObject {
    Q_OBJECT
public:
    using Path = std::filesystem::path;
    // Works a preview out; ends soon, with anything, once `stop` is true.
    using PreviewMaker = std::function<DropPreview(const std::vector<Path>& urls, const std::set<Path>& knownAudio,
                                                   const std::set<Path>& knownFolders, const std::atomic<bool>& stop)>;

    struct Bindings {
        std::function<void(bool)> setTargeted;
        std::function<void(std::optional<DropPreview>)> setPreview;
    };

    SessionDrop(SessionModel& s, Bindings bindings, QObject* parent = nullptr);
    ~SessionDrop() override;

    // Whether a drop of this data would be taken: not while a sync runs, and
    // only with at least one local file or folder.
    bool validateDrop(const QMimeData* data) const;
    // A drag came in: the hint shows at once, the preview follows.
    void dropEntered(const QMimeData* data);
    // The drag moved: whether it may drop here (else the pointer says no).
    bool dropUpdated(const QMimeData* data) const { return validateDrop(data); }
    // The drag left without dropping.
    void dropExited();
    // The drop: clears the hint, then, unless it is refused, hands the files
    // to the session once, to be taken in in the background. Returns whether
    // the drop was taken.
    bool performDrop(const QMimeData* data);

    // Waits until the previews being worked out are done; what the current
    // drag's preview found still reaches the window through the main loop.
    void waitForPreviews() { workers_.joinAll(); }

    // The preview's own work, replaceable so a slow one can be staged.
    void setPreviewMaker(PreviewMaker maker) { makePreview_ = std::move(maker); }

    // The local files and folders a drag carries, in its order.
    static std::vector<Path> fileUrls(const QMimeData* data);

private:
    void storePreview(std::uint64_t drag, const DropPreview& preview);
    // The current drag's preview is of no more use: its walk may end.
    void stopPreview();

    SessionModel& s_;
    Bindings bindings_;
    PreviewMaker makePreview_;
    // Counts the drag events that end or replace a preview's drag (entering,
    // leaving, dropping); a preview carries the count of its drag's entry.
    std::uint64_t dragEvents_ = 0;
    // Set when the current drag's preview goes stale; none before the first drag.
    std::shared_ptr<std::atomic<bool>> previewStop_;
    MainThreadRef<SessionDrop> self_;
    WorkerThreads workers_;
};

} // namespace kn
