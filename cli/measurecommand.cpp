/*
 * Drives the measure and devices commands against the sound devices and formats what they read.
 * measureDevice takes one path in this order of precedence: live blocks, crosstalk, a chirp, then
 * a stepped sweep or a single settled reading. Each path checks its stimuli with measure::refusal
 * before anything is measured. Results are printed as they arrive, either as one compact JSON
 * object per line or as text rows under a header from header(). A single reading is printed in
 * full by report, which reuses the reports for analysed files. Failures go through failed to
 * standard error and return kNoMeasurement, and measureDevice turns a MeasureError into the same
 * status.
 */
#include "cli/measurecommand.h"

#include "audiodevice/askserver.h"
#include "audiodevice/devices.h"
#include "cli/chirpcommand.h"
#include "cli/commands.h"
#include "cli/imdnoisecommand.h"
#include "cli/output.h"
#include "measure/crosstalk.h"
#include "measure/livemeter.h"
#include "measure/steppedsweep.h"
#include "dsp/soundmath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// The exit status failed returns, so every error path here shares it.
constexpr int kNoMeasurement = 2;

// fputs stops at a NUL byte, so the text must hold none.
void print(const QByteArray &text)
{
    std::fputs(text.constData(), stdout);
    std::fflush(stdout); // a lab script follows the steps as they end
}

// Reports why and returns the status, so a caller can end with return failed(...).
int failed(const std::string &why)
{
    complain(QString::fromStdString(why));
    return kNoMeasurement;
}

// A reading without figures: its state, then why, as one sentence.
int unmeasured(measure::State state, const std::string &why)
{
    // The state's text first, then "; " and the reason where one is given.
    std::string text = measure::stateText(state);
    if (!why.empty())
        text += "; " + clause(QString::fromStdString(why)).toStdString();
    return failed(text);
}

// A non-finite value prints "n/a" in place of "inf" or "nan"; for example, fixed(997.0, 3) gives
// "997.000".
QString fixed(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("n/a");
}

// The channel is left unset here; report sets it afterwards.
analysis::AnalysedRecording asRecording(const measure::Session &session, const measure::Reading &reading)
{
    analysis::AnalysedRecording recording;
    recording.file = QString::fromStdString(session.inputName());
    recording.sampleRate = session.rate();
    recording.channels = session.inputChannels();
    recording.result = reading.result;
    return recording;
}

// A reading's figures as the analysis of a file gives them, the input named in place of the file.
QJsonObject figuresJson(const std::string &input, int rate, int channels, int channel, const measure::Reading &reading)
{
    // The input stands in for the file's name. Two-tone and silent readings use their own JSON
    // with the frame counts from their results, while a tone goes through the analysis of a
    // recording.
    Source source;
    source.name = QString::fromStdString(input);
    source.sampleRate = rate;
    source.channels = channels;
    source.channel = channel;
    switch (reading.stimulus.kind()) {
    case measure::Stimulus::Kind::TwoTone:
        source.frames = reading.imd.frames;
        return imdJson(source, reading.imd);
    case measure::Stimulus::Kind::Silence:
        source.frames = reading.noise.frames;
        return noiseJson(source, reading.noise);
    case measure::Stimulus::Kind::Tone:
        break;
    }
    analysis::AnalysedRecording recording;
    recording.file = source.name;
    recording.sampleRate = rate;
    recording.channels = channels;
    recording.channel = channel;
    recording.result = reading.result;
    QJsonObject object = analysisJson(recording);
    // An A-weighted tone also carries the weighting and the dynamic range computed from its
    // result.
    if (reading.stimulus.aWeighted) {
        object.insert(QStringLiteral("thd_n_weighting"), QStringLiteral("A"));
        object.insert(QStringLiteral("dynamic_range_db"), jsonNumber(analysis::dynamicRangeDb(reading.result)));
    }
    return object;
}

// What was played: silence, a tone, or two tones.
void insertStimulus(QJsonObject &object, const measure::Stimulus &stimulus)
{
    // Silence has no frequency or level keys, only this marker.
    if (stimulus.silent) {
        object.insert(QStringLiteral("stimulus"), QStringLiteral("silence"));
        return;
    }
    object.insert(QStringLiteral("stimulus_hz"), stimulus.frequencyHz());
    // The second frequency appears only for two tones.
    if (stimulus.twoTone)
        object.insert(QStringLiteral("stimulus_f2_hz"), stimulus.twoTone->f2Hz);
    object.insert(QStringLiteral("stimulus_dbfs"), stimulus.peakDbfs);
}

// The table's header for a stimulus's kind.
QByteArray header(const measure::Stimulus &stimulus)
{
    switch (stimulus.kind()) {
    case measure::Stimulus::Kind::TwoTone:
        // modulation() picks the IMD or DFD title; stepRow picks the matching figures by the same
        // test.
        return stimulus.twoTone->modulation()
                   ? "  stimulus Hz   dBFS      f2 dBFS   IMD dB floor dB   d2 dB    d3 dB  clipped\n"
                   : "  stimulus Hz   dBFS      f2 dBFS   DFD dB floor dB   d2 dB    d3 dB  clipped\n";
    case measure::Stimulus::Kind::Silence:
        return "  noise dBFS  A-weighted dBFS  peak dBFS  clipped\n";
    case measure::Stimulus::Kind::Tone:
        break;
    }
    return "  stimulus Hz   dBFS   fundamental Hz   dBFS  THD_F dB THD+N dB  clipped\n";
}

QByteArray stepRow(const measure::Reading &reading)
{
    const measure::Stimulus::Kind kind = reading.stimulus.kind();
    // Silent rows have no stimulus columns, which matches the silence header beginning with the
    // noise.
    QString row = kind == measure::Stimulus::Kind::Silence
                      ? QString()
                      : QStringLiteral("%1 %2  ")
                            .arg(fixed(reading.stimulus.frequencyHz(), 2), 10)
                            .arg(fixed(reading.stimulus.peakDbfs, 2), 7);
    // A reading without figures shows its state in place of the figure columns.
    if (!measure::hasFigures(reading.state))
        return (row + QString::fromUtf8(measure::stateText(reading.state)) + QLatin1Char('\n')).toUtf8();
    if (kind == measure::Stimulus::Kind::TwoTone) {
        const analysis::Intermodulation &r = reading.imd;
        const bool ccif = !reading.stimulus.twoTone->modulation();
        // A percent is turned into a fraction of one before dsp::decibels converts it.
        const auto db = [](double percent) { return fixed(dsp::decibels(percent / 100), 2); };
        row += QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(fixed(dsp::decibels(r.f2.amplitude), 2), 11)
                   .arg(db(r.figures.mainPercent()), 8)
                   .arg(db(r.floor.mainPercent()), 8)
                   .arg(db(ccif ? r.figures.dfdD2Percent : r.figures.imdD2Percent), 8)
                   .arg(db(ccif ? r.figures.dfdD3Percent : r.figures.imdD3Percent), 8)
                   .arg(reading.overloaded, 8);
    } else if (kind == measure::Stimulus::Kind::Silence) {
        const analysis::Noise &r = reading.noise;
        row += QStringLiteral("%1 %2 %3 %4")
                   .arg(fixed(r.noiseDbfs, 2), 12)
                   .arg(fixed(r.noiseADbfs, 2), 16)
                   .arg(fixed(r.peakDbfs, 2), 10)
                   .arg(reading.overloaded, 8);
    } else {
        const analysis::Analysis &r = reading.result;
        row += QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(fixed(r.fundamentalHz, 3), 11)
                   .arg(fixed(r.fundamentalDbfs, 2), 8)
                   .arg(fixed(dsp::decibels(r.thdF), 2), 8)
                   .arg(fixed(dsp::decibels(r.thdN), 2), 8)
                   .arg(r.clippedSamples, 8);
    }
    // This is reached only where an Overload state still counts as having figures, so the note
    // follows the figures.
    if (reading.state == measure::State::Overload)
        row += QStringLiteral("  input overload");
    return (row + QLatin1Char('\n')).toUtf8();
}

Input inputOf(const measure::Session &session, int channel)
{
    // The fields of Input in order: name, rate, channel count, channel.
    return {session.inputName(), session.rate(), session.inputChannels(), channel};
}

} // namespace

QJsonArray warningsJson(const measure::Reading &reading)
{
    QJsonArray warnings;
    for (const std::string &warning : reading.warnings)
        warnings.append(QString::fromStdString(warning));
    return warnings;
}

QByteArray warningLines(const measure::Reading &reading)
{
    QByteArray lines;
    for (const std::string &warning : reading.warnings)
        lines += "warning: " + clause(QString::fromStdString(warning)).toUtf8() + '\n';
    return lines;
}

// With figures, the object is the file analysis's JSON; without them, it has only the input's keys
// and why. State, stimulus, warnings and the overload count are added to either.
QJsonObject readingJson(const Input &input, const measure::Reading &reading, const measure::Calibration &calibration)
{
    QJsonObject object;
    if (measure::hasFigures(reading.state)) {
        object = figuresJson(input.name, input.rate, input.channels, input.channel, reading);
    } else {
        object.insert(QStringLiteral("file"), QString::fromStdString(input.name));
        object.insert(QStringLiteral("sample_rate"), input.rate);
        object.insert(QStringLiteral("channel"), input.channel);
        object.insert(QStringLiteral("why"), QString::fromStdString(reading.why));
    }
    object.insert(QStringLiteral("state"), QString::fromUtf8(measure::stateText(reading.state)));
    insertStimulus(object, reading.stimulus);
    object.insert(QStringLiteral("warnings"), warningsJson(reading));
    object.insert(QStringLiteral("overloaded_samples"), static_cast<qint64>(reading.overloaded));
    // Levels in volts where a calibration is given: rms of a sine whose peak is at that many dBFS.
    if (calibration.outputVolts && !reading.stimulus.silent) {
        const measure::Volts out = measure::voltsOf(reading.stimulus.peakDbfs, *calibration.outputVolts);
        object.insert(QStringLiteral("stimulus_volts_rms"), out.rms);
        object.insert(QStringLiteral("stimulus_dbu"), out.dbu);
    }
    if (calibration.inputVolts && measure::hasFigures(reading.state) &&
        reading.stimulus.kind() == measure::Stimulus::Kind::Silence) {
        // Each noise figure, unweighted and A-weighted, gets _dbv and _dbu keys under its own
        // prefix.
        for (const auto &[key, dbfs] : {std::pair{"noise", reading.noise.noiseDbfs}, std::pair{"noise_a", reading.noise.noiseADbfs}}) {
            // The noise's RMS in dBFS is a sine's RMS at that many dB below full scale.
            const measure::Volts in = measure::voltsOf(dbfs, *calibration.inputVolts);
            object.insert(QString::fromLatin1(key) + QStringLiteral("_dbv"), jsonNumber(in.dbv));
            object.insert(QString::fromLatin1(key) + QStringLiteral("_dbu"), jsonNumber(in.dbu));
        }
    } else if (calibration.inputVolts && measure::hasFigures(reading.state) &&
               reading.stimulus.kind() == measure::Stimulus::Kind::Tone) {
        const measure::Volts in = measure::voltsOf(reading.result.fundamentalDbfs, *calibration.inputVolts);
        object.insert(QStringLiteral("fundamental_volts_rms"), in.rms);
        object.insert(QStringLiteral("fundamental_dbv"), in.dbv);
        object.insert(QStringLiteral("fundamental_dbu"), in.dbu);
    }
    return object;
}

QByteArray stepText(const measure::Reading &reading)
{
    return stepRow(reading) + warningLines(reading);
}

namespace {

// One measurement in full: what was played, then the figures as the analysis of a file prints them.
QByteArray report(const measure::Session &session, const measure::Reading &reading, int channel,
                  const measure::Calibration &calibration)
{
    const measure::Stimulus &stimulus = reading.stimulus;
    QString played;
    switch (stimulus.kind()) {
    case measure::Stimulus::Kind::TwoTone:
        // Two tones are named by their method in capitals, with both frequencies rounded to whole
        // hertz.
        played = QStringLiteral("%1 (%2 and %3 Hz) at %4 dBFS")
                     .arg(QString::fromLatin1(twotone::nameOf(stimulus.twoTone->method)).toUpper(),
                          fixed(stimulus.twoTone->f1Hz, 0), fixed(stimulus.twoTone->f2Hz, 0),
                          fixed(stimulus.peakDbfs, 2));
        break;
    case measure::Stimulus::Kind::Silence:
        played = QStringLiteral("silence");
        break;
    case measure::Stimulus::Kind::Tone:
        played = QStringLiteral("%1 Hz at %2 dBFS").arg(fixed(stimulus.frequencyHz(), 3), fixed(stimulus.peakDbfs, 2));
        break;
    }
    QByteArray text = QStringLiteral("stimulus        %1, out to %2\nstate           %3\n")
                          .arg(played, QString::fromStdString(session.outputName()),
                               QString::fromUtf8(measure::stateText(reading.state)))
                          .toUtf8();
    Source source;
    source.name = QString::fromStdString(session.inputName());
    source.sampleRate = session.rate();
    source.channels = session.inputChannels();
    source.channel = channel;
    switch (stimulus.kind()) {
    case measure::Stimulus::Kind::TwoTone:
        source.frames = reading.imd.frames;
        return text + imdReport(source, reading.imd) + warningLines(reading);
    case measure::Stimulus::Kind::Silence:
        source.frames = reading.noise.frames;
        text += noiseReport(source, reading.noise);
        // The line in volts is printed only where the noise level is finite.
        if (calibration.inputVolts && std::isfinite(reading.noise.noiseDbfs))
            text += QStringLiteral("in volts        %1 dBV, %2 dBu; A-weighted %3 dBV, %4 dBu\n")
                        .arg(fixed(measure::voltsOf(reading.noise.noiseDbfs, *calibration.inputVolts).dbv, 2),
                             fixed(measure::voltsOf(reading.noise.noiseDbfs, *calibration.inputVolts).dbu, 2),
                             fixed(measure::voltsOf(reading.noise.noiseADbfs, *calibration.inputVolts).dbv, 2),
                             fixed(measure::voltsOf(reading.noise.noiseADbfs, *calibration.inputVolts).dbu, 2))
                        .toUtf8();
        return text + warningLines(reading);
    case measure::Stimulus::Kind::Tone:
        break;
    }
    analysis::AnalysedRecording recording = asRecording(session, reading);
    recording.channel = channel;
    text += analysisReport(recording, false);
    // Only an A-weighted tone gets the dynamic range line.
    if (stimulus.aWeighted)
        text += QStringLiteral("dynamic range   %1 dB  (AES17: THD+N above A-weighted, of 997 Hz at -60 dBFS, "
                               "plus 60 dB)\n")
                    .arg(fixed(analysis::dynamicRangeDb(reading.result), 2))
                    .toUtf8();
    return text + warningLines(reading);
}

QByteArray crosstalkRow(const measure::CrosstalkPoint &point)
{
    const measure::Reading &driven = point.driven;
    const QString row = QStringLiteral("%1 %2  ")
                            .arg(fixed(driven.stimulus.frequencyHz(), 2), 10)
                            .arg(fixed(driven.stimulus.peakDbfs, 2), 7);
    if (!measure::hasFigures(driven.state))
        return (row + QString::fromUtf8(measure::stateText(driven.state)) + QLatin1Char('\n')).toUtf8();
    // An infinite figure prints as "-inf", where fixed would print "n/a".
    const auto db = [](double value) {
        return std::isinf(value) ? QStringLiteral("-inf") : fixed(value, 2);
    };
    return (row + QStringLiteral("%1 %2 %3%4\n")
                      .arg(fixed(driven.result.fundamentalDbfs, 2), 11)
                      .arg(db(point.otherDbfs), 11)
                      .arg(db(point.crosstalkDb), 13)
                      .arg(driven.state == measure::State::Overload ? QStringLiteral("  input overload") : QString()))
        .toUtf8();
}

QJsonObject crosstalkJson(const measure::Session &session, const measure::CrosstalkPoint &point, const measure::Devices &devices)
{
    QJsonObject object{
        {QStringLiteral("input"), QString::fromStdString(session.inputName())},
        {QStringLiteral("output"), QString::fromStdString(session.outputName())},
        {QStringLiteral("driven_channel"), devices.drivenOutput},
        {QStringLiteral("other_channel"), devices.otherChannel},
        {QStringLiteral("state"), QString::fromUtf8(measure::stateText(point.driven.state))},
        {QStringLiteral("overloaded_samples"), static_cast<qint64>(point.driven.overloaded)},
        {QStringLiteral("warnings"), warningsJson(point.driven)},
    };
    insertStimulus(object, point.driven.stimulus);
    if (measure::hasFigures(point.driven.state)) {
        object.insert(QStringLiteral("driven_dbfs"), jsonNumber(point.driven.result.fundamentalDbfs));
        object.insert(QStringLiteral("other_dbfs"), jsonNumber(point.otherDbfs));
        // Digital silence on the other channel: no crosstalk at all, null as every figure without a value.
        object.insert(QStringLiteral("crosstalk_db"), jsonNumber(point.crosstalkDb));
    } else {
        object.insert(QStringLiteral("why"), QString::fromStdString(point.driven.why));
    }
    return object;
}

int measureCrosstalk(const MeasureOptions &options, bool json)
{
    // Either the sweep's steps or the single stimulus. The session opens with the first step, and
    // every step is checked before any is played.
    const std::vector<measure::Stimulus> steps =
        options.sweep ? options.sweep->steps(options.stimulus) : std::vector<measure::Stimulus>{options.stimulus};
    measure::Session session(options.devices, steps.front());
    for (const measure::Stimulus &step : steps)
        if (const std::string why = measure::refusal(step, session.rate()); !why.empty())
            return failed(why);
    if (!json)
        print(QStringLiteral("output channel %1 driven, input channel %2 read beside it\n"
                             "  stimulus Hz   dBFS  driven dBFS  other dBFS  crosstalk dB\n")
                  .arg(options.devices.drivenOutput)
                  .arg(options.devices.otherChannel)
                  .toUtf8());
    // Each point is printed as soon as it is measured, not collected first.
    measure::measureCrosstalk(session, steps, options.timing, nullptr, [&](const measure::CrosstalkPoint &point) {
        print(json ? QJsonDocument(crosstalkJson(session, point, options.devices)).toJson(QJsonDocument::Compact) + '\n'
                   : crosstalkRow(point) + warningLines(point.driven));
    });
    return 0;
}

// One block of the live readout as a line: its state, and its figures where it has them.
QByteArray liveRow(const measure::LiveReading &live)
{
    const measure::Reading &reading = live.reading;
    // Without figures, the row's newline is dropped so that ": why" joins the same line, and the
    // warnings follow.
    if (!measure::hasFigures(reading.state))
        return stepRow(reading).chopped(1) + QByteArray(reading.why.empty() ? "" : ": ") +
               QByteArray::fromStdString(reading.why) + '\n' + warningLines(reading);
    return stepText(reading);
}

int measureLive(const MeasureOptions &options, bool json)
{
    measure::LiveSettings settings;
    settings.blockSeconds = options.seconds;
    settings.settling = options.timing.settling;
    measure::LiveMeter meter(options.devices, options.stimulus, settings);
    // A stimulus the meter's rate cannot carry is refused before any block is read.
    if (const std::string why = measure::refusal(options.stimulus, meter.rate()); !why.empty())
        return failed(why);
    if (!json)
        print(header(options.stimulus));
    // A count of 0 runs until the process is stopped.
    for (int block = 0; options.count == 0 || block < options.count; ++block) {
        // Waits for a fresh block before reading, so each row stands for a new block.
        meter.waitForNextBlock(nullptr);
        const measure::LiveReading live = meter.read(false);
        if (json) {
            QJsonObject object;
            if (measure::hasFigures(live.reading.state)) {
                object = figuresJson(meter.inputName(), meter.rate(), meter.inputChannels(), options.devices.channel,
                                     live.reading);
            } else {
                object.insert(QStringLiteral("why"), QString::fromStdString(live.reading.why));
            }
            // Blocks are numbered from 1 in the JSON.
            object.insert(QStringLiteral("block"), block + 1);
            object.insert(QStringLiteral("state"), QString::fromUtf8(measure::stateText(live.reading.state)));
            insertStimulus(object, live.reading.stimulus);
            object.insert(QStringLiteral("warnings"), warningsJson(live.reading));
            print(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        } else {
            print(liveRow(live));
        }
    }
    return 0;
}

} // namespace

int listDevices(bool json)
{
    audiodevice::DeviceList devices;
    try {
        devices = audiodevice::listDevices();
    } catch (const audiodevice::NoAnswer &error) {
        // A sound server that does not answer ends the listing with its message.
        return failed(error.what());
    }
    // An empty api means no sound system answered at all.
    if (devices.api.empty())
        return failed("no sound system answers: there is no audio device");
    for (const audiodevice::Device &device : devices.devices) {
        if (json) {
            QJsonArray rates;
            for (int rate : device.rates)
                rates.append(rate);
            const QJsonObject object{
                {QStringLiteral("index"), device.index},
                {QStringLiteral("name"), QString::fromStdString(device.name)},
                {QStringLiteral("id"), QString::fromStdString(device.id)},
                {QStringLiteral("monitor"), QString::fromStdString(device.monitor)},
                {QStringLiteral("api"), QString::fromStdString(devices.api)},
                {QStringLiteral("output_channels"), device.outputChannels},
                {QStringLiteral("input_channels"), device.inputChannels},
                {QStringLiteral("rates"), rates},
                {QStringLiteral("preferred_rate"), device.preferredRate},
                {QStringLiteral("default_output"), device.defaultOutput},
                {QStringLiteral("default_input"), device.defaultInput},
            };
            print(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
            continue;
        }
        QString defaults;
        if (device.defaultOutput)
            defaults += QStringLiteral(", default output");
        if (device.defaultInput)
            defaults += QStringLiteral(", default input");
        // The id is shown only where there is one, placed after the name by %7.
        const QString id =
            device.id.empty() ? QString() : QStringLiteral(" ") + QString::fromStdString(audiodevice::quoted(device.id));
        // The args fill %1 to %7 in order, so the id sits beside the name while the defaults close
        // the parentheses.
        print(QStringLiteral("%1  %2%7  (%3 out, %4 in, %5 Hz%6)\n")
                  .arg(device.index, 3)
                  .arg(QString::fromStdString(audiodevice::quoted(device.name)))
                  .arg(device.outputChannels)
                  .arg(device.inputChannels)
                  .arg(device.preferredRate)
                  .arg(defaults)
                  .arg(id)
                  .toUtf8());
    }
    return 0;
}

int measureDevice(const MeasureOptions &options, bool json)
{
    try {
        // The first option that is set decides the path, so --live wins over --crosstalk, and both
        // win over --chirp.
        if (options.live)
            return measureLive(options, json);
        if (options.crosstalk)
            return measureCrosstalk(options, json);
        if (options.chirp) {
            const measure::ChirpResult result = measure::measureChirp(options.devices, *options.chirp, nullptr);
            if (!measure::hasFigures(result.state))
                return unmeasured(result.state, result.why);
            print(chirpReport(result, json));
            return 0;
        }
        // A stepped sweep is planned, and refused, as the window plans it.
        measure::SteppedSweep sweep;
        if (options.sweep)
            if (const QString why = sweep.start(*options.sweep, options.stimulus); !why.isEmpty())
                return failed(why.toStdString());
        // An empty plan, as when no sweep is started, means a single reading of the stimulus.
        const std::vector<measure::Stimulus> steps = sweep.planned();
        measure::Session session(options.devices, steps.empty() ? options.stimulus : steps.front());
        // Every step is checked against the session's rate before anything is played.
        for (const measure::Stimulus &step : steps.empty() ? std::vector{options.stimulus} : steps)
            if (const std::string why = measure::refusal(step, session.rate()); !why.empty())
                return failed(why);
        if (steps.empty()) {
            // The frame count is seconds × rate, rounded; for example, 1.5 s at 48000 Hz gives
            // 72000 frames.
            const measure::Reading reading = measure::measureSettled(
                session, options.timing.settleSeconds, std::size_t(std::llround(options.seconds * session.rate())),
                nullptr, options.timing.settling);
            if (!measure::hasFigures(reading.state))
                return unmeasured(reading.state, reading.why);
            if (json) {
                print(QJsonDocument(readingJson(inputOf(session, options.devices.channel), reading, options.calibration))
                          .toJson(QJsonDocument::Compact) +
                      '\n');
            } else {
                print(report(session, reading, options.devices.channel, options.calibration));
            }
            return 0;
        }
        if (!json)
            print(header(options.stimulus));
        // Each step's reading is printed as it ends, one JSON line or one table row with its
        // warnings.
        measure::sweep(session, steps, options.timing, nullptr, [&](const measure::Reading &reading) {
            print(json ? QJsonDocument(readingJson(inputOf(session, options.devices.channel), reading, options.calibration))
                                 .toJson(QJsonDocument::Compact) +
                             '\n'
                       : stepText(reading));
        });
        return 0;
    } catch (const measure::MeasureError &error) {
        return failed(error.what());
    }
}

} // namespace cli
