#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// The Harmonics Lab's wave: a fundamental and components 1 to 64, each with a
// level and a phase, in the main window's convention: component n is
// level_n sin(2 pi n f t - phase_n), and level 100 is the main window's
// fundamental. The lab never re-normalises a wave: its levels are heard at a
// fixed scale.
namespace lab {

constexpr int kMaxComponents = 64;
constexpr double kLowestHz = 20, kHighestHz = 2000; // the fundamental, in 0.1 Hz steps
constexpr double kFrequencyStep = 0.1;
constexpr double kMaxLevel = 100;
constexpr double kPhaseStep = 0.1; // degrees
constexpr double kHighestPlayedHz = 20000;

struct Component
{
    double level = 0;        // 0 to 100
    double phaseDegrees = 0; // 0 to 360
    bool solo = false;
    bool muted = false;
};

struct Wave
{
    double frequencyHz = 200;
    std::array<Component, kMaxComponents> components{}; // component n at index n - 1

    Component &operator[](int n) { return components[n - 1]; }
    const Component &operator[](int n) const { return components[n - 1]; }
    // The highest component with a level above 0; 0 when the wave is silent.
    int highest() const;
    // The level heard: 0 for a muted component, or for one not soloed while another is.
    double heardLevel(int n) const;
};

// Why a wave cannot be taken as it stands: "component 3: level 120 is out of 0 to 100".
// Empty when every figure is finite and within its range.
std::optional<std::string> invalidReason(const Wave &wave);

// The components with a level at or above half `rate`, or above 20 kHz:
// drawn, never played.
std::vector<int> notPlayed(const Wave &wave, double rate);

// The sum at a phase of the fundamental (radians), in level units; `heard`
// applies solo and mute.
double valueAt(const Wave &wave, double theta, bool heard = false);
// One period at `points` equal steps from theta = 0, in level units.
std::vector<double> onePeriod(const Wave &wave, int points, bool heard = false);

// The figures of a wave, in level units where they are levels. Those relative
// to the fundamental are empty when it is 0.
struct Figures
{
    double peakPositive = 0, peakNegative = 0; // the largest and the lowest value of the sum
    double rms = 0;
    double crestFactor = 0, crestFactorDb = 0; // the larger peak's magnitude over the RMS; 0 for silence
    std::optional<double> thdF, thdR;          // fractions: harmonics over the fundamental, over the total
    std::optional<double> thdRma;              // each harmonic's amplitude weighted by n / 2
    std::optional<double> thdShorter;          // weighted by n^2 / 4
    std::optional<double> even, odd;           // harmonics 2, 4, ... and 3, 5, ... over the fundamental
    double repetitionHz = 0;                   // f times the gcd of the components present; 0 for silence
    double peakThetaRadians = 0;               // where the larger peak falls, for the views
};
Figures figuresOf(const Wave &wave);

// The peak of |sum| over a period, found to 1e-9 of the level: a sampling of
// the period fine enough for the highest component, each top refined.
struct Peak
{
    double positive, negative, theta;
};
Peak peakOf(const Wave &wave, bool heard = false);

} // namespace lab
