/*
 * Measures one exponential sweep and shows the response and harmonic distortion against frequency,
 * either live through the window's devices or from a recording opened from a file. The fields give
 * a plan through plan(). start() refuses a band narrower than an octave, records what the run is
 * and when it began, then runs the work off the GUI thread, with m_run carrying progress to the
 * bar. When the work ends, show() keeps the result and draw() rebuilds both plots from m_result
 * and any kept m_reference. A click on the distortion view hands that frequency's harmonics to the
 * plot through useInPlot. The save buttons write a PNG, a CSV, the impulse response or a sweep
 * file through the window.
 */
#include "measurewindow/chirppanel.h"

#include "audio/soundfile.h"
#include "base/numbertext.h"
#include "base/parallel.h"
#include "base/progress.h"
#include "dsp/soundmath.h"
#include "analyserplot/analyserplot.h"
#include "app/version.h"
#include "measure/limits.h"
#include "picture/commondialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtConcurrent>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// show() puts this back for each new result, so a note about an earlier result's frequency does
// not stay under a new one.
const QString kUseHint = QStringLiteral("Click a frequency on the distortion view to use it in the plot.");

// Each view gets half the height; saveAsPng stacks the response above the distortion.
constexpr int kPngWidth = 1200, kPngHeight = 900;
// The harmonics drawn; the CSV holds all of them.
constexpr int kDrawnHarmonics = 5;
// The combo's items follow this order, and plan() reads the entry at the combo's index: 0 shows as
// "none", 12 as "1/12 octave".
const int kSmoothings[] = {0, 3, 6, 12, 24, 48};
// The sweep file is written as the command line writes it: at the rate asked of devices, in 24 bits.
constexpr int kFileBits = 24;
constexpr int kPlotLeastHeight = 180;
// The response's phase axis spans -180 to 180 degrees; the distortion view's phase mode spans 0 to
// 360.
constexpr double kPhaseTurn = 360, kPhaseHalfTurn = 180;
// The measurement's own words for its fields, as the command line names them, and the panel's.
const std::pair<const char *, const char *> kFieldNames[] = {
    {"--from", "\u201cFrom\u201d"}, {"--to", "\u201cTo\u201d"}, {"--seconds", "\u201cLength\u201d"}};

// The range is set before the value, so a default such as 1000 Hz is not clipped by the spin box's
// own small default range. The box belongs to `parent`.
QDoubleSpinBox *field(QWidget *parent, const char *name, double low, double high, double value, int decimals,
                      const QString &suffix)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

AnalyserPlot *view(QWidget *parent, const char *name, const QString &empty)
{
    auto *p = new AnalyserPlot(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setMinimumHeight(kPlotLeastHeight);
    p->setEmptyText(empty);
    return p;
}

// A figure as the distortion view draws it: dB, or percent.
double shown(double ratio, bool percent)
{
    // In percent mode a ratio of 0.01 shows as 1; otherwise dsp::decibels converts it.
    return percent ? 100 * ratio : dsp::decibels(ratio);
}

// A message of the measurement in the panel's words: its fields by their labels.
QString inFieldNames(QString why)
{
    // Each option is escaped and must end at a word boundary, so "--to" is not replaced inside a
    // longer option. For example, "--from must lie below --to" becomes "“From” must lie below
    // “To”".
    for (const auto &[option, field] : kFieldNames) {
        const QString name = QRegularExpression::escape(QString::fromLatin1(option));
        why.replace(QRegularExpression(name + QStringLiteral("\\b")), QString::fromUtf8(field));
    }
    return why;
}

// Why `plan` cannot be swept, or empty.
QString bandRefusal(const measure::ChirpPlan &plan)
{
    // The spin boxes limit each field only on its own, so this check is what ties "To" to "From".
    // 20 to 40 Hz passes, and 20 to 39 Hz is refused.
    return plan.toHz < 2 * plan.fromHz
               ? QStringLiteral("the band must span an octave at least: raise \"To\" or lower \"From\"")
               : QString();
}

// Whether any point of `graph` stands on its plot.
bool drawn(const QCPGraph *graph)
{
    // draw() adds NaN for gaps, so a graph holding only NaN counts as not drawn.
    const auto data = graph->data();
    return std::any_of(data->constBegin(), data->constEnd(),
                       [](const QCPGraphData &point) { return std::isfinite(point.value); });
}

} // namespace

ChirpPanel::ChirpPanel(Window window, QWidget *parent) : QWidget(parent), m_window(std::move(window))
{
    setObjectName(QStringLiteral("pnlChirp"));
    const measure::ChirpPlan defaults;
    // "From" tops out at half the highest stimulus frequency, and "To" starts at twice the lowest
    // sweep frequency, so an octave always fits inside the fields' ranges.
    m_from = field(this, "spnChirpFrom", measure::kChirpLowestHz, measure::kStimulusHz.high / 2, defaults.fromHz, 1,
                   QStringLiteral(" Hz"));
    m_to = field(this, "spnChirpTo", 2 * measure::kChirpLowestHz, measure::kStimulusHz.high, defaults.toHz, 1,
                 QStringLiteral(" Hz"));
    m_seconds = field(this, "spnChirpSeconds", measure::kChirpSeconds.low, measure::kChirpSeconds.high,
                      defaults.seconds, 1, QStringLiteral(" s"));
    m_smoothing = new QComboBox(this);
    m_smoothing->setObjectName(QStringLiteral("cboSmoothing"));
    for (int n : kSmoothings)
        m_smoothing->addItem(n ? QStringLiteral("1/%1 octave").arg(n) : QStringLiteral("none"));
    m_runButton = new QPushButton(QStringLiteral("Run Sweep"), this);
    m_runButton->setObjectName(QStringLiteral("cmdChirp"));
    m_open = new QPushButton(QStringLiteral("Open recording of a sweep\u2026"), this);
    m_open->setObjectName(QStringLiteral("cmdOpenChirp"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("barChirp"));
    m_progress->setRange(0, Progress::kSteps);
    m_progress->setValue(0);
    m_percent = new QCheckBox(QStringLiteral("in %"), this);
    m_percent->setObjectName(QStringLiteral("chkChirpPercent"));
    m_phases = new QCheckBox(QStringLiteral("phases"), this);
    m_phases->setObjectName(QStringLiteral("chkChirpPhases"));
    m_keep = new QPushButton(QStringLiteral("Keep as reference"), this);
    m_keep->setObjectName(QStringLiteral("cmdChirpKeep"));
    m_savePng = new QPushButton(QStringLiteral("Save as PNG"), this);
    m_savePng->setObjectName(QStringLiteral("cmdChirpPng"));
    m_saveCsv = new QPushButton(QStringLiteral("Save as CSV"), this);
    m_saveCsv->setObjectName(QStringLiteral("cmdChirpCsv"));
    m_saveImpulse = new QPushButton(QStringLiteral("Save impulse response"), this);
    m_saveImpulse->setObjectName(QStringLiteral("cmdChirpImpulse"));
    m_saveFile = new QPushButton(QStringLiteral("Save sweep file\u2026"), this);
    m_saveFile->setObjectName(QStringLiteral("cmdChirpFile"));
    m_saveFile->setToolTip(QStringLiteral("The sweep between two markers, for a device that cannot play and record at "
                                          "once: play it there, record the answer, and open the recording here."));
    // These stay off until show() has a result with figures. The sweep-file button stays on,
    // because it needs only the plan.
    for (QPushButton *button : {m_keep, m_savePng, m_saveCsv, m_saveImpulse})
        button->setEnabled(false);
    m_summary = new QLabel(QStringLiteral("One exponential sweep at the stimulus's level gives the response and "
                                          "every harmonic against frequency."),
                           this);
    m_summary->setObjectName(QStringLiteral("lblChirp"));
    m_summary->setWordWrap(true);
    m_used = new QLabel(kUseHint, this);
    m_used->setObjectName(QStringLiteral("lblChirpUsed"));
    m_used->setWordWrap(true);
    m_response = view(this, "plotResponse", QStringLiteral("The response shows here once a sweep is measured"));
    m_distortion = view(this, "plotDistortion", QStringLiteral("The harmonics show here once a sweep is measured"));

    auto *fields = new QGridLayout;
    // Each label goes in an even column with its widget to its right, so after the loop `at` is 4
    // and column 8 takes the stretch.
    const std::pair<const char *, QWidget *> labelled[] = {
        {"From", m_from}, {"To", m_to}, {"Length", m_seconds}, {"Smoothing", m_smoothing}};
    int at = 0;
    for (const auto &[text, widget] : labelled) {
        auto *label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(widget);
        widget->setAccessibleName(label->text());
        fields->addWidget(label, 0, 2 * at, Qt::AlignRight);
        fields->addWidget(widget, 0, 2 * at + 1);
        ++at;
    }
    // The buttons sit under the From, To and Length boxes (columns 1, 3 and 5).
    fields->addWidget(m_runButton, 1, 1);
    fields->addWidget(m_open, 1, 3);
    fields->addWidget(m_saveFile, 1, 5);
    // On a wide screen the fields keep their width; the room goes to the right of them.
    fields->setColumnStretch(2 * at, 1);
    auto *tools = new QHBoxLayout;
    tools->addWidget(m_progress, 1);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_percent, m_phases, m_keep, m_savePng, m_saveCsv,
                                                            m_saveImpulse})
        tools->addWidget(widget);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(tools);
    layout->addWidget(m_summary);
    layout->addWidget(m_response, 1);
    layout->addWidget(m_distortion, 1);
    layout->addWidget(m_used);

    connect(m_runButton, &QPushButton::clicked, this, &ChirpPanel::runOrCancel);
    connect(m_open, &QPushButton::clicked, this, &ChirpPanel::openRecording);
    connect(m_percent, &QCheckBox::toggled, this, &ChirpPanel::draw);
    connect(m_phases, &QCheckBox::toggled, this, &ChirpPanel::draw);
    // The whole current result becomes the reference. draw() skips a reference without figures, so
    // keeping one draws nothing extra.
    connect(m_keep, &QPushButton::clicked, this, [this] {
        m_reference = m_result;
        draw();
    });
    connect(m_savePng, &QPushButton::clicked, this, &ChirpPanel::saveAsPng);
    connect(m_saveCsv, &QPushButton::clicked, this, &ChirpPanel::saveAsCsv);
    connect(m_saveImpulse, &QPushButton::clicked, this, &ChirpPanel::saveImpulse);
    connect(m_saveFile, &QPushButton::clicked, this, &ChirpPanel::saveSweepFile);
    // Only left clicks inside the axis rectangle count; the click's x pixel is turned into Hz on
    // the logarithmic frequency axis.
    connect(m_distortion, &QCustomPlot::mousePress, this, [this](QMouseEvent *event) {
        if (event->button() == Qt::LeftButton && m_distortion->axisRect()->rect().contains(event->pos()))
            useAt(m_distortion->xAxis->pixelToCoord(event->position().x()));
    });
    connect(&m_run, &QFutureWatcher<Outcome>::progressValueChanged, m_progress, &QProgressBar::setValue);
    // The worker adds a result unless Progress::Cancelled ended it, so zero results means
    // cancelled. Errors arrive as a result with a message and go through show().
    connect(&m_run, &QFutureWatcher<Outcome>::finished, this, [this] {
        m_runButton->setText(QStringLiteral("Run Sweep"));
        m_open->setEnabled(true);
        if (m_run.future().resultCount() > 0) {
            show(m_run.result());
        } else {
            // Cancelled: said so, never a bar that looks done.
            m_progress->setValue(0);
            m_progress->setFormat(QStringLiteral("Cancelled"));
        }
        emit runningChanged(false);
    });
    draw();
}

// Cancels and waits so that no work is still running once the watcher is destroyed with the panel.
ChirpPanel::~ChirpPanel()
{
    m_run.cancel();
    m_run.waitForFinished();
}

// This only asks the run to stop; the finished handler puts the button and the bar back.
void ChirpPanel::cancel()
{
    m_run.cancel();
}

measure::ChirpPlan ChirpPanel::plan() const
{
    measure::ChirpPlan plan;
    plan.fromHz = m_from->value();
    plan.toHz = m_to->value();
    plan.seconds = m_seconds->value();
    plan.peakDbfs = m_window.levelDbfs();
    // currentIndex() is -1 when nothing is selected; clamping to 0 picks no smoothing instead of
    // reading before the array.
    plan.smoothing = kSmoothings[std::max(0, m_smoothing->currentIndex())];
    return plan;
}

// A refused band returns before anything changes, so the last result and its titles stay. The work
// gets the plan as it stands now: edits to the fields during a run do not reach it. A cancel that
// surfaces as Progress::Cancelled ends the task with no result added, which the finished handler
// reads as cancelled.
void ChirpPanel::start(std::function<Outcome(const measure::ChirpPlan &, const Progress &)> work,
                       const QString &action, const QString &context, bool fromRecording)
{
    const measure::ChirpPlan asked = plan();
    if (const QString why = bandRefusal(asked); !why.isEmpty()) {
        m_window.fail(action, why);
        return;
    }
    // show() and titleLines() read these later, so they must be set before the run starts.
    m_action = action;
    m_context = context;
    m_fromRecording = fromRecording;
    m_measuredAt = QDateTime::currentDateTimeUtc();
    m_progress->resetFormat();
    m_progress->setValue(0);
    m_runButton->setText(QStringLiteral("Cancel"));
    m_open->setEnabled(false);
    emit runningChanged(true);
    m_run.setFuture(QtConcurrent::run(&waitingPool(), [work = std::move(work), asked](QPromise<Outcome> &promise) {
        const Progress progress(promise);
        try {
            promise.addResult(work(asked, progress));
        } catch (const Progress::Cancelled &) {
        }
    }));
}

// One button does both. The devices are read here, on the GUI thread, and copied into the work.
void ChirpPanel::runOrCancel()
{
    if (m_run.isRunning()) {
        m_run.cancel();
        return;
    }
    const measure::Devices devices = m_window.devices();
    start(
        [devices](const measure::ChirpPlan &plan, const Progress &progress) {
            Outcome outcome;
            // A measurement error becomes the outcome's message; show() reports it through the
            // window.
            try {
                outcome.result = measure::measureChirp(devices, plan, &progress);
            } catch (const measure::MeasureError &error) {
                outcome.error = QString::fromUtf8(error.what());
            }
            return outcome;
        },
        QStringLiteral("Measuring"), m_window.context(), false);
}

void ChirpPanel::openRecording()
{
    CommonDialog &dialog = *m_window.openDialog;
    dialog.setDialogTitle(QStringLiteral("Open Recording of a Sweep"));
    dialog.setFilter(QStringLiteral("Sound files  (*.wav;*.flac;*.aiff;*.aif;*.ogg)|*.wav;*.flac;*.aiff;*.aif;*.ogg|"
                                    "All files  (*.*)|*.*"));
    dialog.setFlags(CommonDialog::kHideReadOnly);
    // A dismissed dialog changes nothing.
    if (!dialog.ShowOpen(this))
        return;
    const QString file = dialog.fileName();
    const int channel = m_window.devices().channel;
    start(
        [file, channel](const measure::ChirpPlan &plan, const Progress &progress) {
            Outcome outcome;
            try {
                const audio::Recording recording = audio::readChannel(file, channel, &progress);
                // The sweep to look for is built at the recording's own rate. Its end must lie
                // below half that rate: a 48000 Hz recording refuses a sweep ending at 24000 Hz or
                // above.
                const measure::Chirp nominal = measure::makeChirp(plan, recording.sampleRate);
                if (nominal.endHz >= recording.sampleRate / 2.0)
                    throw measure::MeasureError(
                        QStringLiteral("a recording at %1 Hz cannot hold a sweep up to %2 Hz").arg(recording.sampleRate).arg(plan.toHz).toStdString());
                // Reading and finding the sweep count as the first half of the bar; the analysis
                // fills the rest.
                outcome.found = measure::findChirp(nominal, recording.samples, recording.sampleRate);
                progress.reach(0.5);
                outcome.result = measure::analyseChirp(outcome.found->chirp, outcome.found->recording, plan);
                // The lead found before the sweep is taken off the delay the analysis reports, and
                // the length is the found sweep's rather than the plan's.
                outcome.result.delaySeconds -= outcome.found->leadSeconds;
                outcome.result.seconds = outcome.found->chirp.seconds();
            } catch (const QuenlariError &error) {
                outcome.error = QFileInfo(file).fileName() + QStringLiteral(": ") + inFieldNames(QString::fromUtf8(error.what()));
            } catch (const std::bad_alloc &) {
                outcome.error = QFileInfo(file).fileName() + QStringLiteral(": there is not enough memory to hold it");
            }
            return outcome;
        },
        QStringLiteral("Reading the recording"),
        QStringLiteral("Recording \"%1\", channel %2, a sweep from %3 to %4 Hz")
            .arg(QFileInfo(file).fileName())
            .arg(channel)
            .arg(plan().fromHz)
            .arg(plan().toHz),
        true);
}

// This runs on the GUI thread from the finished handler. On an error m_result is left as it was,
// so the plots and buttons still show the previous result.
void ChirpPanel::show(const Outcome &outcome)
{
    // What was put in the plot was of the last result.
    m_used->setText(kUseHint);
    if (!outcome.error.isEmpty()) {
        m_progress->setValue(0);
        m_progress->setFormat(QStringLiteral("Failed: ") + outcome.error);
        m_window.fail(m_action, outcome.error);
        return;
    }
    m_progress->setValue(Progress::kSteps);
    m_result = outcome.result;
    const bool figures = measure::hasFigures(m_result.state);
    QString summary;
    // A result in a state without figures shows its state and reason; the buttons go off and
    // draw() plots nothing for it.
    if (!figures) {
        summary = QStringLiteral("%1: %2.").arg(QString::fromUtf8(measure::stateText(m_result.state)),
                                                QString::fromStdString(m_result.why));
    } else {
        summary = QStringLiteral("Delay %1 ms, noise floor %2 dB, %3 s.")
                      .arg(figureText(1000 * m_result.delaySeconds, 3), decibelText(m_result.noiseFloorDb, 1),
                           figureText(m_result.seconds, 2));
        // Only a recording carries a found sweep, with its position and clock offset.
        if (outcome.found)
            summary += QStringLiteral(" The sweep at %1 s of the recording; the recorder's clock %2 ppm off the player's.")
                           .arg(figureText(outcome.found->startSeconds, 3), figureText(outcome.found->clockPpm, 1));
        if (m_result.state == measure::State::Overload)
            summary += QStringLiteral(" Input overload: the figures are the converter's as much as the device's.");
    }
    m_summary->setText(summary);
    for (QPushButton *button : {m_keep, m_savePng, m_saveCsv})
        button->setEnabled(figures);
    // The impulse can only be saved when figures exist and the impulse holds samples.
    m_saveImpulse->setEnabled(figures && !m_result.impulse.empty());
    draw();
}

// Rebuilds both plots from scratch on every call: after a result, a kept reference or a toggle of
// percent or phases.
void ChirpPanel::draw()
{
    const bool percent = m_percent->isChecked(), phases = m_phases->isChecked();
    // The axes hold what was swept, whatever the fields now say.
    analyserplot::AxisSpec frequency;
    frequency.label = QStringLiteral("Frequency (Hz)");
    frequency.unit = QStringLiteral("Hz");
    frequency.logarithmic = true;
    frequency.margin = 0;
    analyserplot::AxisSpec response;
    response.label = QStringLiteral("Response (dB)");
    response.unit = QStringLiteral("dB");
    response.decimals = 2;
    analyserplot::AxisSpec phaseAxis;
    phaseAxis.label = QStringLiteral("Phase (\u00b0)");
    phaseAxis.unit = QStringLiteral("\u00b0");
    phaseAxis.limits = {-kPhaseHalfTurn, kPhaseHalfTurn};
    analyserplot::AxisSpec figure;
    // Phase mode shows harmonic phases from 0 to 360 degrees; percent mode uses a logarithmic
    // axis; otherwise the figures are in dB.
    figure.label = phases ? phaseAxis.label : percent ? QStringLiteral("%") : QStringLiteral("dB");
    figure.unit = phases ? phaseAxis.unit : figure.label;
    figure.logarithmic = percent && !phases;
    figure.decimals = 2;
    if (phases)
        figure.limits = {0, kPhaseTurn};
    m_response->clearData();
    m_distortion->clearData();
    m_response->setAxes(frequency, response, phaseAxis);
    m_distortion->setAxes(frequency, figure);
    // A reference is drawn dashed and gets only the response and THD_F. The phase, harmonics and
    // noise floor belong to the current result only. Phase mode leaves out THD_F and the noise
    // floor.
    const auto drawResult = [&](const measure::ChirpResult &result, bool reference) {
        if (!measure::hasFigures(result.state))
            return;
        const Qt::PenStyle style = reference ? Qt::DashLine : Qt::SolidLine;
        const QString suffix = reference ? QStringLiteral(" (reference)") : QString();
        QCPGraph *magnitude = m_response->addCurve(QStringLiteral("Response") + suffix, analyserplot::responseColour(), style);
        QCPGraph *phase = reference ? nullptr
                                    : m_response->addCurve(QStringLiteral("Phase"), analyserplot::phaseColour(), Qt::DotLine, true);
        QCPGraph *thd = phases ? nullptr : m_distortion->addCurve(QStringLiteral("THD_F") + suffix, analyserplot::thdFColour(), style);
        // H2 to H5 sit at index n - 2; for a reference they stay null.
        std::array<QCPGraph *, kDrawnHarmonics - 1> harmonics{};
        QCPGraph *noise = nullptr;
        if (!reference) {
            for (int n = 2; n <= kDrawnHarmonics; ++n) {
                QCPGraph *graph = m_distortion->addCurve(QStringLiteral("H%1").arg(n), analyserplot::harmonicColour(n));
                // Phases wrap at 360°: dots, not lines that jump across the view.
                if (phases) {
                    graph->setLineStyle(QCPGraph::lsNone);
                    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 4));
                }
                harmonics[std::size_t(n - 2)] = graph;
            }
            if (!phases)
                noise = m_distortion->addCurve(QStringLiteral("Noise floor"), analyserplot::noiseColour(), Qt::DashDotLine);
        }
        for (const measure::ChirpPoint &point : result.points) {
            const double f = point.frequencyHz;
            magnitude->addData(f, point.responseDb);
            if (phase)
                phase->addData(f, point.responsePhaseDegrees);
            if (thd) {
                if (point.thdF)
                    thd->addData(f, shown(*point.thdF, percent));
                else
                    thd->addData(f, std::nan("")); // a gap where nothing stands out of the noise
            }
            // The `!reference` test keeps the loop off the null entries a reference leaves.
            for (int n = 2; n <= kDrawnHarmonics && !reference; ++n) {
                const auto &figure = point.harmonics[std::size_t(n - 2)];
                const double value = !figure ? std::nan("")
                                     : phases ? figure->phaseDegrees
                                              : shown(figure->ratio, percent);
                harmonics[std::size_t(n - 2)]->addData(f, value);
            }
            // Where the noise cannot be read, its line breaks.
            const double floorDb = point.noiseDb.value_or(std::nan(""));
            if (noise)
                noise->addData(f, percent ? 100 * std::pow(10.0, floorDb / 20) : floorDb);
        }
    };
    // The reference goes first so the current result is drawn over it.
    if (m_reference)
        drawResult(*m_reference, true);
    drawResult(m_result, false);
    // The legends name what is drawn: a harmonic that never stands out of the noise is left out.
    for (AnalyserPlot *plot : {m_response, m_distortion}) {
        for (int k = 0; k < plot->graphCount(); ++k)
            if (!drawn(plot->graph(k)))
                plot->graph(k)->removeFromLegend();
        plot->showData();
    }
    // A click chooses a frequency: the distortion view zooms with the wheel but is not dragged.
    if (m_distortion->hasData())
        m_distortion->setInteractions(QCP::iRangeZoom);
}

void ChirpPanel::useAt(double hz)
{
    // A frequency that is not positive, NaN included, fails `hz > 0` and does nothing.
    if (!measure::hasFigures(m_result.state) || m_result.points.empty() || !(hz > 0))
        return;
    // The nearest point is found by frequency ratio, not by difference. A click at 1000 Hz picks
    // 1100 Hz (|ln 1.1| ≈ 0.095) over 900 Hz (|ln 0.9| ≈ 0.105).
    const measure::ChirpPoint &point =
        *std::min_element(m_result.points.begin(), m_result.points.end(), [hz](const auto &a, const auto &b) {
            return std::fabs(std::log(a.frequencyHz / hz)) < std::fabs(std::log(b.frequencyHz / hz));
        });
    analysis::Analysis analysis;
    analysis.sampleRate = m_result.rate;
    analysis.fundamentalHz = point.frequencyHz;
    // Every harmonic the sweep measures goes to the plot, not only the five drawn. At a 48000 Hz
    // rate and 5000 Hz, H4 (20000 Hz) is present and H5 (25000 Hz) is not. The level and phase are
    // set only where a figure was resolved.
    for (int n = 2; n <= measure::kChirpHarmonics; ++n) {
        analysis::Harmonic harmonic;
        harmonic.n = n;
        // Below the noise: no harmonic to speak of. Above half the rate: none at all.
        harmonic.present = n * point.frequencyHz < m_result.rate / 2;
        if (const auto &figure = point.harmonics[std::size_t(n - 2)]) {
            harmonic.levelPercent = 100 * figure->ratio;
            harmonic.phaseDegrees = figure->phaseDegrees;
        }
        analysis.harmonics.push_back(harmonic);
    }
    const analysis::PlotValues values = analysis::plotValuesOf(analysis);
    emit useInPlot(values);
    m_used->setText(QStringLiteral("At %1 Hz. ").arg(point.frequencyHz, 0, 'f', 1) + values.note());
}

QStringList ChirpPanel::titleLines() const
{
    return {QStringLiteral("One sweep: response and distortion vs frequency"), m_context,
            (m_fromRecording ? QStringLiteral("Analysed %1 by %2 %3") : QStringLiteral("Measured %1 by %2 %3"))
                .arg(m_measuredAt.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                     QString::fromLatin1(kVersion.productName), QString::fromLatin1(kVersion.text))};
}

// Only the response picture carries the title lines, so they appear once, at the top.
void ChirpPanel::saveAsPng()
{
    // The response above, under the title lines, the distortion below, as they stand.
    const QImage response = m_response->picture(QSize(kPngWidth, kPngHeight / 2), titleLines());
    const QImage distortion = m_distortion->picture(QSize(kPngWidth, kPngHeight / 2), {});
    QImage picture(kPngWidth, kPngHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, response);
        painter.drawImage(0, kPngHeight / 2, distortion);
    }
    m_window.save(QStringLiteral("Saving the sweep"), QStringLiteral("Save the Sweep as PNG"),
                  QStringLiteral("PNG picture  (*.png)|*.png"),
                  QDir::home().filePath(QStringLiteral("quenlari-one-sweep.png")),
                  [&](QIODevice &file) { return picture.save(&file, "PNG"); });
}

void ChirpPanel::saveAsCsv()
{
    // The decimal point whatever the user's locale; an empty cell where a
    // harmonic is not measured. What was measured, and when, ahead of the table.
    const QStringList title = titleLines();
    // A CSV cell is quoted, with each quote inside it doubled.
    const auto quoted = [](const QString &cell) {
        return '"' + cell.toUtf8().replace('"', "\"\"") + '"';
    };
    // A recording's rows start with "recording", a live run's with "measured".
    QByteArray text = (m_fromRecording ? "recording," : "measured,") + quoted(title[1]) + "\nat," + quoted(title[2]) +
                      "\n\n";
    text += QByteArray("frequency_hz,response_db,response_phase_degrees,thd_f_percent");
    // Each row lines up with this header only while every point's harmonics hold one entry for
    // each order from 2 to kChirpHarmonics, since the rows walk point.harmonics.
    for (int n = 2; n <= measure::kChirpHarmonics; ++n)
        text += ",h" + QByteArray::number(n) + "_percent,h" + QByteArray::number(n) + "_phase_degrees";
    text += ",noise_db\n";
    // QByteArray::number ignores the locale, so the decimal point is always a point. Ten
    // significant digits are kept.
    const auto value = [](double x) { return QByteArray::number(x, 'g', 10); };
    for (const measure::ChirpPoint &point : m_result.points) {
        QByteArrayList row = {value(point.frequencyHz), value(point.responseDb), value(point.responsePhaseDegrees),
                              point.thdF ? value(100 * *point.thdF) : QByteArray()};
        for (const auto &figure : point.harmonics)
            row << (figure ? value(100 * figure->ratio) : QByteArray())
                << (figure ? value(figure->phaseDegrees) : QByteArray());
        row << (point.noiseDb ? value(*point.noiseDb) : QByteArray());
        text += row.join(',') + '\n';
    }
    m_window.save(QStringLiteral("Saving the sweep"), QStringLiteral("Save the Sweep as CSV"),
                  QStringLiteral("CSV table  (*.csv)|*.csv"),
                  QDir::home().filePath(QStringLiteral("quenlari-one-sweep.csv")),
                  [&](QIODevice &file) { return file.write(text) == text.size(); });
}

void ChirpPanel::saveImpulse()
{
    // The impulse goes out as 32-bit samples at the result's rate, rounded to whole hertz.
    const measure::ChirpResult result = m_result;
    m_window.save(QStringLiteral("Saving the impulse response"), QStringLiteral("Save the Impulse Response"),
                  QStringLiteral("WAV sound (32-bit float)  (*.wav)|*.wav"),
                  QDir::home().filePath(QStringLiteral("quenlari-impulse.wav")), [&](QIODevice &file) {
                      // Floating point: a response's peak may lie above full scale.
                      audio::SoundWriter writer(file, QStringLiteral("impulse response"), audio::Container::Wav,
                                                int(std::lround(result.rate)), 32);
                      writer.write(result.impulse.data(), result.impulse.size());
                      writer.close();
                      return true;
                  });
}

void ChirpPanel::saveSweepFile()
{
    // The file is refused on the same band rule as a run, and is rendered at the nominal rate, not
    // at any recording's.
    const measure::ChirpPlan asked = plan();
    if (const QString why = bandRefusal(asked); !why.isEmpty()) {
        m_window.fail(QStringLiteral("Saving the sweep file"), why);
        return;
    }
    const std::vector<float> samples = measure::renderFile(measure::makeChirp(asked, measure::kNominalRate));
    m_window.save(QStringLiteral("Saving the sweep file"), QStringLiteral("Save the Sweep File"),
                  QStringLiteral("WAV sound (24-bit)  (*.wav)|*.wav"),
                  QDir::home().filePath(QStringLiteral("quenlari-sweep-file.wav")), [&](QIODevice &file) {
                      audio::SoundWriter writer(file, QStringLiteral("sweep file"), audio::Container::Wav,
                                                measure::kNominalRate, kFileBits);
                      writer.write(samples.data(), samples.size());
                      writer.close();
                      return true;
                  });
}
