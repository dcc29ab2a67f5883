// Any set of harmonics as sound: the recurrence against the sum of sines, the
// live generator's cross-fade, and the lab's fixed scale.

#include "lab/labsound.h"
#include "sound/tonegenerator.h"
#include "synthesis/partials.h"
#include "synthesis/tone.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The closed form: the sum of sines of the components below half the rate,
// each angle reduced in long double so the reference itself holds 1e-12.
double sumOfSines(const partials::Partials &p, double rate, long long sample)
{
    double sum = 0;
    for (int n = 1; n <= p.count; ++n) {
        // Components at exactly half the rate are left out along with those above it; the row
        // whose 24th component falls at 24 kHz relies on this.
        if (n * p.frequencyHz >= rate / 2)
            continue;
        // n·f·sample/rate is reduced to its fractional cycle in long double before it is
        // multiplied by 2π. For sample indices in the millions, a double angle would lose the
        // phase to rounding. The phase is subtracted, as in sin(2π·fraction − phase).
        const long double cycles = static_cast<long double>(n) * p.frequencyHz * sample / rate;
        const double fraction = static_cast<double>(cycles - std::floor(cycles));
        sum += p.amplitude[n - 1] * std::sin(2 * kPi * fraction - p.phaseRadians[n - 1]);
    }
    return sum;
}

// Amplitudes whose sum stays below full scale, phases spread over the circle.
partials::Partials spread(int count, double frequencyHz)
{
    partials::Partials p;
    p.frequencyHz = frequencyHz;
    p.count = count;
    for (int n = 1; n <= count; ++n) {
        // 7n mod 5 runs 2, 4, 1, 3, 0 for n = 1 to 5, so each amplitude lies between 0.4/count and
        // 1.0/count, and the amplitudes sum to at most 1. For n = 1 the amplitude is 0.7/count.
        p.amplitude[n - 1] = (0.4 + 0.15 * (n * 7 % 5)) / count;
        // Phase 0.7·n² is wrapped into [0, 2π).
        p.phaseRadians[n - 1] = std::fmod(0.7 * n * n, 2 * kPi);
    }
    return p;
}

TEST(Partials, RenderTheSumOfSinesOverLongSpans)
{
    struct Row
    {
        const char *what;
        int count;
        double frequencyHz, rate;
        long long first;
        std::size_t length, piece; // rendered `piece` samples at a time
    };
    // Each row renders `length` samples starting at sample `first`, `piece` samples at a time, at
    // the given fundamental and rate.
    const Row rows[] = {
        {"one sine", 1, 440, 48000, 0, 2000000, 2000000},
        {"seven, minutes into the sound", 7, 200.3, 44100, 5000000, 400000, 4801},
        {"64 at a low fundamental", 64, 20, 48000, 0, 200000, 4801},
        {"64, a minute in one piece", 64, 311.7, 48000, 0, 3000000, 3000000},
        {"64, the highest just below half the rate", 64, 374.9, 48000, 77777, 200000, 4801},
        // Component 24 falls at 24 kHz exactly: at half the rate, left out.
        {"64, those from half the rate up left out", 64, 1000, 48000, 12345, 200000, 4801},
        {"64, most above half the rate at 22.05 kHz", 64, 1999.9, 44100, 0, 200000, 4801},
    };
    for (const Row &row : rows) {
        const partials::Partials p = spread(row.count, row.frequencyHz);
        // Long pieces need the anchors; odd sizes put them anywhere in a buffer.
        std::vector<double> out(row.length);
        // Each piece is given its own absolute start, first + done. The whole span must then match
        // the reference however it is cut.
        for (std::size_t done = 0; done < row.length;) {
            const std::size_t piece = std::min(row.piece, row.length - done);
            partials::render(p, row.rate, row.first + static_cast<long long>(done), out.data() + done, piece);
            done += piece;
        }
        // Every 13th sample, or 211th over a minute: primes, so every place
        // between two anchors (1024 apart) is checked.
        const std::size_t stride = row.length > 1000000 ? 211 : 13;
        double worst = 0;
        for (std::size_t i = 0; i < row.length; i += stride)
            worst = std::max(
                worst, std::fabs(out[i] - sumOfSines(p, row.rate, row.first + static_cast<long long>(i))));
        // The worst difference over all checked samples must stay below 1e-9.
        EXPECT_LT(worst, 1e-9) << row.what;
    }
}

TEST(Partials, SilenceWhereNoComponentIsBelowHalfTheRate)
{
    // At a rate of 1800 Hz, half the rate is 900 Hz, so components at 1000, 2000 and 3000 Hz are
    // all left out.
    partials::Partials p = spread(3, 1000);
    // The buffer is filled with 1.0 first, so any sample that render does not write shows up as
    // non-zero.
    std::vector<double> out(500, 1.0);
    partials::render(p, 1800, 0, out.data(), out.size());
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.0);
}

// --- The live generator --------------------------------------------------

constexpr double kRate = 48000;

// render must report that it produced all `count` samples. EXPECT is used rather than ASSERT
// because the helper returns a value.
std::vector<float> rendered(sound::ToneGenerator &generator, std::size_t count)
{
    std::vector<float> out(count);
    EXPECT_EQ(generator.render(out.data(), count), count);
    return out;
}

// Gives the largest absolute difference between neighbouring samples from index from+1 up to to;
// the sample at `from` serves only as the first neighbour.
double largestStep(const std::vector<float> &samples, std::size_t from, std::size_t to)
{
    double largest = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        largest = std::max(largest, std::fabs(double(samples[i]) - samples[i - 1]));
    return largest;
}

TEST(LiveSound, AfterTheFadeInIsExactlyWhatItsSynthesisGives)
{
    // What a main-window Play hears and what the lab's Play hears, each
    // against its own routine, sample for sample.
    constexpr std::size_t kCount = 30000, kFade = 480;
    tone::Tone tone;
    tone.frequencyHz = 730;
    // The four settings are the default Tone, a Tone at 730 Hz, 64 partials at 150 Hz and 7
    // partials at 1500 Hz.
    const sound::ToneSettings settings[] = {sound::settingsFor(tone::Tone()), sound::settingsFor(tone),
                                            sound::settingsFor(spread(64, 150)),
                                            sound::settingsFor(spread(7, 1500))};
    for (const sound::ToneSettings &s : settings) {
        sound::ToneGenerator generator(kRate, s);
        const std::vector<float> heard = rendered(generator, kCount);
        std::vector<double> reference(kCount);
        if (s.partials) {
            // Partials settings carry a gain of 1, so their amplitudes reach the output as they
            // are.
            EXPECT_EQ(s.gain, 1);
            partials::render(*s.partials, kRate, 0, reference.data(), kCount);
        } else {
            tone::render(s.tone, kRate, 0, reference.data(), kCount);
        }
        // The first 480 samples, 10 ms at 48 kHz, are the fade-in. From there on, each sample must
        // equal the float of gain times the reference exactly.
        for (std::size_t i = kFade; i < kCount; ++i)
            ASSERT_EQ(heard[i], static_cast<float>(s.gain * reference[i])) << i;
    }
}

TEST(LiveSound, TheMainWindowsToneAsPartialsSoundsTheSame)
{
    const tone::Tone tone;
    const sound::ToneSettings asTone = sound::settingsFor(tone);
    partials::Partials p;
    p.frequencyHz = tone.frequencyHz;
    p.count = tone::kComponents;
    // The fundamental's amplitude is the tone's gain. Component n gets gain·levels[n−2]/100, and
    // its phase is converted from degrees to radians. The two generators must then agree within
    // 1e-7 over two seconds.
    p.amplitude[0] = asTone.gain;
    for (int n = 2; n <= tone::kComponents; ++n) {
        p.amplitude[n - 1] = asTone.gain * tone.levels[n - 2] / 100;
        p.phaseRadians[n - 1] = tone.phases[n - 2] * kPi / 180;
    }
    sound::ToneGenerator a(kRate, asTone), b(kRate, sound::settingsFor(p));
    const std::vector<float> x = rendered(a, 96000), y = rendered(b, 96000);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(x[i], y[i], 1e-7) << i;
}

TEST(LiveSound, ANewSetOfComponentsCrossFadesWithoutAClick)
{
    // The change comes after 9650 samples, and 9600 more follow it. The cross-fade is 720 samples,
    // which is 15 ms at 48 kHz.
    constexpr std::size_t kChange = 9650, kAfter = 9600, kFade = 720; // 15 ms
    partials::Partials before = spread(15, 220);
    struct Row
    {
        const char *what;
        partials::Partials after;
    };
    std::vector<Row> rows;
    // Three kinds of change are tried: the same components with shifted phases, one component
    // soloed at its own level, and 40 components on a new fundamental.
    partials::Partials phases = before;
    for (int n = 1; n <= phases.count; ++n)
        phases.phaseRadians[n - 1] = std::fmod(phases.phaseRadians[n - 1] + 1.9 * n, 2 * kPi);
    rows.push_back({"other phases", phases});
    partials::Partials soloed = before;
    std::fill(soloed.amplitude.begin(), soloed.amplitude.end(), 0.0);
    soloed.amplitude[4] = before.amplitude[4];
    rows.push_back({"one component soloed", soloed});
    rows.push_back({"another fundamental", spread(40, 523)});
    for (const Row &row : rows) {
        sound::ToneGenerator generator(kRate, sound::settingsFor(before));
        std::vector<float> all = rendered(generator, kChange);
        generator.setSettings(sound::settingsFor(row.after));
        const std::vector<float> after = rendered(generator, kAfter);
        all.insert(all.end(), after.begin(), after.end());

        // `own` is the largest step either sound makes by itself. It is measured from sample 4800,
        // past the fade-in, up to the change, and again from the end of the cross-fade onward.
        const double own =
            std::max(largestStep(all, 4800, kChange), largestStep(all, kChange + kFade, all.size()));
        // Through the cross-fade, from 10 samples before the change to its end, no step may exceed
        // `own` by more than 5 %, so the change adds no click.
        EXPECT_LE(largestStep(all, kChange - 10, kChange + kFade), own * 1.05) << row.what;
        sound::ToneGenerator fresh(kRate, sound::settingsFor(row.after));
        const std::vector<float> alone = rendered(fresh, kChange + kAfter);
        // After the fade, the output matches a fresh generator at the same absolute sample,
        // kChange + i, so the generator keeps its sample count through the change rather than
        // restarting.
        for (std::size_t i = kFade; i < kAfter; ++i)
            ASSERT_NEAR(after[i], alone[kChange + i], 1e-6) << row.what << " " << i;
    }
}

// --- The lab's sound ------------------------------------------------------

// A wave of (n, level, phase in degrees) components.
struct Part
{
    int n;
    double level, phaseDegrees;
};
lab::Wave waveOf(double frequencyHz, std::initializer_list<Part> parts)
{
    // Components not listed keep lab::Wave's defaults.
    lab::Wave wave;
    wave.frequencyHz = frequencyHz;
    for (const Part &part : parts) {
        wave[part.n].level = part.level;
        wave[part.n].phaseDegrees = part.phaseDegrees;
    }
    return wave;
}

double dbfs(double amplitude)
{
    // Amplitude 1 gives 0 dB, and 0.5 about -6.02 dB.
    return 20 * std::log10(amplitude);
}

double largestMagnitude(const std::vector<double> &samples)
{
    double largest = 0;
    for (double sample : samples)
        largest = std::max(largest, std::fabs(sample));
    return largest;
}

TEST(LabSound, LevelsAreHeardAtTheFixedScale)
{
    // Phase 270 puts a component's crest at t = 0 (sin(x - 270 deg) = cos x):
    // crests that coincide add up.
    struct Row
    {
        const char *what;
        lab::Wave wave;
        double rate, level100Dbfs;
        double peak; // in output units, by hand
    };
    // A component of level L peaks at L/100·10^(dB/20). For a level 50 sine at -6 dB that is
    // 0.5·10^(-0.3), about 0.2506. Crests of 60 and 40 add to 100, the same peak as a single level
    // 100 sine; crests of 30 and 30 at -20 dB add to 0.6·0.1.
    const Row rows[] = {
        {"a level 100 sine", waveOf(200, {{1, 100, 0}}), 48000, -12, std::pow(10, -12.0 / 20)},
        {"a level 50 sine", waveOf(200, {{1, 50, 0}}), 48000, -6, 0.5 * std::pow(10, -6.0 / 20)},
        {"crests together", waveOf(200, {{1, 60, 270}, {3, 40, 270}}), 48000, -12, std::pow(10, -12.0 / 20)},
        {"two even crests together", waveOf(100, {{2, 30, 270}, {4, 30, 270}}), 48000, -20,
         0.6 * std::pow(10, -20.0 / 20)},
        // 30 kHz is above half of 48 kHz; 21 kHz is below half of 96 kHz, but above 20 kHz.
        {"above half the rate, not heard", waveOf(1000, {{1, 100, 0}, {30, 100, 0}}), 48000, -12,
         std::pow(10, -12.0 / 20)},
        {"above 20 kHz, not heard", waveOf(1000, {{1, 100, 0}, {21, 100, 0}}), 96000, -12,
         std::pow(10, -12.0 / 20)},
    };
    for (const Row &row : rows) {
        // playedPeakDbfs is checked against the peak worked out by hand, to 1e-7 dB.
        EXPECT_NEAR(lab::playedPeakDbfs(row.wave, row.rate, row.level100Dbfs), dbfs(row.peak), 1e-7)
            << row.what;
        // The samples: each wave has a crest on a sample (whole samples a period).
        const std::vector<double> samples = lab::renderWave(row.wave, row.rate, 0.1, row.level100Dbfs);
        EXPECT_NEAR(largestMagnitude(samples), row.peak, 1e-9) << row.what;
    }
}

TEST(LabSound, PartialsAreTheHeardComponentsInOutputUnits)
{
    lab::Wave wave = waveOf(1000, {{1, 100, 90}, {2, 20, 180}, {3, 50, 45}, {30, 100, 0}});
    const double scale = std::pow(10, -12.0 / 20) / 100;
    // Each amplitude is the level times 10^(-12/20)/100, and phases in degrees become radians: 90
    // gives π/2 and 45 gives π/4. The count is 3 because component 30 lies at 30 kHz, above half
    // of 48 kHz.
    partials::Partials p = lab::partialsOf(wave, 48000, -12);
    EXPECT_EQ(p.frequencyHz, 1000);
    EXPECT_EQ(p.count, 3); // 30 kHz is not played at 48 kHz
    EXPECT_NEAR(p.amplitude[0], 100 * scale, 1e-15);
    EXPECT_NEAR(p.amplitude[1], 20 * scale, 1e-15);
    EXPECT_NEAR(p.amplitude[2], 50 * scale, 1e-15);
    EXPECT_NEAR(p.phaseRadians[0], kPi / 2, 1e-15);
    EXPECT_NEAR(p.phaseRadians[2], kPi / 4, 1e-15);

    // Muting component 2 zeroes only its amplitude. Soloing component 3 then zeroes the
    // fundamental as well, so the played peak is component 3's alone.
    wave[2].muted = true;
    p = lab::partialsOf(wave, 48000, -12);
    EXPECT_EQ(p.amplitude[1], 0);
    EXPECT_NEAR(p.amplitude[2], 50 * scale, 1e-15);
    wave[3].solo = true; // the solo alone is heard
    p = lab::partialsOf(wave, 48000, -12);
    EXPECT_EQ(p.amplitude[0], 0);
    EXPECT_NEAR(p.amplitude[2], 50 * scale, 1e-15);
    EXPECT_NEAR(lab::playedPeakDbfs(wave, 48000, -12), dbfs(50 * scale), 1e-7);
}

TEST(LabSound, TheHighestScaleWithoutClippingIsSaidAndKept)
{
    struct Row
    {
        const char *what;
        lab::Wave wave;
        double peakLevel; // the played peak in level units, by hand
    };
    const Row rows[] = {
        {"a level 100 sine: full scale", waveOf(200, {{1, 100, 0}}), 100},
        {"two crests together", waveOf(200, {{1, 100, 270}, {2, 100, 270}}), 200},
        {"three crests together", waveOf(200, {{1, 100, 270}, {3, 100, 270}, {5, 100, 270}}), 300},
        {"64 crests together",
         [] {
             lab::Wave wave;
             wave.frequencyHz = 20;
             for (int n = 1; n <= 64; ++n)
                 wave[n] = {100, 270};
             return wave;
         }(),
         6400},
        {"a quiet one, never louder than 0 dBFS", waveOf(200, {{1, 10, 0}}), 10},
    };
    for (const Row &row : rows) {
        // The expected scale is the negated dB of the peak level over 100, floored to 0.1 dB and
        // capped at 0. For two crests, 200 gives -20·log10(2) = -6.02 dB, which floors to -6.1. A
        // level 10 sine would allow +20 dB, but it is capped at 0.
        const double expected = std::min(0.0, std::floor(-dbfs(row.peakLevel / 100) * 10) / 10);
        const double scale = lab::highestScaleWithoutClipping(row.wave, 48000);
        EXPECT_NEAR(scale, expected, 1e-9) << row.what;
        EXPECT_LE(lab::playedPeakDbfs(row.wave, 48000, scale), lab::kClipsAboveDbfs) << row.what;
        const std::vector<double> samples = lab::renderWave(row.wave, 48000, 0.05, scale);
        EXPECT_LE(largestMagnitude(samples), 1 + 1e-9) << row.what;
        // Only below the highest allowed scale is there a louder step to try. One 0.1 dB step up
        // must exceed kClipsAboveDbfs, and renderWave must throw invalid_argument for it rather
        // than render clipped samples.
        if (scale < lab::kHighestLevel100Dbfs) {
            // A step louder clips, and is refused rather than clipped.
            EXPECT_GT(lab::playedPeakDbfs(row.wave, 48000, scale + 0.1), lab::kClipsAboveDbfs) << row.what;
            EXPECT_THROW(lab::renderWave(row.wave, 48000, 0.05, scale + 0.1), std::invalid_argument)
                << row.what;
        }
    }
    // A silent wave has no peak to limit, so it gets the highest scale.
    EXPECT_EQ(lab::highestScaleWithoutClipping(lab::Wave(), 48000), lab::kHighestLevel100Dbfs) << "silence";
}

TEST(LabSound, OnlyPhasesChangedLeavesTheLoudnessAsItWas)
{
    // A sawtooth's levels, 1/n, in sine phase and in two other phase sets.
    lab::Wave sine;
    sine.frequencyHz = 200;
    double power = 0;
    for (int n = 1; n <= 20; ++n) {
        sine[n].level = 100.0 / n;
        // Power is Σ L²/2 over the 20 sawtooth levels 100/n. The expected RMS is therefore
        // dbfs(√power/100) plus the scale, whatever the phases.
        power += sine[n].level * sine[n].level / 2;
    }
    lab::Wave cosine = sine, scattered = sine;
    for (int n = 1; n <= 20; ++n) {
        cosine[n].phaseDegrees = 270;
        scattered[n].phaseDegrees = std::fmod(137.5 * n * n, 360.0);
    }
    const double scale = -20; // where none of them clips
    // 1 s is 200 whole periods: the RMS of the samples is that of the wave.
    const double expected = dbfs(std::sqrt(power) / 100) + scale;
    for (const lab::Wave &wave : {sine, cosine, scattered}) {
        const std::vector<double> samples = lab::renderWave(wave, 48000, 1, scale);
        double sum = 0;
        for (double sample : samples)
            sum += sample * sample;
        // The measured RMS of each phase set must match within 0.01 dB.
        EXPECT_NEAR(dbfs(std::sqrt(sum / double(samples.size()))), expected, 0.01);
    }
}

TEST(LabSound, WhatCannotBeRenderedIsRefused)
{
    const lab::Wave fine = waveOf(200, {{1, 100, 0}});
    lab::Wave tooHigh = fine;
    tooHigh[3].level = 120;
    lab::Wave notANumber = fine;
    notANumber[2].phaseDegrees = std::nan("");
    // Each of these is refused with invalid_argument: a level of 120, a NaN phase, a zero rate, a
    // negative or NaN duration, and a scale of +3 dBFS. A valid 0.5 s at 48000 Hz gives 24000
    // samples.
    EXPECT_THROW(lab::renderWave(tooHigh, 48000, 1, -12), std::invalid_argument);
    EXPECT_THROW(lab::renderWave(notANumber, 48000, 1, -12), std::invalid_argument);
    EXPECT_THROW(lab::renderWave(fine, 0, 1, -12), std::invalid_argument);
    EXPECT_THROW(lab::renderWave(fine, 48000, -1, -12), std::invalid_argument);
    EXPECT_THROW(lab::renderWave(fine, 48000, std::nan(""), -12), std::invalid_argument);
    EXPECT_THROW(lab::renderWave(fine, 48000, 1, 3), std::invalid_argument);
    EXPECT_EQ(lab::renderWave(fine, 48000, 0.5, -12).size(), 24000u);
}

} // namespace
