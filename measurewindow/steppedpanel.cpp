/*
 * Builds the stepped-sweep panel and runs its sweeps. The field values go into a plan that
 * `m_sweep` checks. The planned steps are then measured by a task on the waiting pool, which never
 * touches the panel. The task hands each reading, or the reason it stopped, back through `m_run`
 * as an `Event`. On the window's thread each step goes to the model, the table and the plot, and
 * the watcher's `finished` tells the model how the run ended. `m_sweeping` is true from the start
 * of a run until `ended`. It switches the button between Run and Cancel and gates progress
 * updates, and `runningChanged` brackets that time for the window.
 */
#include "measurewindow/steppedpanel.h"

#include "analyserplot/analyserplot.h"
#include "app/version.h"
#include "base/parallel.h"
#include "base/progress.h"
#include "measurewindow/fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcustomplot.h>

#include <cmath>

namespace {

using Sweep = measure::SteppedSweep;

// Pixel size of the picture `saveAsPng` renders, title lines included.
constexpr int kPngWidth = 1200, kPngHeight = 600;
// Must match the order of the `addItems` call in the constructor; `offerFor`, `kindChanged` and
// `plan` compare the combo's index against these.
constexpr int kFrequencySweep = 0, kLevelSweep = 1; // the kind chooser's items
// Pixel size of the red crosses `draw` puts under unmeasured steps.
constexpr int kCrossSize = 9;
constexpr int kPlotLeastHeight = 160;

// THD+N has its own colour, and the two-tone figure shares THD_F's colour. Harmonics, d2 and d3
// leave the switch and are coloured by `curve.harmonic`.
QColor colourOf(const Sweep::Curve &curve)
{
    switch (curve.figure) {
    case Sweep::Figure::ThdN:
        return analyserplot::thdNColour();
    case Sweep::Figure::ThdF:
    case Sweep::Figure::TwoTones:
        return analyserplot::thdFColour();
    case Sweep::Figure::Harmonic:
    case Sweep::Figure::D2:
    case Sweep::Figure::D3:
        break;
    }
    // Also reached by any figure value the switch does not list.
    return analyserplot::harmonicColour(curve.harmonic);
}

} // namespace

SteppedPanel::SteppedPanel(MeasureHooks hooks, QWidget *parent) : QWidget(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("pnlStepped"));
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("cboSweep"));
    m_kind->addItems({QStringLiteral("Distortion vs frequency"), QStringLiteral("Distortion vs level")});
    // One pair of fields for both kinds: from the lowest level to the highest frequency.
    const measure::Range anyStep{measure::kStimulusDbfs.low, measure::kStimulusHz.high};
    // Both fields start with the frequency plan's defaults and the Hz suffix because the combo
    // starts on the frequency sweep; `kindChanged` swaps values and suffix when the kind changes.
    m_from = numberField(this, "spnFrom", anyStep, measure::SweepPlan().from, 2, QStringLiteral(" Hz"));
    m_to = numberField(this, "spnTo", anyStep, measure::SweepPlan().to, 2, QStringLiteral(" Hz"));
    m_perOctave = new QSpinBox(this);
    m_perOctave->setObjectName(QStringLiteral("spnPerOctave"));
    // The bounds are truncated to int for the spin box.
    m_perOctave->setRange(int(measure::kPerOctave.low), int(measure::kPerOctave.high));
    m_perOctave->setValue(measure::SweepPlan().perOctave);
    m_step = numberField(this, "spnStep", measure::kLevelStepDb, measure::SweepPlan().stepDb, 1, QStringLiteral(" dB"));
    // Off because the combo starts on the frequency sweep, which uses steps per octave instead;
    // `kindChanged` toggles the two fields.
    m_step->setEnabled(false);
    m_settle = new QSpinBox(this);
    m_settle->setObjectName(QStringLiteral("spnSettle"));
    m_settle->setRange(int(measure::kSettleMs.low), int(measure::kSettleMs.high));
    // The timing keeps seconds and the field shows milliseconds, rounded; for example 0.25 s shows
    // as 250 ms, and `runOrCancel` divides by 1000 again.
    m_settle->setValue(int(std::lround(measure::SweepTiming().settleSeconds * 1000)));
    m_settle->setSuffix(QStringLiteral(" ms"));
    m_settleThdN = numberField(this, "spnSettleThdN", measure::kSettleThdNDb, measure::Settling().thdNDb, 2,
                               QStringLiteral(" dB"));
    m_settleLevel = numberField(this, "spnSettleLevel", measure::kSettleLevelDb, measure::Settling().levelDb, 3,
                                QStringLiteral(" dB"));
    m_runButton = new QPushButton(QStringLiteral("Run Sweep"), this);
    m_runButton->setObjectName(QStringLiteral("cmdSweep"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("barSweep"));
    // Same scale that `Progress` reports through the future and that `showOutcome` multiplies the
    // done fraction by.
    m_progress->setRange(0, Progress::kSteps);
    m_percent = new QCheckBox(QStringLiteral("in %"), this);
    m_percent->setObjectName(QStringLiteral("chkPercent"));
    m_keep = new QPushButton(QStringLiteral("Keep as reference"), this);
    m_keep->setObjectName(QStringLiteral("cmdKeepReference"));
    m_savePng = new QPushButton(QStringLiteral("Save as PNG"), this);
    m_savePng->setObjectName(QStringLiteral("cmdSavePng"));
    m_saveCsv = new QPushButton(QStringLiteral("Save as CSV"), this);
    m_saveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
    // Nothing to keep or save until a step has been measured.
    for (QPushButton *button : {m_keep, m_savePng, m_saveCsv})
        button->setEnabled(false);

    // Every field with its label beside it, and the label's words as its accessible name.
    // Three to a row: what is swept, its steps, then how each step settles.
    auto *fields = new QGridLayout;
    // Array order is grid order: each entry takes a label and field column pair, filling rows of
    // three.
    const std::pair<const char *, QWidget *> labelled[] = {
        {"Sweep", m_kind},      {"From", m_from},
        {"To", m_to},           {"Steps an octave", m_perOctave},
        {"Step", m_step},       {"Settling time", m_settle},
        {"Settled: THD+N within", m_settleThdN}, {"level within", m_settleLevel}};
    constexpr int kFieldsARow = 3;
    int at = 0;
    for (const auto &[text, field] : labelled) {
        auto *label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        // Entry `at` goes to row at/3, label column 2·(at%3), field column one right; for example
        // "Step", at=4, lands in row 1, columns 2 and 3.
        fields->addWidget(label, at / kFieldsARow, 2 * (at % kFieldsARow), Qt::AlignRight);
        fields->addWidget(field, at / kFieldsARow, 2 * (at % kFieldsARow) + 1);
        ++at;
    }
    // After the loop `at` is 8, so the button takes row 2, column 5: the field column after "level
    // within".
    fields->addWidget(m_runButton, at / kFieldsARow, 2 * (at % kFieldsARow) + 1);
    // On a wide screen the fields keep their width; the room goes to the right of them.
    fields->setColumnStretch(2 * kFieldsARow, 1);
    auto *tools = new QHBoxLayout;
    tools->addWidget(m_progress, 1);
    tools->addWidget(m_percent);
    tools->addWidget(m_keep);
    tools->addWidget(m_savePng);
    tools->addWidget(m_saveCsv);
    m_plot = new AnalyserPlot(this);
    m_plot->setObjectName(QStringLiteral("plotSweep"));
    m_plot->setMinimumHeight(kPlotLeastHeight);
    m_plot->setEmptyText(QStringLiteral("The sweep's distortion shows here as its steps are measured"));
    // Sized from the columns of a default stimulus; `runOrCancel` relabels the headers with the
    // swept stimulus's columns.
    m_table = new QTableWidget(0, int(Sweep::columns({}).size()), this);
    m_table->setObjectName(QStringLiteral("tblSteps"));
    m_table->setHorizontalHeaderLabels(Sweep::columns({}));
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(tools);
    layout->addWidget(m_plot, 3);
    layout->addWidget(m_table, 2);

    // Each change of kind resets From and To to that kind's defaults.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &SteppedPanel::kindChanged);
    connect(m_runButton, &QPushButton::clicked, this, &SteppedPanel::runOrCancel);
    // Redraws the same steps in percent or in dB.
    connect(m_percent, &QCheckBox::toggled, this, &SteppedPanel::draw);
    // The model takes the shown sweep as reference; the redraw adds it dashed.
    connect(m_keep, &QPushButton::clicked, this, [this] {
        m_sweep.keepAsReference();
        draw();
    });
    connect(m_savePng, &QPushButton::clicked, this, &SteppedPanel::saveAsPng);
    connect(m_saveCsv, &QPushButton::clicked, this, &SteppedPanel::saveAsCsv);
    // Only the two settling thresholds are forwarded; the header says the live readout shares
    // them.
    for (QDoubleSpinBox *field : {m_settleThdN, m_settleLevel})
        connect(field, &QDoubleSpinBox::valueChanged, this, &SteppedPanel::settlingChanged);
    // Results arrive on the window's thread in the order the task added them. An error is kept in
    // `m_failure` so that `ended` reports a failure rather than a cancel or a finish.
    connect(&m_run, &QFutureWatcher<Event>::resultReadyAt, this, [this](int index) {
        const Event event = m_run.resultAt(index);
        if (event.step) {
            addStep(*event.step);
            return;
        }
        m_failure = event.error;
        m_hooks.fail(QStringLiteral("Measuring"), event.error);
    });
    // Ignored once `ended` has cleared `m_sweeping`, so the bar stays as `showOutcome` left it.
    connect(&m_run, &QFutureWatcher<Event>::progressValueChanged, this, [this](int value) {
        if (m_sweeping)
            m_progress->setValue(value);
    });
    connect(&m_run, &QFutureWatcher<Event>::finished, this, &SteppedPanel::ended);
    draw();
}

// Cancels, then blocks until the pool task has returned, so the watcher is not destroyed under a
// running task.
SteppedPanel::~SteppedPanel()
{
    m_run.cancel();
    m_run.waitForFinished();
}

// Only asks the run to stop; the panel stays sweeping until `finished` reaches `ended`.
void SteppedPanel::cancel()
{
    m_run.cancel();
}

// Starts from a default `Settling`, so any member not set here keeps its default.
measure::Settling SteppedPanel::settling() const
{
    measure::Settling settling;
    settling.thdNDb = m_settleThdN->value();
    settling.levelDb = m_settleLevel->value();
    return settling;
}

void SteppedPanel::setRunAllowed(bool allowed)
{
    m_runButton->setEnabled(allowed);
}

// For each kind, an empty refusal from the model enables its combo item; otherwise the item is
// disabled and its tooltip gives the reason.
void SteppedPanel::offerFor(const measure::Stimulus &stimulus)
{
    auto *items = qobject_cast<QStandardItemModel *>(m_kind->model());
    for (const int kind : {kFrequencySweep, kLevelSweep}) {
        const QString why = Sweep::refusal(kind == kLevelSweep ? measure::SweepPlan::Kind::Level
                                                               : measure::SweepPlan::Kind::Frequency,
                                           stimulus);
        items->item(kind)->setEnabled(why.isEmpty());
        items->item(kind)->setToolTip(why.isEmpty() ? QString() : QStringLiteral("Not for this stimulus: ") + why + '.');
    }
    // A kind the stimulus cannot be swept by gives way to one it can.
    if (!items->item(m_kind->currentIndex())->isEnabled() && items->item(kLevelSweep)->isEnabled())
        m_kind->setCurrentIndex(kLevelSweep);
}

// Resets From and To to the chosen kind's plan defaults and enables only the step field that kind
// uses.
void SteppedPanel::kindChanged(int kind)
{
    const bool level = kind == kLevelSweep;
    const measure::SweepPlan plan = level ? measure::SweepPlan::levels() : measure::SweepPlan();
    m_from->setValue(plan.from);
    m_to->setValue(plan.to);
    m_perOctave->setEnabled(!level);
    m_step->setEnabled(level);
    m_from->setSuffix(level ? QStringLiteral(" dBFS") : QStringLiteral(" Hz"));
    m_to->setSuffix(m_from->suffix());
}

measure::SweepPlan SteppedPanel::plan() const
{
    // Starts from the kind's default plan for any member not set by a field; steps per octave and
    // dB step are both copied whatever the kind.
    measure::SweepPlan plan = m_kind->currentIndex() == kLevelSweep ? measure::SweepPlan::levels() : measure::SweepPlan();
    plan.from = m_from->value();
    plan.to = m_to->value();
    plan.perOctave = m_perOctave->value();
    plan.stepDb = m_step->value();
    return plan;
}

// While sweeping the button reads "Cancel" and only requests the stop; `ended` restores the text.
void SteppedPanel::runOrCancel()
{
    if (m_sweeping) {
        m_run.cancel();
        return;
    }
    const measure::Stimulus base = m_hooks.stimulus();
    // The model checks the plan against the stimulus first; on refusal nothing on the panel has
    // changed yet.
    if (const QString why = m_sweep.start(plan(), base); !why.isEmpty()) {
        m_hooks.fail(QStringLiteral("Measuring"), why);
        return;
    }
    // Column headers depend on the stimulus swept, so they are set per run before any row is
    // added.
    m_table->setHorizontalHeaderLabels(Sweep::columns(base));
    m_table->setRowCount(0);
    m_failure.clear();
    // Context and start time are captured now, so `titleLines` describes the sweep shown even if
    // devices change later.
    m_context = m_hooks.context();
    m_measuredAt = QDateTime::currentDateTimeUtc();
    m_progress->resetFormat();
    m_progress->setValue(0);
    m_runButton->setText(QStringLiteral("Cancel"));
    draw();
    // Fields are read here, on the window's thread; the task only gets copies.
    measure::SweepTiming timing;
    timing.settleSeconds = m_settle->value() / 1000.0;
    timing.settling = settling();
    // Devices, planned steps and timing are captured by value, so the task never reads the panel.
    const measure::Devices devices = m_hooks.devices();
    const std::vector<measure::Stimulus> steps = m_sweep.planned();
    // Set before the signal, so a handler that asks `isSweeping` already sees true.
    m_sweeping = true;
    emit runningChanged(true);
    m_run.setFuture(QtConcurrent::run(&waitingPool(), [devices, steps, timing](QPromise<Event> &promise) {
        const Progress progress(promise);
        try {
            measure::Session session(devices, steps.front());
            // Each reading becomes an event as soon as it is measured, so the table fills during
            // the run.
            measure::sweep(session, steps, timing, &progress,
                           [&](const measure::Reading &step) { promise.addResult(Event{step, QString()}); });
        } catch (const measure::MeasureError &error) {
            // A measuring error ends the run as an error event; `Cancelled` is swallowed, so a
            // cancel adds nothing and `ended` sees `isCanceled`.
            promise.addResult(Event{std::nullopt, QString::fromUtf8(error.what())});
        } catch (const Progress::Cancelled &) {
        }
    }));
}

// The model takes the step before the row is filled and before `draw`, which reads the model.
void SteppedPanel::addStep(const measure::Reading &step)
{
    m_sweep.add(step);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QStringList cells = Sweep::cells(step);
    for (int column = 0; column < cells.size(); ++column)
        m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    draw();
}

// Failure takes precedence: an error that arrives after a cancel is still recorded as a failure.
void SteppedPanel::ended()
{
    if (!m_failure.isEmpty())
        m_sweep.failed(m_failure);
    else if (m_run.isCanceled())
        m_sweep.cancelled();
    else
        m_sweep.finished();
    // Cleared before `runningChanged(false)`, so the window sees the panel idle when it re-plans
    // the devices.
    m_sweeping = false;
    m_runButton->setText(QStringLiteral("Run Sweep"));
    showOutcome();
    emit runningChanged(false);
}

void SteppedPanel::showOutcome()
{
    // A run that stopped short shows how far it got, in words, never a full bar.
    const bool whole = m_sweep.outcome() == Sweep::Outcome::Done;
    // A run that stopped short scales the done fraction: 0.4 done sets the bar at 40% of `kSteps`.
    m_progress->setValue(whole ? Progress::kSteps : int(std::lround(m_sweep.done() * Progress::kSteps)));
    m_progress->setFormat(m_sweep.status());
    m_progress->setToolTip(m_sweep.status());
}

void SteppedPanel::draw()
{
    const KeptZoom kept(m_plot);
    const bool percent = m_percent->isChecked();
    // The axes follow the sweep shown, whatever the fields now say; a
    // reference is drawn only beside a sweep of its own kind.
    const bool byLevel = m_sweep.byLevel();
    analyserplot::AxisSpec x;
    x.label = byLevel ? QStringLiteral("Stimulus (dBFS)") : QStringLiteral("Frequency (Hz)");
    x.unit = byLevel ? QStringLiteral("dBFS") : QStringLiteral("Hz");
    // Frequency is drawn on a log axis and level linearly; percent values are logarithmic and dB
    // values linear.
    x.logarithmic = !byLevel;
    analyserplot::AxisSpec y;
    y.label = percent ? QStringLiteral("%") : QStringLiteral("dB");
    y.unit = y.label;
    y.logarithmic = percent;
    y.decimals = 2;
    m_plot->clearData();
    m_plot->setAxes(x, y);
    bool referenceNamed = false;
    for (const Sweep::Series &line : m_sweep.series(percent)) {
        QCPGraph *graph = m_plot->addCurve(line.reference ? QStringLiteral("reference (dashed)") : line.curve.name,
                                           colourOf(line.curve), line.reference ? Qt::DashLine : Qt::SolidLine);
        for (const auto &[at, value] : line.points)
            graph->addData(at, value);
        // The legend names what is drawn, the reference once.
        const bool named = line.drawn() && !(line.reference && referenceNamed);
        referenceNamed = referenceNamed || (line.reference && named);
        if (!named)
            graph->removeFromLegend();
    }
    // Steps in a state: a cross on the plot's floor where each lies, once the floor is known.
    QCPGraph *states = m_plot->addCurve(QStringLiteral("not measured (x)"), Qt::red);
    states->setLineStyle(QCPGraph::lsNone);
    states->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, Qt::red, kCrossSize));
    const std::vector<double> unmeasured = m_sweep.unmeasured();
    for (const double at : unmeasured)
        states->addData(at, m_sweep.axes(percent).yLow);
    if (unmeasured.empty())
        states->removeFromLegend();
    m_plot->showData();
    // Once the plot has scaled, the crosses move to the floor actually shown, and a replot draws
    // them there.
    if (!unmeasured.empty() && m_plot->hasData()) {
        states->data()->clear();
        for (const double at : unmeasured)
            states->addData(at, m_plot->wholeY().low);
        m_plot->replot();
    }
    // Keep and both saves need at least one measured step.
    for (QPushButton *button : {m_keep, m_savePng, m_saveCsv})
        button->setEnabled(m_sweep.hasSteps());
}

// Three lines: the kind, the captured context, then the start time in UTC with the product's name
// and version. `saveAsCsv` passes the last two.
QStringList SteppedPanel::titleLines() const
{
    return {QStringLiteral("Stepped sweep: distortion vs %1")
                .arg(m_sweep.byLevel() ? QStringLiteral("level") : QStringLiteral("frequency")),
            m_context,
            QStringLiteral("Measured %1 by %2 %3")
                .arg(m_measuredAt.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                     QString::fromLatin1(kVersion.productName), QString::fromLatin1(kVersion.text))};
}

void SteppedPanel::saveAsPng()
{
    const QImage picture = m_plot->picture(QSize(kPngWidth, kPngHeight), titleLines());
    // The filter string pairs a description and a pattern with '|'; the writer returns whether the
    // picture saved.
    m_hooks.save(QStringLiteral("Saving the sweep"), QStringLiteral("Save the Sweep as PNG"),
                 QStringLiteral("PNG picture  (*.png)|*.png"),
                 QDir::home().filePath(QStringLiteral("quenlari-sweep.png")),
                 [&](QIODevice &file) { return picture.save(&file, "PNG"); });
}

void SteppedPanel::saveAsCsv()
{
    const QStringList title = titleLines();
    // The CSV gets the context and measured lines; the kind line is not passed.
    const QByteArray text = m_sweep.csv(title[1], title[2]);
    // The writer reports success only if every byte of the CSV was written.
    m_hooks.save(QStringLiteral("Saving the sweep"), QStringLiteral("Save the Sweep as CSV"),
                 QStringLiteral("CSV table  (*.csv)|*.csv"),
                 QDir::home().filePath(QStringLiteral("quenlari-sweep.csv")),
                 [&](QIODevice &file) { return file.write(text) == text.size(); });
}
