#pragma once

#include "cli/options.h"

#include <QCommandLineParser>

#include <array>
#include <cmath>
#include <optional>

// What the parts of the command line's reading share: the parsed command
// line, and the first mistake found in it.
namespace cli {

// Reads numbers from the parsed command line; the first mistake it or a
// caller finds is kept in `error`, as "--NAME: what it takes".
class Checker
{
public:
    explicit Checker(QCommandLineParser &parser) : m_parser(parser) {}
    QString error;

    std::optional<double> number(const QString &name, double fallback)
    {
        if (!m_parser.isSet(name))
            return fallback;
        bool ok = false;
        const double value = m_parser.value(name).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return fail(name, QStringLiteral("\"%1\" is not a number").arg(m_parser.value(name)));
        return value;
    }

    // Six comma-separated numbers, for harmonics 2 to 7.
    std::optional<std::array<double, tone::kHarmonics>>
    six(const QString &name, const std::array<double, tone::kHarmonics> &fallback)
    {
        if (!m_parser.isSet(name))
            return fallback;
        const QStringList parts = m_parser.value(name).split(QLatin1Char(','));
        if (parts.size() != tone::kHarmonics)
            return fail(name, QStringLiteral("needs six values, for harmonics 2 to 7, separated by commas"));
        std::array<double, tone::kHarmonics> values{};
        for (int k = 0; k < tone::kHarmonics; ++k) {
            bool ok = false;
            values[k] = parts[k].trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(values[k]))
                return fail(name, QStringLiteral("\"%1\" is not a number").arg(parts[k]));
        }
        return values;
    }

    std::nullopt_t fail(const QString &name, const QString &why)
    {
        if (error.isEmpty())
            error = QStringLiteral("--%1: %2").arg(name, why);
        return std::nullopt;
    }

private:
    QCommandLineParser &m_parser;
};

inline bool whole(double value)
{
    return value == std::floor(value);
}

// --imd METHOD and --tones F1,F2: the two tones, or none where --imd is not given.
std::optional<twotone::TwoTone> parseTwoTone(const QCommandLineParser &parser, Checker &check);
// The sweep's band, length, level and points; `rate` (0: not known yet) bounds the band.
void parseChirp(const QCommandLineParser &parser, Checker &check, measure::ChirpPlan &plan, double rate);
void parseMeasure(const QCommandLineParser &parser, Checker &check, Options &options);

} // namespace cli
