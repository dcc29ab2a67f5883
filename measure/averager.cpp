// The live readout's average of settled blocks, and the volts of a calibration.

#include "dsp/soundmath.h"
#include "measure/measurement.h"

#include <cmath>
#include <complex>

namespace measure {

// Keeps at least one block, so a count of zero still averages the newest reading, and shrinking
// the count drops the oldest readings at once.
void Averager::setBlocks(std::size_t blocks)
{
    m_blocks = std::max<std::size_t>(1, blocks);
    while (m_readings.size() > m_blocks)
        m_readings.pop_front();
}

void Averager::add(const Reading &reading)
{
    // A block without figures, or whose figures lie, is not averaged in; a
    // new stimulus starts anew.
    if (!hasFigures(reading.state))
        return;
    // With nothing held yet, the reading is compared with itself, so the first settled reading
    // never clears anything.
    const Stimulus &last = m_readings.empty() ? reading.stimulus : m_readings.back().stimulus;
    // The blocks held are cleared when the kind, frequency or peak level changes or, for two
    // tones, when the method or the second frequency does.
    if (last.kind() != reading.stimulus.kind() || last.frequencyHz() != reading.stimulus.frequencyHz() ||
        last.peakDbfs != reading.stimulus.peakDbfs ||
        (last.twoTone && (last.twoTone->method != reading.stimulus.twoTone->method ||
                          last.twoTone->f2Hz != reading.stimulus.twoTone->f2Hz)))
        m_readings.clear();
    m_readings.push_back(reading);
    // Only the newest m_blocks readings stay.
    while (m_readings.size() > m_blocks)
        m_readings.pop_front();
}

// No reading gives an empty Reading and one gives that reading unchanged; otherwise the newest
// reading is the base, so any field not averaged below keeps its value.
Reading Averager::average() const
{
    if (m_readings.empty())
        return {};
    if (m_readings.size() == 1)
        return m_readings.front();
    Reading mean = m_readings.back();
    // Another sound in any block of the average moved it: the newest such block says what it was.
    for (const Reading &reading : m_readings)
        if (!reading.warnings.empty())
            mean.warnings = reading.warnings;
    const double count = double(m_readings.size());
    for (const Reading &reading : m_readings) {
        // One overloaded block makes the whole average overloaded, and the largest overload count
        // of any block is kept.
        mean.overloaded = std::max(mean.overloaded, reading.overloaded);
        if (reading.state == State::Overload)
            mean.state = State::Overload;
    }
    if (mean.stimulus.kind() == Stimulus::Kind::TwoTone)
        return averageTwoTones(mean);
    // Silence is averaged as power: blocks at -60 and -70 dBFS give (1e-6 + 1e-7) / 2 = 5.5e-7,
    // about -62.6 dBFS rather than -65.
    if (mean.stimulus.kind() == Stimulus::Kind::Silence) {
        double plain = 0, weighted = 0;
        for (const Reading &reading : m_readings) {
            plain += std::pow(10.0, reading.noise.noiseDbfs / 10) / count;
            weighted += std::pow(10.0, reading.noise.noiseADbfs / 10) / count;
        }
        mean.noise.noiseDbfs = dsp::powerDecibels(plain);
        mean.noise.noiseADbfs = dsp::powerDecibels(weighted);
        return mean;
    }
    analysis::Analysis &r = mean.result;
    double hz = 0, amplitude = 0, noisePower = 0, dc = 0;
    // Each harmonic is summed as a vector relative to the fundamental: level percent over 100 as
    // its length, its phase as the angle.
    std::vector<std::complex<double>> relative(r.harmonics.size());
    for (const Reading &reading : m_readings) {
        const analysis::Analysis &a = reading.result;
        hz += a.fundamentalHz;
        amplitude += a.fundamentalAmplitude;
        dc += a.dcOffset;
        // THD+N is averaged as a root mean square of the blocks' values.
        noisePower += a.thdN * a.thdN;
        for (std::size_t k = 0; k < relative.size() && k < a.harmonics.size(); ++k)
            relative[k] += std::polar(a.harmonics[k].levelPercent / 100,
                                      a.harmonics[k].phaseDegrees * dsp::kPi / 180);
    }
    r.fundamentalHz = hz / count;
    r.fundamentalAmplitude = amplitude / count;
    r.fundamentalDbfs = dsp::decibels(r.fundamentalAmplitude);
    r.dcOffset = dc / count;
    r.thdN = std::sqrt(noisePower / count);
    // Averaged as vectors, the noise in a harmonic's bins falls by the root of the count.
    r.harmonicFloorDbc -= 10 * std::log10(count);
    double harmonicPower = 0;
    bool anyHarmonic = false;
    // Only harmonics present in the newest reading are rewritten; the squared lengths of their
    // mean vectors add up to the power passed to thdOf.
    for (std::size_t k = 0; k < relative.size(); ++k) {
        analysis::Harmonic &h = r.harmonics[k];
        if (!h.present)
            continue;
        const std::complex<double> v = relative[k] / count;
        h.levelPercent = 100 * std::abs(v);
        h.amplitude = std::abs(v) * r.fundamentalAmplitude;
        h.dbc = dsp::decibels(std::abs(v));
        h.phaseDegrees = dsp::wrapDegrees(std::arg(v) * 180 / dsp::kPi);
        harmonicPower += std::norm(v);
        anyHarmonic = true;
    }
    const dsp::Thd thd = dsp::thdOf(harmonicPower);
    // Where no harmonic is present, both THD figures are NaN.
    r.thdF = anyHarmonic ? thd.f : std::nan("");
    r.thdR = anyHarmonic ? thd.r : std::nan("");
    return mean;
}

// After the averaging, computeFigures rebuilds the derived figures from the averaged tones and
// products.
Reading Averager::averageTwoTones(Reading mean) const
{
    // Powers for every tone and product, and for the noise beside each; the
    // frequencies as plain means.
    const double count = double(m_readings.size());
    analysis::Intermodulation &r = mean.imd;
    // Takes the root mean square of one field over the blocks: amplitudes of 0.1 and 0.3 give
    // sqrt((0.01 + 0.09) / 2), about 0.224.
    const auto average = [&](auto field) {
        double sum = 0;
        for (const Reading &reading : m_readings)
            sum += std::pow(field(reading.imd), 2) / count;
        return std::sqrt(sum);
    };
    r.f1.amplitude = average([](const analysis::Intermodulation &i) { return i.f1.amplitude; });
    r.f2.amplitude = average([](const analysis::Intermodulation &i) { return i.f2.amplitude; });
    double f1 = 0, f2 = 0;
    for (const Reading &reading : m_readings) {
        f1 += reading.imd.f1.frequencyHz / count;
        f2 += reading.imd.f2.frequencyHz / count;
    }
    r.f1.frequencyHz = f1;
    r.f2.frequencyHz = f2;
    for (std::size_t k = 0; k < r.products.size(); ++k) {
        r.products[k].amplitude = average([k](const analysis::Intermodulation &i) { return i.products[k].amplitude; });
        r.products[k].noise = average([k](const analysis::Intermodulation &i) { return i.products[k].noise; });
    }
    analysis::computeFigures(r);
    return mean;
}

// At 2 V full scale, for example, -6.02 dBFS gives about 1 V RMS, which is 0 dBV; dBu is taken
// relative to kDbuVolts.
Volts voltsOf(double dbfs, double voltsAtFullScale)
{
    Volts volts;
    volts.rms = voltsAtFullScale * std::pow(10.0, dbfs / 20);
    volts.dbv = dsp::decibels(volts.rms);
    volts.dbu = dsp::decibels(volts.rms / kDbuVolts);
    return volts;
}

// Undoes voltsOf for one unit: 1 V RMS at 2 V full scale gives about -6.02 dBFS.
double dbfsOf(double value, LevelUnit unit, double voltsAtFullScale)
{
    switch (unit) {
    case LevelUnit::Dbfs:
        return value;
    case LevelUnit::VoltsRms:
        return dsp::decibels(value / voltsAtFullScale);
    case LevelUnit::Dbv:
        return value - dsp::decibels(voltsAtFullScale);
    case LevelUnit::Dbu:
        return value + dsp::decibels(kDbuVolts / voltsAtFullScale);
    }
    // Reached only by a unit outside the cases above; the value is then returned unchanged.
    return value;
}

} // namespace measure
