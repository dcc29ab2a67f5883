/*
 * Reads the measure command's options from a QCommandLineParser into Options::measure and reports
 * each bad value through the Checker, naming the option at fault. parseMeasure first reads the
 * devices, channel, level and frequency and builds a sine stimulus. It then lets at most one of
 * two-tone, noise, dynamic-range or crosstalk replace or reshape that stimulus. A chirp sweep goes
 * to parseChirp and returns early; otherwise block length, settling, calibration, live reading and
 * a frequency or level sweep follow. Writes that dereference several read values wait until
 * check.error is empty, and that error covers every option read so far.
 */
#include "cli/checker.h"

namespace cli {

// Each figure defaults to what plan already holds, so a default-built ChirpPlan supplies the
// values of options left out. A rate of 0 or below drops the upper limit that depends on the rate.
void parseChirp(const QCommandLineParser &parser, Checker &check, measure::ChirpPlan &plan, double rate)
{
    const auto from = check.number(QStringLiteral("from"), plan.fromHz);
    const auto to = check.number(QStringLiteral("to"), plan.toHz);
    const auto seconds = check.number(QStringLiteral("seconds"), plan.seconds);
    const auto level = check.number(QStringLiteral("level"), plan.peakDbfs);
    const auto perOctave = check.number(QStringLiteral("per-octave"), plan.perOctave);
    // The band must span at least an octave: from 100 Hz needs to 200 Hz or more. With rate 48000
    // the top may be at most 0.45 × 48000 = 21600 Hz. A bad band is reported under "from" even
    // when "to" is the value that is off.
    if (from && to && !(*from >= measure::kChirpLowestHz && *to >= 2 * *from && (rate <= 0 || *to <= 0.45 * rate)))
        check.fail(QStringLiteral("from"),
                   QStringLiteral("the sweep's band runs from %1 Hz up, an octave at least, to at most 0.45 times "
                                  "the rate%2")
                       .arg(measure::kChirpLowestHz)
                       .arg(rate > 0 ? QStringLiteral(" (%1 Hz)").arg(0.45 * rate) : QString()));
    if (seconds && !measure::kChirpSeconds.holds(*seconds))
        check.fail(QStringLiteral("seconds"), QStringLiteral("takes the sweep's length, %1 to %2 seconds")
                                                  .arg(measure::kChirpSeconds.low)
                                                  .arg(measure::kChirpSeconds.high));
    if (level && !measure::kStimulusDbfs.holds(*level))
        check.fail(QStringLiteral("level"), QStringLiteral("takes %1 to %2 dBFS")
                                                .arg(measure::kStimulusDbfs.low)
                                                .arg(measure::kStimulusDbfs.high));
    if (perOctave && !(measure::kPerOctave.holds(*perOctave) && whole(*perOctave)))
        check.fail(QStringLiteral("per-octave"), QStringLiteral("takes %1 to %2 points")
                                                     .arg(measure::kPerOctave.low)
                                                     .arg(measure::kPerOctave.high));
    if (parser.isSet(QStringLiteral("smoothing"))) {
        const QString value = parser.value(QStringLiteral("smoothing"));
        // Only the form "1/N" is taken: "1/6" gives N 6. "6" fails on the prefix, "1/2" fails the
        // range, and "1/6.5" fails whole().
        bool ok = value.startsWith(QLatin1String("1/"));
        const double n = ok ? value.mid(2).toDouble(&ok) : 0;
        if (!ok || !(n >= 3 && n <= 48 && whole(n)))
            check.fail(QStringLiteral("smoothing"), QStringLiteral("takes 1/N octave, N from 3 to 48, as 1/6"));
        else
            plan.smoothing = int(n);
    }
    // check.error includes failures recorded before this call, so any earlier error leaves plan's
    // band, length, level and points unchanged.
    if (!check.error.isEmpty())
        return;
    plan.fromHz = *from;
    plan.toHz = *to;
    plan.seconds = *seconds;
    plan.peakDbfs = *level;
    // perOctave has passed whole(), so the int conversion drops nothing.
    plan.perOctave = int(*perOctave);
}

// The order matters: the sine built first is the base that the two-tone, noise and dynamic-range
// branches replace. The chirp branch returns before timing, calibration and live options are read.
void parseMeasure(const QCommandLineParser &parser, Checker &check, Options &options)
{
    MeasureOptions &m = options.measure;
    // -o and --output are the output device's old spelling.
    const bool oldSpelling = parser.isSet(QStringLiteral("output"));
    // When both spellings are given, the error is reported, but the output device is still taken
    // from -o.
    if (oldSpelling && parser.isSet(QStringLiteral("output-device")))
        check.fail(QStringLiteral("output-device"), QStringLiteral("and -o, its old spelling, are both given: give one"));
    m.devices.output =
        parser.value(oldSpelling ? QStringLiteral("output") : QStringLiteral("output-device")).toStdString();
    m.devices.input = parser.value(QStringLiteral("input")).toStdString();
    // Channel defaults to 1. A rejected value leaves devices.channel as it was.
    const auto channel = check.number(QStringLiteral("channel"), 1);
    if (channel && !(measure::kChannels.holds(*channel) && whole(*channel)))
        check.fail(QStringLiteral("channel"), QStringLiteral("takes a channel number from 1 to %1").arg(measure::kChannels.high));
    else if (channel)
        m.devices.channel = static_cast<int>(*channel);
    const auto level = check.number(QStringLiteral("level"), -12);
    const QString dbfsRange = QStringLiteral("takes %1 to %2 dBFS").arg(measure::kStimulusDbfs.low).arg(measure::kStimulusDbfs.high);
    if (level && !measure::kStimulusDbfs.holds(*level))
        check.fail(QStringLiteral("level"), dbfsRange);
    const auto frequency = check.number(QStringLiteral("freq"), 1000);
    if (frequency && !measure::kStimulusHz.holds(*frequency))
        check.fail(QStringLiteral("freq"), QStringLiteral("takes %1 Hz to %2 times the rate (%3 Hz)")
                                               .arg(measure::kStimulusHz.low)
                                               .arg(measure::kHighestStimulusShare)
                                               .arg(measure::kStimulusHz.high));
    // The sine is built only without errors, because frequency and level are dereferenced here.
    if (check.error.isEmpty()) {
        m.stimulus = measure::sine(*frequency, *level);
        // The tone of those harmonics, where any is given.
        if (parser.isSet(QStringLiteral("levels")) || parser.isSet(QStringLiteral("phases"))) {
            // The harmonic tone comes from options.tone only when --levels or --phases is given.
            // Its frequency is then replaced by --freq, so the two cannot disagree.
            m.stimulus.tone = options.tone;
            m.stimulus.tone.frequencyHz = *frequency;
        }
        // The 0 to 100 percent check runs over whichever tone the stimulus ends up with.
        for (double harmonicLevel : m.stimulus.tone.levels)
            if (!(harmonicLevel >= 0 && harmonicLevel <= 100))
                check.fail(QStringLiteral("levels"), QStringLiteral("takes levels from 0 to 100 percent"));
    }
    const QString sweep = parser.value(QStringLiteral("sweep"));
    // The other figures: each its own stimulus.
    const std::optional<twotone::TwoTone> imd = parseTwoTone(parser, check);
    const bool noise = parser.isSet(QStringLiteral("noise"));
    const bool dynamicRange = parser.isSet(QStringLiteral("dynamic-range"));
    m.crosstalk = parser.isSet(QStringLiteral("crosstalk"));
    // The flags are counted as ints, so any two of them fail. The option blamed is crosstalk
    // first, then noise, then dynamic-range: --imd with --noise blames "noise".
    if (int(imd.has_value()) + int(noise) + int(dynamicRange) + int(m.crosstalk) > 1)
        check.fail(m.crosstalk ? QStringLiteral("crosstalk") : noise ? QStringLiteral("noise") : QStringLiteral("dynamic-range"),
                   QStringLiteral("one measurement at a time: --imd, --noise, --dynamic-range or --crosstalk"));
    if (m.crosstalk) {
        for (const char *name : {"levels", "phases", "live"})
            if (parser.isSet(QString::fromLatin1(name)))
                check.fail(QString::fromLatin1(name), QStringLiteral("is not an option of --crosstalk"));
        if (!sweep.isEmpty() && sweep != QLatin1String("frequency"))
            check.fail(QStringLiteral("sweep"), QStringLiteral("takes frequency with --crosstalk"));
        // Crosstalk drives one of two channels and reads the other. Channel 1 gives other channel
        // 2, and channel 2 gives other channel 1.
        if (m.devices.channel > 2)
            check.fail(QStringLiteral("channel"), QStringLiteral("takes 1 or 2 with --crosstalk: the channel driven"));
        m.devices.drivenOutput = m.devices.channel;
        m.devices.otherChannel = m.devices.channel == 1 ? 2 : 1;
    }
    // These stimuli have no single tone, so --freq, --levels and --phases are rejected. --level
    // stays open to --imd only, where it sets the two-tone level.
    if (imd || noise || dynamicRange) {
        QStringList fixed{QStringLiteral("freq"), QStringLiteral("levels"), QStringLiteral("phases")};
        if (!imd)
            fixed << QStringLiteral("level");
        for (const QString &name : fixed)
            if (parser.isSet(name))
                check.fail(name, imd ? QStringLiteral("belongs to the tone, not to --imd")
                                     : QStringLiteral("is fixed by %1").arg(noise ? QStringLiteral("--noise")
                                                                                  : QStringLiteral("--dynamic-range")));
        // With these stimuli the only sweep allowed is a level sweep under --imd.
        if (!sweep.isEmpty() && !(imd && sweep == QLatin1String("level")))
            check.fail(QStringLiteral("sweep"), imd ? QStringLiteral("takes level with --imd")
                                                    : QStringLiteral("is not an option of --noise or --dynamic-range"));
        // The chosen stimulus replaces the sine built above, only when no error has been recorded
        // so far.
        if (check.error.isEmpty())
            m.stimulus = imd ? measure::twoToneStimulus(*imd, *level)
                             : noise ? measure::silence()
                                     : measure::dynamicRangeStimulus();
    }
    if (sweep == QLatin1String("chirp")) {
        // A chirp has no steps, settling, single tone or live mode, so those options are rejected
        // rather than ignored.
        for (const char *name : {"step", "settle", "settle-tolerance", "freq", "levels", "phases", "live"})
            if (parser.isSet(QString::fromLatin1(name)))
                check.fail(QString::fromLatin1(name), QStringLiteral("is not an option of --sweep chirp"));
        m.chirp = measure::ChirpPlan();
        // Rate 0 skips parseChirp's 0.45-of-rate limit. The top of the band is then bounded here
        // by kStimulusHz.high instead.
        parseChirp(parser, check, *m.chirp, 0);
        if (m.chirp->toHz > measure::kStimulusHz.high)
            check.fail(QStringLiteral("to"), QStringLiteral("takes at most %1 Hz").arg(measure::kStimulusHz.high));
        return;
    }
    if (parser.isSet(QStringLiteral("smoothing")))
        check.fail(QStringLiteral("smoothing"), QStringLiteral("belongs to --sweep chirp"));
    // Block length defaults to 1 second.
    const auto seconds = check.number(QStringLiteral("seconds"), 1);
    if (seconds && !measure::kBlockSeconds.holds(*seconds))
        check.fail(QStringLiteral("seconds"), QStringLiteral("takes %1 to %2 seconds")
                                                  .arg(measure::kBlockSeconds.low)
                                                  .arg(measure::kBlockSeconds.high));
    else if (seconds)
        m.seconds = *seconds;
    // Settle is given in ms and stored in seconds: the default 100 becomes 0.1.
    const auto settle = check.number(QStringLiteral("settle"), 100);
    if (settle && !measure::kSettleMs.holds(*settle))
        check.fail(QStringLiteral("settle"),
                   QStringLiteral("takes %1 to %2 ms").arg(measure::kSettleMs.low).arg(measure::kSettleMs.high));
    else if (settle)
        m.timing.settleSeconds = *settle / 1000;
    // "0.5,0.05" sets THD+N's tolerance to 0.5 dB and the level's to 0.05 dB. "0.5" alone keeps
    // the level tolerance already in m.timing and counts as read.
    if (parser.isSet(QStringLiteral("settle-tolerance"))) {
        const QStringList parts = parser.value(QStringLiteral("settle-tolerance")).split(QLatin1Char(','));
        // levelOk starts true for a single part, since no level text is parsed then.
        bool thdNOk = false, levelOk = parts.size() == 1;
        const double thdN = parts.value(0).toDouble(&thdNOk);
        const double level = parts.size() > 1 ? parts.value(1).toDouble(&levelOk) : m.timing.settling.levelDb;
        if (parts.size() > 2 || !thdNOk || !levelOk || !measure::kSettleThdNDb.holds(thdN) ||
            !measure::kSettleLevelDb.holds(level))
            check.fail(QStringLiteral("settle-tolerance"),
                       QStringLiteral("takes THD+N's tolerance, 0.01 to 20 dB, and optionally the level's, "
                                      "0.001 to 20 dB, as 0.5,0.05"));
        m.timing.settling.thdNDb = thdN;
        m.timing.settling.levelDb = level;
    }
    // Only calibration options that are given are read. Others keep whatever m.calibration holds.
    for (const char *name : {"input-cal", "output-cal"}) {
        const QString option = QString::fromLatin1(name);
        if (!parser.isSet(option))
            continue;
        const auto volts = check.number(option, 0);
        // The lower bound is exclusive, so 0 volts is refused.
        if (volts && !(*volts > measure::kCalibrationVolts.low && *volts <= measure::kCalibrationVolts.high))
            check.fail(option, QStringLiteral("takes the volts rms of a full-scale sine, above 0"));
        else if (volts)
            (option == QLatin1String("input-cal") ? m.calibration.inputVolts : m.calibration.outputVolts) = *volts;
    }
    m.live = parser.isSet(QStringLiteral("live"));
    // --count needs --live and takes a whole number of blocks from 1 to 1000000.
    if (parser.isSet(QStringLiteral("count"))) {
        const auto count = check.number(QStringLiteral("count"), 0);
        if (!m.live)
            check.fail(QStringLiteral("count"), QStringLiteral("belongs to --live"));
        else if (count && !(*count >= 1 && *count <= 1e6 && whole(*count)))
            check.fail(QStringLiteral("count"), QStringLiteral("takes 1 to 1000000 blocks"));
        else if (count)
            m.count = static_cast<int>(*count);
    }
    // The test uses isSet rather than the sweep's text, so even an empty --sweep value is refused
    // with --live.
    if (m.live && parser.isSet(QStringLiteral("sweep")))
        check.fail(QStringLiteral("live"), QStringLiteral("reads one stimulus: leave out --sweep"));
    // Without a sweep, the sweep-only options are errors rather than silently unused. Nothing
    // after this runs.
    if (sweep.isEmpty()) {
        for (const char *name : {"from", "to", "per-octave", "step"})
            if (parser.isSet(QString::fromLatin1(name)))
                check.fail(QString::fromLatin1(name), QStringLiteral("belongs to --sweep"));
        return;
    }
    if (sweep == QLatin1String("frequency")) {
        // A fresh SweepPlan supplies the defaults for from, to and points per octave.
        m.sweep = measure::SweepPlan();
        if (parser.isSet(QStringLiteral("step")))
            check.fail(QStringLiteral("step"), QStringLiteral("belongs to --sweep level"));
        const auto from = check.number(QStringLiteral("from"), m.sweep->from);
        const auto to = check.number(QStringLiteral("to"), m.sweep->to);
        const auto perOctave = check.number(QStringLiteral("per-octave"), m.sweep->perOctave);
        // Both ends must lie within the stimulus range, in rising order: from 20000 to 1000 fails.
        if (from && to && !(measure::kStimulusHz.holds(*from) && measure::kStimulusHz.holds(*to) && *from <= *to))
            check.fail(QStringLiteral("from"), QStringLiteral("the sweep runs up from %1 Hz to at most %2 times the rate (%3 Hz)")
                                                   .arg(measure::kStimulusHz.low)
                                                   .arg(measure::kHighestStimulusShare)
                                                   .arg(measure::kStimulusHz.high));
        if (perOctave && !(measure::kPerOctave.holds(*perOctave) && whole(*perOctave)))
            check.fail(QStringLiteral("per-octave"), QStringLiteral("takes %1 to %2 steps")
                                                         .arg(measure::kPerOctave.low)
                                                         .arg(measure::kPerOctave.high));
        // The plan's fields change only without errors. On failure m.sweep still holds the
        // defaults.
        if (check.error.isEmpty()) {
            m.sweep->from = *from;
            m.sweep->to = *to;
            m.sweep->perOctave = static_cast<int>(*perOctave);
        }
    } else if (sweep == QLatin1String("level")) {
        // The level sweep starts from SweepPlan::levels(), whose from, to and step are the
        // defaults in dBFS and dB.
        m.sweep = measure::SweepPlan::levels();
        if (parser.isSet(QStringLiteral("per-octave")))
            check.fail(QStringLiteral("per-octave"), QStringLiteral("belongs to --sweep frequency"));
        const auto from = check.number(QStringLiteral("from"), m.sweep->from);
        const auto to = check.number(QStringLiteral("to"), m.sweep->to);
        const auto step = check.number(QStringLiteral("step"), m.sweep->stepDb);
        // from and to are each checked against the same dBFS range as --level, and each is
        // reported under its own name.
        for (const auto &[name, value] : {std::pair{"from", from}, std::pair{"to", to}})
            if (value && !measure::kStimulusDbfs.holds(*value))
                check.fail(QString::fromLatin1(name), dbfsRange);
        if (step && !measure::kLevelStepDb.holds(*step))
            check.fail(QStringLiteral("step"), QStringLiteral("takes %1 to %2 dB")
                                                   .arg(measure::kLevelStepDb.low)
                                                   .arg(measure::kLevelStepDb.high));
        if (check.error.isEmpty()) {
            m.sweep->from = *from;
            m.sweep->to = *to;
            m.sweep->stepDb = *step;
        }
    } else {
        // Any other sweep text is refused. m.sweep and m.chirp are then left unset.
        check.fail(QStringLiteral("sweep"), QStringLiteral("takes frequency, level or chirp"));
    }
}

} // namespace cli
