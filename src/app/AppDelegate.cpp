#include "app/AppDelegate.h"

#include <system_error>
#include <utility>

#include <QStringList>
#include <QTimer>

#include "app/RootView.h"
#include "modelkit/DisplayText.h"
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
    // The file manager showed these files when they were chosen; one may be
    // gone by now, and the intake passes a missing path over without a word.
    const std::vector<Path> missing = missingPaths(urls);
    // Read at the moment of routing: the workflow chosen now gets the files.
    // The whole list still goes, so the intake takes it as it would any other.
    if (RootView::isSessionMode(RootView::storedMode())) {
        if (!missing.empty())
            session.appendLog(missingLogText(missing), Issue::Severity::warning);
        session.addInBackground(urls);
    } else {
        if (!missing.empty())
            model.log(missingLogText(missing), Issue::Severity::warning);
        model.add(urls, false);
    }
}

std::vector<AppDelegate::Path> AppDelegate::missingPaths(const std::vector<Path>& urls)
{
    std::vector<Path> missing;
    for (const Path& url : urls) {
        std::error_code error;
        // Not found (also below a file, or through a link to nothing) gives
        // no error; anything else that keeps it from being looked at does.
        if (!std::filesystem::exists(url, error) && !error)
            missing.push_back(url);
    }
    return missing;
}

QString AppDelegate::missingText(const Path& path)
{
    return QStringLiteral("%1 does not exist, so Kestrelon cannot open it.").arg(displayPath(path));
}

QString AppDelegate::missingLogText(const std::vector<Path>& missing)
{
    // One line, however many: a script may hand over a long list of names.
    constexpr std::size_t kNamed = 3;
    QStringList named;
    for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i)
        named << displayPath(missing[i]);
    QString text = named.join(QStringLiteral(", "));
    if (missing.size() > kNamed)
        text += QStringLiteral(", …");
    return QStringLiteral("Skipped %1 path(s) that do not exist: %2").arg(missing.size()).arg(text);
}

} // namespace kn
