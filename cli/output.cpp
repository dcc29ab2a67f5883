/*
 * Writes the program's output whole, and formats its figures and error lines. writeOutput hands
 * the writer callback either a temporary file, copied to standard output in blocks of 1 MiB once
 * the writer succeeds, or saveWhole for a named file. Exceptions from either become one line from
 * complain, which passes every message through clause.
 */
#include "cli/output.h"

#include "base/savefile.h"

#include <QFile>
#include <QTemporaryFile>

#include <cmath>
#include <cstdio>

namespace cli {

int writeOutput(const QString &name, const std::function<bool(QIODevice &)> &write)
{
    const bool toStandardOutput = name == QLatin1String("-");
    try {
        if (toStandardOutput) {
            QTemporaryFile file;
            QFile out;
            // The file is flushed and rewound before copying. If the writer returns false, nothing
            // is copied to standard output.
            if (file.open() && write(file) && file.flush() && file.seek(0) &&
                out.open(stdout, QIODevice::WriteOnly)) {
                bool copied = true;
                while (copied && !file.atEnd()) {
                    // Each block must be written in full, or the copy stops and the failure is
                    // reported.
                    const QByteArray block = file.read(1 << 20);
                    copied = out.write(block) == block.size();
                }
                if (copied && out.flush())
                    return 0;
            }
            complain(QStringLiteral("could not write to standard output"));
            return kFailed;
        }
        saveWhole(name, write);
        return 0;
    } catch (const std::exception &error) {
        complain(QString::fromUtf8(error.what()));
    }
    return kFailed;
}

QString clause(const QString &text)
{
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('.')))
        trimmed.chop(1);
    return trimmed;
}

void complain(const QString &text)
{
    std::fprintf(stderr, "quenlari-cli: %s\n", qPrintable(clause(text)));
}

QJsonValue jsonNumber(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QString fixedText(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("n/a");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // What rounds to zero has no sign: never "-0.000".
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    // With 2 decimals, -0.004 is below 0.005, becomes 0 and prints "0.00". -0.006 prints "-0.01".
    return QString::number(value, 'f', decimals);
}

} // namespace cli
