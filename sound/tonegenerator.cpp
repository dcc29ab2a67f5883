/*
 * Turns ToneSettings into samples for the audio thread. settingsFor works out the gain once, where
 * the settings are made. ToneGenerator::render splits each request into chunks of at most kChunk,
 * and renderChunk fills each one. A newly published setting is taken only at a chunk boundary once
 * the running cross-fade has ended, and old and new are blended with a raised cosine. The start
 * fade and, once a stop is asked for, the stop fade shape the level, and the end of the stop fade
 * sets m_finished.
 */
#include "sound/tonegenerator.h"

#include "dsp/soundmath.h"

#include <algorithm>
#include <cmath>

namespace sound {

namespace {

constexpr std::size_t kChunk = 2048; // samples rendered at a time
using dsp::kPi;

// Partials win over twoTone, and twoTone over the plain tone, so whichever optional is set is what
// is heard.
void renderSettings(const ToneSettings &settings, double rate, long long first, double *out, std::size_t count)
{
    if (settings.partials)
        partials::render(*settings.partials, rate, first, out, count);
    else if (settings.twoTone)
        twotone::render(*settings.twoTone, rate, first, out, count);
    else
        tone::render(settings.tone, rate, first, out, count);
}

// 0 to 1 over a fade, smooth at both ends.
double raisedCosine(double fraction)
{
    // Out-of-range fractions are clamped, so the weight is 0 at or before the start and 1 after
    // the end; a fraction of 0.5 gives 0.5.
    return 0.5 - 0.5 * std::cos(kPi * std::clamp(fraction, 0.0, 1.0));
}

} // namespace

ToneSettings settingsFor(const tone::Tone &tone, double peakDbfs)
{
    // At -12 dBFS the target peak is 10^(-0.6), about 0.251; dividing by the tone's analysed peak
    // puts the sum's peak there.
    return {tone, std::pow(10.0, peakDbfs / 20) / tone::analyse(tone).peak, std::nullopt, std::nullopt};
}

ToneSettings settingsFor(const twotone::TwoTone &tones, double peakDbfs)
{
    // The two tones' own peak is 1, so the gain is simply the level.
    return {tone::Tone(), std::pow(10.0, peakDbfs / 20), tones, std::nullopt};
}

ToneSettings settingsFor(const partials::Partials &partials)
{
    return {tone::Tone(), 1, std::nullopt, partials};
}

// Both lengths are at least 1, so the divisions in renderChunk never divide by zero; at 48000 Hz
// they come to 480 and 720 samples. m_crossfadeDone starts at its length so no cross-fade runs at
// first, and the scratch buffers hold kChunk samples, the most renderChunk is ever asked for.
ToneGenerator::ToneGenerator(double rate, const ToneSettings &settings)
    : m_rate(rate), m_current(settings), m_previous(settings),
      m_fadeLength(std::max(1LL, std::llround(kFadeSeconds * rate))),
      m_crossfadeLength(std::max(1LL, std::llround(kCrossfadeSeconds * rate))),
      m_crossfadeDone(m_crossfadeLength), m_new(kChunk), m_old(kChunk)
{
}

std::size_t ToneGenerator::render(float *out, std::size_t count)
{
    std::size_t done = 0;
    // A chunk that writes nothing means the stop fade had already ended, so the loop ends rather
    // than spin.
    while (done < count && !m_finished.load(std::memory_order_relaxed)) {
        const std::size_t wrote = renderChunk(out + done, std::min(kChunk, count - done));
        done += wrote;
        if (wrote == 0)
            break;
    }
    return done;
}

std::size_t ToneGenerator::renderChunk(float *out, std::size_t count)
{
    // A new setting waits until the running cross-fade has ended, so that
    // every change fades from what is heard.
    if (m_crossfadeDone >= m_crossfadeLength) {
        ToneSettings fresh;
        if (m_pending.take(fresh)) {
            m_previous = m_current;
            m_current = fresh;
            m_crossfadeDone = 0;
        }
    }
    // The stop fade begins at a chunk boundary, so a stop takes effect within at most kChunk
    // samples.
    if (m_fadeOutLeft < 0 && m_stopRequested.load(std::memory_order_acquire))
        m_fadeOutLeft = m_fadeLength;

    renderSettings(m_current, m_rate, m_index, m_new.data(), count);
    // Decided once per chunk to skip rendering the old setting; the loop below checks again per
    // sample because a cross-fade can end mid-chunk.
    const bool crossfading = m_crossfadeDone < m_crossfadeLength;
    if (crossfading)
        renderSettings(m_previous, m_rate, m_index, m_old.data(), count);

    for (std::size_t i = 0; i < count; ++i) {
        double value = m_current.gain * m_new[i];
        if (m_crossfadeDone < m_crossfadeLength) {
            const double weight = raisedCosine(double(m_crossfadeDone) / double(m_crossfadeLength));
            value = weight * value + (1 - weight) * m_previous.gain * m_old[i];
            ++m_crossfadeDone;
        }
        const long long sample = m_index + static_cast<long long>(i);
        if (sample < m_fadeLength)
            value *= raisedCosine(double(sample) / double(m_fadeLength));
        if (m_fadeOutLeft >= 0) {
            // Only the i samples written so far advance the clock, and the caller learns of the
            // short count through the return value.
            if (m_fadeOutLeft == 0) {
                m_index += static_cast<long long>(i);
                m_finished.store(true, std::memory_order_release);
                return i;
            }
            // The predecrement makes the last weight raisedCosine(0), which is 0: with 480 samples
            // the weights run from raisedCosine(479/480) down to silence.
            value *= raisedCosine(double(--m_fadeOutLeft) / double(m_fadeLength));
        }
        out[i] = static_cast<float>(value);
    }
    m_index += static_cast<long long>(count);
    return count;
}

} // namespace sound
