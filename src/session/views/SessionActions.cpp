#include "session/views/SessionActions.h"

#include <cmath>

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
    facts.savedTo = model.savedTo();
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
    } else if (facts.waitingForResolve) {
        line.kind = Kind::waiting;
        line.text = QStringLiteral(
            "Now in DaVinci Resolve: Workspace \u2192 Scripts \u2192 Kestrelon - Bring In Synced Timeline");
        line.symbol = QStringLiteral("hourglass");
        line.color = Palette::amber();
        line.maxLines = 2;
        line.elide = Qt::ElideMiddle;
    } else if (facts.resolveStatus) {
        const bool ok = facts.resolveStatus->ok;
        line.kind = Kind::resolveStatus;
        line.text = facts.resolveStatus->text;
        line.symbol = ok ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill");
        line.color = ok ? Palette::green() : Palette::red();
        line.maxLines = 2;
        line.elide = Qt::ElideMiddle;
    } else if (facts.savedTo) {
        // At the window's narrowest the words take three short lines beside
        // the buttons (as tall as the buttons are); a long file name is cut
        // before the words that say what to do with it.
        line.kind = Kind::saved;
        line.shortenFirst = displayName(*facts.savedTo);
        line.text = QStringLiteral("Saved ") + line.shortenFirst +
                    QStringLiteral(". Send it to Resolve, or in Resolve: File \u2192 Import \u2192 Timeline\u2026");
        line.color = Palette::green();
        line.maxLines = 3;
        line.elide = Qt::ElideMiddle;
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
    commands.save = {true, facts.hasResult, false, QStringLiteral("Save Timeline\u2026")};
    commands.send = {true, facts.hasResult && !facts.sending, facts.hasResult,
                     QStringLiteral("Send to DaVinci Resolve")};
    return commands;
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
