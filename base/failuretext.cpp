/*
 * Builds one sentence from an action and a reason, ending in exactly one full stop.
 */
#include "base/failuretext.h"

QString failureText(const QString &action, const QString &why)
{
    QString reason = why.trimmed();
    // Drops every trailing stop, so "full.." becomes "full" before the sentence adds its own.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return QStringLiteral("%1 failed: %2.").arg(action, reason);
}
