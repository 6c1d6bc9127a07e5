#include "session/views/SessionActions.h"

#include <cmath>

#include <QStringList>

#include "modelkit/DisplayText.h"
#include "ui/style/Palette.h"

namespace kn {

SessionActionFacts SessionActionFacts::of(const SessionModel& model, bool showLog)
{
    SessionActionFacts facts;
    facts.phase = model.phase();
    facts.canSync = model.canSync();
    facts.hasResult = model.result().has_value();
    facts.sending = model.sending();
    facts.waitingForResolve = model.waitingForResolve();
    facts.resolveStatus = model.resolveStatus();
    facts.saveFailure = model.saveFailure();
    facts.savedTo = model.savedTo();
    if (model.isTakingIn())
        facts.reading = model.reading();
    facts.showLog = showLog;
    return facts;
}

SessionStatusLine sessionStatusLine(const SessionActionFacts& facts)
{
    using Kind = SessionStatusLine::Kind;
    SessionStatusLine line;
    if (facts.sending) {
        // Wins over everything: the status of an earlier send is stale now.
        line.kind = Kind::working;
        line.text = QStringLiteral("Working with DaVinci Resolve\u2026");
        line.color = Palette::textSecondary();
        line.spinner = true;
    } else if (facts.reading) {
        // Says why Sync waits.
        line.kind = Kind::reading;
        line.text = readingText(*facts.reading);
        line.color = Palette::textSecondary();
        line.spinner = true;
    } else if (!facts.saveFailure.isEmpty()) {
        line.kind = Kind::saveFailed;
        line.text = facts.saveFailure;
        line.symbol = QStringLiteral("exclamationmark.triangle.fill");
        line.color = Palette::red();
        line.maxLines = 2;
    } else if (facts.waitingForResolve) {
        line.kind = Kind::waiting;
        line.text = QStringLiteral(
            "Now in DaVinci Resolve: Workspace \u2192 Scripts \u2192 Kestrelon - Bring In Synced Timeline");
        line.symbol = QStringLiteral("hourglass");
        line.color = Palette::amber();
        line.maxLines = 2;
    } else if (facts.resolveStatus) {
        const bool ok = facts.resolveStatus->ok;
        line.kind = Kind::resolveStatus;
        line.text = facts.resolveStatus->text;
        line.symbol = ok ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill");
        line.color = ok ? Palette::green() : Palette::red();
        line.maxLines = 2;
    } else if (facts.savedTo) {
        // The file's whole name first: what to do with it comes after, and
        // is what the tooltip keeps when the window is narrow.
        line.kind = Kind::saved;
        line.text = QStringLiteral("Saved ") + displayName(*facts.savedTo) +
                    QStringLiteral(". Send it to Resolve, or in Resolve: File \u2192 Import \u2192 Timeline\u2026");
        line.color = Palette::green();
        line.maxLines = 2;
    } else if (facts.hasResult) {
        line.kind = Kind::checkResult;
        line.text = QStringLiteral("Check the result, then send it to DaVinci Resolve.");
        line.color = Palette::textSecondary();
    }
    return line;
}

SessionCommands sessionCommands(const SessionActionFacts& facts)
{
    SessionCommands commands;
    commands.log = {true, true, false, facts.showLog ? QStringLiteral("Hide Log") : QStringLiteral("Log")};
    // A python3 stuck in Resolve's module would otherwise keep the send on
    // until the program quits.
    commands.cancelSend = {facts.sending, facts.sending, false, QStringLiteral("Cancel")};
    if (facts.phase == SessionModel::Phase::running) {
        commands.cancel = {true, true, false, QStringLiteral("Cancel")};
        return commands;
    }
    commands.checkbox = true;
    commands.sync = {true, facts.canSync, !facts.hasResult,
                     facts.hasResult ? QStringLiteral("Sync Again") : QStringLiteral("Sync")};
    // A send under way imports the file it saved, of the result on show: no
    // new result (canSync says so) and no new file until it ends.
    commands.save = {true, facts.hasResult && !facts.sending, false, QStringLiteral("Save Timeline\u2026")};
    commands.send = {true, facts.hasResult && !facts.sending, facts.hasResult,
                     QStringLiteral("Send to DaVinci Resolve")};
    return commands;
}

QString readingText(const SessionModel::Reading& reading)
{
    const auto count = [](int n, const QString& one, const QString& many) {
        return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    };
    QStringList parts;
    if (reading.folders > 0)
        parts << count(reading.folders, QStringLiteral("folder"), QStringLiteral("folders"));
    if (reading.files > 0)
        parts << count(reading.files, QStringLiteral("file"), QStringLiteral("files"));
    if (parts.isEmpty())
        return QStringLiteral("Reading\u2026");
    return QStringLiteral("Reading ") + parts.join(QStringLiteral(" and ")) + QChar(0x2026);
}

QString progressPercentText(double progress)
{
    // The model keeps progress within 0 ... 1; a stray value must not reach
    // an undefined conversion.
    double percent = progress * 100.0;
    if (!std::isfinite(percent) || percent < 0)
        percent = 0;
    percent = std::min(percent, 100.0);
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

} // namespace kn
