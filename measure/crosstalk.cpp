/*
 * Measures how much of a tone driven into one channel reaches the other. crosstalkOf reads the
 * driven recording, fits that reading's fundamental frequency in the other channel's recording,
 * and gives the other channel's level against the driven one. measureCrosstalk walks a session
 * through the stepped stimuli, waits for each to settle, records both channels and retries a step
 * while its reading is unsteady.
 */
#include "measure/crosstalk.h"

#include "analysis/intermod.h"
#include "base/progress.h"
#include "dsp/soundmath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace measure {

CrosstalkPoint crosstalkOf(const std::vector<float> &driven, const std::vector<float> &other, double rate,
                           const Stimulus &stimulus)
{
    CrosstalkPoint point;
    point.driven = read(driven, rate, stimulus);
    const double undefined = std::numeric_limits<double>::quiet_NaN();
    point.otherDbfs = point.crosstalkDb = undefined;
    // Both levels stay NaN where the driven reading has no figures or the two recordings differ in
    // length.
    if (!hasFigures(point.driven.state) || other.size() != driven.size())
        return point;
    const analysis::Analysis &r = point.driven.result;
    // Windowed, so that hum or a tone of the other channel's own stays out of it.
    const double amplitude =
        analysis::fitComponents(other.data(), other.size(), {2 * dsp::kPi * r.fundamentalHz / rate}).front();
    point.otherDbfs = amplitude > 0 ? dsp::decibels(amplitude) : -std::numeric_limits<double>::infinity();
    // For example, the other channel at -80 dBFS against a fundamental of -20 dBFS gives -60 dB.
    point.crosstalkDb = point.otherDbfs - r.fundamentalDbfs;
    return point;
}

void measureCrosstalk(Session &session, const std::vector<Stimulus> &steps, const SweepTiming &timing,
                      const Progress *progress, const std::function<void(const CrosstalkPoint &)> &done)
{
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (progress)
            progress->reach(double(k) / double(steps.size()));
        // The first step keeps the tone already playing where its frequency matches, rather than
        // restarting the stimulus.
        const int64_t id = k == 0 && session.stimulus().frequencyHz() == steps[k].frequencyHz()
                               ? session.stimulusId()
                               : session.setStimulus(steps[k]);
        const int64_t settled = session.settledFrom(session.beganAt(id, progress), timing.settleSeconds);
        const std::size_t frames = stepFrames(steps[k].frequencyHz(), session.rate(), timing.leastSeconds);
        // A block the sound system disturbed is followed by the next, as a
        // stepped sweep's step is: one glitch leaves no hole in the sweep.
        CrosstalkPoint point;
        for (int tried = 0; tried < std::max(1, timing.settling.tries); ++tried) {
            // Each try reads the block just after the last one, so a try is never read twice.
            const int64_t from = settled + int64_t(frames) * tried;
            const std::vector<float> driven = session.record(from, frames, progress);
            point = crosstalkOf(driven, session.recordOther(from, frames), session.rate(), steps[k]);
            if (point.driven.state != State::Unsteady && session.droppedOutWithin(from, frames)) {
                point.driven.state = State::Unsteady;
                point.driven.why = kFellBehind;
                point.otherDbfs = point.crosstalkDb = std::numeric_limits<double>::quiet_NaN();
            }
            if (point.driven.state != State::Unsteady)
                break;
        }
        // Called once a step, with the last try's point even where every try stayed unsteady.
        done(point);
    }
    if (progress)
        progress->reach(1);
}

} // namespace measure
