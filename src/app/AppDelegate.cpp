#include "app/AppDelegate.h"

#include <utility>

#include <QTimer>

#include "app/RootView.h"
#include "session/model/SessionModel.h"
#include "stamp/model/AppModel.h"

namespace kn {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::setModels(AppModel& model, SessionModel& session)
{
    model_ = &model;
    session_ = &session;
}

std::vector<AppDelegate::Path> AppDelegate::takePending()
{
    return std::exchange(pending_, {});
}

void AppDelegate::openURLs(const std::vector<Path>& urls)
{
    if (!model_ || !session_) {
        pending_.insert(pending_.end(), urls.begin(), urls.end());
        return;
    }
    // The request that brought the files returns first; the models and the
    // list are taken as they are now. Queued steps run in order, so lists
    // opened one after another arrive in that order.
    QTimer::singleShot(0, this, [urls, model = model_, session = session_] {
        routeOpenedURLs(urls, *model, *session);
    });
}

void AppDelegate::routeOpenedURLs(const std::vector<Path>& urls, AppModel& model, SessionModel& session)
{
    // Read at the moment of routing: the workflow chosen now gets the files.
    if (RootView::isSessionMode(RootView::storedMode()))
        session.addInBackground(urls);
    else
        model.add(urls, false);
}

} // namespace kn
