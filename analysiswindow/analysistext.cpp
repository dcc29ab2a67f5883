/*
 * Turns one analysis result into text in two forms: lines the window shows, and a CSV document it
 * saves. The three line builders format each result kind with figureText. analysisCsv writes a
 * block describing the recording, then calls the harmonic, intermodulation or noise writer,
 * depending on which result the recording carries, and ends with the spectrum. Those writers fill
 * a Csv accumulator row by row, with field() quoting free text and number() spelling every value.
 * harmonicRemarks feeds both the lines and the CSV, so the window and the file give the same
 * warnings.
 */
#include "analysiswindow/analysistext.h"

#include "base/numbertext.h"
#include "dsp/soundmath.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Fraction of the power that the fundamental and harmonics must explain before no warning is
// given. For example, an explained value of 0.85 is below it, so a remark follows.
constexpr double kLeastExplained = 0.9;

QStringList harmonicRemarks(const analysis::Analysis &r)
{
    // Each check stands alone, so the list holds zero to three remarks, always in this order; an
    // empty list means nothing to warn of.
    QStringList remarks;
    if (r.beyondFullScale > 0)
        remarks << QStringLiteral("%1 samples lie beyond full scale (floating point: not clipped).")
                       .arg(r.beyondFullScale);
    if (!r.fundamentalInBand)
        remarks << QStringLiteral("The band leaves the fundamental out: THD+N holds all that is in it.");
    // For example, explained 0.85 becomes figureText(85, 0), which reads "only 85 % of the power".
    if (r.explained < kLeastExplained)
        remarks << QStringLiteral("The fundamental and its harmonics carry only %1 % of the power: these "
                                  "figures may mean little.")
                       .arg(figureText(r.explained * 100, 0));
    return remarks;
}

QString clippedText(int64_t clipped)
{
    // A count that is not above zero prints a bare "0" with no warning.
    return clipped > 0 ? QStringLiteral("%1 (the recording clips)").arg(clipped) : QStringLiteral("0");
}

// A field as CSV has it: quoted where it holds a comma, a quote or a line break.
QByteArray field(const QString &text)
{
    // The test runs on the UTF-8 bytes that will be written. Inner quotes are doubled, then the
    // whole field is wrapped: say "x", becomes """x"",".
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray number(double value, int digits = 10)
{
    // QByteArray::number ignores the locale, so the decimal point is always '.'; 'g' with 10
    // significant digits keeps small figures exact enough. Non-finite values get the fixed
    // spellings nan, inf and -inf.
    return std::isfinite(value) ? QByteArray::number(value, 'g', digits)
           : std::isnan(value)  ? QByteArray("nan")
                                : QByteArray(value > 0 ? "inf" : "-inf");
}

// Holds the whole document in text. Callers append '\n' to it directly to leave the empty line
// between blocks.
struct Csv
{
    QByteArray text;

    // Joins the fields with commas and does no quoting itself: any text that may hold a comma or
    // quote must already have passed through field(). An empty list writes just a line break.
    void row(std::initializer_list<QByteArray> fields)
    {
        bool first = true;
        for (const QByteArray &f : fields) {
            if (!first)
                text += ',';
            text += f;
            first = false;
        }
        text += '\n';
    }
    // One row under the quantity,value,unit header: the name, the value spelled by number(), and
    // the unit.
    void figure(const char *name, double value, const char *unit) { row({name, number(value), unit}); }
    // Each remark becomes its own "remark" row, with the text quoted as needed and the unit cell
    // empty.
    void remarks(const QStringList &lines)
    {
        for (const QString &line : lines)
            row({"remark", field(line), ""});
    }
};

// Ratios are stored as fractions: percent rows multiply by 100, and dB rows pass the fraction to
// dsp::decibels. The sinad row is the THD+N dB figure negated, so a thd_n_db of -60 gives a sinad
// of 60.
void harmonicFigures(Csv &csv, const analysis::Analysis &r)
{
    csv.figure("fundamental_hz", r.fundamentalHz, "Hz");
    csv.figure("fundamental_level", r.fundamentalDbfs, "dBFS");
    csv.figure("thd_f", r.thdF * 100, "%");
    csv.figure("thd_f_db", dsp::decibels(r.thdF), "dB");
    csv.figure("thd_r", r.thdR * 100, "%");
    csv.figure("thd_n", r.thdN * 100, "%");
    csv.figure("thd_n_db", dsp::decibels(r.thdN), "dB");
    csv.figure("band_low_hz", r.bandLowHz, "Hz");
    csv.figure("band_high_hz", r.bandHighHz, "Hz");
    csv.figure("sinad", -dsp::decibels(r.thdN), "dB");
    csv.figure("dc_offset", r.dcOffset, "full scale");
    csv.figure("peak", r.peakDbfs, "dBFS");
    csv.figure("clipped_samples", double(r.clippedSamples), "samples");
    csv.figure("beyond_full_scale", double(r.beyondFullScale), "samples");
    csv.figure("explained", r.explained * 100, "%");
    csv.remarks(harmonicRemarks(r));
    csv.text += '\n';
    csv.row({"n", "frequency_hz", "level_percent", "dbc", "phase_degrees", "state"});
    // The fundamental is the reference row: 100 %, 0 dBc and phase 0, against which the harmonic
    // rows are read.
    csv.row({"1", number(r.fundamentalHz), "100", "0", "0", "fundamental"});
    // Under the floor, a harmonic's level and phase are the noise's: its state says so, its cells are empty.
    for (const analysis::Harmonic &h : r.harmonics) {
        // An absent harmonic is reported as absent before resolution matters. A present but
        // unresolved one names the floor in its state.
        const bool resolved = r.resolved(h);
        // The frequency cell is n times the fundamental even when the harmonic is absent: n = 3 at
        // 1000 Hz gives 3000.
        csv.row({QByteArray::number(h.n), number(h.n * r.fundamentalHz), resolved ? number(h.levelPercent) : "",
                 resolved ? number(h.dbc) : "", resolved ? number(analysis::roundedPhase(h.phaseDegrees, 1)) : "",
                 !h.present ? "absent (at or above half the rate)"
                 : resolved ? "present"
                            : "below the noise (" + number(r.harmonicFloorDbc) + " dBc)"});
    }
}

// Tone levels are written as dB of their amplitudes. CCIF writes the two DFD figures, and every
// other method writes the three IMD figures. Each figure is paired with the same figure measured
// on the noise alone.
void intermodulationFigures(Csv &csv, const analysis::Intermodulation &r)
{
    csv.figure("f1_hz", r.f1.frequencyHz, "Hz");
    csv.figure("f1_level", dsp::decibels(r.f1.amplitude), "dBFS");
    csv.figure("f2_hz", r.f2.frequencyHz, "Hz");
    csv.figure("f2_level", dsp::decibels(r.f2.amplitude), "dBFS");
    const auto figure = [&](const char *name, double percent, double floor) {
        csv.figure(name, percent, "%");
        // The concatenated temporary lives until the end of this full expression, so constData()
        // stays valid inside csv.figure.
        csv.figure((QByteArray(name) + "_noise_alone").constData(), floor, "%");
    };
    if (r.method == twotone::Method::Ccif) {
        figure("dfd_d2", r.figures.dfdD2Percent, r.floor.dfdD2Percent);
        figure("dfd_d3", r.figures.dfdD3Percent, r.floor.dfdD3Percent);
    } else {
        figure("imd", r.figures.imdPercent, r.floor.imdPercent);
        figure("imd_d2", r.figures.imdD2Percent, r.floor.imdD2Percent);
        figure("imd_d3", r.figures.imdD3Percent, r.floor.imdD3Percent);
    }
    csv.figure("peak", r.peakDbfs, "dBFS");
    csv.figure("clipped_samples", double(r.clippedSamples), "samples");
    csv.text += '\n';
    csv.row({"product", "frequency_hz", "percent_of_f2", "db_of_f2", "noise_db_of_f2", "state"});
    for (const analysis::Product &p : r.products) {
        // Products are relative to f2: an amplitude of 0.001 against f2 at 0.5 gives a share of
        // 0.002, written as 0.2 %.
        const double share = p.amplitude / r.f2.amplitude;
        // The label is quoted if needed. An absent product leaves its three level cells empty and
        // states why.
        csv.row({field(QString::fromStdString(p.label)), number(p.frequencyHz), p.present ? number(100 * share) : "",
                 p.present ? number(dsp::decibels(share)) : "",
                 p.present ? number(dsp::decibels(p.noise / r.f2.amplitude)) : "",
                 p.present ? "present" : "absent (outside 0 Hz to half the rate)"});
    }
}

// Noise has no table block, only figures and at most one remark. An infinite noise level is taken
// as every sample being identical.
void noiseFigures(Csv &csv, const analysis::Noise &n)
{
    csv.figure("noise", n.noiseDbfs, "dBFS");
    csv.figure("noise_a_weighted", n.noiseADbfs, "dBFS");
    csv.figure("band_low_hz", n.bandLowHz, "Hz");
    csv.figure("band_high_hz", n.bandHighHz, "Hz");
    csv.figure("dc_offset", n.dcOffset, "full scale");
    csv.figure("peak", n.peakDbfs, "dBFS");
    if (std::isinf(n.noiseDbfs))
        csv.remarks({QStringLiteral("Digital silence: every sample is the same.")});
}

} // namespace

QStringList harmonicLines(const analysis::Analysis &r)
{
    // Seven fixed lines followed by the shared remarks. The THD+N line also carries the measuring
    // band, and SINAD is THD+N in dB negated.
    return QStringList{
               QStringLiteral("Fundamental: %1 Hz at %2 dBFS").arg(figureText(r.fundamentalHz, 3), figureText(r.fundamentalDbfs, 2)),
               QStringLiteral("THD_F: %1 % (%2 dB)").arg(figureText(r.thdF * 100, 4), figureText(dsp::decibels(r.thdF), 2)),
               QStringLiteral("THD_R: %1 %").arg(figureText(r.thdR * 100, 4)),
               QStringLiteral("THD+N: %1 % (%2 dB), %3 to %4 Hz")
                   .arg(figureText(r.thdN * 100, 4), figureText(dsp::decibels(r.thdN), 2), figureText(r.bandLowHz, 0),
                        figureText(r.bandHighHz, 0)),
               QStringLiteral("SINAD: %1 dB").arg(figureText(-dsp::decibels(r.thdN), 2)),
               QStringLiteral("DC offset: %1; peak: %2 dBFS").arg(figureText(r.dcOffset, 6), figureText(r.peakDbfs, 2)),
               QStringLiteral("Clipped samples: %1").arg(clippedText(r.clippedSamples))} +
           harmonicRemarks(r);
}

QStringList intermodulationLines(const analysis::Intermodulation &r)
{
    // The first line names the method upper-cased, then both tones.
    QStringList lines = {QStringLiteral("%1: f1 %2 Hz at %3 dBFS, f2 %4 Hz at %5 dBFS")
                             .arg(QString::fromLatin1(twotone::nameOf(r.method)).toUpper(),
                                  figureText(r.f1.frequencyHz, 3), figureText(dsp::decibels(r.f1.amplitude), 2),
                                  figureText(r.f2.frequencyHz, 3), figureText(dsp::decibels(r.f2.amplitude), 2))};
    // Percentages go back to fractions before dsp::decibels: 0.1 % becomes decibels(0.001). The
    // noise-alone figure is given in dB only.
    const auto figure = [&](const QString &name, double percent, double floor) {
        lines << QStringLiteral("%1: %2 % (%3 dB; the noise alone %4 dB)")
                     .arg(name, figureText(percent, 5), figureText(dsp::decibels(percent / 100), 2),
                          figureText(dsp::decibels(floor / 100), 2));
    };
    if (r.method == twotone::Method::Ccif) {
        figure(QStringLiteral("DFD d2"), r.figures.dfdD2Percent, r.floor.dfdD2Percent);
        figure(QStringLiteral("DFD d3"), r.figures.dfdD3Percent, r.floor.dfdD3Percent);
    } else {
        figure(QStringLiteral("IMD"), r.figures.imdPercent, r.floor.imdPercent);
        figure(QStringLiteral("IMD d2"), r.figures.imdD2Percent, r.floor.imdD2Percent);
        figure(QStringLiteral("IMD d3"), r.figures.imdD3Percent, r.floor.imdD3Percent);
    }
    lines << QStringLiteral("Clipped samples: %1").arg(clippedText(r.clippedSamples));
    return lines;
}

QStringList noiseLines(const analysis::Noise &n)
{
    QStringList lines = {QStringLiteral("Noise: %1 dBFS, %2 to %3 Hz (a full-scale sine's RMS is 0 dBFS)")
                             .arg(figureText(n.noiseDbfs, 2), figureText(n.bandLowHz, 0), figureText(n.bandHighHz, 0)),
                         QStringLiteral("A-weighted: %1 dBFS").arg(figureText(n.noiseADbfs, 2)),
                         QStringLiteral("DC offset: %1; peak: %2 dBFS").arg(figureText(n.dcOffset, 6), figureText(n.peakDbfs, 2))};
    // The same silence test as noiseFigures, so the window and the file agree.
    if (std::isinf(n.noiseDbfs))
        lines << QStringLiteral("Digital silence: every sample is the same.");
    return lines;
}

QByteArray analysisCsv(const analysis::AnalysedRecording &recording, const QString &figures,
                       const QDateTime &analysedAt)
{
    // Rows are written in a fixed order: recording, figures, spectrum. The path is made absolute
    // so the file can be found again from the CSV, and frames is widened to qlonglong so
    // QByteArray::number accepts it.
    Csv csv;
    csv.row({"quantity", "value", "unit"});
    csv.row({"file", field(QFileInfo(recording.file).absoluteFilePath()), ""});
    csv.row({"channel", QByteArray::number(recording.channel), ""});
    csv.row({"channels", QByteArray::number(recording.channels), ""});
    csv.row({"sample_rate", QByteArray::number(recording.sampleRate), "Hz"});
    csv.row({"frames", QByteArray::number(qlonglong(recording.frames)), "frames"});
    csv.row({"figures", field(figures), ""});
    // ISO 8601 in UTC, whatever the time zone of analysedAt.
    csv.row({"analysed", analysedAt.toUTC().toString(Qt::ISODate).toUtf8(), "UTC"});
    if (!recording.note.isEmpty())
        csv.remarks({QStringLiteral("The file %1.").arg(recording.note)});
    // The harmonic result's spectrum is the default and is redirected when an intermodulation or
    // noise result exists. imd is tested first, the same precedence used by the window.
    const analysis::MagnitudeSpectrum *spectrum = &recording.result.spectrum;
    if (recording.imd) {
        intermodulationFigures(csv, *recording.imd);
        spectrum = &recording.imd->spectrum;
    } else if (recording.noise) {
        noiseFigures(csv, *recording.noise);
        spectrum = &recording.noise->spectrum;
    } else {
        harmonicFigures(csv, recording.result);
    }
    csv.text += '\n';
    csv.row({"frequency_hz", "dbfs"});
    // Frequencies use 'g' so both low and high bins keep precision, while levels use a fixed 3
    // decimals. dbfs is read at the same index k as frequencyHz.
    for (std::size_t k = 0; k < spectrum->frequencyHz.size(); ++k)
        csv.row({number(spectrum->frequencyHz[k]), QByteArray::number(spectrum->dbfs[k], 'f', 3)});
    return csv.text;
}
