/*
 * Tests how the command-line program parses options, prints help and words its failures, how it
 * offers device names, and how a measured reading's warnings are shown. Most tests start the
 * program as a child process through cli() and check its exit status, standard output and standard
 * error. The others call cli::parse, audiodevice::closestNames, audiodevice::choose, cli::stepText
 * and cli::readingJson directly. Each table-driven test lists its cases in a local Row struct, and
 * SCOPED_TRACE labels each case so a failure names the arguments that caused it.
 */
#include "audiodevice/devices.h"
#include "cli/measurecommand.h"
#include "cli/options.h"
#include "measure/measurement.h"
#include "tests/cli_support.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Each command's help and options, the texts of failures, the names offered
// for a device that is not there, and a measured reading's warnings.
namespace {

using clitest::cli;
using clitest::Outcome;

// Whether a help text lists option --name as an entry of its own.
bool lists(const QByteArray &help, const char *name)
{
    // The option must be preceded by a line start or whitespace and followed by whitespace or a
    // line end, and MultilineOption lets ^ and $ match at every line. For example, lists(help,
    // "output") is false for a line holding only "--output-device <device>", because a "-" follows
    // "--output".
    return QString::fromUtf8(help).contains(
        QRegularExpression(QStringLiteral("(^|\\s)--%1(\\s|$)").arg(QLatin1String(name)), QRegularExpression::MultilineOption));
}

TEST(CliHelp, EachCommandsHelpListsItsOwnOptionsOnly)
{
    struct Row
    {
        const char *command, *listed, *notListed;
    };
    // Each command is paired with one option its help must list and one it must not list. For
    // example, measure must list --output-device but not --bits.
    const Row rows[] = {
        {"thd", "levels", "output"},          {"plot", "output", "json"},
        {"wav", "peak-dbfs", "settle"},       {"csv", "rate", "imd"},
        {"analyze", "fundamental", "peak-dbfs"}, {"devices", "json", "freq"},
        {"measure", "output-device", "bits"}, {"chirp", "rate", "channel"},
        {"analyze-chirp", "smoothing", "output"}, {"lab", "phase-set", "levels"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        const Outcome help = cli({QLatin1String(row.command), QStringLiteral("--help")});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        // The help must open with that command's own usage line, not with the overview's.
        EXPECT_TRUE(help.out.startsWith("Usage: quenlari-cli " + QByteArray(row.command) + " [options]"))
            << help.out.toStdString();
        EXPECT_TRUE(lists(help.out, row.listed)) << help.out.toStdString();
        EXPECT_FALSE(lists(help.out, row.notListed)) << help.out.toStdString();
        EXPECT_FALSE(help.out.contains("quenlari-cli COMMAND --help")) << "the overview, not the command's help";
    }
    // An option says what it means for the command whose help it is in.
    const Outcome wav = cli({QStringLiteral("wav"), QStringLiteral("--help")});
    // The same -o option is described differently by each command: it takes a file for wav and a
    // device for measure.
    EXPECT_TRUE(wav.out.contains("-o, --output <file>")) << wav.out.toStdString();
    const Outcome measure = cli({QStringLiteral("measure"), QStringLiteral("--help")});
    EXPECT_TRUE(measure.out.contains("-o, --output <device>")) << measure.out.toStdString();
    EXPECT_TRUE(measure.out.contains("The old spelling of --output-device.")) << measure.out.toStdString();
}

TEST(CliHelp, HelpAllPrintsTheOverviewAndEveryCommandsHelp)
{
    const Outcome all = cli({QStringLiteral("--help-all")});
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
    // Eleven usage lines in total: one for the overview and one for each of the ten commands.
    EXPECT_EQ(all.out.count("Usage: quenlari-cli "), 1 + 10); // the overview, then ten commands
    for (const char *command :
         {"thd", "plot", "wav", "csv", "analyze", "devices", "measure", "chirp", "analyze-chirp", "lab"})
        EXPECT_TRUE(all.out.contains("Usage: quenlari-cli " + QByteArray(command) + " [options]")) << command;
    // The combined help must begin with exactly what plain --help prints, so the overview comes
    // first and unchanged.
    EXPECT_TRUE(all.out.startsWith(cli({QStringLiteral("--help")}).out));
}

TEST(CliOptions, TheOutputDeviceHasItsOwnNameAndTheOldSpellingStillWorks)
{
    struct Row
    {
        QStringList arguments;
        const char *output;  // the device measure plays to
        // An empty string here means the row must parse without error; any other text must appear
        // in the error.
        const char *refused; // what the error names; "" where none
    };
    const std::vector<Row> rows = {
        {{"measure", "--output-device", "Loop"}, "Loop", ""},
        {{"measure", "-o", "Loop"}, "Loop", ""},
        {{"measure", "--output", "Loop (2)"}, "Loop (2)", ""},
        {{"measure"}, "", ""},
        {{"measure", "-o", "Loop", "--output-device", "Twin"}, "", "--output-device"},
        {{"measure", "--output-device", " "}, "", "--output-device"},
        {{"wav", "--output-device", "Loop", "-o", "x.wav"}, "", "--output-device is not an option of wav"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        // parse takes the whole argument vector, so the program name goes first, as it would in
        // argv.
        const cli::Options options = cli::parse(QStringList{QStringLiteral("quenlari-cli")} + row.arguments);
        // For a refused row, only the error text is checked; the command and device are not.
        if (*row.refused) {
            EXPECT_TRUE(options.error.contains(QLatin1String(row.refused))) << options.error.toStdString();
            continue;
        }
        EXPECT_TRUE(options.error.isEmpty()) << options.error.toStdString();
        EXPECT_EQ(options.command, cli::Command::Measure);
        // With no device given, the output device stays empty.
        EXPECT_EQ(options.measure.devices.output, row.output);
    }
}

// A failure's text: one line, parentheses never inside parentheses, no
// punctuation doubled and no full stop after the program's prefix's sentence.
void expectOneSentence(const QByteArray &error)
{
    // One newline in all, so the message is a single line.
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    EXPECT_TRUE(error.startsWith("quenlari-cli: ")) << error.toStdString();
    // depth counts the parentheses currently open and deepest records the most ever open at once.
    // For example, "a (b (c))" reaches a deepest of 2 and fails the next check.
    int depth = 0, deepest = 0;
    for (const char c : error) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    EXPECT_LE(deepest, 1) << error.toStdString();
    EXPECT_EQ(depth, 0) << error.toStdString();
    // ".\n" in this list rules out a full stop at the end of the message, and ".)" rules out one
    // just before a closing parenthesis.
    for (const char *doubled : {"..", "?.", "!.", ",.", ";.", ":.", ".)", ".\n", "::", "; ;"})
        EXPECT_FALSE(error.contains(doubled)) << doubled << " in " << error.toStdString();
}

TEST(CliErrors, AFileThatIsNoSoundFileIsSaidToBeOnePlainly)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("plot1.png"));
    // A real PNG of another format is used, not random bytes, so the program must recognise the
    // file as not being sound.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(picture, "PNG"));
    // The whole message is compared byte for byte, including the file's path and the final
    // newline.
    const QByteArray expected =
        "quenlari-cli: " + picture.toUtf8() + ": it is not a sound file this program reads, such as WAV, FLAC, AIFF or Ogg\n";
    for (const QStringList &arguments : {QStringList{"analyze", picture}, QStringList{"analyze", "--json", picture},
                                         QStringList{"analyze-chirp", picture}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome run = cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err, expected);
    }
    // The same picture fed through standard input with "-" as the file name. Only the phrase is
    // checked here, not the prefix or the name.
    const Outcome piped = cli({QStringLiteral("analyze"), QStringLiteral("-")}, picture);
    EXPECT_EQ(piped.status, 2);
    EXPECT_TRUE(piped.err.contains("is not a sound file this program reads")) << piped.err.toStdString();
}

TEST(CliErrors, FailureTextsAreOneSentenceWithoutNestingOrDoubledPunctuation)
{
    QTemporaryDir folder;
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    // A real tone written by the wav command. It is valid sound but has no chirp markers, so
    // analyze-chirp must refuse it.
    ASSERT_EQ(cli({QStringLiteral("wav"), QStringLiteral("-o"), tone}).status, 0);
    const QString notes = folder.filePath(QStringLiteral("notes.wav"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Plain text under a .wav name, so the extension alone cannot make it pass as sound.
        file.write("Shopping: milk, bread, resistors.\n");
    }
    struct Row
    {
        QStringList arguments;
        const char *says;
    };
    const std::vector<Row> rows = {
        {{"analyze-chirp", tone}, "markers are not in the recording"},
        {{"analyze", notes}, "is not a sound file"},
        {{"thd", "--volume", "11"}, "--volume is not an option of thd"},
        {{"thd", "--freq"}, "--freq takes a value"},
        {{"thd", "--json=yes"}, "--json takes no value"},
        {{"thd", "-x"}, "-x is not an option of thd"},
        {{"noise"}, "there is no command \"noise\""},
        {{}, "a command is needed"},
        {{"thd", "extra"}, "thd takes no argument"},
        {{"measure", "--input-cal", "0"}, "--input-cal"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const Outcome run = cli(row.arguments);
        EXPECT_EQ(run.status, 2);
        // Every failure, whether from parsing, from the file or from analysis, must meet the
        // single-sentence rules above.
        expectOneSentence(run.err);
        EXPECT_TRUE(run.err.contains(row.says)) << run.err.toStdString();
    }
}

TEST(CliDevices, TheClosestNamesAreOfferedForOneThatIsNotThere)
{
    const std::vector<std::string> names = {"Loop", "Monitor of Loop", "Built-in Audio Analog Stereo",
                                            "Monitor of Built-in Audio Analog Stereo", "USB-Audio-Codec",
                                            "USB-Audio-Codec (2)"};
    struct Row
    {
        std::string wanted;
        std::vector<std::string> offered;
    };
    const std::vector<Row> rows = {
        {"Lop", {"Loop"}},                                  // one letter left out
        {"LOOP", {"Loop", "Monitor of Loop"}},              // case aside, then a name that holds it whole
        {"USB Audio Codec", {"USB-Audio-Codec"}},           // two edits; "(2)" is six away
        {"Analog Stereo", {"Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo"}},
        {"Speakers", {}},
        {"", {}},
        {"Lo", {"Loop"}},                                   // two letters short
        {"of", {}},                                         // too short to be looked for inside names
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.wanted);
        // An empty result means no name is offered.
        EXPECT_EQ(audiodevice::closestNames(names, row.wanted), row.offered);
    }
    // Three at the most, in the order given where they are as close.
    EXPECT_EQ(audiodevice::closestNames({"a1", "a2", "a3", "a4"}, "a"), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST(CliDevices, AWrongDeviceIsAnsweredWithTheNamesItMayHaveMeant)
{
    // Builds a device from its index, id, name, output and input channel counts, and the id of its
    // monitor ("" for none).
    const auto device = [](int index, const char *id, const char *name, int out, int in, const char *monitor) {
        audiodevice::Device made;
        made.index = index;
        made.id = id;
        made.name = name;
        made.outputChannels = out;
        made.inputChannels = in;
        made.monitor = monitor;
        return made;
    };
    audiodevice::DeviceList list;
    list.api = "pulse";
    // "Loop" has outputs only and names "loop.monitor" as its monitor. That monitor and
    // "Microphone" have inputs only.
    list.devices = {device(0, "loop", "Loop", 2, 0, "loop.monitor"), device(1, "loop.monitor", "Monitor of Loop", 0, 2, ""),
                    device(2, "mic", "Microphone", 0, 1, "")};
    struct Row
    {
        std::string wanted;
        bool output;
        std::string says;
    };
    // output is true when the device is wanted for playing and false when it is wanted for
    // recording. Every row must be refused.
    const std::vector<Row> rows = {
        {"Loop", false, "\"Loop\" has no input; its monitor is \"Monitor of Loop\""},
        {"Monitor of Loop", true, "\"Monitor of Loop\" has no output; it is the monitor of \"Loop\""},
        {"Microphone", true, "\"Microphone\" has no output"},
        {"Lop", true, "there is no audio device \"Lop\"; the closest name is \"Loop\""},
        {"LOOP", false, "there is no audio device \"LOOP\"; the closest names are \"Loop\" and \"Monitor of Loop\""},
        {"Speakers", true, "there is no audio device \"Speakers\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.wanted);
        try {
            audiodevice::choose(list, row.wanted, row.output);
            // Reached only if choose returns instead of throwing.
            ADD_FAILURE() << "chosen";
        } catch (const audiodevice::DeviceError &error) {
            // The whole message must match exactly, including its quotes and semicolons.
            EXPECT_EQ(error.what(), row.says);
        }
    }
}

// Builds a Measured reading of a -12 dB, 1000 Hz sine whose result is a 1000 Hz fundamental at -15
// dBFS, carrying the given warnings.
measure::Reading measured(std::vector<std::string> warnings)
{
    measure::Reading reading;
    reading.stimulus = measure::sine(1000, -12);
    reading.state = measure::State::Measured;
    reading.result.fundamentalHz = 1000;
    reading.result.fundamentalDbfs = -15;
    reading.warnings = std::move(warnings);
    return reading;
}

TEST(CliMeasure, AReadingsWarningsFollowItsFiguresInTextAndJson)
{
    const measure::Reading warned =
        measured({"another sound in the input: 440 Hz at -20 dB", "hum: 50 Hz and its harmonics at -60 dB."});
    // The text ends in a newline, so splitting it leaves an empty last element. That element is
    // the fourth one counted below.
    const QList<QByteArray> lines = cli::stepText(warned).split('\n');
    ASSERT_EQ(lines.size(), 4); // the row, two warnings, and the end of the last line
    EXPECT_TRUE(lines[0].contains("1000.000")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "warning: another sound in the input: 440 Hz at -20 dB");
    // The text form drops the second warning's final full stop, while the JSON at the end of this
    // test keeps it.
    EXPECT_EQ(lines[2], "warning: hum: 50 Hz and its harmonics at -60 dB");
    // Without warnings, the text is just the row of figures.
    EXPECT_EQ(cli::stepText(measured({})).count('\n'), 1);

    const cli::Input input{"Loop", 48000, 2, 1};
    const QJsonObject json = cli::readingJson(input, warned, {});
    EXPECT_EQ(json.value(QStringLiteral("warnings")).toArray(),
              (QJsonArray{QStringLiteral("another sound in the input: 440 Hz at -20 dB"),
                          QStringLiteral("hum: 50 Hz and its harmonics at -60 dB.")}));
    // The input's first field ("Loop") appears in the JSON as "file".
    EXPECT_EQ(json.value(QStringLiteral("file")).toString(), QStringLiteral("Loop"));
    // None is an empty list, with figures or without.
    measure::Reading silent = measured({});
    EXPECT_TRUE(cli::readingJson(input, silent, {}).value(QStringLiteral("warnings")).isArray());
    EXPECT_TRUE(cli::readingJson(input, silent, {}).value(QStringLiteral("warnings")).toArray().isEmpty());
    // A reading with no signal and no figures must still carry an empty warnings array.
    silent.state = measure::State::NoSignal;
    silent.why = "nothing stands out of the noise";
    const QJsonObject empty = cli::readingJson(input, silent, {});
    EXPECT_TRUE(empty.value(QStringLiteral("warnings")).isArray());
    EXPECT_TRUE(empty.value(QStringLiteral("warnings")).toArray().isEmpty());
}

} // namespace
