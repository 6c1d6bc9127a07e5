/*
 * Turns session values into the short texts and badges of the setup cards. The functions keep no
 * state between calls, and a null info or an empty optional means "not known yet" or "none", which
 * shortens the text or gives a dash.
 */
#include "session/views/SetupTexts.h"

#include <QStringList>

#include "session/model/MasterInfo.h"
#include "modelkit/DisplayText.h"

namespace kn {

namespace {

const QString kJoiner = QStringLiteral("  ·  ");

// Adds a plain "s" for every count but 1, zero included, so only words with a regular plural fit.
QString plural(size_t count, const QString& word)
{
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString audioToSyncSubtitle(size_t files)
{
    return plural(files, QStringLiteral("file"));
}

QString cameraSubtitle(size_t cameras, size_t clips)
{
    return plural(cameras, QStringLiteral("angle")) + QStringLiteral(" · ") + QString::number(clips) +
           QStringLiteral(" clips");
}

QString audioDetails(const SessionMaster& master, bool hasTimecode, const MasterInfo* info)
{
    QStringList parts;
    parts << displayName(master.url);
    if (info && info->isUnreadable())
        return parts.front() + kJoiner + MasterInfo::kCantRead + QStringLiteral(" (") + info->reason +
               QLatin1Char(')');
    // Without timecode the info's start is passed over even when present; with timecode but no
    // info yet, nothing is said about the start.
    if (!hasTimecode)
        parts << MasterInfo::kNoTimecode;
    else if (info)
        parts << info->start;
    if (info)
        parts << info->length << info->channels;
    // An empty part would otherwise leave two joiners in a row.
    parts.removeAll(QString());
    return parts.join(kJoiner);
}

QString unreadableHelp(const MasterInfo* info)
{
    if (!info || !info->isUnreadable())
        return {};
    return QStringLiteral("Kestrelon can't read this file (") + info->reason +
           QStringLiteral("). It has no sound to sync, so it gets no track and is left out of the timeline.");
}

QString cameraDetails(const SessionCamera& camera)
{
    return displayName(camera.folder) + kJoiner + plural(camera.clips.size(), QStringLiteral("clip"));
}

QString audioBadge(std::optional<int> number)
{
    // Tests whether a number is there, not its value: 0 would give "A0".
    return number ? QStringLiteral("A") + QString::number(*number) : QStringLiteral("—");
}

QString videoTrackBadge(const SessionCamera& camera, size_t index, bool steadyFirst,
                        const std::optional<SessionResult>& result)
{
    if (!steadyFirst)
        return QStringLiteral("V") + QString::number(index + 1);
    if (result) {
        // The first track with the camera's name wins: a match at track 2 gives "V3", whatever the
        // camera's index.
        for (size_t track = 0; track < result->videoTracks.size(); ++track)
            if (result->videoTracks[track].name == camera.name)
                return QStringLiteral("V") + QString::number(track + 1);
    }
    return QStringLiteral("V–");
}

} // namespace kn
