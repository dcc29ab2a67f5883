#pragma once

#include "measure/measurement.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace measure {

// A stepped-sine sweep as it stands: the steps planned, those measured so
// far, how the run ended, and a reference kept beside it. The Measure window
// shows it; the command line can drive it the same way (start, add each step
// sweep() hands over, then finished, cancelled or failed) and write its CSV
// rows as the steps come. No widgets.
class SteppedSweep
{
public:
    // What a curve draws of a step: a tone's THD+N, THD_F or one harmonic;
    // two tones' method figure (IMD or DFD), d2 or d3.
    enum class Figure { ThdN, ThdF, Harmonic, TwoTones, D2, D3 };
    struct Curve
    {
        Figure figure = Figure::ThdN;
        int harmonic = 0; // for Harmonic, and d2 and d3: the order, 2 and up
        QString name;     // "THD+N", "H3", "IMD d2"
    };
    // A curve's points, as dB or percent against Hz or dBFS: NaN where a step
    // in a state, or a figure below what is resolved, breaks the line.
    struct Series
    {
        Curve curve;
        bool reference = false;
        std::vector<std::pair<double, double>> points;
        bool drawn() const; // whether any point stands on the plot
    };
    struct Axes
    {
        double xLow = 20, xHigh = 20000, yLow = -120, yHigh = 0;
    };

    enum class Outcome { NotRun, Running, Done, Cancelled, Failed };

    // The harmonics a tone's sweep draws: H2 to this.
    static constexpr int kDrawnHarmonics = 5;

    // Why `kind` cannot sweep `base`, or empty: silence is read live, two tones only against level.
    static QString refusal(SweepPlan::Kind kind, const Stimulus &base);
    // Begins a run of `plan` over `base`; the steps measured before go, the
    // reference stays. Returns why it cannot run, and then changes nothing.
    QString start(const SweepPlan &plan, const Stimulus &base);
    void add(const Reading &step);
    void finished();
    void cancelled();
    void failed(const QString &why);

    Outcome outcome() const { return m_outcome; }
    // "Step 4 of 31", "31 steps measured", "Cancelled at step 4 of 31", "Failed at step 4 of 31: why"; empty before a run.
    QString status() const;
    // The share of the planned steps measured, 0 to 1.
    double done() const;
    const std::vector<Stimulus> &planned() const { return m_planned; }
    const std::vector<Reading> &steps() const { return m_steps; }
    const Stimulus &base() const { return m_base; }
    bool byLevel() const { return m_byLevel; }

    // The steps as they stand become the reference, drawn beside sweeps of their kind.
    void keepAsReference();
    const std::vector<Reading> &reference() const { return m_reference; }
    bool referenceShown() const { return !m_reference.empty() && m_referenceByLevel == m_byLevel; }
    // Whether there is anything to save or keep: a step measured.
    bool hasSteps() const { return !m_steps.empty(); }

    // The curves a sweep of `base` draws: THD+N, THD_F and H2 to H5; two
    // tones' method figure, d2 and d3.
    static std::vector<Curve> curves(const Stimulus &base);
    // A step's figure for `curve`, as a fraction; NaN where it has none.
    static double fraction(const Reading &step, const Curve &curve);
    // Where a step lies on the sweep's axis: its frequency, or its level.
    double at(const Reading &step) const;
    // The sweep's curves and, where shown, the reference's; in percent or dB.
    std::vector<Series> series(bool percent) const;
    // Where the steps in a state lie, on the sweep's axis.
    std::vector<double> unmeasured() const;
    // The plot's ranges: what is drawn with some room around it.
    Axes axes(bool percent) const;

    // The step table: its column titles for `base`, and a step's cells; the
    // State cell carries the step's warnings after its state.
    static QStringList columns(const Stimulus &base);
    static QStringList cells(const Reading &step);
    // The CSV: its header line for `base`, a step's line (its warnings last,
    // joined by "; "), and the whole sweep, after `measured,"what"` and
    // `at,"when"` rows and a blank line where either is given.
    // The decimal point whatever the user's locale, so any program reads it.
    static QByteArray csvHeader(const Stimulus &base);
    static QByteArray csvRow(const Reading &step);
    QByteArray csv(const QString &measured = {}, const QString &at = {}) const;

private:
    Stimulus m_base;
    std::vector<Stimulus> m_planned;
    std::vector<Reading> m_steps, m_reference;
    bool m_byLevel = false, m_referenceByLevel = false;
    Outcome m_outcome = Outcome::NotRun;
    QString m_why; // a failed run's
};

} // namespace measure
