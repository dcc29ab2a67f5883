/*
 * Reads the lab command's options into LabOptions, then prints the wave's figures and, where
 * asked, writes its sound. parseLab reads count, frequency and rate first, then the preset, which
 * needs the count, the phase set and the file options. Only once the Checker holds no error does
 * it build the wave: first the preset, then the --set entries over it, then the phase set over
 * both. labReport turns lab::figuresOf into aligned text lines or one compact JSON object. runLab
 * prints that report, then renders the samples, lowering the scale where the peak would pass 0
 * dBFS, and hands them to writeOutput.
 */
#include "cli/labcommand.h"

#include "cli/checker.h"
#include "cli/output.h"
#include "lab/labsound.h"
#include "lab/phasesets.h"
#include "lab/presets.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <new>
#include <set>
#include <stdexcept>

namespace cli {

namespace {

// The preset's highest component when --count is not given.
constexpr int kDefaultCount = 15;
// At the highest rate, 60 seconds is 60 × 384000 = 23,040,000 samples held in one vector before
// writing.
constexpr double kShortestSeconds = 0.1, kLongestSeconds = 60; // the whole file is held while written
constexpr int kLowestRate = 8000, kHighestRate = 384000;
// Labels are padded to this width so the values form a column; leftJustified does not cut a longer
// label, it only pushes that value to the right.
constexpr int kLabelWidth = 36;

// Whether value is a whole number of steps, within a millionth of a step. For example, 0.3 with
// step 0.1 gives 2.9999999999999996 steps, which rounds to 3 and passes, while 1000.5 with step 1
// is half a step off and fails.
bool onStep(double value, double step)
{
    const double steps = value / step;
    return std::fabs(steps - std::round(steps)) < 1e-6;
}

// A finite number from `low` to `high`; QString's reading takes "nan" and "inf" as numbers.
std::optional<double> numberWithin(const QString &text, double low, double high)
{
    bool ok = false;
    // trimmed() lets " 5 " read as 5, and ok turns false on empty or non-numeric text, so a
    // missing field is refused like a bad one.
    const double value = text.trimmed().toDouble(&ok);
    // Both bounds are inclusive.
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

// The option's number, or `fallback` where it is not given; where it does not
// fit, the mistake goes to `check` with what the option takes.
std::optional<double> ranged(const QCommandLineParser &parser, Checker &check, const char *name,
                             double fallback, double low, double high, double step, const QString &takes)
{
    const QString option = QString::fromLatin1(name);
    // A fallback is returned without the range or step check.
    if (!parser.isSet(option))
        return fallback;
    const auto value = numberWithin(parser.value(option), low, high);
    // A step of 0 turns the step check off, as for seconds. For bits, the step of 8 over 16 to 32
    // leaves only 16, 24 and 32; 20 gives 2.5 steps and fails.
    if (!value || (step > 0 && !onStep(*value, step)))
        return check.fail(option, takes);
    return value;
}

QString presetsTaken()
{
    return QStringLiteral(
               "takes sine, square, triangle, sawtooth, pulse:DUTY (DUTY %1 to %2 %), rectified or "
               "controls")
        .arg(lab::kMinDutyPercent)
        .arg(lab::kMaxDutyPercent);
}

// The preset named, lowercased and trimmed, or sine where none is given; the count becomes its
// highest component.
std::optional<lab::PresetChoice> readPreset(const QCommandLineParser &parser, Checker &check, int count)
{
    const QString name = parser.isSet(QStringLiteral("preset"))
                             ? parser.value(QStringLiteral("preset")).trimmed().toLower()
                             : QStringLiteral("sine");
    const QLatin1String pulse("pulse:");
    // A pulse with a bad duty is reported with the duty's own range, not with the list of every
    // preset.
    if (name.startsWith(pulse) &&
        !numberWithin(name.mid(pulse.size()), lab::kMinDutyPercent, lab::kMaxDutyPercent))
        return check.fail(QStringLiteral("preset"),
                          QStringLiteral("pulse:DUTY takes a duty cycle of %1 to %2 %")
                              .arg(lab::kMinDutyPercent)
                              .arg(lab::kMaxDutyPercent));
    const auto choice = lab::presetFromName(name.toStdString(), count);
    if (!choice)
        return check.fail(QStringLiteral("preset"), presetsTaken());
    return choice;
}

// --set n:level:phase,...: each component given once, over the preset's.
void applySet(const QString &list, Checker &check, lab::Wave &wave)
{
    const QString takes =
        QStringLiteral(
            "is not n:level:phase with n a whole number from 1 to %1, the level from 0 to %2 and the "
            "phase from 0 to 360 degrees in steps of %3")
            .arg(lab::kMaxComponents)
            .arg(lab::kMaxLevel)
            .arg(lab::kPhaseStep);
    // The component numbers seen so far, so that a component given twice is refused.
    std::set<int> given;
    // A trailing comma gives an empty entry, which has one part and fails below.
    for (const QString &entry : list.split(QLatin1Char(','))) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        // value() yields an empty string where a part is missing, and numberWithin refuses that,
        // so short entries fail without reading out of range.
        const auto n = numberWithin(parts.value(0), 1, lab::kMaxComponents);
        const auto level = numberWithin(parts.value(1), 0, lab::kMaxLevel);
        const auto phase = numberWithin(parts.value(2), 0, 360);
        // For example, "2.5:10:0" fails because n is not whole, and "3:50" fails because it has
        // two parts.
        if (parts.size() != 3 || !n || !level || !phase || !whole(*n) || !onStep(*phase, lab::kPhaseStep)) {
            // Stops at the first bad entry; the entries before it are already written into the
            // wave.
            check.fail(QStringLiteral("set"), QStringLiteral("\"%1\" %2").arg(entry.trimmed(), takes));
            return;
        }
        if (!given.insert(int(*n)).second) {
            check.fail(QStringLiteral("set"), QStringLiteral("component %1 is given twice").arg(int(*n)));
            return;
        }
        // Only this component's level and phase change; every other component keeps the preset's
        // values.
        wave[int(*n)].level = *level;
        wave[int(*n)].phaseDegrees = *phase;
    }
}

// -o FILE and what only a file takes.
void readFile(const QCommandLineParser &parser, Checker &check, LabOptions &lab)
{
    // Empty where -o is not given.
    lab.output = parser.value(QStringLiteral("output"));
    if (lab.output.isEmpty()) {
        // Without a file, each file-only option that is given is reported.
        for (const char *name : {"seconds", "bits", "no-dither"})
            if (parser.isSet(QString::fromLatin1(name)))
                check.fail(QString::fromLatin1(name),
                           QStringLiteral("belongs to -o FILE, the sound written"));
        return;
    }
    // The current sound settings serve as the fallbacks, so the defaults come from
    // audio::ToneFormat.
    const auto seconds =
        ranged(parser, check, "seconds", lab.sound.seconds, kShortestSeconds, kLongestSeconds, 0,
               QStringLiteral("takes %1 to %2 seconds").arg(kShortestSeconds).arg(kLongestSeconds));
    const auto bits = ranged(parser, check, "bits", lab.sound.bits, 16, 32, 8,
                             QStringLiteral("takes 16, 24 or 32 (float)"));
    if (seconds)
        lab.sound.seconds = *seconds;
    if (bits)
        lab.sound.bits = int(*bits);
    // Dither is on unless --no-dither is given.
    lab.sound.dither = !parser.isSet(QStringLiteral("no-dither"));
    // The container comes from the file's name; standard output gets WAV.
    const QString suffix = QFileInfo(lab.output).suffix().toLower();
    // "out.FLAC" lowercases to flac. ".wav" and "-" leave the default WAV container; any other
    // suffix, or none, is refused.
    if (suffix == QLatin1String("flac"))
        lab.container = audio::Container::Flac;
    else if (suffix != QLatin1String("wav") && lab.output != QLatin1String("-"))
        check.fail(QStringLiteral("output"), QStringLiteral("the file's name must end in .wav or .flac"));
    // Checked after both the container and the bits are known.
    if (lab.container == audio::Container::Flac && lab.sound.bits == 32)
        check.fail(QStringLiteral("bits"), QStringLiteral("FLAC holds 16 or 24 bits; 32 (float) is for WAV"));
}

// A fraction as a percent with four decimals, such as 0.0123 giving "1.2300 %", or a note where
// there is no fundamental.
QString percentOrNone(const std::optional<double> &fraction)
{
    return fraction ? fixedText(100 * *fraction, 4) + QStringLiteral(" %") : QStringLiteral("no fundamental");
}

// Null in the JSON where there is no fundamental.
QJsonValue percentJson(const std::optional<double> &fraction)
{
    return fraction ? jsonNumber(100 * *fraction) : QJsonValue();
}

QString line(const QString &label, const QString &value)
{
    return label.leftJustified(kLabelWidth) + value + QLatin1Char('\n');
}

// For example, {21, 23} gives "21, 23".
QString numbers(const std::vector<int> &list)
{
    QStringList texts;
    for (int n : list)
        texts << QString::number(n);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// The order matters: the preset needs the count that is read before it, and every option is
// checked before the early return, so all of their mistakes reach check.
void parseLab(const QCommandLineParser &parser, Checker &check, Options &options)
{
    LabOptions &lab = options.lab;
    options.json = parser.isSet(QStringLiteral("json"));
    const auto count =
        ranged(parser, check, "count", kDefaultCount, 1, lab::kMaxComponents, 1,
               QStringLiteral("takes the preset's highest component, a whole number from 1 to %1")
                   .arg(lab::kMaxComponents));
    // Falls back to the wave's current frequency.
    const auto frequency = ranged(parser, check, "freq", lab.wave.frequencyHz, lab::kLowestHz,
                                  lab::kHighestHz, lab::kFrequencyStep,
                                  QStringLiteral("takes %1 to %2 Hz in steps of %3")
                                      .arg(lab::kLowestHz)
                                      .arg(lab::kHighestHz)
                                      .arg(lab::kFrequencyStep));
    const auto rate =
        ranged(parser, check, "rate", lab.sound.rate, kLowestRate, kHighestRate, 1,
               QStringLiteral("takes whole rates from %1 to %2 Hz").arg(kLowestRate).arg(kHighestRate));
    // Where the count failed, the preset is not read and its mistake is already in check.
    const auto preset = count ? readPreset(parser, check, int(*count)) : std::nullopt;
    std::optional<lab::PhaseSetChoice> phaseSet;
    if (parser.isSet(QStringLiteral("phase-set"))) {
        phaseSet = lab::phaseSetFromName(
            parser.value(QStringLiteral("phase-set")).trimmed().toLower().toStdString());
        if (!phaseSet)
            check.fail(
                QStringLiteral("phase-set"),
                QStringLiteral("takes sine, cosine, alternating, schroeder, random:SEED (SEED a whole number "
                               "from 0 to 4294967295) or lowest-crest"));
    }
    readFile(parser, check, lab);
    // The dereferences below rely on every empty optional above having left an error in check.
    if (!check.error.isEmpty())
        return;
    tone::Tone controls;
    controls.frequencyHz = *frequency;
    // The controls carry only the frequency.
    lab.wave = lab::presetWave(*preset, *frequency, controls);
    lab.sound.rate = int(*rate);
    // Applied after the preset so that its entries replace the preset's components.
    if (parser.isSet(QStringLiteral("set")))
        applySet(parser.value(QStringLiteral("set")), check, lab.wave);
    // The phase set goes last and overrides the phases of both the preset and --set; it is skipped
    // where --set failed.
    if (phaseSet && check.error.isEmpty())
        lab.wave = lab::withPhaseSet(lab.wave, phaseSet->set, phaseSet->seed);
}

QByteArray labReport(const lab::Wave &wave, double rate, bool json)
{
    const lab::Figures figures = lab::figuresOf(wave);
    const std::vector<int> unplayed = lab::notPlayed(wave, rate);
    // A wave with no level anywhere has no crest factor or repetition, so these print "none" or
    // null.
    const bool silent = wave.highest() == 0;
    if (json) {
        QJsonArray components, notPlayed;
        // Only components with a level above 0 are listed, from 1 upward.
        for (int n = 1; n <= lab::kMaxComponents; ++n)
            if (wave[n].level > 0)
                components.append(QJsonObject{{QStringLiteral("n"), n},
                                              {QStringLiteral("level"), wave[n].level},
                                              {QStringLiteral("phase_degrees"), wave[n].phaseDegrees}});
        for (int n : unplayed)
            notPlayed.append(n);
        const QJsonObject object{
            {QStringLiteral("frequency_hz"), wave.frequencyHz},
            {QStringLiteral("components"), components},
            {QStringLiteral("peak_positive"), figures.peakPositive},
            {QStringLiteral("peak_negative"), figures.peakNegative},
            {QStringLiteral("rms"), figures.rms},
            {QStringLiteral("crest_factor"), silent ? QJsonValue() : jsonNumber(figures.crestFactor)},
            {QStringLiteral("crest_factor_db"), silent ? QJsonValue() : jsonNumber(figures.crestFactorDb)},
            {QStringLiteral("thd_f_percent"), percentJson(figures.thdF)},
            {QStringLiteral("thd_r_percent"), percentJson(figures.thdR)},
            {QStringLiteral("thd_rma_percent"), percentJson(figures.thdRma)},
            {QStringLiteral("thd_shorter_percent"), percentJson(figures.thdShorter)},
            {QStringLiteral("repetition_hz"), silent ? QJsonValue() : jsonNumber(figures.repetitionHz)},
            {QStringLiteral("not_played"), notPlayed},
        };
        // Compact JSON keeps the object on one line, ended by a newline.
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    QString text;
    text += line(QStringLiteral("fundamental"), fixedText(wave.frequencyHz, 1) + QStringLiteral(" Hz"));
    text += line(QStringLiteral("peak (positive / negative)"),
                 QStringLiteral("+%1 / %2")
                     .arg(fixedText(figures.peakPositive, 4), fixedText(figures.peakNegative, 4)));
    text += line(QStringLiteral("RMS"), fixedText(figures.rms, 4));
    text += line(QStringLiteral("crest factor"),
                 silent ? QStringLiteral("none (silence)")
                        : QStringLiteral("%1 (%2 dB)")
                              .arg(fixedText(figures.crestFactor, 4), fixedText(figures.crestFactorDb, 2)));
    text += line(QStringLiteral("THD_F (relative to the fundamental)"), percentOrNone(figures.thdF));
    text += line(QStringLiteral("THD_R (relative to the total RMS)"), percentOrNone(figures.thdR));
    text += line(QStringLiteral("THD weighted n/2 (RMA, 1937)"), percentOrNone(figures.thdRma));
    text += line(QStringLiteral("THD weighted n²/4 (Shorter, 1950)"), percentOrNone(figures.thdShorter));
    text += line(QStringLiteral("even harmonics (2, 4, ...)"), percentOrNone(figures.even));
    text += line(QStringLiteral("odd harmonics (3, 5, ...)"), percentOrNone(figures.odd));
    text += line(QStringLiteral("repetition frequency"),
                 silent ? QStringLiteral("none (silence)")
                        : fixedText(figures.repetitionHz, 1) + QStringLiteral(" Hz"));
    // The components lab::notPlayed names for this rate.
    text += line(QStringLiteral("not played at %1 Hz").arg(rate),
                 unplayed.empty()
                     ? QStringLiteral("none")
                     : numbers(unplayed) + QStringLiteral(" (at or above half the rate, or above 20 kHz)"));
    text += QStringLiteral("\ncomponent     level   phase (deg)\n");
    for (int n = 1; n <= lab::kMaxComponents; ++n)
        if (wave[n].level > 0)
            text += QStringLiteral("%1  %2  %3\n")
                        .arg(n, 9)
                        .arg(fixedText(wave[n].level, 4), 8)
                        .arg(fixedText(wave[n].phaseDegrees, 2), 12);
    return text.toUtf8();
}

int runLab(const Options &options)
{
    const LabOptions &lab = options.lab;
    const double rate = lab.sound.rate;
    // Standard output carries the sound in place of the figures.
    if (lab.output != QLatin1String("-"))
        std::fputs(labReport(lab.wave, rate, options.json).constData(), stdout);
    // With no output, the figures alone are the result.
    if (lab.output.isEmpty())
        return 0;
    double scale = lab::kDefaultLevel100Dbfs;
    const double peak = lab::playedPeakDbfs(lab.wave, rate, scale);
    // A peak above 0 dBFS would clip, so the scale drops to the highest one that does not, and the
    // user is told both levels.
    if (peak > 0) {
        scale = lab::highestScaleWithoutClipping(lab.wave, rate);
        complain(QStringLiteral(
                     "with level 100 at %1 dBFS the wave's peak would reach %2 dBFS and clip: level 100 "
                     "is written at %3 dBFS")
                     .arg(fixedText(lab::kDefaultLevel100Dbfs, 1), QLatin1Char('+') + fixedText(peak, 2),
                          fixedText(scale, 1)));
    }
    // An invalid_argument from rendering and a failed allocation for a long, high-rate sound both
    // end in kFailed with a message.
    std::vector<double> samples;
    try {
        samples = lab::renderWave(lab.wave, rate, lab.sound.seconds, scale);
    } catch (const std::invalid_argument &error) {
        complain(QStringLiteral("the wave cannot be written: %1").arg(QString::fromUtf8(error.what())));
        return kFailed;
    } catch (const std::bad_alloc &) {
        complain(
            QStringLiteral("there is not enough memory to hold %1 seconds of sound").arg(lab.sound.seconds));
        return kFailed;
    }
    // The samples are already rendered, so the writer only encodes them into the chosen container.
    return writeOutput(lab.output, [&](QIODevice &out) {
        audio::writeSamples(out, lab.output, lab.container, samples, lab.sound);
        return true;
    });
}

} // namespace cli
