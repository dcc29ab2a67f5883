/*
 * Tests the commands end to end by running the program through cli() and checking its text, JSON,
 * CSV rows and exit statuses, and the bytes of the WAV and FLAC files it writes. Some results are
 * checked against the same work done in the test process: tone::analyse for the THD figures, and
 * the main window Form1 for the plot's pixels. The helpers le and samples24 read a canonical
 * 44-byte-header WAV directly. fft is a small radix-2 transform, so the THD of a written file is
 * measured independently of the program's own analysis.
 */
#include "app/form1.h"
#include "app/updown.h"
#include "audio/soundfile.h"
#include "cli/commands.h"
#include "cli/plotcommand.h"
#include "dsp/soundmath.h"
#include "synthesis/tone.h"
#include "tests/cli_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using clitest::cli;
using clitest::Outcome;

TEST(CliFigures, OfTheStartUpLevels)
{
    // The expected figures are related to one another. 0.05744563² is about 0.0033, which is
    // 0.0003 (even, 1.732 %²) plus 0.003 (odd, 5.477 %²). So rmsRatio is sqrt(1.0033), and thdR is
    // thdF / sqrt(1.0033), about 5.735 %.
    const tone::Figures figures = tone::analyse(tone::Tone());
    EXPECT_NEAR(figures.thdF * 100, 5.744563, 5e-7);
    EXPECT_NEAR(dsp::decibels(figures.thdF), -24.81, 0.005);
    EXPECT_NEAR(figures.thdR * 100, 5.735, 5e-4);
    EXPECT_NEAR(figures.even * 100, 1.732, 5e-4);
    EXPECT_NEAR(figures.odd * 100, 5.477, 5e-4);
    EXPECT_NEAR(figures.rmsRatio, std::sqrt(1.0033), 1e-9);

    tone::Tone pure;
    pure.levels = {0, 0, 0, 0, 0, 0};
    // With all harmonics at zero the tone is a pure sine, with a peak of 1 and a crest factor of
    // sqrt(2).
    EXPECT_NEAR(tone::analyse(pure).peak, 1, 1e-12);
    EXPECT_NEAR(tone::analyse(pure).crestFactor, std::sqrt(2.0), 1e-12);
    // The peak depends on the phases, the THD does not: a third harmonic of 20 %
    // in phase flattens the top (peak 0.9357...), in opposition sharpens it to 1.2.
    tone::Tone flat = pure, sharp = pure;
    flat.levels[1] = sharp.levels[1] = 20;
    sharp.phases[1] = 180;
    EXPECT_NEAR(tone::analyse(sharp).peak, 1.2, 1e-9);
    EXPECT_NEAR(tone::analyse(flat).peak, 0.935749, 1e-6);
    // Exact equality: the phase must not enter the THD at all.
    EXPECT_EQ(tone::analyse(flat).thdF, tone::analyse(sharp).thdF);
}

TEST(CliThd, PrintsTextAndJson)
{
    const Outcome text = cli({QStringLiteral("thd")});
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.contains("5.744563 %  -24.81 dB")) << text.out.toStdString();
    const Outcome json = cli({QStringLiteral("thd"), QStringLiteral("--json"), QStringLiteral("--levels"),
                              QStringLiteral("0,0,0,0,0,0")});
    EXPECT_EQ(json.status, 0);
    // With zero harmonics the THD in decibels has no finite value, so the JSON must hold null
    // there while the percentage is 0.
    EXPECT_TRUE(json.out.contains("\"thd_f_db\":null")) << json.out.toStdString();
    EXPECT_TRUE(json.out.contains("\"thd_f_percent\":0")) << json.out.toStdString();
    EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();
}

TEST(CliPlot, IsTheMainWindowsPlotPixelForPixel)
{
    tone::Tone tone;
    tone.frequencyHz = 350;
    tone.levels = {3, 0, 7, 20, 1, 0};
    tone.phases = {90, 45, 0, 360, 5, 180};

    Form1 form;
    form.findChild<UpDown *>("UpDown1")->setValue(350);
    for (int n = 2; n <= 7; ++n) {
        // UpDown2 through UpDown7 hold the levels of harmonics 2 to 7 and the matching "a" boxes
        // hold their phases, so box n maps to index n - 2.
        form.findChild<UpDown *>(QStringLiteral("UpDown%1").arg(n))->setValue(int(tone.levels[n - 2]));
        form.findChild<UpDown *>(QStringLiteral("UpDown%1a").arg(n))->setValue(int(tone.phases[n - 2]));
    }
    // Pressing Command1 makes the window draw the plot that cli::plotImage must reproduce exactly.
    form.findChild<QPushButton *>("Command1")->click();
    EXPECT_EQ(cli::plotImage(tone), form.surface().image());

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("plot.png"));
    const Outcome run =
        cli({QStringLiteral("plot"), QStringLiteral("--freq"), QStringLiteral("350"),
             QStringLiteral("--levels"), QStringLiteral("3,0,7,20,1,0"), QStringLiteral("--phases"),
             QStringLiteral("90,45,0,360,5,180"), QStringLiteral("-o"), file});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The PNG is converted to RGB32 before comparing, so only pixel values are compared, not the
    // stored format.
    EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGB32), form.surface().image());
}

// Reads size bytes as a little-endian number, starting from the last byte. For example, bytes 80
// BB 00 00 give 0xBB80, which is 48000.
uint32_t le(const QByteArray &bytes, int at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

std::vector<double> samples24(const QByteArray &wav)
{
    std::vector<double> samples;
    // Sample data is taken to start at byte 44, right after a canonical header, in 3-byte mono
    // frames.
    for (qsizetype at = 44; at + 3 <= wav.size(); at += 3) {
        // Shifting left 8 and then arithmetically right 8 sign-extends the 24-bit value. For
        // example, FF FF FF becomes -1.
        int32_t value = static_cast<int32_t>(le(wav, int(at), 3) << 8) >> 8;
        samples.push_back(value / 8388607.0);
    }
    return samples;
}

TEST(CliWav, WritesTheHeaderLengthAndPeakAsked)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(cli({QStringLiteral("wav"), QStringLiteral("-o"), file}).status, 0);
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray wav = read.readAll();
    // The defaults checked here are 5 s of mono 24-bit sound at 48 kHz: 5 × 48000 × 3 = 720000
    // bytes of data after the 44-byte header.
    ASSERT_EQ(wav.size(), 44 + 5 * 48000 * 3);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size counts everything after its own 8-byte chunk header.
    EXPECT_EQ(le(wav, 4, 4), uint32_t(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 16, 4), 16u);
    EXPECT_EQ(le(wav, 20, 2), 1u); // PCM
    EXPECT_EQ(le(wav, 22, 2), 1u); // mono
    EXPECT_EQ(le(wav, 24, 4), 48000u);
    // The byte rate is 48000 frames × 3 bytes. The block alignment that follows is 3 bytes per
    // frame.
    EXPECT_EQ(le(wav, 28, 4), 144000u);
    EXPECT_EQ(le(wav, 32, 2), 3u);
    EXPECT_EQ(le(wav, 34, 2), 24u);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), uint32_t(5 * 48000 * 3));
    double peak = 0;
    for (double sample : samples24(wav))
        peak = std::max(peak, std::fabs(sample));
    // The default peak is -1 dBFS, checked to within a thousandth of a decibel.
    EXPECT_NEAR(20 * std::log10(peak), -1.0, 0.001);

    const QString floats = folder.filePath(QStringLiteral("float.wav"));
    ASSERT_EQ(cli({QStringLiteral("wav"), QStringLiteral("--bits"), QStringLiteral("32"),
                   QStringLiteral("--seconds"), QStringLiteral("0.5"), QStringLiteral("--rate"),
                   QStringLiteral("44100"), QStringLiteral("-o"), floats})
                  .status,
              0);
    const audio::Recording floatTone = audio::readChannel(floats, 1);
    EXPECT_EQ(floatTone.sampleRate, 44100);
    // 0.5 s at 44100 Hz is 22050 samples.
    EXPECT_EQ(floatTone.samples.size(), 22050u);
    {
        QFile floatFile(floats);
        ASSERT_TRUE(floatFile.open(QIODevice::ReadOnly));
        const QByteArray f = floatFile.read(64);
        // Format code 3 in the header marks IEEE float samples.
        EXPECT_EQ(le(f, 20, 2), 3u); // IEEE float
        EXPECT_EQ(le(f, 34, 2), 32u);
    }

    // FLAC holds the same samples as the WAV, dither and all.
    const QString flac = folder.filePath(QStringLiteral("tone.flac"));
    ASSERT_EQ(cli({QStringLiteral("wav"), QStringLiteral("-o"), flac}).status, 0);
    EXPECT_TRUE(QFile(flac).size() < wav.size() / 2); // compressed
    // The samples must be identical, so the dither must come out the same in both runs.
    EXPECT_EQ(audio::readChannel(flac, 1).samples, audio::readChannel(file, 1).samples);
}

// A radix-2 FFT, in place.
void fft(std::vector<std::complex<double>> &data)
{
    // n must be a power of two for the bit reversal and the halving butterflies to cover every
    // element.
    const std::size_t n = data.size();
    // Bit-reversal permutation: j is i with its bits reversed, advanced by adding one from the top
    // bit down. Each pair is swapped once, when i < j.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        // turn is e^(-2πi/length), the twiddle step for this stage. The result is left
        // unnormalised, which does not matter for the power ratio below.
        const std::complex<double> turn = std::polar(1.0, -2 * M_PI / double(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < length / 2; ++k, w *= turn) {
                const std::complex<double> a = data[start + k], b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
            }
        }
    }
}

TEST(CliWav, HasTheThdAskedForWhenMeasuredByAnFft)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(cli({QStringLiteral("wav"), QStringLiteral("--freq"), QStringLiteral("1000"),
                   QStringLiteral("-o"), file})
                  .status,
              0);
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const std::vector<double> samples = samples24(read.readAll());
    // 5 s at 48000 Hz.
    ASSERT_EQ(samples.size(), 240000u);

    // A Hann window over 2^17 samples; each harmonic's power summed over its main lobe.
    constexpr std::size_t kSize = 1 << 17;
    std::vector<std::complex<double>> spectrum(kSize);
    for (std::size_t i = 0; i < kSize; ++i)
        spectrum[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kSize));
    fft(spectrum);
    auto power = [&](int n) {
        // The harmonic's bin need not be a whole number. For n = 1, 1000 × 131072 / 48000 is about
        // 2730.67, which rounds to 2731, so bins 2727 to 2735 are summed.
        const double bin = 1000.0 * n * kSize / 48000;
        double sum = 0;
        for (long k = std::lround(bin) - 4; k <= std::lround(bin) + 4; ++k)
            sum += std::norm(spectrum[static_cast<std::size_t>(k)]);
        return sum;
    };
    double harmonics = 0;
    for (int n = 2; n <= 7; ++n)
        harmonics += power(n);
    // The square root of all harmonic power over the fundamental's power is THD_F, compared with
    // the figure expected for the start-up levels.
    const double measured = std::sqrt(harmonics / power(1)) * 100;
    EXPECT_NEAR(measured, 5.744563, 0.01);
}

TEST(CliCsv, WritesAHeaderAndTheColumnsOfThePlot)
{
    const Outcome run = cli({QStringLiteral("csv"), QStringLiteral("-o"), QStringLiteral("-")});
    EXPECT_EQ(run.status, 0);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    // A header followed by 1244 data rows, numbered up to 1244 in the column field.
    ASSERT_EQ(lines.size(), 1245);
    EXPECT_EQ(lines[0], "column,time_s,fundamental,harmonic_2,harmonic_3,harmonic_4,harmonic_5,harmonic_6,"
                        "harmonic_7,sum");
    const QList<QByteArray> last = lines[1244].split(',');
    EXPECT_EQ(last[0], "1244");
    EXPECT_NEAR(last[1].toDouble(), 1244 / 49800.0, 1e-14);
    const auto expected = tone::componentsAt(tone::Tone(), 1244 / 49800.0);
    // Field 9 is the sum column, and it matches componentsAt's eighth value (index 7) at the same
    // instant, after the fundamental and six harmonics.
    EXPECT_NEAR(last[9].toDouble(), expected[7], 1e-7);

    const Outcome samples = cli({QStringLiteral("csv"), QStringLiteral("--seconds"), QStringLiteral("0.01"),
                                 QStringLiteral("-o"), QStringLiteral("-")});
    // With --seconds 0.01 there are 480 rows after the header, 0.01 × 48000.
    EXPECT_EQ(samples.out.trimmed().split('\n').size(), 1 + 480);
}

TEST(CliErrors, EveryBadInputSaysWhatInOneLineExitsTwoAndWritesNothing)
{
    QTemporaryDir folder;
    const QString kept = folder.filePath(QStringLiteral("kept.wav"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier contents");
    }
    const QString fresh = folder.filePath(QStringLiteral("fresh.wav"));
    const std::vector<std::pair<QStringList, const char *>> cases = {
        {{"plot", "--freq", "55"}, "--freq"},
        {{"plot", "--freq", "1010"}, "--freq"},
        {{"plot", "--levels", "1,2,3,4,5,21"}, "--levels"},
        {{"plot", "--levels", "1,2,3,4,5,2.5"}, "--levels"},
        {{"plot", "--phases", "0,0,0,0,0,7"}, "--phases"},
        {{"wav", "--freq", "4000"}, "--freq"},
        {{"wav", "--freq", "0"}, "--freq"},
        {{"wav", "--bits", "20"}, "--bits"},
        {{"wav", "--peak-dbfs", "3"}, "--peak-dbfs"},
        {{"wav", "--seconds", "0"}, "--seconds"},
        {{"wav", "--seconds", "1e-9"}, "--seconds"}, // less than a sample: an empty file
        {{"csv", "--seconds", "1e-9"}, "--seconds"},
        {{"wav", "--seconds", "80000", "--rate", "384000", "--bits", "32"}, "--seconds"},
        {{"wav", "--rate", "1000"}, "--rate"},
        {{"wav", "--levels", "1,2,3,4,5,101"}, "--levels"},
        {{"csv", "--seconds", "-1"}, "--seconds"},
        {{"thd", "--levels", "a,b,c,d,e,f"}, "--levels"},
        {{"thd", "--levels", "1,2,3"}, "--levels"},
        {{"thd", "--freq", "fast"}, "--freq"},
        {{"thd", "--bits", "16"}, "--bits"},
        {{"wav", "--json"}, "--json"},
        {{"noise"}, "noise"},
        {{"thd", "--volume", "11"}, "volume"},
    };
    for (const auto &[arguments, named] : cases) {
        // Each bad case is run against both an existing file and a missing one. Afterwards, the
        // existing file must be unchanged and the missing one must still not exist.
        for (const QString &output : {kept, fresh}) {
            QStringList withOutput = arguments;
            // -o is added for every command except thd.
            if (arguments.first() != QLatin1String("thd"))
                withOutput << QStringLiteral("-o") << output;
            const Outcome run = cli(withOutput);
            SCOPED_TRACE(withOutput.join(' ').toStdString());
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(named)) << run.err.toStdString();
        }
    }
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "earlier contents");
    EXPECT_FALSE(QFile::exists(fresh));
    // Nothing else, not even a partial or temporary file, is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.wav")});

    // Refusals that depend on the output file: an extension the program does not write, and 32-bit
    // samples requested in FLAC.
    for (const auto &[arguments, named] : std::vector<std::pair<QStringList, const char *>>{
             {{"wav", "-o", folder.filePath("tone.mp3")}, "--output"},
             {{"wav", "--bits", "32", "-o", folder.filePath("tone.flac")}, "--bits"},
         }) {
        const Outcome run = cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(named)) << run.err.toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.wav")});

    const Outcome missingOutput = cli({QStringLiteral("wav")});
    EXPECT_EQ(missingOutput.status, 2);
    EXPECT_TRUE(missingOutput.err.contains("-o FILE"));
    const Outcome unwritable =
        cli({QStringLiteral("csv"), QStringLiteral("-o"), folder.filePath("no/such/folder.csv")});
    // A path that cannot be written gives exit status 1, not the 2 that bad arguments give above.
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err.count('\n'), 1);
}

TEST(CliErrors, EmptyValuesAndEndlessInputAreRefusedInOneLine)
{
    // Measuring options are checked before any sound system is asked.
    for (const QStringList &arguments :
         {QStringList{"measure", "--sweep", ""}, QStringList{"measure", "--output", ""},
          QStringList{"measure", "--input", " "}, QStringList{"measure", "--settle-tolerance", "0.5,0.05,1"},
          QStringList{"measure", "--settle-tolerance", "0"}, QStringList{"analyze", "--band", "", "x.wav"},
          QStringList{"wav", "-o", ""}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome run = cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("quenlari-cli: --")) << run.err.toStdString();
    }
    // A stream that never ends and is no sound file: refused once its head is read.
    const Outcome zeros = cli({QStringLiteral("analyze"), QStringLiteral("-")}, QStringLiteral("/dev/zero"));
    EXPECT_EQ(zeros.status, 2);
    EXPECT_EQ(zeros.err.count('\n'), 1) << zeros.err.toStdString();
    EXPECT_TRUE(zeros.err.contains("standard input")) << zeros.err.toStdString();
}

TEST(CliWav, TakesAnyPhaseModulo360)
{
    // 1e308 degrees is 1e308 mod 360 degrees, computed here in long double.
    const double huge = 1e308;
    // The expected phase is worked out in long double, for comparison within 0.05 degrees below.
    const double wrapped = double(std::fmod((long double)huge, 360.0L));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("tone.wav"));
    const Outcome written =
        cli({QStringLiteral("wav"), QStringLiteral("--freq"), QStringLiteral("997"), QStringLiteral("--levels"),
             QStringLiteral("1,0,0,0,0,0"), QStringLiteral("--phases"), QStringLiteral("1e308,-30,0,0,0,0"),
             QStringLiteral("-o"), file});
    ASSERT_EQ(written.status, 0) << written.err.toStdString();
    const Outcome analysed = cli({QStringLiteral("analyze"), QStringLiteral("--json"), file});
    ASSERT_EQ(analysed.status, 0) << analysed.err.toStdString();
    const QJsonArray harmonics = QJsonDocument::fromJson(analysed.out).object()["harmonics"].toArray();
    // Harmonic 2, the first in the array, carries the huge phase and a 1 % level. Harmonic 3's -30
    // degrees has no effect at level 0.
    EXPECT_NEAR(harmonics[0].toObject()["phase_degrees"].toDouble(), wrapped, 0.05);
    EXPECT_NEAR(harmonics[0].toObject()["level_percent"].toDouble(), 1, 0.001);
}

TEST(CliHelp, HelpAndVersion)
{
    const Outcome help = cli({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"thd", "plot", "wav", "csv", "analyze", "devices", "measure", "chirp", "analyze-chirp",
                             "quenlari-cli COMMAND --help"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    // The overview names the commands; their options are each command's own help.
    for (const char *word : {"--levels", "--peak-dbfs", "--settle-tolerance"})
        EXPECT_FALSE(help.out.contains(word)) << word;
    const Outcome version = cli({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    // The trimmed output must be exactly the program name followed by its version.
    EXPECT_EQ(version.out.trimmed(), "quenlari-cli 1.1.63");
}

} // namespace
