/*
 * Runs the command-line program through the clitest helpers and checks what its analyze,
 * analyze-chirp, IMD and noise modes report on recordings made for each test. Each test writes its
 * sounds into a QTemporaryDir, either with the program's own wav and chirp commands or sample by
 * sample through writeSound and libsndfile. It then reads the figures back as JSON through
 * analyzed, or as text from cli's output. Expected values are worked out in the tests from the
 * signals they write, such as the root-sum-square of harmonic levels or the sidebands of a
 * polynomial. Refused inputs share one check: exit status 2 and exactly one line on standard error
 * naming the file or option at fault.
 */
#include "dsp/soundmath.h"
#include "tests/cli_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

// Recordings read: their harmonics, their intermodulation and noise, and one sweep found in them.
namespace {

using clitest::analyzed;
using clitest::cli;
using clitest::Outcome;
using clitest::writeSound;

TEST(CliAnalyze, GivesBackTheSettingsOfAToneItWroteInWavFloatAndFlac)
{
    QTemporaryDir folder;
    // The same tone arguments serve the two WAV depths and the FLAC, so all three hold one signal.
    const QStringList tone = {QStringLiteral("--freq"),   QStringLiteral("997.3"),
                              QStringLiteral("--levels"), QStringLiteral("0.5,3,0.05,12,0,1.5"),
                              QStringLiteral("--phases"), QStringLiteral("10,200,30,45,0,355.5")};
    // Expected values for harmonics 2 to 7, in the order given on the command line; harmonic 6 is
    // written at level 0.
    const double levels[] = {0.5, 3, 0.05, 12, 0, 1.5}, phases[] = {10, 200, 30, 45, 0, 355.5};
    QJsonObject wav;
    for (const char *bits : {"24", "32"}) {
        const QString file = folder.filePath(QStringLiteral("tone%1.wav").arg(bits));
        ASSERT_EQ(
            cli(QStringList{QStringLiteral("wav"), QStringLiteral("--bits"), QLatin1String(bits),
                            QStringLiteral("--seconds"), QStringLiteral("2.3"), QStringLiteral("-o"), file} +
                tone)
                .status,
            0);
        const QJsonObject report = analyzed({file});
        SCOPED_TRACE(bits);
        EXPECT_EQ(report.keys(), (QStringList{"beyond_full_scale_samples",
                                              "channel",
                                              "channels",
                                              "clipped_samples",
                                              "dc_offset",
                                              "explained_percent",
                                              "file",
                                              "frames",
                                              "fundamental_dbfs",
                                              "fundamental_hz",
                                              "harmonic_floor_dbc",
                                              "harmonics",
                                              "note",
                                              "peak_dbfs",
                                              "sample_rate",
                                              "sinad_db",
                                              "thd_f_db",
                                              "thd_f_percent",
                                              "thd_n_db",
                                              "thd_n_percent",
                                              "thd_r_percent",
                                              "tone_over_noise_db"}));
        // 2.3 seconds at 48000 frames a second is 110400 frames; no rate is passed, and 48000 is
        // expected on the next line.
        EXPECT_EQ(report["frames"].toInt(), 110400);
        EXPECT_EQ(report["sample_rate"].toInt(), 48000);
        EXPECT_NEAR(report["fundamental_hz"].toDouble(), 997.3, 1e-3);
        EXPECT_NEAR(report["dc_offset"].toDouble(), 0, 2e-4);
        // No level is passed to wav, yet the peak is expected within 0.01 dB of -1 dBFS.
        EXPECT_NEAR(report["peak_dbfs"].toDouble(), -1, 0.01);
        const QJsonArray harmonics = report["harmonics"].toArray();
        ASSERT_EQ(harmonics.size(), 6);
        // harmonics[k] is harmonic k + 2, so index 0 is the second harmonic.
        for (int k = 0; k < 6; ++k) {
            const QJsonObject h = harmonics[k].toObject();
            EXPECT_EQ(h["n"].toInt(), k + 2);
            EXPECT_NEAR(h["level_percent"].toDouble(), levels[k], 0.002) << k + 2;
            // Phase is compared only where the level is at least 0.05 percent, which leaves out
            // the harmonic written at level 0.
            if (levels[k] >= 0.05) {
                // Circular distance: a reading of -4.5 against 355.5 gives fabs 360 and fmod 0, so
                // it counts as a match.
                const double d = std::fmod(std::fabs(h["phase_degrees"].toDouble() - phases[k]), 360.0);
                EXPECT_LT(std::min(d, 360 - d), 0.1) << k + 2;
            }
        }
        // THD_F is the root-sum-square of the levels: 0.25 + 9 + 0.0025 + 144 + 0 + 2.25 =
        // 155.5025, whose root is about 12.47 percent, or about -18.08 dB.
        const double thd = std::sqrt(0.25 + 9 + 0.0025 + 144 + 2.25);
        EXPECT_NEAR(report["thd_f_percent"].toDouble(), thd, 0.004);
        EXPECT_NEAR(report["thd_f_db"].toDouble(), 20 * std::log10(thd / 100), 0.001);
        // Only the 24-bit report is kept, as the one the FLAC file, written without --bits, must
        // match field for field.
        if (QLatin1String(bits) == QLatin1String("24"))
            wav = report;
    }
    const QString flac = folder.filePath(QStringLiteral("tone.flac"));
    ASSERT_EQ(cli(QStringList{QStringLiteral("wav"), QStringLiteral("--seconds"), QStringLiteral("2.3"),
                              QStringLiteral("-o"), flac} +
                  tone)
                  .status,
              0);
    QJsonObject fromFlac = analyzed({flac});
    // The file paths differ; every other field must be equal.
    fromFlac.remove(QStringLiteral("file"));
    wav.remove(QStringLiteral("file"));
    EXPECT_EQ(fromFlac, wav); // the same samples, the same figures
}

TEST(CliAnalyze, ReadsTheChannelAskedForAndReportsSeveralFilesInOrder)
{
    QTemporaryDir folder;
    const QString stereo = folder.filePath(QStringLiteral("stereo.wav"));
    // Channel 0 carries 440 Hz with a 10 percent third harmonic and channel 1 carries 1234.5 Hz
    // with 2 percent, so each report can only come from its own channel.
    writeSound(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, [](int i, int channel) {
        const double frequency = channel == 0 ? 440 : 1234.5;
        const double angle = 2 * M_PI * frequency * i / 48000;
        return 0.4 * (std::sin(angle) + (channel == 0 ? 0.1 : 0.02) * std::sin(3 * angle));
    });
    // --channel counts from 1, so 2 selects the 1234.5 Hz channel.
    const QJsonObject second = analyzed({QStringLiteral("--channel"), QStringLiteral("2"), stereo});
    EXPECT_EQ(second["channels"].toInt(), 2);
    EXPECT_EQ(second["channel"].toInt(), 2);
    EXPECT_NEAR(second["fundamental_hz"].toDouble(), 1234.5, 1e-3);
    // Index 1 is harmonic 3, the only one written, at 2 percent.
    EXPECT_NEAR(second["harmonics"].toArray()[1].toObject()["level_percent"].toDouble(), 2, 0.002);
    // Without --channel the first channel is read.
    EXPECT_NEAR(analyzed({stereo})["fundamental_hz"].toDouble(), 440, 1e-3);

    // Several files: one line each, in the order given, the bad one said on its own line.
    const QString aiff = folder.filePath(QStringLiteral("tone.aiff"));
    // A mono 16-bit AIFF of 24000 frames, a second container whose tone must read back as 100 Hz.
    writeSound(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 24000,
               [](int i, int) { return 0.5 * std::sin(2 * M_PI * 100 * i / 48000); });
    const QString missing = folder.filePath(QStringLiteral("missing.wav"));
    // Four arguments, the second missing and the last repeating the first: three report lines and
    // one error line are expected, and the one bad file makes the whole run exit 2.
    const Outcome run =
        cli({QStringLiteral("analyze"), QStringLiteral("--json"), stereo, missing, aiff, stereo});
    EXPECT_EQ(run.status, 2);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object()["file"].toString(), stereo);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object()["file"].toString(), aiff);
    EXPECT_NEAR(QJsonDocument::fromJson(lines[1]).object()["fundamental_hz"].toDouble(), 100, 1e-3);
    EXPECT_EQ(run.err.count('\n'), 1);
    EXPECT_TRUE(run.err.contains("missing.wav")) << run.err.toStdString();

    // The readable table.
    const Outcome table = cli({QStringLiteral("analyze"), stereo});
    // The text table prints the fundamental with six decimals after a padded label.
    EXPECT_TRUE(table.out.contains("fundamental     440.000000 Hz")) << table.out.toStdString();
    EXPECT_TRUE(table.out.contains("THD+N")) << table.out.toStdString();
}

TEST(CliAnalyze, EveryBadRecordingIsNamedWithItsReasonAndExitsTwo)
{
    QTemporaryDir folder;
    auto path = [&](const char *name) { return folder.filePath(QLatin1String(name)); };
    {
        QFile notes(path("notes.wav"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        // Text, not sound, under a .wav name.
        notes.write("Shopping: milk, bread, resistors.\n");
        // Opened and closed with nothing written: zero bytes.
        QFile empty(path("empty.wav"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    writeSound(path("silent.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, [](int, int) { return 0.0; });
    // One infinite float sample at frame 1000 inside an otherwise ordinary 300 Hz tone; the error
    // must name that frame.
    writeSound(path("infinite.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000,
               [](int i, int) { return i == 1000 ? HUGE_VAL : 0.5 * std::sin(2 * M_PI * 300 * i / 48000); });
    // A header with zero frames, as distinct from the zero-byte file above.
    writeSound(path("noheader.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0, [](int, int) { return 0.0; });
    // A fixed seed makes the noise, and so the "no tone" verdict, the same on every run.
    std::mt19937 random(1);
    std::normal_distribution<double> gauss(0, 0.1);
    writeSound(path("noise.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 48000,
               [&](int, int) { return gauss(random); });
    writeSound(path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000,
               [](int i, int) { return 0.5 * std::sin(2 * M_PI * 300 * i / 48000); });
    // Copies only the first bytes of a file, leaving a header that promises more frames than
    // follow it.
    auto copyCut = [&](const char *from, const char *to, qint64 bytes) {
        QFile in(path(from));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(path(to));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(bytes));
    };
    // The 44-byte header plus 20000 frames of 3-byte mono samples, against the 48000 frames the
    // header claims; the note checked at the end quotes both counts.
    copyCut("tone.wav", "truncated.wav", 44 + 3 * 20000);
    writeSound(path("tone.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 480000,
               [](int i, int) { return 0.5 * std::sin(2 * M_PI * 300 * i / 48000); });
    // A FLAC stream cut to a third of its bytes, which must still decode as far as it goes.
    copyCut("tone.flac", "truncated.flac", QFile(path("tone.flac")).size() / 3);
    {
        // An 8-bit header whose data chunk claims 4294967280 samples.
        QFile in(path("tone.wav"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray header = in.read(44);
        // In the 44-byte WAV header offset 34 holds the bits per sample and offset 32 the bytes
        // per frame, so the mono file becomes 8-bit; offset 40 is the data chunk size.
        header[34] = 8;
        header[32] = 1;
        header.replace(40, 4, QByteArray("\xF0\xFF\xFF\xFF", 4));
        QFile out(path("huge.wav"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 1000 bytes of 0x80, the midpoint of unsigned 8-bit samples, hence the "silent" verdict
        // expected below.
        out.write(header + QByteArray(1000, '\x80'));
    }
    // Each case pairs the arguments that follow analyze with a text the single error line must
    // hold.
    const std::vector<std::pair<QStringList, const char *>> cases = {
        {{path("notes.wav")}, "it is not a sound file this program reads"},
        {{path("empty.wav")}, "empty"},
        {{path("noheader.wav")}, "holds no sound"},
        {{path("silent.wav")}, "silent"},
        {{path("infinite.wav")}, "frame 1000 holds an infinite sample"},
        {{path("noise.flac")}, "no tone"},
        {{QStringLiteral("--channel"), QStringLiteral("3"), path("tone.wav")}, "no channel 3"},
        {{path("huge.wav")}, "silent"}, // read to its real end: what it claims allocates nothing
        {{folder.path()}, "not a file"},
    };
    // Each case runs twice, as text and with --json, and both must fail the same way.
    for (const auto &[arguments, reason] : cases) {
        for (bool json : {false, true}) {
            const QStringList withFlags = QStringList{QStringLiteral("analyze")} +
                                          (json ? QStringList{QStringLiteral("--json")} : QStringList()) +
                                          arguments;
            const Outcome run = cli(withFlags);
            SCOPED_TRACE(withFlags.join(' ').toStdString());
            EXPECT_EQ(run.status, 2);
            // Nothing reaches standard output even with --json, so no partial report precedes the
            // error.
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            // The last argument is the file; for the folder case its last path component is what
            // must be named.
            EXPECT_TRUE(run.err.contains(QFileInfo(arguments.last()).fileName().toUtf8()))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(reason)) << run.err.toStdString();
        }
    }
    // Eleven files were made above (notes, empty, silent, infinite, noheader, noise.flac,
    // tone.wav, truncated.wav, tone.flac, truncated.flac, huge.wav); a count of 11 shows no
    // failing run left a file behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 11); // nothing written

    // A file shorter than its header promises is analysed, with a note.
    for (const char *name : {"truncated.wav", "truncated.flac"}) {
        const Outcome run = cli({QStringLiteral("analyze"), path(name)});
        SCOPED_TRACE(name);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("its header promises")) << run.out.toStdString();
        // The truncated files still yield the 300 Hz tone from the frames they do hold.
        EXPECT_TRUE(run.out.contains("fundamental     300.000")) << run.out.toStdString();
    }
    EXPECT_TRUE(cli({QStringLiteral("analyze"), path("truncated.wav")})
                    .out.contains("20000 frames, fewer than the 48000"));
}

TEST(CliAnalyze, ClipsOnlyWhereTheFormatsExtremeCodesRepeat)
{
    QTemporaryDir folder;
    const auto path = [&](const char *name) { return folder.filePath(QLatin1String(name)); };
    // Builds a 1000 Hz sine, 48 samples a period, clamped to [lowest, highest] before writeSound
    // stores it in the file's format.
    const auto sine = [](double amplitude, double lowest, double highest) {
        return [=](int i, int) {
            return std::clamp(amplitude * std::sin(2 * M_PI * 1000 * i / 48000), lowest, highest);
        };
    };
    // A full-scale 16-bit sine touches code 32767 once a period: not clipped.
    writeSound(path("full16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, sine(1, -1, 1));
    // 8 bits at twice full scale: each rail holds a third of every period, some 16000 samples a second.
    writeSound(path("both8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 48000, sine(2, -128.0 / 127, 1));
    // The same sine with its bottom held at -0.9, so only the top rail repeats an extreme code:
    // about 16000 clipped samples instead of 32000.
    writeSound(path("top8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 48000, sine(2, -0.9, 1));
    // Mu-law at twice full scale, clamped to ±1, is expected to clip on both rails like the 8-bit
    // file.
    writeSound(path("mulaw.wav"), SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 48000, sine(2, -1, 1));
    // Floating point at 1.5: beyond full scale wherever |sin| > 2/3, and never clipped.
    writeSound(path("float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, sine(1.5, -2, 2));

    // Reads just the clipped count from a file's JSON report.
    const auto clipped = [&](const char *name) { return analyzed({path(name)})["clipped_samples"].toInt(); };
    EXPECT_EQ(clipped("full16.wav"), 0);
    // The counts are checked within 1000 and 2000 of a third and two thirds of 48000.
    EXPECT_NEAR(clipped("top8.wav"), 16000, 1000);
    EXPECT_NEAR(clipped("both8.wav"), 32000, 2000);
    EXPECT_NEAR(clipped("mulaw.wav"), 32000, 2000);
    const QJsonObject floating = analyzed({path("float.wav")});
    EXPECT_EQ(floating["clipped_samples"].toInt(), 0);
    int beyond = 0; // in one period of 48 samples: 41.8 to 138.2 degrees and its mirror, 13 samples each
    // Counts, over one period, the samples the float file holds beyond ±1.
    for (int k = 0; k < 48; ++k)
        beyond += std::fabs(std::sin(2 * M_PI * k / 48)) > 2.0 / 3;
    EXPECT_EQ(beyond, 26);
    // One second at 1000 Hz is 1000 periods, so 26000 samples are expected beyond full scale.
    EXPECT_EQ(floating["beyond_full_scale_samples"].toInt(), 1000 * beyond);
    const Outcome text = cli({QStringLiteral("analyze"), path("float.wav")});
    EXPECT_TRUE(text.out.contains("beyond full scale")) << text.out.toStdString();
    // Going past full scale in floating point is reported as a count, not as a clipping warning.
    EXPECT_FALSE(text.out.contains("warning: the recording clips")) << text.out.toStdString();
}

TEST(CliAnalyze, ReadsStreamedWavsToTheirEndAndStandardInput)
{
    QTemporaryDir folder;
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    // 48000 frames of a 440 Hz tone, which every streamed copy must still yield.
    writeSound(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000,
               [](int i, int) { return 0.5 * std::sin(2 * M_PI * 440 * i / 48000); });
    QFile in(tone);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    // "data" at offset 36 puts the data chunk's size field at offset 40 and the samples at 44.
    ASSERT_EQ(whole.mid(36, 4), QByteArray("data")); // a 44-byte header
    // What a program writing to a pipe leaves in the sizes it cannot know.
    for (const QByteArray &size :
         {QByteArray("\xFF\xFF\xFF\xFF", 4), QByteArray("\x00\xF0\xFF\x7F", 4), QByteArray(4, '\0')}) {
        QByteArray streamed = whole;
        // Offset 4 is the RIFF chunk size and offset 40 the data chunk size; both get the same
        // value.
        streamed.replace(4, 4, size);
        streamed.replace(40, 4, size);
        // One name serves all three rounds, so each write replaces the previous copy.
        const QString name = folder.filePath(QStringLiteral("streamed.wav"));
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(streamed);
        out.close();
        SCOPED_TRACE(size.toHex().toStdString());
        const QJsonObject report = analyzed({name});
        // 48000 frames whatever the sizes claim, the length of the data actually present.
        EXPECT_EQ(report["frames"].toInt(), 48000);
        EXPECT_NEAR(report["fundamental_hz"].toDouble(), 440, 1e-3);
    }
    // With "-" as the file, the report names "-" and must match the tone file given to cli
    // alongside.
    const Outcome piped =
        cli({QStringLiteral("analyze"), QStringLiteral("--json"), QStringLiteral("-")}, tone);
    EXPECT_EQ(piped.status, 0) << piped.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(piped.out).object();
    EXPECT_EQ(report["file"].toString(), "-");
    EXPECT_EQ(report["frames"].toInt(), 48000);
    EXPECT_NEAR(report["fundamental_hz"].toDouble(), 440, 1e-3);
}

TEST(CliAnalyze, PrintsWhatIsUndefinedAsSuchAndPhasesBelow360)
{
    QTemporaryDir folder;
    // 20 kHz at 48 kHz: no harmonic lies below half the rate, so THD has nothing to measure.
    const QString high = folder.filePath(QStringLiteral("high.wav"));
    // Its second harmonic would lie at 40 kHz, past the 24 kHz limit.
    writeSound(high, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000,
               [](int i, int) { return 0.5 * std::sin(2 * M_PI * 20000 * i / 48000); });
    // Undefined figures are JSON null rather than 0 or an invented number.
    const QJsonObject json = analyzed({high});
    EXPECT_TRUE(json["thd_f_percent"].isNull());
    EXPECT_TRUE(json["thd_f_db"].isNull());
    EXPECT_TRUE(json["thd_r_percent"].isNull());
    const Outcome text = cli({QStringLiteral("analyze"), high});
    // The text form prints n/a in the number's place, keeping the label's padding.
    EXPECT_TRUE(text.out.contains("THD_F           n/a %  (n/a dB)")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("THD_R           n/a %")) << text.out.toStdString();

    // A band that holds no bin holds nothing: THD+N 0, SINAD infinite.
    const Outcome empty =
        cli({QStringLiteral("analyze"), QStringLiteral("--band"), QStringLiteral("1000.2,1000.8"), high});
    EXPECT_TRUE(empty.out.contains("SINAD           inf dB")) << empty.out.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(cli({QStringLiteral("analyze"), QStringLiteral("--json"),
                                             QStringLiteral("--band"), QStringLiteral("1000.2,1000.8"), high})
                                            .out)
                    .object()["sinad_db"]
                    .isNull());

    // 8 kHz: harmonic 3 lies at exactly half the rate, absent however the fit's last bits fall.
    for (double phase : {0.0, 1.0, 2.0}) {
        const QString name = folder.filePath(QStringLiteral("nyquist.wav"));
        writeSound(name, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000 + int(phase) * 777, [phase](int i, int) {
            const double angle = 2 * M_PI * 8000 * i / 48000 + phase;
            return 0.4 * (std::sin(angle) + 0.01 * std::sin(2 * angle));
        });
        const QJsonArray harmonics = analyzed({name})["harmonics"].toArray();
        SCOPED_TRACE(phase);
        // Harmonic 2, at 16 kHz, is measured; harmonic 3, at exactly 24 kHz, must be null every
        // round.
        EXPECT_FALSE(harmonics[0].toObject()["level_percent"].isNull());
        EXPECT_TRUE(harmonics[1].toObject()["level_percent"].isNull());
    }

    // Harmonics just short of a whole turn print below 360 after rounding.
    const QString turn = folder.filePath(QStringLiteral("turn.wav"));
    // Several phases lie within 0.01 of a whole turn and one just past zero; all must print and
    // report inside [0, 360).
    ASSERT_EQ(
        cli({QStringLiteral("wav"), QStringLiteral("--seconds"), QStringLiteral("1"),
             QStringLiteral("--levels"), QStringLiteral("5,5,5,5,5,5"), QStringLiteral("--phases"),
             QStringLiteral("359.999,359.996,359.9951,0.001,359.99,359.9999"), QStringLiteral("-o"), turn})
            .status,
        0);
    const Outcome turned = cli({QStringLiteral("analyze"), turn});
    // A phase that rounds up to a whole turn at two decimals must not be printed as 360.00.
    EXPECT_FALSE(turned.out.contains("360.00")) << turned.out.toStdString();
    for (const QJsonValue &h : analyzed({turn})["harmonics"].toArray()) {
        const double phase = h.toObject()["phase_degrees"].toDouble();
        EXPECT_GE(phase, 0);
        EXPECT_LT(phase, 360);
    }
}

TEST(CliChirp, ASweepFileIsFoundInItsRecordingAndReadAsAFlatResponse)
{
    QTemporaryDir folder;
    const QString sweep = folder.filePath(QStringLiteral("sweep.wav"));
    // A 2-second sweep at -6, read back below with the same length and level.
    const Outcome written = cli({QStringLiteral("chirp"), QStringLiteral("-o"), sweep, QStringLiteral("--seconds"),
                                 QStringLiteral("2"), QStringLiteral("--level"), QStringLiteral("-6")});
    ASSERT_EQ(written.status, 0) << written.err.toStdString();
    // Three points per octave; --json gives one line per point and a last line for the sweep
    // itself.
    const Outcome read = cli({QStringLiteral("analyze-chirp"), sweep, QStringLiteral("--seconds"), QStringLiteral("2"),
                              QStringLiteral("--level"), QStringLiteral("-6"), QStringLiteral("--per-octave"),
                              QStringLiteral("3"), QStringLiteral("--json")});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    QList<QByteArray> lines = read.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 31); // 20 Hz to 20 kHz a third of an octave apart, then the sweep's own line
    // takeLast removes the sweep's own line, so the loop below sees only frequency points.
    const QJsonObject last = QJsonDocument::fromJson(lines.takeLast()).object();
    // The file's own sweep shows no clock drift: within 0.1 ppm of 0.
    EXPECT_NEAR(last.value(QStringLiteral("clock_ppm")).toDouble(), 0, 0.1);
    // The sweep is expected to start 1 second into the file.
    EXPECT_NEAR(last.value(QStringLiteral("start_seconds")).toDouble(), 1, 1e-6);
    EXPECT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("measured"));
    for (const QByteArray &line : lines) {
        const QJsonObject point = QJsonDocument::fromJson(line).object();
        // Reading back the file's own sweep must give a flat response within 0.01 dB at every
        // point, each with eight harmonic entries.
        EXPECT_NEAR(point.value(QStringLiteral("response_db")).toDouble(), 0, 0.01) << line.toStdString();
        EXPECT_EQ(point.value(QStringLiteral("harmonics")).toArray().size(), 8);
    }
    // From a pipe too.
    const Outcome piped = cli({QStringLiteral("analyze-chirp"), QStringLiteral("-"), QStringLiteral("--seconds"),
                               QStringLiteral("2"), QStringLiteral("--level"), QStringLiteral("-6")},
                              sweep);
    ASSERT_EQ(piped.status, 0) << piped.err.toStdString();
    EXPECT_TRUE(piped.out.contains("the sweep at 1.0000 s")) << piped.out.toStdString();
    // The file's own sweep with another length is not found in it.
    const Outcome otherLength = cli({QStringLiteral("analyze-chirp"), sweep});
    EXPECT_EQ(otherLength.status, 2);
    EXPECT_EQ(otherLength.err.count('\n'), 1);
    EXPECT_TRUE(otherLength.err.contains("markers")) << otherLength.err.toStdString();

    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    // A plain tone file with no sweep markers in it, used by the refusals below.
    ASSERT_EQ(cli({QStringLiteral("wav"), QStringLiteral("-o"), tone}).status, 0);
    // Each pair is a command line that must be refused and a text its one error line must contain;
    // the option named is not always the one given, as with --rate 32000 reported against --from.
    const std::vector<std::pair<QStringList, const char *>> refused = {
        {{"analyze-chirp", tone}, "markers"},
        {{"analyze-chirp", folder.filePath("missing.wav")}, "missing.wav"},
        {{"analyze-chirp"}, "one recording"},
        {{"analyze-chirp", tone, "--smoothing", "1/2"}, "--smoothing"},
        {{"analyze-chirp", tone, "--smoothing", "third"}, "--smoothing"},
        {{"analyze-chirp", tone, "--freq", "100"}, "--freq"},
        {{"chirp", "-o", sweep, "--from", "5"}, "--from"},
        {{"chirp", "-o", sweep, "--rate", "32000"}, "--from"},
        {{"chirp", "-o", sweep, "--seconds", "40"}, "--seconds"},
        {{"chirp"}, "-o FILE"},
        {{"measure", "--sweep", "chirp", "--step", "1"}, "--step"},
        {{"measure", "--sweep", "chirp", "--to", "30000"}, "--to"},
        {{"measure", "--smoothing", "1/6"}, "--smoothing"},
    };
    for (const auto &[arguments, named] : refused) {
        const Outcome run = cli(arguments);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(named)) << run.err.toStdString();
    }
}

using dsp::kPi;

// The amplitude of the component at `hz` in a whole number of its periods, by a plain DFT.
double amplitudeAt(const std::vector<double> &samples, double rate, double hz)
{
    // A single-bin DFT: each sample is multiplied by a unit phasor turning at hz, and the sum's
    // magnitude times 2 over the count is the amplitude; for a sine of amplitude A over whole
    // periods the sum has magnitude A·N/2, so A comes back.
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        sum += samples[i] * std::polar(1.0, -2 * kPi * hz * double(i) / rate);
    return 2 * std::abs(sum) / double(samples.size());
}

TEST(CliImd, WritesTheTwoTonesAndReadsAPolynomialsProductsAndANoisesLevel)
{
    QTemporaryDir folder;
    // SMPTE at -1 dBFS: 60 Hz four times 7 kHz, their peaks adding up to the level.
    const QString smpte = folder.filePath(QStringLiteral("smpte.wav"));
    // Written at 32 bits and read back here as doubles, to check the tones apart from the
    // program's own analysis.
    ASSERT_EQ(cli({"wav", "--imd", "smpte", "--seconds", "1", "--bits", "32", "-o", smpte}).status, 0);
    SF_INFO info{};
    // libsndfile fills info with the frame count, which sizes the buffer; the file is mono, so
    // frames and samples agree.
    SNDFILE *file = sf_open(QFile::encodeName(smpte).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<double> written(static_cast<std::size_t>(info.frames));
    sf_readf_double(file, written.data(), info.frames);
    sf_close(file);
    // -1 dBFS as a linear peak is about 0.891; 0.8 and 0.2 of it, about 0.713 and 0.178, are the
    // 4:1 split.
    const double peak = std::pow(10, -1 / 20.0);
    // One second at 48000 holds whole periods of both 60 Hz and 7000 Hz, as amplitudeAt needs.
    EXPECT_NEAR(amplitudeAt(written, 48000, 60), 0.8 * peak, 1e-6);
    EXPECT_NEAR(amplitudeAt(written, 48000, 7000), 0.2 * peak, 1e-6);
    const QJsonObject clean = analyzed({"--imd", "smpte", smpte});
    EXPECT_EQ(clean.value("method").toString(), "smpte");
    EXPECT_NEAR(clean.value("f1_dbfs").toDouble(), 20 * std::log10(0.8 * peak), 1e-3);
    // The undistorted signal reads under 1e-5 percent IMD, and ten products are listed.
    EXPECT_LT(clean.value("imd_percent").toDouble(), 1e-5);
    EXPECT_EQ(clean.value("products").toArray().size(), 10);

    // DIN through y = x + 0.05 x^2, written as floats: d2 is 2 a2 A1 A2 / A2.
    const QString din = folder.filePath(QStringLiteral("din.wav"));
    const double a1 = 0.4, a2 = 0.1;
    // The polynomial is applied sample by sample and stored as floats.
    writeSound(din, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, [&](int i, int) {
        const double t = i / 48000.0;
        const double x = a1 * std::sin(2 * kPi * 250 * t) + a2 * std::sin(2 * kPi * 8000 * t);
        // Squaring x gives the cross term 2·a1·a2·sin·sin, a pair of components at 8000 ± 250 Hz,
        // each of amplitude a1·a2; times 0.05, each sideband is 0.05·0.4·0.1 = 0.002.
        return x + 0.05 * x * x;
    });
    const QJsonObject read = analyzed({"--imd", "din", din});
    // The two sidebands summed over the 0.1 carrier: 2·0.002/0.1 = 4 percent, which is
    // 100·2·0.05·a1.
    EXPECT_NEAR(read.value("imd_d2_percent").toDouble(), 100 * 2 * 0.05 * a1, 1e-4);
    // x + 0.05x² has no cubic term, so the third-order products read zero.
    EXPECT_NEAR(read.value("imd_d3_percent").toDouble(), 0, 1e-5);
    // As a root-sum-square the two 0.002 sidebands give about 0.00283, or 2.83 percent of the
    // carrier.
    EXPECT_NEAR(read.value("imd_percent").toDouble(), 100 * std::sqrt(2.0) * 0.05 * a1, 1e-4);
    // products[1] is the upper sideband at 8250 Hz.
    const QJsonObject sideband = read.value("products").toArray().at(1).toObject();
    EXPECT_EQ(sideband.value("product").toString(), "f2+f1");
    EXPECT_NEAR(sideband.value("frequency_hz").toDouble(), 8250, 1e-3);
    const Outcome text = cli({"analyze", "--imd", "din", din});
    // 4 percent is 20·log10(0.04) = -27.96 dB; the line goes on to what the noise alone reads.
    EXPECT_TRUE(text.out.contains("IMD d2          4.00000 %  (-27.96 dB; the noise alone reads")) << text.out.toStdString();

    // CCIF of one's own tones, and the noise of a file of white noise.
    const QString ccif = folder.filePath(QStringLiteral("ccif.flac"));
    // 13 and 14 kHz at 32000 frames a second as FLAC; their third-order products at 12 and 15 kHz
    // stay below the 16 kHz limit.
    ASSERT_EQ(cli({"wav", "--imd", "ccif", "--tones", "13000,14000", "--rate", "32000", "-o", ccif}).status, 0);
    const QJsonObject twin = analyzed({"--imd", "ccif", "--tones", "13000,14000", ccif});
    EXPECT_NEAR(twin.value("f2_hz").toDouble(), 14000, 1e-2);
    // The program's own two tones carry next to no difference-frequency distortion.
    EXPECT_LT(twin.value("dfd_d3_percent").toDouble(), 1e-3);
    const QString hiss = folder.filePath(QStringLiteral("hiss.wav"));
    // Seeded white noise with standard deviation 0.001, over 5 * 48000 frames.
    std::mt19937_64 random(5);
    std::normal_distribution<double> normal(0, 0.001);
    writeSound(hiss, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 5 * 48000, [&](int, int) { return normal(random); });
    const QJsonObject noise = analyzed({"--noise", hiss});
    // Variance 1e-6 spread evenly over 24 kHz, of which a band 19980 Hz wide is kept, referred to
    // a full-scale sine's mean square of 0.5 (hence the factor 2): about -57.8 dBFS.
    EXPECT_NEAR(noise.value("noise_dbfs").toDouble(), 10 * std::log10(2 * 1e-6 * 19980 / 24000), 0.1);
    // The A-weighted reading is expected below the unweighted one for this noise.
    EXPECT_LT(noise.value("noise_a_dbfs").toDouble(), noise.value("noise_dbfs").toDouble());
    // A 1000 Hz band: 2·1e-6·1000/24000 gives about -70.8 dBFS, checked within 0.3 dB.
    const QJsonObject narrow = analyzed({"--noise", "--band", "1000,2000", hiss});
    EXPECT_NEAR(narrow.value("noise_dbfs").toDouble(), 10 * std::log10(2 * 1e-6 * 1000 / 24000), 0.3);

    // Option clashes and inputs each mode refuses, each with the text its one error line must
    // hold; hiss.wav has no 60 Hz tone, so the SMPTE reading finds nothing there.
    const std::vector<std::pair<QStringList, const char *>> refused = {
        {{"analyze", "--imd", "smpte", hiss}, "nothing near 60 Hz"},
        {{"analyze", "--imd", "imd", hiss}, "--imd"},
        {{"analyze", "--imd", "din", "--tones", "250,1000", hiss}, "--tones"},
        {{"analyze", "--tones", "250,8000", hiss}, "--tones"},
        {{"analyze", "--imd", "ccif", "--noise", hiss}, "--noise"},
        {{"analyze", "--imd", "ccif", "--band", "20,20000", hiss}, "--band"},
        {{"analyze", "--noise", "--fundamental", "1000", hiss}, "--fundamental"},
        {{"wav", "--imd", "ccif", "--rate", "32000", "-o", ccif}, "--tones"},
        {{"wav", "--imd", "smpte", "--levels", "1,1,1,1,1,1", "-o", ccif}, "--levels"},
        {{"wav", "--noise", "-o", ccif}, "--noise"},
        {{"measure", "--imd", "smpte", "--sweep", "frequency"}, "--sweep"},
        {{"measure", "--imd", "smpte", "--sweep", "chirp"}, "--sweep"},
        {{"measure", "--imd", "ccif", "--freq", "1000"}, "--freq"},
        {{"measure", "--imd", "ccif", "--noise"}, "--noise"},
        {{"measure", "--noise", "--level", "-20"}, "--level"},
        {{"measure", "--noise", "--sweep", "level"}, "--sweep"},
        {{"measure", "--dynamic-range", "--freq", "1000"}, "--freq"},
        {{"measure", "--crosstalk", "--sweep", "level"}, "--sweep"},
        {{"measure", "--crosstalk", "--channel", "3"}, "--channel"},
        {{"measure", "--crosstalk", "--dynamic-range"}, "--crosstalk"},
        {{"measure", "--crosstalk", "--live"}, "--live"},
    };
    // The same check as the chirp refusals: exit 2 and a single error line containing the expected
    // text.
    for (const auto &[arguments, named] : refused) {
        const Outcome run = cli(arguments);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(named)) << run.err.toStdString();
    }
}

} // namespace
