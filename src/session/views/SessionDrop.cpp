#include "session/views/SessionDrop.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "core/io/FileUrl.h"
#include "session/model/SessionModel.h"

namespace kn {

SessionDrop::SessionDrop(SessionModel& s, Bindings bindings, QObject* parent)
    : QObject(parent), s_(s), bindings_(std::move(bindings)),
      makePreview_([](const std::vector<Path>& urls, const std::set<Path>& audio, const std::set<Path>& folders,
                      const std::atomic<bool>& stop) {
          return SessionModel::dropPreview(urls, audio, folders, &stop);
      }),
      self_(mainThreadRef(this))
{
}

SessionDrop::~SessionDrop()
{
    // Only the current drag's preview can still be walking: every earlier
    // one was stopped when it went stale. Told to stop, it ends at its next
    // entry, and posts to nobody: the reference is gone.
    stopPreview();
    workers_.joinAll();
}

void SessionDrop::stopPreview()
{
    if (previewStop_)
        previewStop_->store(true);
}

std::vector<SessionDrop::Path> SessionDrop::fileUrls(const QMimeData* data)
{
    std::vector<Path> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            // File names are bytes; Qt gives them back the way it took them.
            files.push_back(normalPath(Path(QFile::encodeName(url.toLocalFile()).toStdString())));
    return files;
}

bool SessionDrop::validateDrop(const QMimeData* data) const
{
    // As "Add…" rests: a drop during a send would change the session under
    // the result being sent.
    return !s_.holdsResult() && !fileUrls(data).empty();
}

void SessionDrop::dropEntered(const QMimeData* data)
{
    const std::uint64_t drag = ++dragEvents_;
    stopPreview(); // an earlier drag's
    previewStop_ = std::make_shared<std::atomic<bool>>(false);
    bindings_.setTargeted(true);
    bindings_.setPreview(std::nullopt); // an earlier drag's preview
    // The sets are the session's now; the walk and the header reads happen
    // away from the main thread so the drag stays smooth.
    workers_.start([self = self_, drag, make = makePreview_, stop = previewStop_, urls = fileUrls(data),
                    audio = s_.knownAudio(), folders = s_.knownFolders()] {
        const DropPreview preview = make(urls, audio, folders, *stop);
        if (stop->load())
            return; // stale: nobody will show it
        postToMain(self, [drag, preview](SessionDrop& drop) { drop.storePreview(drag, preview); });
    });
}

void SessionDrop::storePreview(std::uint64_t drag, const DropPreview& preview)
{
    if (drag != dragEvents_)
        return; // its drag has left, dropped or been followed by another
    bindings_.setPreview(preview);
}

void SessionDrop::dropExited()
{
    ++dragEvents_;
    stopPreview();
    bindings_.setTargeted(false);
    bindings_.setPreview(std::nullopt);
}

bool SessionDrop::performDrop(const QMimeData* data)
{
    ++dragEvents_;
    stopPreview();
    bindings_.setTargeted(false);
    bindings_.setPreview(std::nullopt);
    if (!validateDrop(data))
        return false;
    // The folders are walked and the headers read on a worker, so neither the
    // window nor the program the files came from waits for them.
    s_.addInBackground(fileUrls(data));
    return true;
}

} // namespace kn
