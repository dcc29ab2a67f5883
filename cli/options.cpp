/*
 * Turns the argument list into an Options value, a help text, or one error line. parse declares
 * every option of every command in the command table, lets the toolkit's parser read the whole
 * line, then takes the command from the first positional argument and refuses any option given
 * that the command does not own. Numbers are then read through one Checker shared with
 * parseAnalysis, parseTwoTone and the lab, measure and chirp parsers, all of which write into the
 * same Options. Each command's branch copies check.error into Options::error before it returns.
 */
#include "cli/options.h"

#include "cli/checker.h"
#include "cli/commandtable.h"
#include "dsp/soundmath.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace cli {


std::optional<twotone::TwoTone> parseTwoTone(const QCommandLineParser &parser, Checker &check)
{
    // A lone --tones is refused, and nothing is returned either way.
    if (!parser.isSet(QStringLiteral("imd"))) {
        if (parser.isSet(QStringLiteral("tones")))
            check.fail(QStringLiteral("tones"), QStringLiteral("belongs to --imd"));
        return std::nullopt;
    }
    // The name is lower-cased before matching, so SMPTE and smpte name the same method.
    const auto method = twotone::methodNamed(parser.value(QStringLiteral("imd")).toLower().toUtf8().constData());
    if (!method)
        return check.fail(QStringLiteral("imd"), QStringLiteral("takes smpte, din or ccif"));
    twotone::TwoTone tones = twotone::standard(*method);
    if (parser.isSet(QStringLiteral("tones"))) {
        const QStringList parts = parser.value(QStringLiteral("tones")).split(QLatin1Char(','));
        bool ok1 = false, ok2 = false;
        // QStringList::value gives an empty string past the end, so "100" with no comma fails ok2
        // rather than reading out of range. "1,2,3" reads both numbers but fails the size test.
        const double f1 = parts.value(0).toDouble(&ok1), f2 = parts.value(1).toDouble(&ok2);
        // The pair is stored before the check because suits examines the whole TwoTone.
        // modulation() also picks which of the two messages fits this method.
        tones.f1Hz = f1;
        tones.f2Hz = f2;
        // The limit here is 1e6 Hz. The wav command checks the pair again against half its own
        // sample rate.
        if (parts.size() != 2 || !ok1 || !ok2 || !twotone::suits(tones, 1e6))
            return check.fail(QStringLiteral("tones"),
                              tones.modulation()
                                  ? QStringLiteral("takes F1,F2 in Hz, with F2 above six times F1")
                                  : QStringLiteral("takes F1,F2 in Hz, with 0 < F1 < F2"));
    }
    return tones;
}

namespace {

// Reads the options of analyze and analyze-chirp into options.analysis, channel, imd and noise.
// Each problem goes to check and reading carries on, so conflicts between options are still found.
// The caller reports check.error once.
void parseAnalysis(const QCommandLineParser &parser, Checker &check, Options &options)
{
    analysis::Settings &settings = options.analysis;
    const auto channel = check.number(QStringLiteral("channel"), 1);
    const auto harmonics = check.number(QStringLiteral("harmonics"), analysis::kDefaultHarmonics);
    // The channel must be a whole number from 1 to 1024, so 0 or 2.5 fails. channel is stored
    // below only if number gave a value.
    if (channel && !(*channel >= 1 && *channel <= 1024 && whole(*channel)))
        check.fail(QStringLiteral("channel"), QStringLiteral("takes a channel number from 1"));
    if (harmonics && !(*harmonics >= 2 && *harmonics <= analysis::kMostHarmonics && whole(*harmonics)))
        check.fail(QStringLiteral("harmonics"), QStringLiteral("takes the highest harmonic, from 2 to 20"));
    // --fundamental is read only when given, so fundamentalHz otherwise keeps its default.
    if (parser.isSet(QStringLiteral("fundamental"))) {
        const auto fundamental = check.number(QStringLiteral("fundamental"), 0);
        if (fundamental && !(*fundamental >= 1 && *fundamental <= 1e6))
            check.fail(QStringLiteral("fundamental"), QStringLiteral("takes a frequency from 1 Hz"));
        else if (fundamental)
            settings.fundamentalHz = *fundamental;
    }
    if (parser.isSet(QStringLiteral("band"))) {
        const QStringList parts = parser.value(QStringLiteral("band")).split(QLatin1Char(','));
        bool lowOk = false, highOk = false;
        const double low = parts.value(0).toDouble(&lowOk), high = parts.value(1).toDouble(&highOk);
        if (parts.size() != 2 || !lowOk || !highOk || !(low >= 0 && low < high && std::isfinite(high)))
            check.fail(QStringLiteral("band"), QStringLiteral("takes LO,HI in Hz, with 0 <= LO < HI"));
        settings.bandLowHz = low;
        settings.bandHighHz = high;
    }
    if (channel)
        options.channel = static_cast<int>(*channel);
    if (harmonics)
        settings.harmonics = static_cast<int>(*harmonics);
    // Read after the harmonic settings so the conflicts below can weigh both kinds of analysis.
    options.imd = parseTwoTone(parser, check);
    options.noise = parser.isSet(QStringLiteral("noise"));
    if (options.noise && options.imd)
        check.fail(QStringLiteral("noise"), QStringLiteral("and --imd ask for two analyses: give one"));
    // --fundamental and --harmonics only steer the harmonic analysis, so they are refused next to
    // --noise or --imd. The loop names each one given.
    if (options.noise || options.imd)
        for (const char *name : {"fundamental", "harmonics"})
            if (parser.isSet(QString::fromLatin1(name)))
                check.fail(QString::fromLatin1(name), QStringLiteral("belongs to the analysis of harmonics"));
    // --band stays valid with --noise and for THD+N, but not with --imd.
    if (options.imd && parser.isSet(QStringLiteral("band")))
        check.fail(QStringLiteral("band"), QStringLiteral("belongs to THD+N and --noise"));
}

// Every option some command declares, for one reading of the whole command
// line; whether the command named takes each of those given is checked after.
void declareAll(QCommandLineParser &parser)
{
    // Commands share options, so each name is added to the parser only the first time it is met.
    QStringList declared;
    for (const CommandSpec &command : commandTable())
        for (const OptionSpec &option : command.options) {
            const QString name = QString::fromLatin1(option.name);
            if (declared.contains(name))
                continue;
            declared << name;
            // An empty shortName gives a long-only option. Otherwise both spellings name the same
            // option.
            QCommandLineOption declaration(*option.shortName ? QStringList{QString::fromLatin1(option.shortName), name}
                                                             : QStringList{name});
            // Without a value name the parser treats the option as a flag, so only valued options
            // get one.
            if (option.takesValue())
                declaration.setValueName(QString::fromLatin1(option.valueName));
            parser.addOption(declaration);
        }
}

// One-letter names print as -o and longer ones as --freq, matching how they are typed.
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// What the toolkit's parser refused, in this program's voice: "--volume is
// not an option of thd" for its "Unknown option 'volume'.", "--freq takes a
// value" for its "Missing value after '--freq'.".
QString refusal(const QCommandLineParser &parser, const QString &command)
{
    // Unknown options come first, and only the first one is named. With no command word, the
    // message names the program instead of a command.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("%1 is not an option of %2")
            .arg(dashed(unknown.first()), command.isEmpty() ? QStringLiteral("quenlari-cli") : command);
    // Other refusals are recognised by the parser's English message. "Missing value after
    // '--freq'." becomes "--freq takes a value", and captured(2) already carries the dashes.
    const QRegularExpressionMatch value =
        QRegularExpression(QStringLiteral("^(Missing|Unexpected) value after '([^']*)'")).match(parser.errorText());
    if (value.hasMatch())
        return QStringLiteral("%1 %2").arg(value.captured(2), value.captured(1) == QLatin1String("Missing")
                                                                   ? QStringLiteral("takes a value")
                                                                   : QStringLiteral("takes no value"));
    // Any other message is passed on trimmed, without its full stops and with a lower-case first
    // letter, so it reads as a clause.
    QString text = parser.errorText().trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

// Help options are answered even on a line the parser refused. --version needs no command, but
// only counts on a line that parsed. After that, each check returns at the first refusal it meets.
Options parse(const QStringList &arguments)
{
    Options options;
    QCommandLineParser parser;
    // The command word is itself positional, so options after it, as in "thd --freq 1000", must
    // still be read as options.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")});
    const QCommandLineOption helpAll(QStringLiteral("help-all"));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({help, helpAll, version});
    declareAll(parser);
    // The result is kept rather than acted on at once, so --help and --help-all can still answer a
    // line the parser refused.
    const bool parsed = parser.parse(arguments);
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    // A null spec means no command or an unknown one, and --help then falls back to the overview.
    const CommandSpec *spec = commandNamed(command);
    if (parser.isSet(helpAll)) {
        options.helpText = allHelp();
        return options;
    }
    if (parser.isSet(help)) {
        options.helpText = spec ? commandHelp(*spec) : overviewHelp();
        return options;
    }
    if (!parsed) {
        options.error = refusal(parser, command);
        return options;
    }
    if (parser.isSet(version)) {
        options.command = Command::Version;
        return options;
    }
    if (!spec) {
        options.error = command.isEmpty()
                            ? QStringLiteral("a command is needed: %1; quenlari-cli --help tells what each does")
                                  .arg(commandNames())
                            : QStringLiteral("there is no command \"%1\": the commands are %2").arg(command, commandNames());
        return options;
    }
    options.command = spec->command;
    // analyze takes any number of files, analyze-chirp exactly one, and every other command none.
    if (options.command == Command::Analyze) {
        options.files = positional.mid(1);
        if (options.files.isEmpty()) {
            options.error = QStringLiteral("analyze needs one or more sound files");
            return options;
        }
    } else if (options.command == Command::AnalyzeChirp) {
        options.files = positional.mid(1);
        if (options.files.size() != 1) {
            options.error = QStringLiteral("analyze-chirp needs one recording of a sweep file");
            return options;
        }
    } else if (positional.size() > 1) {
        options.error = QStringLiteral("%1 takes no argument, and was given \"%2\"").arg(command, positional.at(1));
        return options;
    }
    // The parser accepted every option of every command, so each option given is checked against
    // this command here: --tones on plot is refused as not an option of plot. A value of only
    // spaces is refused here as well.
    for (const QString &name : parser.optionNames()) {
        const OptionSpec *option = spec->option(name);
        if (!option) {
            options.error = QStringLiteral("%1 is not an option of %2").arg(dashed(name), command);
            return options;
        }
        if (option->takesValue() && parser.value(name).trimmed().isEmpty()) {
            options.error = QStringLiteral("--%1: takes a value, and was given an empty one")
                                .arg(QString::fromLatin1(option->name));
            return options;
        }
    }

    // From here on, errors are gathered in one Checker.
    Checker check(parser);
    // The lab's numbers are its own, each refused with its range.
    if (options.command == Command::Lab) {
        parseLab(parser, check, options);
        options.error = check.error;
        return options;
    }
    // The tone and file numbers are read for every remaining command. A refused number returns
    // here, before any of them is dereferenced.
    const tone::Tone defaults;
    const auto frequency = check.number(QStringLiteral("freq"), defaults.frequencyHz);
    const auto levels = check.six(QStringLiteral("levels"), defaults.levels);
    const auto phases = check.six(QStringLiteral("phases"), defaults.phases);
    const auto rate = check.number(QStringLiteral("rate"), options.wav.rate);
    const auto seconds = check.number(QStringLiteral("seconds"), options.wav.seconds);
    const auto bits = check.number(QStringLiteral("bits"), options.wav.bits);
    const auto peak = check.number(QStringLiteral("peak-dbfs"), options.wav.peakDbfs);
    if (!check.error.isEmpty()) {
        options.error = check.error;
        return options;
    }
    options.tone = {*frequency, *levels, *phases};
    // A phase is an angle: any number of degrees is taken modulo 360, except by
    // plot, which keeps the window's 0 to 360 in steps of 5.
    if (options.command != Command::Plot)
        for (double &phase : options.tone.phases)
            phase = dsp::wrapDegrees(phase);
    options.json = parser.isSet(QStringLiteral("json"));
    if (options.command == Command::Analyze) {
        parseAnalysis(parser, check, options);
        options.error = check.error;
        return options;
    }
    // devices needs nothing beyond the options checked above.
    if (options.command == Command::Devices)
        return options;
    if (options.command == Command::Measure) {
        parseMeasure(parser, check, options);
        options.error = check.error;
        return options;
    }
    if (options.command == Command::AnalyzeChirp) {
        parseAnalysis(parser, check, options);
        // parseChirp gets 0 as its last argument here; for chirp it gets options.chirpRate, the
        // rate the file is written at.
        parseChirp(parser, check, options.chirp, 0);
        options.error = check.error;
        return options;
    }
    if (options.command == Command::Chirp) {
        // 44100 passes and 22050.5 fails whole(). On failure chirpRate keeps 48000, and parseChirp
        // is still called with it.
        if (!(*rate >= 22050 && *rate <= 384000 && whole(*rate)))
            check.fail(QStringLiteral("rate"), QStringLiteral("takes whole rates from 22050 to 384000 Hz"));
        else
            options.chirpRate = int(*rate);
        parseChirp(parser, check, options.chirp, options.chirpRate);
        options.output = parser.value(QStringLiteral("output"));
        // The missing output is named only when nothing else has failed.
        if (options.output.isEmpty() && check.error.isEmpty())
            check.fail(QStringLiteral("output"), QStringLiteral("chirp needs -o FILE.wav, or -o - for standard output"));
        options.error = check.error;
        return options;
    }
    options.output = parser.value(QStringLiteral("output"));
    // For csv, giving --seconds or --rate asks for one row per sample.
    options.rowsPerSample = parser.isSet(QStringLiteral("seconds")) || parser.isSet(QStringLiteral("rate"));

    // 850 Hz passes because 85 is whole, and 855 fails. Phases were not wrapped for plot, so 400
    // is refused rather than read as 40.
    if (options.command == Command::Plot) {
        // The main window's ranges.
        if (!(*frequency >= 50 && *frequency <= 1000 && whole(*frequency / 10)))
            check.fail(QStringLiteral("freq"), QStringLiteral("plot takes 50 to 1000 Hz in steps of 10"));
        for (double level : *levels)
            if (!(level >= 0 && level <= 20 && whole(level)))
                check.fail(QStringLiteral("levels"), QStringLiteral("plot takes whole levels from 0 to 20"));
        for (double phase : *phases)
            if (!(phase >= 0 && phase <= 360 && whole(phase / 5)))
                check.fail(QStringLiteral("phases"),
                           QStringLiteral("plot takes 0 to 360 degrees in steps of 5"));
    } else {
        // The frequency test depends on the rate, so it runs only once the rate passes. At 48000
        // Hz the limit is 48000 / 14, about 3428.6 Hz: 3000 puts the 7th harmonic at 21000, below
        // 24000, while 3500 gives 24500 and fails.
        if (!(*rate >= 8000 && *rate <= 384000 && whole(*rate)))
            check.fail(QStringLiteral("rate"), QStringLiteral("takes whole rates from 8000 to 384000 Hz"));
        else if (!(*frequency > 0 && 7 * *frequency < *rate / 2))
            check.fail(
                QStringLiteral("freq"),
                QStringLiteral("takes more than 0 Hz and less than %1 Hz, so that the 7th harmonic stays "
                               "below half the sample rate of %2 Hz")
                    .arg(*rate / 14)
                    .arg(*rate));
        for (double level : *levels)
            if (!(level >= 0 && level <= 100))
                check.fail(QStringLiteral("levels"), QStringLiteral("takes levels from 0 to 100 percent"));
    }
    if (options.command == Command::Wav || options.command == Command::Csv) {
        options.wav.rate = static_cast<int>(*rate);
        options.wav.seconds = *seconds;
        // The longest length is one day. At 48000 Hz, 0.00001 s rounds to llround(0.48) = 0
        // samples and is refused. The message gives 0.5 / rate, the shortest length that rounds to
        // one sample. A csv without rows per sample skips this test.
        if (!(*seconds > 0 && *seconds <= 86400))
            check.fail(QStringLiteral("seconds"),
                       QStringLiteral("takes more than 0 and at most 86400 seconds"));
        else if ((options.command == Command::Wav || options.rowsPerSample) && *rate > 0 &&
                 std::llround(*seconds * *rate) < 1)
            check.fail(QStringLiteral("seconds"),
                       QStringLiteral("is shorter than one sample: at %1 Hz it takes "
                                      "at least %2 s")
                           .arg(*rate)
                           .arg(0.5 / *rate));
    }
    if (options.command == Command::Wav) {
        // With --imd, wav writes the two tones in place of the single tone, so the tone's own
        // options are refused beside it.
        options.imd = parseTwoTone(parser, check);
        if (options.imd) {
            for (const char *name : {"freq", "levels", "phases"})
                if (parser.isSet(QString::fromLatin1(name)))
                    check.fail(QString::fromLatin1(name), QStringLiteral("belongs to the tone, not to --imd"));
            // Checked only when all else passed, against half of the rate just stored in
            // options.wav.rate.
            if (check.error.isEmpty() && !twotone::suits(*options.imd, options.wav.rate / 2.0))
                check.fail(QStringLiteral("tones"), QStringLiteral("%1 Hz lies at or above half the rate of %2 Hz")
                                                        .arg(options.imd->f2Hz)
                                                        .arg(options.wav.rate));
        }
        if (!(*bits == 16 || *bits == 24 || *bits == 32))
            check.fail(QStringLiteral("bits"), QStringLiteral("takes 16, 24 or 32 (float)"));
        if (!(*peak >= -120 && *peak <= 0))
            check.fail(QStringLiteral("peak-dbfs"), QStringLiteral("takes -120 to 0 dB full scale"));
        options.wav.bits = static_cast<int>(*bits);
        options.wav.peakDbfs = *peak;
        options.wav.dither = !parser.isSet(QStringLiteral("no-dither"));
        // The container comes from the file's name; standard output gets WAV.
        const QString suffix = QFileInfo(options.output).suffix().toLower();
        // The suffix is lower-cased, so "out.FLAC" gives FLAC. "-" and an empty name keep WAV, and
        // an empty name is refused further down.
        if (suffix == QLatin1String("flac"))
            options.container = audio::Container::Flac;
        else if (suffix != QLatin1String("wav") && options.output != QLatin1String("-") &&
                 !options.output.isEmpty())
            check.fail(QStringLiteral("output"), QStringLiteral("the file's name must end in .wav or .flac"));
        if (options.container == audio::Container::Flac && options.wav.bits == 32)
            check.fail(QStringLiteral("bits"),
                       QStringLiteral("FLAC holds 16 or 24 bits; 32 (float) is for WAV"));
        // Only for WAV, and only once all else passes. The limit in the message divides
        // kMaxWavDataBytes by rate × bits / 8 bytes a second: at 48000 Hz and 24 bits that is
        // 144000.
        if (check.error.isEmpty() && options.container == audio::Container::Wav &&
            audio::dataBytes(options.wav) > audio::kMaxWavDataBytes)
            check.fail(QStringLiteral("seconds"),
                       QStringLiteral("a WAV file holds at most %1 seconds at %2 Hz and %3 bits")
                           .arg(std::floor(double(audio::kMaxWavDataBytes) /
                                           (options.wav.rate * options.wav.bits / 8)))
                           .arg(options.wav.rate)
                           .arg(options.wav.bits));
    }
    // Only csv with a row per sample is limited: 100 s at 192000 Hz is 19,200,000 rows and fails.
    if (options.command == Command::Csv && options.rowsPerSample &&
        options.wav.seconds * options.wav.rate > 10'000'000)
        check.fail(QStringLiteral("seconds"), QStringLiteral("a table holds at most 10,000,000 rows"));
    // thd needs no -o, but each other command that reaches here needs one. The message names the
    // command as typed.
    if (options.command != Command::Thd && options.output.isEmpty() && check.error.isEmpty())
        check.fail(QStringLiteral("output"),
                   QStringLiteral("%1 needs -o FILE, or -o - for standard output").arg(command));
    options.error = check.error;
    return options;
}

} // namespace cli
