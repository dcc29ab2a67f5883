/*
 * Holds the single table of commands and their options, and builds every help text from it.
 * commandTable is built once and returned by reference. The CommandSpec and OptionSpec pointers
 * that commandNamed and CommandSpec::option return therefore stay valid for the rest of the run.
 * Shared OptionSpec constants give options of the same meaning identical wording across commands;
 * commands needing other ranges spell out their own. All help goes through entry(), which pads
 * names to a fixed column and wraps meanings greedily to the line width, so the overview, each
 * command's help and the full help share one layout.
 */
#include "cli/commandtable.h"

#include <QStringList>

namespace cli {

namespace {

constexpr int kOptionColumn = 30; // where an option's meaning starts
// The width wrapped() keeps every help line within, indent included.
constexpr int kLineWidth = 100;

// Fields in order: long name, short name (empty for none), the value name shown in help as
// <value>, and the meaning.
const OptionSpec kJson{"json", "", "", "JSON, one object a line."};
const OptionSpec kFreq{"freq", "", "hz", "The fundamental's frequency, Hz (default 200)."};
const OptionSpec kLevels{"levels", "", "list",
                         "The levels of harmonics 2 to 7, percent of the fundamental, as L2,...,L7 "
                         "(default 1,5,1,2,1,1)."};
const OptionSpec kPhases{"phases", "", "list",
                         "Their phases, degrees, as P2,...,P7 (default 0,20,0,165,0,0); any angle is taken "
                         "modulo 360."};
const OptionSpec kFile{"output", "o", "file", "The file to write; - writes to standard output."};
const OptionSpec kRate{"rate", "", "hz", "Samples a second, 8000 to 384000 (default 48000)."};
const OptionSpec kTones{"tones", "", "f1,f2", "With --imd: the two tones, Hz (default: the method's)."};
const OptionSpec kImdRead{"imd", "", "method",
                          "Reads intermodulation by smpte (60 Hz and 7 kHz, 4:1), din (250 Hz and 8 kHz, 4:1) "
                          "or ccif (19 and 20 kHz, 1:1)."};
const OptionSpec kChannel{"channel", "", "n", "The channel read, from 1 (default 1)."};
const OptionSpec kSmoothing{"smoothing", "", "1/n", "The response smoothed over 1/N octave, 1/3 to 1/48."};
// The chirp constants are shared by chirp and analyze-chirp. The two commands thus describe the
// sweep's settings in the same words, and analyze-chirp must be given the values chirp was given.
const OptionSpec kChirpFrom{"from", "", "hz", "The sweep's band starts here, from 10 Hz (default 20)."};
const OptionSpec kChirpTo{"to", "", "hz",
                          "The band's end, an octave above --from at least and at most 0.45 times the rate "
                          "(default 20000)."};
const OptionSpec kChirpSeconds{"seconds", "", "s", "The sweep's length, 1 to 30 seconds (default 3)."};
const OptionSpec kChirpLevel{"level", "", "dbfs", "The sweep's peak, -80 to 0 dBFS (default -12)."};
const OptionSpec kChirpPoints{"per-octave", "", "n", "Points reported an octave, 1 to 48 (default 12)."};

// Printed below the usage line by overviewHelp.
const char *const kDescription =
    "Synthesis and analysis of harmonic distortion: a fundamental and its harmonics 2 to 7.";

} // namespace

// Finds an option by long or short name and returns the first match in list order, or nullptr. The
// *spec.shortName test skips options that have no short name, so an empty wanted string never
// matches their blank short name. The pointer returned points into options and lasts as long as
// this CommandSpec.
const OptionSpec *CommandSpec::option(const QString &wanted) const
{
    for (const OptionSpec &spec : options)
        if (wanted == QLatin1String(spec.name) || (*spec.shortName && wanted == QLatin1String(spec.shortName)))
            return &spec;
    return nullptr;
}

const std::vector<CommandSpec> &commandTable()
{
    // Each entry gives the command, its name, positional arguments (empty for none), a one-line
    // summary, the full description and the options. Entry order is the order of the overview,
    // commandNames and allHelp. Plot, wav, csv, measure, chirp and lab spell some options inline
    // where ranges or wording differ; plot's --freq, for one, takes 50 to 1000 Hz in steps of 10.
    // As a function-local static, the table is initialised once, on the first call, even with
    // concurrent callers.
    static const std::vector<CommandSpec> table{
        {Command::Thd, "thd", "", "the distortion figures of a tone (THD_F, THD_R, even and odd parts, RMS, peak, crest factor)",
         "Prints the distortion figures of a tone: THD_F, THD_R, the even and odd parts, its RMS, peak and crest "
         "factor.",
         {kFreq, kLevels, kPhases, kJson}},
        {Command::Plot, "plot", "", "the plot as the main window draws it, as a PNG picture",
         "Draws the plot as the main window does after its calculate button, as a PNG picture.",
         {{"freq", "", "hz", "The fundamental's frequency, 50 to 1000 Hz in steps of 10 (default 200)."},
          {"levels", "", "list", "The levels of harmonics 2 to 7, whole percent from 0 to 20, as L2,...,L7 "
                                 "(default 1,5,1,2,1,1)."},
          {"phases", "", "list", "Their phases, 0 to 360 degrees in steps of 5 (default 0,20,0,165,0,0)."},
          {"output", "o", "file", "The picture to write, FILE.png; - writes to standard output."}}},
        {Command::Wav, "wav", "", "the tone as a WAV or FLAC file; with --imd, the two tones of an intermodulation test",
         "Writes the tone as a WAV or FLAC file, as the output's name ends; with --imd, the two tones of an "
         "intermodulation test.",
         {kFreq, kLevels, kPhases,
          {"output", "o", "file", "The file to write, FILE.wav or FILE.flac; - writes a WAV to standard output."},
          {"seconds", "", "s", "The length, above 0 and at most 86400 seconds (default 5)."},
          kRate,
          {"bits", "", "n", "16, 24 (default) or 32 (float, WAV only)."},
          {"peak-dbfs", "", "db", "The peak's level, -120 to 0 dB full scale (default -1)."},
          {"no-dither", "", "", "No TPDF dither on 16 and 24 bits."},
          {"imd", "", "method",
           "Two tones in place of the harmonics: smpte (60 Hz and 7 kHz, 4:1), din (250 Hz and 8 kHz, 4:1) or "
           "ccif (19 and 20 kHz, 1:1)."},
          kTones}},
        {Command::Csv, "csv", "", "the waveform as a table",
         "Writes the waveform as a table: a row a column of the plot, or with --seconds or --rate a row a sample.",
         {kFreq, kLevels, kPhases,
          {"output", "o", "file", "The table to write, FILE.csv; - writes to standard output."},
          {"seconds", "", "s", "A row a sample for this long, above 0 and at most 86400 seconds."},
          kRate}},
        {Command::Analyze, "analyze", "FILE...",
         "the fundamental, harmonics, THD and THD+N of recordings; with --imd their intermodulation, with --noise "
         "their noise",
         "Reads recordings (WAV, FLAC, AIFF, Ogg and the other formats libsndfile reads; - for standard input) and "
         "reports their fundamental, harmonics, THD and THD+N; with --imd, their intermodulation; with --noise, "
         "their noise, plain and A-weighted.",
         {kJson, kChannel,
          {"fundamental", "", "hz", "Start from this fundamental (default: the strongest peak from 10 Hz up)."},
          {"harmonics", "", "n", "The highest harmonic reported, 2 to 20 (default 7)."},
          {"band", "", "lo,hi", "THD+N's band, and --noise's, Hz (default 20,20000, cut at half the rate)."},
          kImdRead, kTones,
          {"noise", "", "", "Reads the noise, plain and A-weighted, in place of the harmonics."}}},
        {Command::Devices, "devices", "", "the sound system's output and input devices",
         "Lists the sound system's output and input devices: the index, name and server's name by which "
         "measure takes them.",
         {kJson}},
        {Command::Measure, "measure", "",
         "plays a stimulus, records the device's answer and analyses it, once, live or as a sweep",
         "Plays a stimulus, records the device's answer and analyses it. A pure sine unless --levels or --phases "
         "make it the tone of those harmonics. With --sweep, distortion against frequency or level, a report a "
         "step as each step ends; with --sweep chirp, one exponential sweep: the response and every harmonic "
         "against frequency, in a few seconds. With --imd, intermodulation; with --noise, the noise with the "
         "output silent; with --dynamic-range, AES17's; with --crosstalk, one output channel driven and the other "
         "input channel read.",
         {kJson,
          {"output-device", "", "device",
           "The output device, by index, the server's name or the name devices lists (default: the system's)."},
          {"output", "o", "device", "The old spelling of --output-device."},
          {"input", "", "device",
           "The input device, by index, the server's name or the name devices lists (default: the system's); an "
           "output is heard through its monitor."},
          {"channel", "", "n", "The input channel read, from 1 (default 1); with --crosstalk, the one driven."},
          {"freq", "", "hz", "The stimulus's frequency, Hz (default 1000)."},
          kLevels, kPhases,
          {"level", "", "dbfs", "The stimulus's peak, -80 to 0 dBFS (default -12)."},
          {"seconds", "", "s", "The block analysed, 0.25 to 10 seconds (default 1); with --sweep chirp, the "
                               "sweep's length, 1 to 30 (default 3)."},
          {"sweep", "", "kind", "frequency, level or chirp (one exponential sweep)."},
          {"from", "", "value", "The sweep's start, Hz or dBFS (default 20 Hz, -40 dBFS)."},
          {"to", "", "value", "The sweep's end, Hz or dBFS (default 20000 Hz, 0 dBFS)."},
          {"per-octave", "", "n", "Frequency steps an octave (default 3); points with --sweep chirp (default 12)."},
          {"step", "", "db", "The level sweep's step, dB (default 1)."},
          {"settle", "", "ms", "The wait after each change, 0 to 10000 ms (default 100)."},
          {"settle-tolerance", "", "db,db",
           "How close two blocks in a row must come: THD+N in dB and the fundamental's level in dB (default "
           "0.5,0.05)."},
          {"live", "", "", "A line a block, --seconds long, until interrupted or --count blocks."},
          {"count", "", "n", "With --live: the blocks to read, 1 to 1000000 (default: no end)."},
          {"input-cal", "", "v", "Volts rms at the input for a full-scale sine."},
          {"output-cal", "", "v", "Volts rms at the output for a full-scale sine."},
          {"smoothing", "", "1/n", "With --sweep chirp: the response smoothed over 1/N octave, 1/3 to 1/48."},
          {"imd", "", "method",
           "Measures intermodulation by smpte (60 Hz and 7 kHz, 4:1), din (250 Hz and 8 kHz, 4:1) or ccif (19 and "
           "20 kHz, 1:1); a level sweep too."},
          kTones,
          {"noise", "", "", "Measures the noise, plain and A-weighted, with the output silent."},
          {"dynamic-range", "", "", "Dynamic range (AES17): A-weighted THD+N of 997 Hz at -60 dBFS, plus 60 dB."},
          {"crosstalk", "", "",
           "Drives output channel --channel (1 or 2) alone and reads how much of it the other input channel "
           "hears; with --sweep frequency, against frequency."}}},
        {Command::Chirp, "chirp", "", "a sweep file between two markers, for a device that cannot play and record at once",
         "Writes a sweep file between two markers, for a device that cannot play and record at once: play it "
         "there, record it anywhere, and read the recording with analyze-chirp.",
         {{"output", "o", "file", "The sweep file to write, FILE.wav or FILE.flac; - writes a WAV to standard output."},
          kChirpFrom, kChirpTo, kChirpSeconds, kChirpLevel,
          {"rate", "", "hz", "The file's rate, 22050 to 384000 (default 48000)."}}},
        {Command::AnalyzeChirp, "analyze-chirp", "RECORDING",
         "finds the sweep file of chirp in a recording and reports as measure --sweep chirp",
         "Finds the sweep file of chirp in a recording and reports as measure --sweep chirp does. Give it the "
         "--from, --to, --seconds and --level that chirp was given.",
         {kJson, kChannel, kChirpFrom, kChirpTo, kChirpSeconds, kChirpLevel, kSmoothing, kChirpPoints}},
        {Command::Lab, "lab", "",
         "the Harmonics Lab: a wave of up to 64 components, its peak, RMS, crest factor and THD figures, its sound",
         "Builds a wave as the Harmonics Lab does: a preset, then the components --set gives, then the phases of "
         "--phase-set. Component n is level sin(2 pi n f t - phase), level 100 being the main window's "
         "fundamental. Prints its figures (peak, RMS, crest factor, THD_F, THD_R, THD weighted by n/2 and by "
         "n^2/4, the even and odd parts, the repetition frequency) and its components; with -o, writes it at the "
         "lab's fixed scale, level 100 at -12 dBFS, lowered only where the peak would clip, as standard error "
         "then says.",
         {{"preset", "", "name",
           "sine, square, triangle, sawtooth, pulse:DUTY (a duty cycle of 1 to 50 %), rectified (a full-wave "
           "rectified sine) or controls (the main window's start-up tone); their Fourier series' terms 1 to "
           "--count (default sine)."},
          {"count", "", "n",
           "The preset's highest component, 1 to 64 (default 15); sine is its fundamental alone whatever the "
           "count, controls its seven components."},
          {"freq", "", "hz", "The fundamental's frequency, 20 to 2000 Hz in steps of 0.1 (default 200)."},
          {"set", "", "list",
           "Components over the preset's, as n:level:phase,... with n from 1 to 64, the level 0 to 100 and the "
           "phase 0 to 360 degrees in steps of 0.1; level 0 removes one, 1:0:0 the fundamental."},
          {"phase-set", "", "name",
           "Replaces every phase and keeps the levels: sine, cosine (every peak at t = 0), alternating, "
           "schroeder (low-peak phases), random:SEED or lowest-crest (a search for the lowest peak)."},
          kJson,
          {"output", "o", "file",
           "The sound to write, FILE.wav or FILE.flac; - writes a WAV to standard output in place of the "
           "figures."},
          {"seconds", "", "s", "The sound's length, 0.1 to 60 seconds (default 5)."},
          {"rate", "", "hz",
           "Samples a second, 8000 to 384000 (default 48000); components at or above half of it are not played."},
          {"bits", "", "n", "16, 24 (default) or 32 (float, WAV only)."},
          {"no-dither", "", "", "No TPDF dither on 16 and 24 bits."}}},
    };
    return table;
}

// Linear search by exact name, giving nullptr when nothing matches. The pointer returned stays
// valid because the table is static.
const CommandSpec *commandNamed(const QString &name)
{
    for (const CommandSpec &command : commandTable())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

QString commandNames()
{
    QStringList names;
    for (const CommandSpec &command : commandTable())
        names << QString::fromLatin1(command.name);
    // Joins the names with commas and puts "or" before the last. For this table that gives thd,
    // plot, wav, csv, analyze, devices, measure, chirp, analyze-chirp or lab. names.last() needs a
    // non-empty table, which the ten entries ensure.
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.last();
}

namespace {

// `text` wrapped to the line's width, every line after the first indented by `indent`,
// the first taken to start there too.
QString wrapped(const QString &text, int indent)
{
    QString out;
    // The column starts at indent because the callers have already placed the first line there.
    int column = indent;
    bool lineStart = true;
    // SkipEmptyParts collapses runs of spaces, so double spaces in a meaning print as one.
    // Newlines in text are not break points and stay inside their words.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word moves to a new line when a space plus the word would pass kLineWidth: at column
        // 95, a 9-letter word gives 95 + 1 + 9 = 105 and breaks. The lineStart test keeps a word
        // longer than the room left from producing an empty line; it is written where it stands.
        if (!lineStart && column + 1 + word.size() > kLineWidth) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += int(word.size());
        lineStart = false;
    }
    return out;
}

// Lays out one help line: two spaces, the names, then the meaning from kOptionColumn on. Names
// that reach the column get a line of their own, with the meaning on the next line at the column;
// the >= keeps at least one space between names and meaning. With its two leading spaces, "
// --settle-tolerance <db,db>" is 32 characters long, so its meaning drops to the next line. "
// --freq <hz>" becomes 17 characters and is padded with 13 spaces.
QString entry(const QString &names, const QString &meaning)
{
    QString line = QStringLiteral("  ") + names;
    if (line.size() >= kOptionColumn)
        return line + QLatin1Char('\n') + QString(kOptionColumn, QLatin1Char(' ')) +
               wrapped(meaning, kOptionColumn) + QLatin1Char('\n');
    line += QString(kOptionColumn - line.size(), QLatin1Char(' '));
    return line + wrapped(meaning, kOptionColumn) + QLatin1Char('\n');
}

} // namespace

// Lists every command with its summary, then the options that apply to no command in particular.
QString overviewHelp()
{
    QString text = QStringLiteral("Usage: quenlari-cli COMMAND [options]\n\n%1\n\nCommands:\n")
                       .arg(QString::fromLatin1(kDescription));
    for (const CommandSpec &command : commandTable())
        text += entry(QString::fromLatin1(command.name), QString::fromLatin1(command.summary));
    text += QStringLiteral("\nOptions:\n");
    text += entry(QStringLiteral("-h, --help"), QStringLiteral("This overview."));
    // The four leading spaces take the place of a "-x, " prefix, so --help-all lines up with
    // --help and --version.
    text += entry(QStringLiteral("    --help-all"), QStringLiteral("Every command's help, one after another."));
    text += entry(QStringLiteral("-v, --version"), QStringLiteral("The program's version."));
    text += QStringLiteral("\nquenlari-cli COMMAND --help lists a command's options and what they mean for it.\n");
    return text;
}

// Prints the usage line, the description wrapped at indent 0, each of the command's options in
// table order, and finally -h, --help, which no table entry lists.
QString commandHelp(const CommandSpec &command)
{
    QString text = QStringLiteral("Usage: quenlari-cli %1 [options]").arg(QString::fromLatin1(command.name));
    if (*command.arguments)
        text += QLatin1Char(' ') + QString::fromLatin1(command.arguments);
    text += QStringLiteral("\n\n") + wrapped(QString::fromUtf8(command.about), 0) +
            QStringLiteral("\n\nOptions:\n");
    for (const OptionSpec &option : command.options) {
        // "-x, " and four spaces are both four characters, so long names start in the same column
        // whether or not a short name exists.
        QString names = *option.shortName ? QStringLiteral("-%1, ").arg(QString::fromLatin1(option.shortName))
                                          : QStringLiteral("    ");
        names += QStringLiteral("--") + QString::fromLatin1(option.name);
        // Options that take a value show valueName in angle brackets, as in --freq <hz>; the
        // others show the bare name.
        if (option.takesValue())
            names += QStringLiteral(" <%1>").arg(QString::fromLatin1(option.valueName));
        text += entry(names, QString::fromUtf8(option.meaning));
    }
    text += entry(QStringLiteral("-h, --help"), QStringLiteral("This help."));
    return text;
}

// Gives the overview, then every command's help in table order. Each part already ends in a
// newline, so the added one leaves a blank line between sections.
QString allHelp()
{
    QString text = overviewHelp();
    for (const CommandSpec &command : commandTable())
        text += QLatin1Char('\n') + commandHelp(command);
    return text;
}

} // namespace cli
