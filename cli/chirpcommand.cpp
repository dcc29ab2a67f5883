/*
 * Writes a sweep file meant to be played on another device, and reads a recording of it back into
 * a table or JSON lines. writeChirpFile builds the sweep from the chirp options at the file's rate
 * and writes it at kFileBits. analyzeChirp reads one channel and rebuilds the nominal sweep at the
 * recording's rate. It then locates the sweep, analyses it and passes the result, with the located
 * sweep, to chirpReport. chirpReport formats both output modes from the same ChirpResult: one line
 * per point, then one summary line.
 */
#include "cli/chirpcommand.h"

#include "analysis/recording.h"
#include "audio/soundfile.h"
#include "base/numbertext.h"
#include "cli/output.h"
#include "dsp/soundmath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// Sample width given to SoundWriter for every sweep file written here.
constexpr int kFileBits = 24;

// Right-aligns a number at fixed decimals in a field of width characters. It prints n/a for NaN or
// infinity, so missing figures keep the columns aligned; fixed(1000.0, 2, 12) gives five spaces,
// then 1000.00.
QString fixed(double value, int decimals, int width)
{
    return QStringLiteral("%1").arg(std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("n/a"),
                                    width);
}

// Gives null both when the value is absent and when it is NaN or infinite, so no non-finite number
// reaches the JSON output.
QJsonValue orNull(const std::optional<double> &value)
{
    return value && std::isfinite(*value) ? QJsonValue(*value) : QJsonValue();
}

} // namespace

// In text mode a header row comes first, then one right-aligned row per point, then a summary
// sentence. In JSON mode each point is a compact object on its own line, and a final object
// carries the sweep-wide figures. found may be null; the clock offset and the sweep start are then
// left out in both modes.
QByteArray chirpReport(const measure::ChirpResult &result, bool json, const measure::FoundChirp *found)
{
    QByteArray text;
    if (!json) {
        text += "frequency Hz  response dB  phase °  THD_F dB";
        // One dB column and one phase column per harmonic from 2 to kChirpHarmonics, in the same
        // order as the pairs each row appends below.
        for (int n = 2; n <= measure::kChirpHarmonics; ++n)
            text += QStringLiteral("  H%1 dB   H%1 °").arg(n).toUtf8();
        text += "  noise dB\n";
    }
    for (const measure::ChirpPoint &point : result.points) {
        if (json) {
            QJsonArray harmonics;
            for (int n = 2; n <= measure::kChirpHarmonics; ++n) {
                // Harmonic n sits at index n - 2, so the second harmonic is element 0. An empty
                // optional becomes null in all three fields.
                const auto &figure = point.harmonics[std::size_t(n - 2)];
                harmonics.append(QJsonObject{
                    {QStringLiteral("n"), n},
                    {QStringLiteral("level_percent"), figure ? QJsonValue(100 * figure->ratio) : QJsonValue()},
                    {QStringLiteral("dbc"), figure ? QJsonValue(dsp::decibels(figure->ratio)) : QJsonValue()},
                    {QStringLiteral("phase_degrees"), figure ? QJsonValue(figure->phaseDegrees) : QJsonValue()},
                });
            }
            const QJsonObject object{
                {QStringLiteral("frequency_hz"), point.frequencyHz},
                {QStringLiteral("response_db"), point.responseDb},
                {QStringLiteral("response_phase_degrees"), point.responsePhaseDegrees},
                {QStringLiteral("thd_f_db"), orNull(point.thdF ? std::optional(dsp::decibels(*point.thdF)) : std::nullopt)},
                {QStringLiteral("noise_db"), orNull(point.noiseDb)},
                {QStringLiteral("harmonics"), harmonics},
            };
            // Compact output keeps each point on a single line. continue skips the text-mode row.
            text += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
            continue;
        }
        // Widths 12, 13, 9 and 10 right-align frequency, response, phase and THD_F. A missing
        // THD_F is passed as NaN so that fixed() prints n/a.
        QString row = fixed(point.frequencyHz, 2, 12) + fixed(point.responseDb, 3, 13) +
                      fixed(point.responsePhaseDegrees, 2, 9) +
                      fixed(point.thdF ? dsp::decibels(*point.thdF) : NAN, 2, 10);
        // Each harmonic adds a dB column and a phase column. An unmeasured one still fills both
        // widths with n/a, so later columns stay in place.
        for (const auto &figure : point.harmonics)
            row += figure ? fixed(dsp::decibels(figure->ratio), 2, 8) + fixed(figure->phaseDegrees, 1, 7)
                          : fixed(NAN, 0, 8) + fixed(NAN, 0, 7);
        text += (row + fixed(point.noiseDb.value_or(NAN), 1, 10) + QLatin1Char('\n')).toUtf8();
    }
    if (json) {
        QJsonObject sweep;
        // The clock offset and start time exist only when a located sweep is given, so they appear
        // only then.
        if (found) {
            sweep.insert(QStringLiteral("clock_ppm"), found->clockPpm);
            sweep.insert(QStringLiteral("start_seconds"), found->startSeconds);
        }
        sweep.insert(QStringLiteral("state"), QString::fromUtf8(measure::stateText(result.state)));
        sweep.insert(QStringLiteral("delay_ms"), 1000 * result.delaySeconds);
        sweep.insert(QStringLiteral("noise_floor_db"), jsonNumber(result.noiseFloorDb));
        sweep.insert(QStringLiteral("seconds"), result.seconds);
        sweep.insert(QStringLiteral("overloaded_samples"), qint64(result.overloaded));
        return text + QJsonDocument(sweep).toJson(QJsonDocument::Compact) + '\n';
    }
    // A noise floor under kLowestResolvedDb prints as a bound instead of a number.
    QString summary = QStringLiteral("delay %1 ms, noise floor %2 dB, %3 s")
                          .arg(fixedText(1000 * result.delaySeconds, 3),
                               result.noiseFloorDb < kLowestResolvedDb ? QStringLiteral("below -200")
                                                                       : fixedText(result.noiseFloorDb, 1),
                               fixedText(result.seconds, 2));
    if (found)
        summary += QStringLiteral(", the sweep at %1 s, the recorder's clock %2 ppm off the player's")
                       .arg(fixedText(found->startSeconds, 4), fixedText(found->clockPpm, 1));
    // Overload shows in text only as this trailing note; the rows above are printed either way.
    if (result.state == measure::State::Overload)
        summary += QStringLiteral("  input overload");
    return text + summary.toUtf8() + '\n';
}

// Renders the sweep at the requested rate and writes it through writeOutput, with the container
// chosen from the output name. The status returned is writeOutput's, since the writer lambda
// always reports success.
int writeChirpFile(const Options &options)
{
    const measure::Chirp chirp = measure::makeChirp(options.chirp, options.chirpRate);
    const std::vector<float> samples = measure::renderFile(chirp);
    return writeOutput(options.output, [&](QIODevice &out) {
        audio::SoundWriter writer(out, options.output, audio::containerFor(options.output), options.chirpRate,
                                  kFileBits);
        writer.write(samples.data(), samples.size());
        writer.close();
        return true;
    });
}

// Reads only the first name in options.files, and front() requires that list to be non-empty. Each
// handled failure goes through complain and returns kBadInput; exceptions other than the three
// caught ones propagate.
int analyzeChirp(const Options &options)
{
    const QString &file = options.files.front();
    try {
        const audio::Recording recording = analysis::readRecording(file, options.channel);
        const measure::Chirp nominal = measure::makeChirp(options.chirp, recording.sampleRate);
        // The sweep must end below half the recording's rate. A 32000 Hz recording rejects a 20000
        // Hz end, and the message then suggests at most 14400 Hz, which is 0.45 times the rate.
        if (nominal.endHz >= recording.sampleRate / 2.0)
            throw measure::MeasureError(QStringLiteral("a recording at %1 Hz cannot hold a sweep up to %2 Hz: give "
                                                       "--to as the sweep file was made, at most %3 Hz")
                                            .arg(recording.sampleRate)
                                            .arg(options.chirp.toHz)
                                            .arg(0.45 * recording.sampleRate)
                                            .toStdString());
        const measure::FoundChirp found = measure::findChirp(nominal, recording.samples, recording.sampleRate);
        // The analysis runs on found.chirp and found.recording, not on the nominal sweep and the
        // raw samples.
        measure::ChirpResult result = measure::analyseChirp(found.chirp, found.recording, options.chirp);
        // The delay analyseChirp measured is reduced by found.leadSeconds. The reported length is
        // taken from the located sweep, not from the options.
        result.delaySeconds -= found.leadSeconds;
        result.seconds = found.chirp.seconds();
        // A state without figures ends the command with the state text, the reason and kBadInput,
        // and prints no table.
        if (!measure::hasFigures(result.state)) {
            complain(QStringLiteral("%1: %2; %3")
                         .arg(file, QString::fromUtf8(measure::stateText(result.state)),
                              clause(QString::fromStdString(result.why))));
            return kBadInput;
        }
        std::fputs(chirpReport(result, options.json, &found).constData(), stdout);
        return 0;
    } catch (const audio::AudioError &error) {
        complain(QString::fromUtf8(error.what()));
    } catch (const measure::MeasureError &error) {
        complain(file + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    } catch (const std::bad_alloc &) {
        complain(file + QStringLiteral(": there is not enough memory to hold it"));
    }
    return kBadInput;
}

} // namespace cli
