// The command line against the real sound server, and the server failing
// under a measurement.

#include "analysis/intermod.h"
#include "audiodevice/stream.h"
#include "dsp/soundmath.h"
#include "measure/measurement.h"
#include "tests/measure_e2e.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

TEST(MeasureEndToEnd, TheCommandLineListsDevicesMeasuresAndSaysWhatIsMissing)
{
    // The last test's stream plays out in the background, into the loop the
    // command line's lead-in is about to listen to for its noise.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits up to 5 s for audiodevice::Stream::closing() to reach zero. It goes on anyway when the
    // time runs out.
    while (audiodevice::Stream::closing() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The device list prints one JSON object per line, so the test looks for the name fields as
    // plain text.
    const Cli devices = cli({QStringLiteral("devices"), QStringLiteral("--json")});
    EXPECT_EQ(devices.status, 0) << devices.err.toStdString();
    EXPECT_TRUE(devices.out.contains("\"name\":\"Quenlari-Clipper\"")) << devices.out.toStdString();
    EXPECT_TRUE(devices.out.contains("\"name\":\"Monitor of Quenlari-Loop\""));

    // The system's default devices: the loop.
    const Cli one = cli({QStringLiteral("measure"), QStringLiteral("--freq"), QStringLiteral("997"),
                         QStringLiteral("--json")});
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    // Anything a library prints to standard error would fail this run, even when the measurement
    // itself succeeded.
    EXPECT_TRUE(one.err.isEmpty()) << "nothing of the libraries on standard error: " << one.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(one.out).object();
    EXPECT_EQ(report["file"].toString(), QStringLiteral("Monitor of Quenlari-Loop"));
    EXPECT_EQ(report["stimulus_hz"].toDouble(), 997);
    EXPECT_EQ(report["stimulus_dbfs"].toDouble(), -12);
    // With no --level given, the report shows a -12 dBFS stimulus, and the loop must hand it back
    // within 0.01 dB.
    EXPECT_NEAR(report["fundamental_dbfs"].toDouble(), -12, 0.01);
    EXPECT_LE(report["thd_n_percent"].toDouble(), 0.001);
    EXPECT_EQ(report["state"].toString(), QStringLiteral("measured"));

    // Live: a line a block, states until two blocks agree, then figures.
    const Cli live = cli({QStringLiteral("measure"), QStringLiteral("--live"), QStringLiteral("--count"),
                          QStringLiteral("5"), QStringLiteral("--seconds"), QStringLiteral("0.5"),
                          QStringLiteral("--json")});
    ASSERT_EQ(live.status, 0) << live.err.toStdString();
    EXPECT_TRUE(live.err.isEmpty()) << live.err.toStdString();
    // --count 5 gives exactly five lines, one per half-second block, numbered from 1.
    const QList<QByteArray> blocks = live.out.trimmed().split('\n');
    ASSERT_EQ(blocks.size(), 5);
    for (int k = 0; k < blocks.size(); ++k) {
        const QJsonObject block = QJsonDocument::fromJson(blocks[k]).object();
        EXPECT_EQ(block["block"].toInt(), k + 1);
        // Blocks still in a state other than measured must leave out thd_n_percent entirely rather
        // than print a figure.
        if (block["state"].toString() == QLatin1String("measured"))
            EXPECT_LE(block["thd_n_percent"].toDouble(), 0.001);
        else
            EXPECT_TRUE(block["thd_n_percent"].isUndefined()) << blocks[k].toStdString();
    }
    EXPECT_EQ(QJsonDocument::fromJson(blocks.last()).object()["state"].toString(), QStringLiteral("measured"));

    // A name with a control character in it reaches the terminal escaped.
    const Cli missing = cli({QStringLiteral("measure"), QStringLiteral("--input"), QStringLiteral("No\x1bwhere")});
    EXPECT_EQ(missing.status, 2);
    // Exactly one "quenlari-cli: " prefix means a single error line.
    EXPECT_EQ(missing.err.count("quenlari-cli: "), 1) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains("\"No\\x1bwhere\"")) << missing.err.toStdString();
    EXPECT_FALSE(missing.err.contains('\x1b'));

    // Harmonic 2 of 21.6 kHz lies above half of 48 kHz: refused, as wav refuses it.
    const Cli aliased = cli({QStringLiteral("measure"), QStringLiteral("--freq"), QStringLiteral("21600"),
                             QStringLiteral("--levels"), QStringLiteral("1,0,0,0,0,0")});
    // With only harmonic 2 at level 1, it lies at 43.2 kHz, above 24 kHz. The run is refused with
    // status 2 before anything is printed on standard output.
    EXPECT_EQ(aliased.status, 2);
    EXPECT_TRUE(aliased.err.contains("harmonic 2")) << aliased.err.toStdString();
    EXPECT_TRUE(aliased.out.isEmpty());

    // Played into the loop, listened for at the clipper: nothing comes back.
    const Cli silent = cli({QStringLiteral("measure"), QStringLiteral("--output"), QStringLiteral("Quenlari-Loop"),
                            QStringLiteral("--input"), QStringLiteral("Monitor of Quenlari-Clipper")});
    // Status 2 together with "no signal on the input" is how the program reports an input that
    // stays silent.
    EXPECT_EQ(silent.status, 2);
    EXPECT_TRUE(silent.err.contains("no signal on the input")) << silent.err.toStdString();
}

// Two devices with one description, as two identical cards: each listed,
// each reached by its own name, each heard on its own monitor only; the
// default is the server's own.
TEST(MeasureEndToEnd, TwoDevicesOfOneDescriptionAreToldApart)
{
    const Cli devices = cli({QStringLiteral("devices"), QStringLiteral("--json")});
    ASSERT_EQ(devices.status, 0) << devices.err.toStdString();
    QMap<QString, QJsonObject> byId;
    // Indexes every listed device by its id field so that each twin's name, monitor and default
    // flags can be looked up.
    for (const QByteArray &line : devices.out.trimmed().split('\n')) {
        const QJsonObject device = QJsonDocument::fromJson(line).object();
        byId.insert(device["id"].toString(), device);
    }
    ASSERT_TRUE(byId.contains(QStringLiteral("twinA")) && byId.contains(QStringLiteral("twinB")))
        << devices.out.toStdString();
    EXPECT_EQ(byId["twinA"]["name"].toString(), QStringLiteral("Quenlari-Twin"));
    EXPECT_EQ(byId["twinB"]["name"].toString(), QStringLiteral("Quenlari-Twin (2)"));
    EXPECT_EQ(byId["twinB"]["monitor"].toString(), QStringLiteral("twinB.monitor"));
    EXPECT_TRUE(byId["quenlari"]["default_output"].toBool());
    EXPECT_TRUE(byId["quenlari.monitor"]["default_input"].toBool());
    EXPECT_FALSE(byId["twinA"]["default_output"].toBool());

    // Adds --output and --input only when they are given, so empty strings leave the choice to the
    // server's defaults.
    const auto measureOn = [](const QString &output, const QString &input) {
        QStringList arguments{QStringLiteral("measure"), QStringLiteral("--freq"), QStringLiteral("1000"),
                              QStringLiteral("--json")};
        if (!output.isEmpty())
            arguments << QStringLiteral("--output") << output;
        if (!input.isEmpty())
            arguments << QStringLiteral("--input") << input;
        return cli(arguments);
    };
    // By the server's name, and by the listed name, index or description.
    const Cli second = measureOn(QStringLiteral("twinB"), QStringLiteral("twinB.monitor"));
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_NEAR(QJsonDocument::fromJson(second.out).object()["fundamental_dbfs"].toDouble(), -12, 0.01);
    // Output twinB, reached by its listed name, with the input taken as twinA's monitor by index.
    // The tone goes where nothing is listening, so it must fail.
    const Cli crossed = measureOn(QStringLiteral("Quenlari-Twin (2)"),
                                  QString::number(byId["twinA.monitor"]["index"].toInt()));
    EXPECT_EQ(crossed.status, 2);
    EXPECT_TRUE(crossed.err.contains("no signal on the input")) << crossed.err.toStdString();
    const Cli first = measureOn(QStringLiteral("Quenlari-Twin"), QStringLiteral("twinA.monitor"));
    EXPECT_EQ(first.status, 0) << first.err.toStdString();

    // The server's default, whichever of the two it is.
    const auto setDefaults = [](const QString &sink, const QString &source) {
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), sink});
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), source});
    };
    // The defaults are set back to quenlari before any check below runs, so a failed expectation
    // cannot leave a twin as the default for later tests.
    setDefaults(QStringLiteral("twinB"), QStringLiteral("twinA.monitor"));
    const Cli wrongDefault = measureOn(QString(), QString());
    setDefaults(QStringLiteral("twinB"), QStringLiteral("twinB.monitor"));
    const Cli rightDefault = measureOn(QString(), QString());
    setDefaults(QStringLiteral("quenlari"), QStringLiteral("quenlari.monitor"));
    EXPECT_EQ(wrongDefault.status, 2) << wrongDefault.out.toStdString();
    EXPECT_EQ(rightDefault.status, 0) << rightDefault.err.toStdString();
    // The report names the input by its description, which is how the right twin is recognised.
    EXPECT_EQ(QJsonDocument::fromJson(rightDefault.out).object()["file"].toString(),
              QStringLiteral("Monitor of Quenlari-Twin (2)"));
}

// The sound server stopped (SIGSTOP) and let go again when the test ends.
class Frozen
{
public:
    // The server is stopped for exactly the lifetime of a Frozen object. The destructor sends
    // SIGCONT, so leaving the scope always lets it go again.
    Frozen() { ::kill(server(), SIGSTOP); }
    ~Frozen() { ::kill(server(), SIGCONT); }

private:
    // The process id is read from QUENLARI_SOUND_SERVER_PID, which the environment must supply.
    static pid_t server() { return static_cast<pid_t>(qEnvironmentVariableIntValue("QUENLARI_SOUND_SERVER_PID")); }
};

// Polls every 10 ms until no audiodevice::Stream is closing, or until 5 s have passed. It returns
// in either case.
void waitForClosedStreams()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audiodevice::Stream::closing() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(MeasureEndToEnd, TheFloatLoopsIntermodulationAndNoiseAreAtTheirFloor)
{
    // One session serves all three methods, with only the stimulus changed between readings.
    measure::Session session(loop(), measure::twoToneStimulus(twotone::standard(twotone::Method::Smpte), -6));
    for (twotone::Method method : {twotone::Method::Smpte, twotone::Method::Din, twotone::Method::Ccif}) {
        session.setStimulus(measure::twoToneStimulus(twotone::standard(method), -6));
        const measure::Reading reading = measure::measureSettled(session, 0.1, std::size_t(kRate), nullptr);
        ASSERT_EQ(reading.state, measure::State::Measured) << twotone::nameOf(method) << ": " << reading.why;
        // Float through and back, no noise: what is left at the products is the
        // float's own rounding, whose error follows the signal: -150 dB or so.
        EXPECT_LT(reading.imd.figures.mainPercent(), 1e-5) << twotone::nameOf(method);
        // The second tone should come back at -6 dB plus 20·log10(1/(ratio+1)). A ratio of 4, for
        // example, gives -6 - 13.98 = -19.98 dBFS.
        EXPECT_NEAR(dsp::decibels(reading.imd.f2.amplitude), -6 + dsp::decibels(1 / (twotone::standard(method).ratio + 1)),
                    0.01);
    }
    // With silence played, the same session reads the loop's noise alone, which must lie below
    // -140 dBFS both plain and A-weighted.
    session.setStimulus(measure::silence());
    const measure::Reading quiet = measure::measureSettled(session, 0.1, std::size_t(kRate), nullptr);
    ASSERT_EQ(quiet.state, measure::State::Measured) << quiet.why;
    EXPECT_LT(quiet.noise.noiseDbfs, -140);
    EXPECT_LT(quiet.noise.noiseADbfs, -140);
}

// The LADSPA harmonic generator: the Chebyshev polynomials of its controls,
// y = x + 0.02 T2(x) + 0.01 T3(x), less the DC it takes out.
std::vector<float> shapedOffline(const twotone::TwoTone &tones, double peakDbfs, std::size_t frames)
{
    // Renders the two tones into x with twotone::render at kRate, then scales them to the
    // requested peak.
    std::vector<double> x(frames);
    twotone::render(tones, kRate, 0, x.data(), frames);
    std::vector<float> out(frames);
    const double peak = std::pow(10, peakDbfs / 20);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = peak * x[i];
        // 2v² - 1 and 4v³ - 3v are T2 and T3, weighted 0.02 and 0.01 as in the comment above.
        out[i] = float(v + 0.02 * (2 * v * v - 1) + 0.01 * (4 * v * v * v - 3 * v));
    }
    return out;
}

TEST(MeasureEndToEnd, TheCommandLinesIntermodulationAgainstLevelOfAPolynomialDeviceFollowsItsOfflineModel)
{
    waitForClosedStreams();
    // The level sweep from -30 to -3 dBFS in 3 dB steps gives ten steps, one JSON line each.
    const Cli run = cli({"measure", "--imd", "smpte", "--sweep", "level", "--from", "-30", "--to", "-3", "--step",
                         "3", "--output", "Quenlari-Shaper", "--input", "Monitor of Quenlari-Shaped", "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 10);
    const twotone::TwoTone smpte = twotone::standard(twotone::Method::Smpte);
    for (const QByteArray &line : lines) {
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        const double level = step["stimulus_dbfs"].toDouble();
        ASSERT_EQ(step["state"].toString(), QStringLiteral("measured")) << line.toStdString();
        analysis::ImdSettings settings;
        settings.tones = smpte;
        // Runs the same intermodulation analysis offline over one second of the modelled output at
        // each step's level.
        const analysis::Intermodulation model =
            analysis::analyseIntermodulation(shapedOffline(smpte, level, std::size_t(kRate)), kRate, settings);
        for (const auto &[key, expected] : {std::pair{"imd_percent", model.figures.imdPercent},
                                            std::pair{"imd_d2_percent", model.figures.imdD2Percent},
                                            std::pair{"imd_d3_percent", model.figures.imdD3Percent}}) {
            // Where the model's figure stands clear of the loop's float rounding.
            if (expected < 1e-3)
                continue;
            // The ratio of measured to modelled figure, in dB, must be within 0.5 dB of zero. For
            // example, 0.105 % against 0.1 % gives 0.42 dB.
            EXPECT_NEAR(dsp::decibels(step[key].toDouble() / expected), 0, 0.5) << key << " at " << level << " dBFS";
        }
    }
}


TEST(MeasureEndToEnd, TheCommandLineMeasuresNoiseAndDynamicRange)
{
    waitForClosedStreams();
    // --noise plays silence, and the report names the stimulus "silence".
    const Cli noise = cli({"measure", "--noise", "--json"});
    ASSERT_EQ(noise.status, 0) << noise.err.toStdString();
    const QJsonObject quiet = QJsonDocument::fromJson(noise.out).object();
    EXPECT_EQ(quiet["state"].toString(), QStringLiteral("measured"));
    EXPECT_EQ(quiet["stimulus"].toString(), QStringLiteral("silence"));
    // The float loop hands back digital silence: no level at all.
    EXPECT_TRUE(quiet["noise_dbfs"].isNull()) << noise.out.toStdString();
    waitForClosedStreams();
    const Cli range = cli({"measure", "--dynamic-range", "--json"});
    ASSERT_EQ(range.status, 0) << range.err.toStdString();
    const QJsonObject figures = QJsonDocument::fromJson(range.out).object();
    EXPECT_EQ(figures["stimulus_hz"].toDouble(), 997);
    EXPECT_EQ(figures["stimulus_dbfs"].toDouble(), -60);
    // The -60 dBFS tone at 997 Hz must stand more than 140 dB clear of the loop's floor.
    EXPECT_GT(figures["dynamic_range_db"].toDouble(), 140) << range.out.toStdString();
}

TEST(MeasureEndToEnd, TheTwoChannelsOfALoopHearNothingOfEachOther)
{
    waitForClosedStreams();
    // Each channel is driven in turn. Every run must report that channel as driven, at -12 dBFS.
    for (const char *channel : {"1", "2"}) {
        const Cli run = cli({"measure", "--crosstalk", "--channel", channel, "--sweep", "frequency", "--from", "100",
                             "--to", "10000", "--per-octave", "1", "--output", "Quenlari-Pair", "--input",
                             "Monitor of Quenlari-Pair", "--json"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        EXPECT_EQ(lines.size(), 8); // 100 Hz to 10 kHz an octave apart, and 10 kHz itself
        for (const QByteArray &line : lines) {
            const QJsonObject point = QJsonDocument::fromJson(line).object();
            ASSERT_EQ(point["state"].toString(), QStringLiteral("measured")) << line.toStdString();
            EXPECT_EQ(point["driven_channel"].toInt(), QByteArray(channel).toInt());
            EXPECT_NEAR(point["driven_dbfs"].toDouble(), -12, 0.01);
            // Digital silence on the other channel reads as no crosstalk at all (null).
            if (!point["crosstalk_db"].isNull()) {
                EXPECT_LT(point["crosstalk_db"].toDouble(), -120) << line.toStdString();
            }
        }
        // Waits between channels so that the first run's stream has closed before the second
        // starts.
        waitForClosedStreams();
    }
    // A single channel has no other to read.
    const Cli mono = cli({"measure", "--crosstalk"});
    EXPECT_EQ(mono.status, 2);
    // Crosstalk on a one-channel device is refused, with status 2 and a message naming channel 2.
    EXPECT_TRUE(mono.err.contains("no channel 2")) << mono.err.toStdString();
}

// The last two stop the server: nothing may follow them.
TEST(MeasureEndToEnd, AFrozenServerGivesOneLineWithinSixSeconds)
{
    // Both a device listing and a measurement, run while the server is frozen, must end with
    // status 2 and the single line below, in under 6 s.
    for (const char *command : {"devices", "measure"}) {
        SCOPED_TRACE(command);
        const auto start = std::chrono::steady_clock::now();
        Cli run;
        {
            // The inner scope continues the server before the next command, so each command starts
            // against a frozen server on its own.
            Frozen frozen;
            run = cli({QString::fromLatin1(command)});
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quenlari-cli: the sound server does not answer\n");
        EXPECT_LT(seconds, 6);
    }
    // Frozen during a sweep, after its first step.
    QProcess process;
    process.start(QStringLiteral(QUENLARI_CLI), {QStringLiteral("measure"), QStringLiteral("--sweep"),
                                                  QStringLiteral("level"), QStringLiteral("--json")});
    // Standard output becoming readable means at least one step has printed its line, so the
    // freeze falls after the first step.
    ASSERT_TRUE(process.waitForReadyRead(20000)) << "no step ended";
    const auto start = std::chrono::steady_clock::now();
    {
        Frozen frozen;
        // Frozen is released when this scope ends. If the wait timed out, the server runs again
        // before the process is killed below.
        EXPECT_TRUE(process.waitForFinished(6000)) << "the sweep hangs";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A sweep still running after the wait is killed, so no process is left behind whatever the
    // result.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    EXPECT_EQ(process.exitCode(), 2);
    // One newline on standard error means a single message.
    EXPECT_EQ(process.readAllStandardError().count('\n'), 1);
    EXPECT_LT(seconds, 6);
    // The server, let go, serves again.
    const Cli after = cli({QStringLiteral("devices")});
    EXPECT_EQ(after.status, 0) << after.err.toStdString();
}

// Last: it takes the server away.
TEST(MeasureEndToEnd, AServerKilledDuringASweepStopsItWithAMessage)
{
    QProcess process;
    process.start(QStringLiteral(QUENLARI_CLI),
                  {QStringLiteral("measure"), QStringLiteral("--sweep"), QStringLiteral("level"),
                   QStringLiteral("--json")});
    // The kill is sent only after the first step has produced output, so the sweep is cut off in
    // the middle.
    ASSERT_TRUE(process.waitForReadyRead(20000)) << "no step ended";
    ::kill(static_cast<pid_t>(qEnvironmentVariableIntValue("QUENLARI_SOUND_SERVER_PID")), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(15000)) << "the sweep hangs";
    EXPECT_EQ(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(err.count("quenlari-cli: "), 1) << err.toStdString();
    const QByteArray out = process.readAllStandardOutput();
    // At least the first step's line has been printed, and fewer than 41 lines shows that the
    // sweep stopped early rather than running on.
    EXPECT_GE(out.count('\n'), 1);
    EXPECT_LT(out.count('\n'), 41);
}

} // namespace
