/*
 * The Measure window's live readout: it opens a LiveMeter on the chosen devices and stimulus,
 * reads a block at each tick, and shows the figures, a table of harmonics or of two tones'
 * products, the spectrum and the residual. Opening and each reading run off the window's thread
 * under two QFutureWatchers. The opening task fills the shared slot m_opened, and m_meter takes
 * that meter only if the button still reads "Stop" when the opening ends. Each reading replaces
 * m_shown, which "Use in the plot" and both save buttons read afterwards.
 */
#include "measurewindow/livepanel.h"

#include "base/numbertext.h"
#include "base/parallel.h"
#include "dsp/soundmath.h"
#include "measure/steppedsweep.h"
#include "analyserplot/analyserplot.h"
#include "analysis/harmonictext.h"
#include "app/version.h"
#include "measurewindow/fields.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcustomplot.h>

#include <cmath>

namespace {

// A tick is skipped while the last reading still runs, so a block longer than this is read less
// often.
constexpr int kTickMs = 250; // four readouts a second
// The saved picture: 360 pixels of spectrum over 240 of residual.
constexpr int kPngWidth = 1200, kPngHeight = 600;
// The spectrum's level axis, from -180 to +12 dBFS; a harmonic or product below the floor gets no
// mark.
constexpr double kFloorDbfs = -180, kHeadroomDb = 12;
// The spectrum's frequency axis starts here and reaches half the sample rate, but never below 20
// Hz.
constexpr double kLowestShownHz = 10;
constexpr int kPlotLeastHeight = 160;
// The table's fixed height holds this many rows.
constexpr int kMostRows = 10; // two tones' products; a tone has nine harmonics
constexpr int kRowPadding = 6;
constexpr int kColumnRoom = 48; // the cells' margins and the frame
// The table's headers for a tone; two tones swap in kProductColumns, and each tone reading puts
// these back.
const QStringList kHarmonicColumns = {QStringLiteral("n"), QStringLiteral("Level %"), QStringLiteral("dBc"),
                                      QStringLiteral("Phase (degrees)")};
const QStringList kProductColumns = {QStringLiteral("Product"), QStringLiteral("% of f2"), QStringLiteral("dB of f2"),
                                     QStringLiteral("Hz")};

} // namespace

LivePanel::LivePanel(MeasureHooks hooks, QWidget *parent) : QWidget(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("pnlLive"));
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_start->setObjectName(QStringLiteral("cmdStart"));
    // Starts at LiveSettings' own block length.
    m_block = numberField(this, "spnBlock", measure::kBlockSeconds, measure::LiveSettings().blockSeconds, 2,
                          QStringLiteral(" s"));
    m_averaging = new QComboBox(this);
    m_averaging->setObjectName(QStringLiteral("cboAveraging"));
    // Indices 0 to 3, which liveSettings turns into 1, 4, 16 and 64 blocks.
    m_averaging->addItems({QStringLiteral("off"), QStringLiteral("4"), QStringLiteral("16"), QStringLiteral("64")});
    m_useInPlot = new QPushButton(QStringLiteral("Use in the plot"), this);
    m_useInPlot->setObjectName(QStringLiteral("cmdUse"));
    m_useInPlot->setEnabled(false);
    auto *liveBar = new QHBoxLayout;
    liveBar->addWidget(m_start);
    liveBar->addWidget(new QLabel(QStringLiteral("Block"), this));
    liveBar->addWidget(m_block);
    liveBar->addWidget(new QLabel(QStringLiteral("Averaging"), this));
    liveBar->addWidget(m_averaging);
    liveBar->addStretch(1);
    liveBar->addWidget(m_useInPlot);
    m_savePng = new QPushButton(QStringLiteral("Save as PNG"), this);
    m_savePng->setObjectName(QStringLiteral("cmdSaveLivePng"));
    m_saveCsv = new QPushButton(QStringLiteral("Save as CSV"), this);
    m_saveCsv->setObjectName(QStringLiteral("cmdSaveLiveCsv"));
    liveBar->addWidget(m_savePng);
    liveBar->addWidget(m_saveCsv);
    // Nothing to save before a reading is shown.
    m_savePng->setEnabled(false);
    m_saveCsv->setEnabled(false);
    m_used = new QLabel(this);
    m_used->setObjectName(QStringLiteral("lblUsed"));
    m_used->setWordWrap(true);
    m_state = new QLabel(QStringLiteral("Stopped."), this);
    m_state->setObjectName(QStringLiteral("lblState"));
    m_warnings = new QLabel(this);
    m_warnings->setObjectName(QStringLiteral("lblWarnings"));
    m_warnings->setWordWrap(true);
    // Shown only while a reading carries warnings.
    m_warnings->setStyleSheet(QStringLiteral("color: #b04000"));
    m_warnings->hide();
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("lblFigures"));
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A row for each measured harmonic from the second up.
    m_harmonics = new QTableWidget(measure::kMeasuredHarmonics - 1, 4, this);
    m_harmonics->setObjectName(QStringLiteral("tblHarmonics"));
    m_harmonics->setHorizontalHeaderLabels(kHarmonicColumns);
    m_harmonics->verticalHeader()->hide();
    m_harmonics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each column as wide as its words ("below noise", "Phase (degrees)"), the last taking what is left.
    m_harmonics->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_harmonics->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for a row of the widest words, plus the cells' margins and the frame.
    m_harmonics->setMinimumWidth(m_harmonics->fontMetrics().horizontalAdvance(
                                     QStringLiteral("n10 below noise below -200 Phase (degrees)")) +
                                 kColumnRoom);
    // Every row in sight: nine harmonics, or ten products of two tones.
    m_harmonics->verticalHeader()->setDefaultSectionSize(m_harmonics->fontMetrics().height() + kRowPadding);
    m_harmonics->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The header, ten rows and the frame, so the scroll bar can stay off.
    m_harmonics->setFixedHeight(m_harmonics->horizontalHeader()->sizeHint().height() +
                                kMostRows * m_harmonics->verticalHeader()->defaultSectionSize() +
                                2 * m_harmonics->frameWidth());
    auto *readout = new QVBoxLayout;
    readout->addWidget(m_figures);
    readout->addWidget(m_harmonics);
    readout->addStretch(1);
    m_spectrum = new AnalyserPlot(this);
    m_spectrum->setObjectName(QStringLiteral("plotSpectrum"));
    m_spectrum->setMinimumHeight(kPlotLeastHeight);
    m_spectrum->setEmptyText(QStringLiteral("The spectrum of the input shows here once it is measured"));
    m_residual = new AnalyserPlot(this);
    m_residual->setObjectName(QStringLiteral("plotResidual"));
    m_residual->setMinimumHeight(kPlotLeastHeight);
    m_residual->setEmptyText(QStringLiteral("What is left of a tone less its fundamental shows here"));
    auto *plots = new QVBoxLayout;
    plots->addWidget(m_spectrum, 3);
    plots->addWidget(m_residual, 2);
    // The figures and the table in a column beside the plots, which keep the height.
    auto *body = new QHBoxLayout;
    body->addLayout(readout, 2);
    body->addLayout(plots, 5);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(liveBar);
    layout->addWidget(m_used);
    layout->addWidget(m_state);
    layout->addWidget(m_warnings);
    layout->addLayout(body, 1);

    connect(m_start, &QPushButton::clicked, this, &LivePanel::startOrStop);
    connect(m_averaging, &QComboBox::currentIndexChanged, this, &LivePanel::settingsChanged);
    connect(m_block, &QDoubleSpinBox::valueChanged, this, &LivePanel::settingsChanged);
    connect(m_useInPlot, &QPushButton::clicked, this, [this] {
        // A reading without figures has nothing to put in the plot.
        if (!measure::hasFigures(m_shown.state))
            return;
        const analysis::PlotValues values = analysis::plotValuesOf(m_shown.result);
        emit useInPlot(values);
        m_used->setText(values.note());
    });
    connect(m_savePng, &QPushButton::clicked, this, &LivePanel::saveAsPng);
    connect(m_saveCsv, &QPushButton::clicked, this, &LivePanel::saveAsCsv);

    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &LivePanel::tick);
    connect(&m_opening, &QFutureWatcher<void>::finished, this, [this] {
        // The slot is emptied on each finish; a meter from an opening that was stopped is dropped
        // here with the slot.
        std::shared_ptr<measure::LiveMeter> meter = std::move(*m_opened);
        if (m_start->text() != QStringLiteral("Stop"))
            return; // stopped while it opened
        // A null meter means the constructor threw: the task left its message in m_openFailure.
        if (!meter) {
            stop();
            m_hooks.fail(QStringLiteral("Measuring"), m_openFailure);
            return;
        }
        m_meter = std::move(meter);
        // What changed while it opened counts from now.
        if (!changeStimulus())
            return;
        // The settings are read again here, so a block length or averaging changed during the
        // opening counts.
        m_meter->setSettings(liveSettings());
        showState(QStringLiteral("Listening…"));
        m_tick.start();
    });
    connect(&m_analysing, &QFutureWatcher<LiveResult>::finished, this, [this] {
        // A reading is dropped if it was cancelled, gave no result, or ended after Stop cleared
        // the meter.
        if (!m_analysing.isCanceled() && m_analysing.future().resultCount() > 0 && m_meter)
            showLive(m_analysing.result());
    });
}

LivePanel::~LivePanel()
{
    // The opening task captures this and writes m_openFailure, so both tasks must end before the
    // panel goes.
    m_analysing.waitForFinished();
    m_opening.waitForFinished();
}

void LivePanel::startOrStop()
{
    if (isLive()) {
        stop();
        return;
    }
    // The button's text is what the opening's finish checks to know whether Stop was clicked
    // meanwhile.
    m_start->setText(QStringLiteral("Stop"));
    // The window hears of the run at once, before the meter is open.
    emit liveChanged(true);
    showState(QStringLiteral("Starting…"));
    m_used->clear(); // what was put in the plot was another run's
    // Opening may wait for the sound system: never on the window's thread.
    const measure::Devices devices = m_hooks.devices();
    const measure::Stimulus stimulus = m_hooks.stimulus();
    const measure::LiveSettings settings = liveSettings();
    m_openFailure.clear();
    // A new slot for each start, so an earlier opening still running writes into its own.
    m_opened = std::make_shared<std::shared_ptr<measure::LiveMeter>>();
    // The devices, stimulus and settings are read now, on the window's thread, and copied into the
    // task.
    m_opening.setFuture(QtConcurrent::run(&waitingPool(), [this, opened = m_opened, devices, stimulus, settings] {
        try {
            *opened = std::make_shared<measure::LiveMeter>(devices, stimulus, settings);
        } catch (const measure::MeasureError &error) {
            m_openFailure = QString::fromUtf8(error.what()); // read once the future has finished
        }
    }));
}

void LivePanel::stop()
{
    m_tick.stop();
    // A reading still under way holds the meter until it ends.
    m_meter.reset();
    m_start->setText(QStringLiteral("Start"));
    emit liveChanged(false);
    // The last readout stays, under "Stopped.", to be used or saved.
    showState(QStringLiteral("Stopped."));
}

void LivePanel::restart()
{
    // Only an open meter restarts; while it is still opening, nothing is done.
    if (!m_meter)
        return;
    stop();
    startOrStop();
}

void LivePanel::setStartAllowed(bool allowed, const QString &why)
{
    // Stop stays at hand: only starting waits.
    m_start->setEnabled(allowed || isLive());
    m_start->setToolTip(why);
}

void LivePanel::settingsChanged()
{
    // An open meter takes the new settings now; one still opening takes them when it opens.
    if (m_meter)
        m_meter->setSettings(liveSettings());
}

measure::LiveSettings LivePanel::liveSettings() const
{
    measure::LiveSettings settings;
    settings.blockSeconds = m_block->value();
    const int averaging = m_averaging->currentIndex();
    // Index i gives 4 to the power i: 1 gives 4, 2 gives 16, 3 gives 64; index 0 gives 1, no
    // averaging.
    settings.averaging = averaging == 0 ? 1 : std::size_t(1) << (2 * averaging);
    settings.settling = m_hooks.settling();
    return settings;
}

bool LivePanel::changeStimulus()
{
    try {
        m_meter->setStimulus(m_hooks.stimulus());
        return true;
    } catch (const measure::MeasureError &error) {
        stop();
        m_hooks.fail(QStringLiteral("Measuring"), QString::fromUtf8(error.what()));
        return false;
    }
}

void LivePanel::stimulusChanged()
{
    // Without a meter there is nothing to change: a meter still opening takes the stimulus when it
    // opens.
    if (!m_meter || !changeStimulus())
        return;
    // The figures of the last stimulus go at once: they are no longer what is measured.
    m_shown = {};
    clearLive();
    m_used->clear();
    showState(QString::fromUtf8(measure::stateText(measure::State::Settling)) + QStringLiteral(": a new stimulus"));
}

void LivePanel::tick()
{
    if (!m_meter || m_analysing.isRunning())
        return; // the last block is still being read: this one is skipped
    // The task holds its own share of the meter, so a Stop during the read leaves the meter alive
    // until read returns. It runs on the default pool, not on waitingPool.
    m_analysing.setFuture(QtConcurrent::run([meter = m_meter] {
        LiveResult result;
        try {
            result.live = meter->read(true);
        } catch (const measure::MeasureError &error) {
            result.error = QString::fromUtf8(error.what());
        }
        return result;
    }));
}

QString LivePanel::levelText(double dbfs, const std::optional<double> &cal) const
{
    QString text = QStringLiteral("%1 dBFS").arg(decibelText(dbfs, 2));
    // Volts are added only with a calibration and at levels of at least kLowestResolvedDb.
    if (cal && dbfs >= kLowestResolvedDb) {
        const measure::Volts v = measure::voltsOf(dbfs, *cal);
        text += QStringLiteral(" (%1 V rms, %2 dBV, %3 dBu)")
                    .arg(figureText(v.rms, 6), figureText(v.dbv, 2), figureText(v.dbu, 2));
    }
    return text;
}

void LivePanel::showLive(const LiveResult &result)
{
    if (!result.error.isEmpty()) {
        // stop() writes "Stopped.", so the state shown is set after it: "output lost" where the
        // error says the output stopped working.
        stop();
        showState(result.error.contains(QStringLiteral("stopped working")) ? QStringLiteral("output lost")
                                                                          : QStringLiteral("Stopped."));
        m_hooks.fail(QStringLiteral("Measuring"), result.error);
        return;
    }
    const measure::LiveReading &live = result.live;
    const measure::Reading &shown = live.reading;
    // Kept before the figures are checked, so a saved readout shows the state even without
    // figures.
    m_shown = shown;
    m_savePng->setEnabled(true);
    m_saveCsv->setEnabled(true);
    const bool measured = measure::hasFigures(shown.state);
    m_useInPlot->setEnabled(measured);
    // States, not numbers, where numbers would lie; never the figures of an older block.
    if (!measured) {
        showState(QString::fromUtf8(measure::stateText(shown.state)) +
                  (shown.why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(shown.why)));
        clearLive();
        return;
    }
    // An overload still shows figures but names the count of clipped samples instead of the
    // averaging.
    showState(shown.state == measure::State::Overload
                  ? QStringLiteral("input overload: %1 samples at the converter's limits").arg(shown.overloaded)
                  : QStringLiteral("Measuring: %1 of %2 blocks averaged")
                        .arg(live.averaged)
                        .arg(liveSettings().averaging));
    // The figures stand, but not silently beside another sound in the input.
    QStringList warnings;
    for (const std::string &warning : shown.warnings)
        warnings << QStringLiteral("Warning: %1.").arg(QString::fromStdString(warning));
    m_warnings->setText(warnings.join(QLatin1Char('\n')));
    m_warnings->setVisible(!warnings.isEmpty());
    const std::optional<double> inputCal = m_hooks.inputVolts(), outputCal = m_hooks.outputVolts();
    // Two tones and silence have figures but no plot values: only a tone's reading can be put in
    // the plot.
    m_useInPlot->setEnabled(shown.stimulus.kind() == measure::Stimulus::Kind::Tone);
    // A two-tone reading changes the table's row count and headers; each reading sets them back to
    // the harmonics' before filling.
    m_harmonics->setRowCount(measure::kMeasuredHarmonics - 1);
    m_harmonics->setHorizontalHeaderLabels(kHarmonicColumns);
    m_harmonics->clearContents();
    if (shown.stimulus.kind() != measure::Stimulus::Kind::Tone) {
        showOtherFigures(shown, inputCal);
        plotSpectrum(shown);
        m_residual->clearData();
        return;
    }
    const analysis::Analysis &r = shown.result;
    // SINAD is THD+N in dB with its sign turned. THD+N of 0.01 is -40 dB, so SINAD is 40 dB; below
    // kLowestResolvedDb only a bound is given.
    m_figures->setText(QStringLiteral("Stimulus     %1 Hz, %2\nFundamental  %3 Hz, %4\nTHD_F        %5 %  (%6 dB)\n"
                                      "THD_R        %7 %\nTHD+N        %8 %  (%9 dB)\nSINAD        %10 dB")
                           .arg(figureText(shown.stimulus.frequencyHz(), 2), levelText(shown.stimulus.peakDbfs, outputCal),
                                figureText(r.fundamentalHz, 3), levelText(r.fundamentalDbfs, inputCal),
                                figureText(r.thdF * 100, 4), decibelText(dsp::decibels(r.thdF), 2), figureText(r.thdR * 100, 4),
                                figureText(r.thdN * 100, 4), decibelText(dsp::decibels(r.thdN), 2))
                           .arg(dsp::decibels(r.thdN) < kLowestResolvedDb ? QStringLiteral("above %1").arg(-kLowestResolvedDb)
                                                                          : figureText(-dsp::decibels(r.thdN), 2)));
    // Stops at whichever ends first, the harmonics or the table's rows.
    for (std::size_t k = 0; k < r.harmonics.size() && int(k) < m_harmonics->rowCount(); ++k) {
        const analysis::Harmonic &h = r.harmonics[k];
        // The harmonic's number, then the cells analysis::harmonicCells makes with four digits.
        const QStringList cells = QStringList{QString::number(h.n)} + analysis::harmonicCells(r, h, 4);
        for (int column = 0; column < cells.size(); ++column)
            m_harmonics->setItem(int(k), column, new QTableWidgetItem(cells[column]));
    }
    // The spectrum of the newest block; the residual scaled to fill its view.
    plotSpectrum(shown);
    plotResidual(live.residual);
}


void LivePanel::plotResidual(const std::vector<double> &residual)
{
    const KeptZoom kept(m_residual);
    analyserplot::AxisSpec x;
    x.label = QStringLiteral("Two periods of the fundamental (samples)");
    x.unit = QStringLiteral("samples");
    x.decimals = 0;
    x.margin = 0;
    // At least 1, so an empty residual still gives the axis a span.
    x.limits = {0, std::max(1.0, double(residual.size()))};
    analyserplot::AxisSpec y;
    y.label = QStringLiteral("Residual (full scale 1)");
    y.decimals = 9;
    m_residual->clearData();
    m_residual->setAxes(x, y);
    QVector<double> xs, ys;
    for (std::size_t i = 0; i < residual.size(); ++i) {
        xs.append(double(i));
        ys.append(residual[i]);
    }
    m_residual->addCurve(QString(), analyserplot::spectrumColour())->setData(xs, ys, true);
    m_residual->showData();
}

void LivePanel::plotSpectrum(const measure::Reading &shown)
{
    const KeptZoom kept(m_spectrum);
    // The rate comes from whichever analysis the stimulus's kind fills.
    const double rate = shown.stimulus.kind() == measure::Stimulus::Kind::TwoTone  ? shown.imd.sampleRate
                        : shown.stimulus.kind() == measure::Stimulus::Kind::Silence ? shown.noise.sampleRate
                                                                                     : shown.result.sampleRate;
    analyserplot::AxisSpec frequency;
    frequency.label = QStringLiteral("Frequency (Hz)");
    frequency.unit = QStringLiteral("Hz");
    frequency.logarithmic = true;
    // From 10 Hz to half the sample rate: at 48000 Hz, up to 24000 Hz.
    frequency.limits = {kLowestShownHz, std::max(2 * kLowestShownHz, rate / 2)};
    frequency.margin = 0;
    analyserplot::AxisSpec level;
    level.label = QStringLiteral("Magnitude (dBFS)");
    level.unit = QStringLiteral("dBFS");
    level.limits = {kFloorDbfs, kHeadroomDb};
    m_spectrum->clearData();
    m_spectrum->setAxes(frequency, level);
    const analysis::MagnitudeSpectrum &s = shown.spectrum;
    m_spectrum->addCurve(QString(), analyserplot::spectrumColour())
        ->setData(QVector<double>(s.frequencyHz.begin(), s.frequencyHz.end()),
                  QVector<double>(s.dbfs.begin(), s.dbfs.end()), true);
    // Each product the figures take, or each harmonic, marked where it was read.
    std::vector<AnalyserPlot::Mark> marks;
    const auto mark = [&](double hz, double amplitude, const QString &name, const QColor &colour) {
        // Marked at the component's level in dB, and only above the floor of the axis.
        const double db = dsp::decibels(amplitude);
        if (db > kFloorDbfs)
            marks.push_back({hz, db, name, colour, db});
    };
    if (shown.stimulus.kind() == measure::Stimulus::Kind::TwoTone) {
        for (const analysis::Product &product : shown.imd.products)
            if (product.present)
                mark(product.frequencyHz, product.amplitude, QString::fromStdString(product.label),
                     analyserplot::productColour(std::abs(product.m) + std::abs(product.n)));
    } else if (shown.stimulus.kind() == measure::Stimulus::Kind::Tone) {
        const analysis::Analysis &r = shown.result;
        for (const analysis::Harmonic &h : r.harmonics)
            if (h.present)
                mark(h.n * r.fundamentalHz, h.amplitude, QString::number(h.n), analyserplot::harmonicColour(h.n));
    }
    m_spectrum->setMarks(marks);
    m_spectrum->showData();
}

void LivePanel::showOtherFigures(const measure::Reading &shown, const std::optional<double> &inputCal)
{
    const std::optional<double> outputCal = m_hooks.outputVolts();
    if (shown.stimulus.kind() == measure::Stimulus::Kind::Silence) {
        const analysis::Noise &n = shown.noise;
        const auto inVolts = [&](double dbfs) {
            // No volts without an input calibration, or for a level that is not finite.
            if (!inputCal || !std::isfinite(dbfs))
                return QString();
            const measure::Volts v = measure::voltsOf(dbfs, *inputCal);
            return QStringLiteral(" (%1 dBV, %2 dBu)").arg(figureText(v.dbv, 2), figureText(v.dbu, 2));
        };
        // Silence's peak and noise in one form: below what is resolved, both say so.
        const auto dbfsText = [&](double dbfs) {
            return decibelText(dbfs, 2) + QStringLiteral(" dBFS") + (dbfs >= kLowestResolvedDb ? inVolts(dbfs) : QString());
        };
        m_figures->setText(QStringLiteral("Stimulus     silence\nNoise        %1, %2 to %3 Hz\n"
                                          "A-weighted   %4\nPeak         %5")
                               .arg(dbfsText(n.noiseDbfs), figureText(n.bandLowHz, 0), figureText(n.bandHighHz, 0),
                                    dbfsText(n.noiseADbfs), decibelText(n.peakDbfs, 2) + QStringLiteral(" dBFS")));
        return;
    }
    const analysis::Intermodulation &r = shown.imd;
    const twotone::TwoTone &tones = *shown.stimulus.twoTone;
    const analysis::ImdFigures &f = r.figures, &floor = r.floor;
    const auto figure = [](const char *name, double percent, double floorPercent) {
        // A width of -12 pads the name on the right. The percent becomes dB through its fraction:
        // 0.1 % is -60 dB.
        return QStringLiteral("\n%1 %2 %  (%3 dB; the noise alone %4 dB)")
            .arg(QString::fromLatin1(name), -12)
            .arg(figureText(percent, 4), decibelText(dsp::decibels(percent / 100), 2),
                 decibelText(dsp::decibels(floorPercent / 100), 2));
    };
    QString text = QStringLiteral("Stimulus     %1, %2 and %3 Hz, %4\nf1           %5 Hz, %6\nf2           %7 Hz, %8")
                       .arg(QString::fromLatin1(twotone::nameOf(tones.method)).toUpper(), figureText(tones.f1Hz, 0),
                            figureText(tones.f2Hz, 0), levelText(shown.stimulus.peakDbfs, outputCal),
                            figureText(r.f1.frequencyHz, 3), levelText(dsp::decibels(r.f1.amplitude), inputCal),
                            figureText(r.f2.frequencyHz, 3), levelText(dsp::decibels(r.f2.amplitude), inputCal));
    // A modulation pair gives IMD and its d2 and d3; any other pair gives DFD d2 and d3.
    if (tones.modulation())
        text += figure("IMD", f.imdPercent, floor.imdPercent) + figure("IMD d2", f.imdD2Percent, floor.imdD2Percent) +
                figure("IMD d3", f.imdD3Percent, floor.imdD3Percent);
    else
        text += figure("DFD d2", f.dfdD2Percent, floor.dfdD2Percent) + figure("DFD d3", f.dfdD3Percent, floor.dfdD3Percent);
    m_figures->setText(text);
    m_harmonics->setHorizontalHeaderLabels(kProductColumns);
    m_harmonics->setRowCount(int(r.products.size()));
    for (std::size_t k = 0; k < r.products.size(); ++k) {
        const analysis::Product &product = r.products[k];
        // Each product against f2's amplitude: 0.001 against 0.1 is 1 %, -40 dB.
        const double share = product.amplitude / r.f2.amplitude;
        const QStringList cells = {QString::fromStdString(product.label),
                                   product.present ? figureText(100 * share, 5) : QStringLiteral("absent"),
                                   product.present ? decibelText(dsp::decibels(share), 2) : QString(),
                                   figureText(product.frequencyHz, 1)};
        for (int column = 0; column < cells.size(); ++column)
            m_harmonics->setItem(int(k), column, new QTableWidgetItem(cells[column]));
    }
}

void LivePanel::clearLive()
{
    // m_shown, the state line and the save buttons stay as they are: a state without figures can
    // still be saved.
    m_figures->clear();
    m_warnings->clear();
    m_warnings->hide();
    m_harmonics->clearContents();
    m_spectrum->clearData();
    m_residual->clearData();
    m_useInPlot->setEnabled(false);
}

void LivePanel::showState(const QString &state)
{
    m_state->setText(state);
}

QStringList LivePanel::titleLines() const
{
    // The time of saving, in UTC, not of the reading.
    const QString measured = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
    QString figures = QString::fromUtf8(measure::stateText(m_shown.state));
    // A tone's figures name THD_F and THD+N in dB; any other reading is named by its state.
    if (measure::hasFigures(m_shown.state) && m_shown.stimulus.kind() == measure::Stimulus::Kind::Tone)
        figures = QStringLiteral("THD_F %1 dB, THD+N %2 dB")
                      .arg(decibelText(dsp::decibels(m_shown.result.thdF), 2),
                           decibelText(dsp::decibels(m_shown.result.thdN), 2));
    // The CSV takes the second and third lines, the context and the stamp.
    return {QStringLiteral("Live readout: %1").arg(figures), m_hooks.context(),
            QStringLiteral("Measured %1 by %2 %3")
                .arg(measured, QString::fromLatin1(kVersion.productName), QString::fromLatin1(kVersion.text))};
}

void LivePanel::saveAsPng()
{
    // The spectrum above, under its title lines, the residual below, as they stand.
    const QImage spectrum = m_spectrum->picture(QSize(kPngWidth, kPngHeight * 3 / 5), titleLines());
    const QImage residual = m_residual->picture(QSize(kPngWidth, kPngHeight * 2 / 5), {});
    // Filled white under the two pictures, whose heights, 360 and 240, add up to 600.
    QImage picture(kPngWidth, kPngHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, spectrum);
        painter.drawImage(0, spectrum.height(), residual);
    }
    m_hooks.save(QStringLiteral("Saving the live readout"), QStringLiteral("Save the Live Readout as PNG"),
                 QStringLiteral("PNG picture  (*.png)|*.png"), QDir::home().filePath(QStringLiteral("quenlari-live.png")),
                 [&](QIODevice &file) { return picture.save(&file, "PNG"); });
}

void LivePanel::saveAsCsv()
{
    // What the readout shows: its figures, then a row for each harmonic; a
    // state alone where it shows no figures.
    const measure::Reading &shown = m_shown;
    const analysis::Analysis &r = shown.result;
    const bool measured = measure::hasFigures(shown.state);
    // Ten significant digits; a value that is not finite leaves its cell empty.
    const auto value = [](double x) { return std::isfinite(x) ? QByteArray::number(x, 'g', 10) : QByteArray(); };
    // What was measured, and when, ahead of the figures; a text in quotes, as CSV quotes it.
    const auto quotedText = [](const QString &text) {
        // Quotes inside are doubled: a "b" becomes "a ""b""".
        return '"' + text.toUtf8().replace('"', "\"\"") + '"';
    };
    const QStringList title = titleLines();
    // Rows of name and value first; two tones and a tone then add a table after an empty line.
    QByteArray text("quantity,value\n");
    text += "measured," + quotedText(title[1]) + '\n';
    text += "at," + quotedText(title[2]) + '\n';
    text += "state," + QByteArray(measure::stateText(shown.state)) + '\n';
    for (const std::string &warning : shown.warnings)
        text += "warning," + quotedText(QString::fromStdString(warning)) + '\n';
    text += "stimulus_hz," + value(shown.stimulus.frequencyHz()) + "\nstimulus_dbfs," + value(shown.stimulus.peakDbfs) + '\n';
    // Silence gives its noise, two tones their tones, figures and products, a tone its figures and
    // harmonics; a reading without figures stops after the stimulus.
    if (measured && shown.stimulus.silent) {
        text += "noise_dbfs," + value(shown.noise.noiseDbfs) + "\nnoise_a_dbfs," + value(shown.noise.noiseADbfs) + '\n';
    } else if (measured && shown.stimulus.twoTone) {
        const analysis::Intermodulation &imd = shown.imd;
        text += "f1_hz," + value(imd.f1.frequencyHz) + "\nf1_dbfs," + value(dsp::decibels(imd.f1.amplitude)) +
                "\nf2_hz," + value(imd.f2.frequencyHz) + "\nf2_dbfs," + value(dsp::decibels(imd.f2.amplitude)) + '\n';
        for (const measure::SteppedSweep::Curve &curve : measure::SteppedSweep::curves(shown.stimulus))
            text += curve.name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')).toUtf8() + "_percent," +
                    value(100 * measure::SteppedSweep::fraction(shown, curve)) + '\n';
        text += "\nproduct,frequency_hz,percent_of_f2\n";
        for (const analysis::Product &product : imd.products)
            text += QByteArray::fromStdString(product.label) + ',' + value(product.frequencyHz) + ',' +
                    (product.present ? value(100 * product.amplitude / imd.f2.amplitude) : QByteArray()) + '\n';
    } else if (measured) {
        const std::pair<const char *, double> figures[] = {
            {"fundamental_hz", r.fundamentalHz}, {"fundamental_dbfs", r.fundamentalDbfs},
            {"thd_f_percent", r.thdF * 100},     {"thd_r_percent", r.thdR * 100},
            {"thd_n_percent", r.thdN * 100},     {"sinad_db", r.thdN > 0 ? -dsp::decibels(r.thdN) : std::nan("")},
            {"clipped_samples", double(r.clippedSamples)}};
        for (const auto &[name, x] : figures)
            text += QByteArray(name) + ',' + value(x) + '\n';
        text += "\nharmonic,level_percent,dbc,phase_degrees\n";
        for (const analysis::Harmonic &h : r.harmonics)
            if (h.present)
                text += QByteArray::number(h.n) + ',' + value(h.levelPercent) + ',' + value(h.dbc) + ',' +
                        value(analysis::roundedPhase(h.phaseDegrees, 6)) + '\n';
    }
    m_hooks.save(QStringLiteral("Saving the live readout"), QStringLiteral("Save the Live Readout as CSV"),
                 QStringLiteral("CSV table  (*.csv)|*.csv"), QDir::home().filePath(QStringLiteral("quenlari-live.csv")),
                 [&](QIODevice &file) { return file.write(text) == text.size(); });
}
