/*
 * A top-level window for building a wave from its harmonic components, viewing it, hearing it and
 * handing it to the main window. The constructor builds three columns (controls, views, then
 * figures over a component table) and a bottom bar, wires the controls, applies the first preset
 * and sizes itself to the screen. m_wave is the one source of truth: each edit, whether from the
 * table, a click on the spectrum or phase plot, the frequency box, a preset or a phase set,
 * changes m_wave and then calls showWave. showWave recomputes m_figures and redraws the figures,
 * the silent-components note, the three plots, the table and the sound controls. Which components
 * are played depends on the player's output rate, so the player's started signal redraws as well.
 */
#include "labwindow/labwindow.h"

#include "analyserplot/analyserplot.h"
#include "base/failuretext.h"
#include "base/numbertext.h"
#include "dsp/soundmath.h"
#include "fields/clampingspinbox.h"
#include "lab/labsound.h"
#include "lab/phasesets.h"
#include "lab/plotfit.h"
#include "lab/presets.h"
#include "labwindow/componentplot.h"
#include "labwindow/labtext.h"
#include "labwindow/labviews.h"
#include "sound/player.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {

// Column widths are counted in average characters and multiplied by the font's averageCharWidth,
// so they follow the font size.
constexpr int kControlsCharacters = 38; // the left column, in average characters
constexpr int kFiguresCharacters = 40;  // the right column
constexpr int kRowHeight = 20;
constexpr int kLeastPlotWidth = 320, kLeastPlotHeight = 160;
// The size it takes where the screen has room.
constexpr int kRoomyWidth = 1600, kRoomyHeight = 940;
// A window manager's frame where the window has none yet to measure.
constexpr int kAssumedTitleBar = 32, kAssumedBorder = 4;
constexpr int kFrequencyDecimals = 1, kScaleDecimals = 1;
constexpr double kScaleStep = 0.1;
// The spectrum, phase plot and table show at least this many components.
constexpr int kShownAtLeast = 8; // components on the spectrum's axis however few have a level
constexpr double kLevelStep = 0.1, kPhaseStep = 0.1;
constexpr double kFullTurn = 360;
constexpr int kLevelDecimals = 3, kPhaseDecimals = 1, kHzDecimals = 1, kDbDecimals = 2;

// ColumnCount is the number of columns, used to create the table and to size each column.
enum Column { ColumnN, ColumnHz, ColumnLevel, ColumnPhase, ColumnSolo, ColumnMute, ColumnCount };

// The combo boxes list these in this order. Each item stores int(value) as its data, so later code
// reads the choice from the data, not from the index.
const lab::Preset kPresets[] = {lab::Preset::Sine,     lab::Preset::Square,    lab::Preset::Triangle,
                                lab::Preset::Sawtooth, lab::Preset::Pulse,     lab::Preset::Rectified,
                                lab::Preset::Controls};
const lab::PhaseSet kPhaseSets[] = {lab::PhaseSet::Sine,      lab::PhaseSet::Cosine, lab::PhaseSet::Alternating,
                                    lab::PhaseSet::Schroeder, lab::PhaseSet::Random, lab::PhaseSet::LowestCrest};

// Rounds to the nearest multiple of step: 37.26 with a step of 0.1 gives 37.3, up to
// floating-point error.
double rounded(double value, double step)
{
    return std::round(value / step) * step;
}

QSpinBox *countField(QWidget *parent, const char *name, int low, int high, int value, const QString &suffix = {})
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(low, high);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *made = new QPushButton(text, parent);
    made->setObjectName(QLatin1String(name));
    return made;
}

// A word-wrapping label whose text can be selected with the mouse, used for messages and for the
// figure values.
QLabel *note(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

LabWindow::LabWindow(std::function<tone::Tone()> controls)
    : QWidget(nullptr, Qt::Window), m_controls(std::move(controls)), m_player(new sound::Player(this))
{
    setObjectName(QStringLiteral("frmLab"));
    setWindowTitle(QStringLiteral("Harmonics Lab"));
    // Closing the window deletes it. The destructor and closeEvent both stop the player.
    setAttribute(Qt::WA_DeleteOnClose);

    // Both columns must exist before the layout below places them. They create the spin boxes,
    // combo boxes and table that connectControls and showWave use later.
    QWidget *controlsColumn = buildControls();
    QWidget *figuresColumn = buildFigures();

    m_waveform = new AnalyserPlot(this);
    m_waveform->setObjectName(QStringLiteral("plotWaveform"));
    m_waveform->setMinimumSize(kLeastPlotWidth, kLeastPlotHeight);
    m_waveform->setEmptyText(QStringLiteral("Silence: give a component a level."));
    m_waveform->installEventFilter(this);
    m_spectrum = new ComponentPlot(this);
    m_spectrum->setObjectName(QStringLiteral("plotSpectrum"));
    m_spectrum->setMinimumSize(kLeastPlotWidth / 2, kLeastPlotHeight);
    m_spectrum->setToolTip(QStringLiteral("Click or drag on a bar to set that component's level."));
    // The pointer's x is rounded to a component number, and any position off the components gives
    // no text. The readout shows that component's level in levels and in dB (−inf for zero), then
    // the level the pointer would set under the current unit, the same conversion spectrumPointed
    // uses.
    m_spectrum->setReadout([this](double x, double y) {
        const int n = int(std::lround(x));
        if (n < 1 || n > lab::kMaxComponents)
            return QString();
        const double level = m_wave[n].level;
        return QStringLiteral("n = %1, %2 Hz: level %3 (%4 dB); pointer %5")
            .arg(n)
            .arg(figureText(n * m_wave.frequencyHz, kHzDecimals), figureText(level, kLevelDecimals),
                 level > 0 ? figureText(dsp::decibels(level / lab::kMaxLevel), kDbDecimals) : QStringLiteral("-inf"),
                 figureText(labviews::levelAt(y, m_levelUnit->currentIndex() == 1), 1));
    });
    m_phases = new ComponentPlot(this);
    m_phases->setObjectName(QStringLiteral("plotPhases"));
    m_phases->setMinimumSize(kLeastPlotWidth / 2, kLeastPlotHeight);
    m_phases->setToolTip(QStringLiteral("Click or drag on a stem to set that component's phase."));
    // Shows the component's current phase beside the pointer's phase, which phasesPointed would
    // round and apply.
    m_phases->setReadout([this](double x, double y) {
        const int n = int(std::lround(x));
        if (n < 1 || n > lab::kMaxComponents)
            return QString();
        return QStringLiteral("n = %1: phase %2°; pointer %3°")
            .arg(n)
            .arg(figureText(m_wave[n].phaseDegrees, kPhaseDecimals), figureText(y, kPhaseDecimals));
    });

    // Above the waveform: what it shows, and draw and solve.
    m_showComponents = new QCheckBox(QStringLiteral("Each component"), this);
    m_showComponents->setObjectName(QStringLiteral("chkComponents"));
    m_levelUnit = new QComboBox(this);
    m_levelUnit->setObjectName(QStringLiteral("cboLevelUnit"));
    m_levelUnit->addItems({QStringLiteral("Spectrum in levels"), QStringLiteral("Spectrum in dB")});
    m_draw = button(this, "cmdDraw", QStringLiteral("Draw a period"));
    // Checkable: its toggled signal switches drawing mode on and off through setDrawing.
    m_draw->setCheckable(true);
    m_draw->setToolTip(QStringLiteral("Draw one period on the waveform with the mouse: it is fitted by "
                                      "components 1 to N."));
    m_fitCount = countField(this, "spnFitCount", 1, lab::kMaxComponents, 16);
    m_fitCount->setPrefix(QStringLiteral("N = "));
    m_useFit = button(this, "cmdUseFit", QStringLiteral("Use the fit"));
    m_useFit->setEnabled(false);
    m_fitText = note(this, "lblFit");
    auto *viewBar = new QHBoxLayout;
    viewBar->addWidget(m_showComponents);
    viewBar->addWidget(m_levelUnit);
    viewBar->addSpacing(12);
    viewBar->addWidget(m_draw);
    viewBar->addWidget(m_fitCount);
    viewBar->addWidget(m_useFit);
    viewBar->addWidget(m_fitText, 1);

    m_views = new QWidget(this);
    m_views->setObjectName(QStringLiteral("views"));
    auto *lower = new QHBoxLayout;
    lower->setContentsMargins(0, 0, 0, 0);
    // The stretch factors give the spectrum and phase plot a 3 : 2 share of their row, and the
    // waveform and that row 3 : 2 of the height.
    lower->addWidget(m_spectrum, 3);
    lower->addWidget(m_phases, 2);
    auto *viewsLayout = new QVBoxLayout(m_views);
    viewsLayout->setContentsMargins(0, 0, 0, 0);
    viewsLayout->addWidget(m_waveform, 3);
    viewsLayout->addLayout(lower, 2);

    auto *middle = new QVBoxLayout;
    middle->addLayout(viewBar);
    middle->addWidget(m_views, 1);

    // Along the bottom: to the main window, and saving.
    auto *use = button(this, "cmdUse", QStringLiteral("Use in the plot"));
    use->setToolTip(QStringLiteral("Puts the frequency, harmonics 2 to 7 and their phases on the main "
                                   "window's controls, fitted to their ranges."));
    // Converts the current wave into the main window's values, emits them, and shows their note
    // text.
    connect(use, &QPushButton::clicked, this, [this] {
        const analysis::PlotValues values = lab::plotValuesOf(m_wave);
        emit useInPlot(values);
        m_note->setText(values.note());
    });
    m_note = note(this, "lblNote");
    auto *saveSound = button(this, "cmdSaveSound", QStringLiteral("Save sound…"));
    connect(saveSound, &QPushButton::clicked, this, &LabWindow::saveSound);
    auto *saveCsv = button(this, "cmdSaveCsv", QStringLiteral("Save CSV…"));
    connect(saveCsv, &QPushButton::clicked, this, &LabWindow::saveCsv);
    auto *savePng = button(this, "cmdSavePng", QStringLiteral("Save PNG…"));
    connect(savePng, &QPushButton::clicked, this, &LabWindow::savePng);
    auto *close = button(this, "cmdClose", QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(use);
    bottom->addWidget(m_note, 1);
    bottom->addWidget(saveSound);
    bottom->addWidget(saveCsv);
    bottom->addWidget(savePng);
    bottom->addWidget(close);

    auto *columns = new QHBoxLayout;
    columns->addWidget(controlsColumn);
    columns->addLayout(middle, 1);
    columns->addWidget(figuresColumn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);

    // The preset is applied only once every widget exists, because setWave's showWave touches all
    // of them. fitInto comes last, so that minimumSizeHint reflects the finished layout.
    connectControls();
    applyPreset();
    if (const QScreen *shownOn = screen())
        fitInto(shownOn->availableGeometry());
}

LabWindow::~LabWindow()
{
    // Playback is stopped before the player, a child of this window, is destroyed with it.
    m_player->stopNow();
}

QWidget *LabWindow::buildControls()
{
    auto *column = new QWidget(this);
    column->setFixedWidth(kControlsCharacters * fontMetrics().averageCharWidth());

    auto *waveGroup = new QGroupBox(QStringLiteral("Wave"), column);
    auto *frequency = new ClampingSpinBox(waveGroup);
    frequency->setObjectName(QStringLiteral("spnFrequency"));
    frequency->setAccessibleName(QStringLiteral("Fundamental"));
    frequency->setRange(lab::kLowestHz, lab::kHighestHz);
    frequency->setDecimals(kFrequencyDecimals);
    frequency->setSingleStep(lab::kFrequencyStep);
    frequency->setSuffix(QStringLiteral(" Hz"));
    frequency->setValue(m_wave.frequencyHz);
    // Without keyboard tracking, valueChanged fires when typing is finished, so a multi-digit
    // entry redraws once and not once per digit.
    frequency->setKeyboardTracking(false);
    // When the box holds a typed value at its limit, the message goes to the bottom note.
    connect(frequency, &ClampingSpinBox::clamped, this, [this](const QString &message) { m_note->setText(message); });
    m_frequency = frequency;
    m_preset = new QComboBox(waveGroup);
    m_preset->setObjectName(QStringLiteral("cboPreset"));
    // The item data holds int(preset), which applyPreset and the duty enabling read back.
    for (const lab::Preset preset : kPresets)
        m_preset->addItem(preset == lab::Preset::Controls ? QStringLiteral("the main window's tone")
                                                          : QString::fromStdString(lab::presetName(preset)),
                          int(preset));
    // Seven components with a duty cycle of 25 % until the user changes them.
    m_count = countField(waveGroup, "spnCount", 1, lab::kMaxComponents, 7);
    m_duty = countField(waveGroup, "spnDuty", lab::kMinDutyPercent, lab::kMaxDutyPercent, 25, QStringLiteral(" %"));
    auto *apply = button(waveGroup, "cmdApplyPreset", QStringLiteral("Apply preset"));
    connect(apply, &QPushButton::clicked, this, &LabWindow::applyPreset);
    auto *waveForm = new QFormLayout(waveGroup);
    waveForm->addRow(QStringLiteral("Fundamental"), m_frequency);
    waveForm->addRow(QStringLiteral("Preset"), m_preset);
    waveForm->addRow(QStringLiteral("Components N"), m_count);
    waveForm->addRow(QStringLiteral("Duty cycle"), m_duty);
    waveForm->addRow(apply);

    auto *phaseGroup = new QGroupBox(QStringLiteral("Phases"), column);
    m_phaseSet = new QComboBox(phaseGroup);
    m_phaseSet->setObjectName(QStringLiteral("cboPhaseSet"));
    for (const lab::PhaseSet set : kPhaseSets)
        m_phaseSet->addItem(set == lab::PhaseSet::LowestCrest ? QStringLiteral("lowest crest")
                                                              : QString::fromStdString(lab::phaseSetName(set)),
                            int(set));
    m_seed = countField(phaseGroup, "spnSeed", 1, INT_MAX, 1);
    m_seed->setToolTip(QStringLiteral("The random set's seed: the same seed gives the same phases."));
    auto *newSeed = button(phaseGroup, "cmdNewSeed", QStringLiteral("New seed"));
    // bounded(1, INT_MAX) excludes its upper bound, so the seed stays within the spin box's range.
    // It also switches to the random set and applies it at once.
    connect(newSeed, &QPushButton::clicked, this, [this] {
        m_seed->setValue(int(QRandomGenerator::global()->bounded(1, INT_MAX)));
        m_phaseSet->setCurrentIndex(m_phaseSet->findData(int(lab::PhaseSet::Random)));
        applyPhaseSet();
    });
    auto *applyPhases = button(phaseGroup, "cmdApplyPhases", QStringLiteral("Apply phases"));
    applyPhases->setToolTip(QStringLiteral("Replaces every phase; the levels stay."));
    connect(applyPhases, &QPushButton::clicked, this, &LabWindow::applyPhaseSet);
    auto *phaseButtons = new QHBoxLayout;
    phaseButtons->addWidget(newSeed);
    phaseButtons->addWidget(applyPhases);
    auto *phaseForm = new QFormLayout(phaseGroup);
    phaseForm->addRow(QStringLiteral("Set"), m_phaseSet);
    phaseForm->addRow(QStringLiteral("Seed"), m_seed);
    phaseForm->addRow(phaseButtons);

    auto *soundGroup = new QGroupBox(QStringLiteral("Sound"), column);
    auto *scale = new ClampingSpinBox(soundGroup);
    scale->setObjectName(QStringLiteral("spnScale"));
    scale->setAccessibleName(QStringLiteral("Level 100"));
    // The fixed output scale: it changes only the sound, so it is wired to showSound, not
    // showWave.
    scale->setRange(lab::kLowestLevel100Dbfs, lab::kHighestLevel100Dbfs);
    scale->setDecimals(kScaleDecimals);
    scale->setSingleStep(kScaleStep);
    scale->setSuffix(QStringLiteral(" dBFS"));
    scale->setValue(lab::kDefaultLevel100Dbfs);
    scale->setKeyboardTracking(false);
    scale->setToolTip(QStringLiteral("The fixed scale: a sine of level 100 peaks here. The wave is never "
                                     "scaled to its own peak."));
    connect(scale, &ClampingSpinBox::clamped, this, [this](const QString &message) { m_note->setText(message); });
    m_scale = scale;
    m_play = button(soundGroup, "cmdPlay", QStringLiteral("Play"));
    m_clipping = note(soundGroup, "lblClipping");
    m_lower = button(soundGroup, "cmdLowerScale", QString());
    connect(m_lower, &QPushButton::clicked, this, &LabWindow::lowerScale);
    m_silent = note(soundGroup, "lblNotPlayed");
    auto *soundForm = new QFormLayout(soundGroup);
    soundForm->addRow(QStringLiteral("Level 100 at"), m_scale);
    soundForm->addRow(m_play);
    soundForm->addRow(m_clipping);
    soundForm->addRow(m_lower);
    soundForm->addRow(m_silent);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(waveGroup);
    layout->addWidget(phaseGroup);
    layout->addWidget(soundGroup);
    layout->addStretch(1);
    return column;
}

QWidget *LabWindow::buildFigures()
{
    auto *column = new QWidget(this);
    column->setFixedWidth(kFiguresCharacters * fontMetrics().averageCharWidth());
    auto *figures = new QGroupBox(QStringLiteral("Figures"), column);
    auto *form = new QFormLayout(figures);
    // The order of these rows must match the order of the values array in showWave, because the
    // labels are filled by index.
    const std::pair<const char *, QString> rows[] = {
        {"lblPeakPositive", QStringLiteral("Peak +")},
        {"lblPeakNegative", QStringLiteral("Peak −")},
        {"lblRms", QStringLiteral("RMS")},
        {"lblCrest", QStringLiteral("Crest factor")},
        {"lblThdF", QStringLiteral("THD_F")},
        {"lblThdR", QStringLiteral("THD_R")},
        {"lblThdRma", QStringLiteral("THD n/2 (RMA)")},
        {"lblThdShorter", QStringLiteral("THD n²/4 (Shorter)")},
        {"lblEven", QStringLiteral("Even")},
        {"lblOdd", QStringLiteral("Odd")},
        {"lblRepetition", QStringLiteral("Repetition")},
    };
    for (const auto &[name, text] : rows) {
        QLabel *value = note(figures, name);
        value->setWordWrap(false);
        m_figureLabels.push_back(value);
        form->addRow(text, value);
    }
    figures->setToolTip(QStringLiteral(
        "Levels in the lab's units (100 is the main window's fundamental). THD_F is relative to the "
        "fundamental, THD_R to the whole; RMA weights harmonic n by n/2, Shorter by n²/4. The repetition "
        "frequency is the fundamental times the greatest common divisor of the components present: the "
        "pitch heard, also without a fundamental."));
    buildTable();
    // The column is widened if the table needs more than the characters allow.
    column->setFixedWidth(std::max(column->width(), m_table->minimumWidth()));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(figures);
    layout->addWidget(m_table, 1);
    return column;
}

void LabWindow::buildTable()
{
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tblComponents"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("n"), QStringLiteral("Hz"), QStringLiteral("Level"),
                                        QStringLiteral("Phase °"), QStringLiteral("Solo"), QStringLiteral("Mute")});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Each column as wide as its widest possible cell, fixed: the table never
    // measures its cells again as the wave changes.
    const QStringList widest = {QStringLiteral("64"),      QStringLiteral("128000.0"), QStringLiteral("100.000"),
                                QStringLiteral("359.9"),   QString(),                  QString()};
    // The horizontal focus frame on both sides, plus the header's margin, is the padding a cell
    // needs beyond its text.
    const int cellMargin = 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) +
                           m_table->style()->pixelMetric(QStyle::PM_HeaderMargin);
    const int tick = m_table->style()->pixelMetric(QStyle::PM_IndicatorWidth) + cellMargin;
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The total starts with the frame on both sides and room for a vertical scroll bar, so fixed
    // columns fit without horizontal scrolling.
    int width = 2 * m_table->frameWidth() + m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int column = 0; column < ColumnCount; ++column) {
        // Each column takes the largest of the header's hint, its widest text plus padding, and a
        // check indicator plus padding.
        const int needed = std::max({m_table->horizontalHeader()->sectionSizeHint(column),
                                     m_table->fontMetrics().horizontalAdvance(widest[column]) + cellMargin, tick});
        m_table->setColumnWidth(column, needed);
        width += needed;
    }
    m_table->setMinimumWidth(width);
    m_table->setToolTip(QStringLiteral("Type a level (0 to 100) or a phase (0 to 360°); tick Solo or Mute to "
                                       "hear a component alone or without it."));
    // fillTable blocks the table's signals while it writes, so only user edits reach tableEdited.
    connect(m_table, &QTableWidget::cellChanged, this, &LabWindow::tableEdited);
}

void LabWindow::connectControls()
{
    connect(m_frequency, &QDoubleSpinBox::valueChanged, this, [this](double hz) {
        m_wave.frequencyHz = hz;
        showWave();
    });
    // The duty cycle applies only to the pulse preset and the seed only to the random set. Both
    // start disabled, because neither list starts on those items and no signal fires for the first
    // one.
    connect(m_preset, &QComboBox::currentIndexChanged, this, [this] {
        m_duty->setEnabled(lab::Preset(m_preset->currentData().toInt()) == lab::Preset::Pulse);
    });
    m_duty->setEnabled(false);
    connect(m_phaseSet, &QComboBox::currentIndexChanged, this, [this] {
        m_seed->setEnabled(lab::PhaseSet(m_phaseSet->currentData().toInt()) == lab::PhaseSet::Random);
    });
    m_seed->setEnabled(false);
    connect(m_showComponents, &QCheckBox::toggled, this, &LabWindow::showWave);
    connect(m_levelUnit, &QComboBox::currentIndexChanged, this, &LabWindow::showWave);
    // The scale changes only the sound, so it refreshes the sound controls without redrawing the
    // views.
    connect(m_scale, &QDoubleSpinBox::valueChanged, this, &LabWindow::showSound);
    connect(m_spectrum, &ComponentPlot::pointed, this, &LabWindow::spectrumPointed);
    connect(m_phases, &ComponentPlot::pointed, this, &LabWindow::phasesPointed);
    connect(m_play, &QPushButton::clicked, this, &LabWindow::playClicked);
    connect(m_player, &sound::Player::stopped, this, &LabWindow::playStopped);
    // Opened, the output's rate says what is played.
    connect(m_player, &sound::Player::started, this, &LabWindow::showWave);
    connect(m_draw, &QPushButton::toggled, this, &LabWindow::setDrawing);
    connect(m_fitCount, &QSpinBox::valueChanged, this, &LabWindow::solveDrawn);
    connect(m_useFit, &QPushButton::clicked, this, &LabWindow::useFit);
}

// Before the window is shown there is no frame to measure, so an assumed title bar and border are
// used; once it is visible the real frame is taken from frameGeometry against geometry.
void LabWindow::fitInto(const QRect &available)
{
    QMargins frame(kAssumedBorder, kAssumedTitleBar, kAssumedBorder, kAssumedBorder);
    if (isVisible() && frameGeometry() != geometry())
        frame = QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QRect room = available.marginsRemoved(frame);
    // The roomy size is shrunk to fit the room but never below minimumSizeHint, so on a small
    // screen the window can be larger than the room.
    const QSize size = QSize(kRoomyWidth, kRoomyHeight).boundedTo(room.size()).expandedTo(minimumSizeHint());
    resize(size);
    // The window is centred in the room. When it is larger than the room, max(0, …) keeps its
    // top-left corner at the room's corner instead of off-screen.
    move(room.left() + std::max(0, (room.width() - size.width()) / 2) - frame.left(),
         room.top() + std::max(0, (room.height() - size.height()) / 2) - frame.top());
}

void LabWindow::setWave(const lab::Wave &wave)
{
    m_wave = wave;
    {
        // The blocker stops valueChanged from running showWave a second time, and from writing the
        // box's value, possibly clamped, back into m_wave.
        const QSignalBlocker quiet(m_frequency);
        m_frequency->setValue(wave.frequencyHz);
    }
    showWave();
}

int LabWindow::shownComponents() const
{
    // The largest of 8, the highest component with a level, and the preset count: with a count of
    // 7 and component 5 the highest, 8 are shown.
    return std::max({kShownAtLeast, m_wave.highest(), m_count->value()});
}

int LabWindow::rate() const
{
    // The open output's rate, or the preferred rate before the player has started.
    return m_player->rate() > 0 ? m_player->rate() : sound::kPreferredRate;
}

double LabWindow::scaleDbfs() const
{
    return m_scale->value();
}

void LabWindow::showWave()
{
    // The figures come first, because showWaveform marks the peak from m_figures.
    m_figures = lab::figuresOf(m_wave);
    const labtext::FigureTexts texts = labtext::figureTexts(m_figures);
    const QString *values[] = {&texts.peakPositive, &texts.peakNegative, &texts.rms,    &texts.crestFactor,
                               &texts.thdF,         &texts.thdR,         &texts.thdRma, &texts.thdShorter,
                               &texts.even,         &texts.odd,          &texts.repetition};
    // The labels were made in the same order as these texts.
    for (std::size_t i = 0; i < m_figureLabels.size(); ++i)
        m_figureLabels[i]->setText(*values[i]);
    // notPlayed and silentText both use the same rate(), so the grey bars match the note.
    const std::vector<int> out = lab::notPlayed(m_wave, rate());
    const QString silent = labtext::silentText(m_wave, rate());
    m_silent->setText(silent);
    m_silent->setVisible(!silent.isEmpty());

    showWaveform();
    const int shown = shownComponents();
    labviews::drawSpectrum(m_spectrum, m_wave, shown, m_levelUnit->currentIndex() == 1, out);
    labviews::drawPhases(m_phases, m_wave, shown);
    fillTable();
    showSound();
}

void LabWindow::showWaveform()
{
    const bool drawing = m_draw->isChecked();
    labviews::drawWaveform(m_waveform, m_wave, m_figures, m_showComponents->isChecked(),
                           drawing ? &m_drawing : nullptr, drawing && m_fit ? &*m_fit : nullptr);
    if (drawing)
        m_waveform->setInteractions(QCP::Interactions()); // the mouse draws, it neither zooms nor pans
}

void LabWindow::fillTable()
{
    const QSignalBlocker quiet(m_table);
    const int rows = shownComponents();
    // Shrinking the row count removes surplus rows along with their items.
    m_table->setRowCount(rows);
    // Items are created on first use, with their flags, and after that only their text or check
    // state changes. Reused rows therefore keep their flags, and N, Hz and ticks stay uneditable
    // as text.
    const auto cell = [this](int row, int column, const QString &text, bool editable) {
        QTableWidgetItem *item = m_table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                    : Qt::ItemIsEnabled);
            m_table->setItem(row, column, item);
        }
        item->setText(text);
    };
    const auto tick = [this](int row, int column, bool on) {
        QTableWidgetItem *item = m_table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            m_table->setItem(row, column, item);
        }
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    for (int row = 0; row < rows; ++row) {
        const int n = row + 1;
        const lab::Component &c = m_wave[n];
        cell(row, ColumnN, QString::number(n), false);
        cell(row, ColumnHz, figureText(n * m_wave.frequencyHz, kHzDecimals), false);
        cell(row, ColumnLevel, figureText(c.level, kLevelDecimals), true);
        cell(row, ColumnPhase, figureText(c.phaseDegrees, kPhaseDecimals), true);
        tick(row, ColumnSolo, c.solo);
        tick(row, ColumnMute, c.muted);
    }
}

void LabWindow::tableEdited(int row, int column)
{
    const int n = row + 1;
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item || n < 1 || n > lab::kMaxComponents)
        return;
    lab::Component &c = m_wave[n];
    if (column == ColumnSolo || column == ColumnMute) {
        (column == ColumnSolo ? c.solo : c.muted) = item->checkState() == Qt::Checked;
    } else if (column == ColumnLevel || column == ColumnPhase) {
        bool ok = false;
        // The user's locale is tried first, then the C locale, so both "0,5" under a comma locale
        // and "0.5" are read.
        const double typed = locale().toDouble(item->text().trimmed(), &ok);
        const double value = ok ? typed : QLocale::c().toDouble(item->text().trimmed(), &ok);
        // A cell takes no value out of its range: it is held at the nearest limit, and said so.
        if (ok && std::isfinite(value)) {
            const double high = column == ColumnLevel ? lab::kMaxLevel : kFullTurn;
            // Out-of-range values are held at the limit, with a note: typing 150 as a level gives
            // kMaxLevel.
            const double held = std::clamp(value, 0.0, high);
            if (held != value)
                m_note->setText(QStringLiteral("Component %1: %2 is out of 0 to %3; %4 is used.")
                                    .arg(n)
                                    .arg(item->text().trimmed())
                                    .arg(high)
                                    .arg(held));
            // A phase of exactly 360° is stored as 0, the same angle.
            if (column == ColumnLevel)
                c.level = held;
            else
                c.phaseDegrees = held == kFullTurn ? 0 : held;
        }
    }
    showWave();
}

void LabWindow::spectrumPointed(double x, double y)
{
    const int n = int(std::lround(x));
    if (n < 1 || n > std::min(shownComponents(), lab::kMaxComponents))
        return;
    // The pointer's height becomes a level under the current unit, rounded to 0.1.
    const double level = rounded(labviews::levelAt(y, m_levelUnit->currentIndex() == 1), kLevelStep);
    // An unchanged level returns early, so dragging over the same height does not redraw.
    if (level == m_wave[n].level)
        return;
    m_wave[n].level = std::clamp(level, 0.0, lab::kMaxLevel);
    showWave();
}

void LabWindow::phasesPointed(double x, double y)
{
    const int n = int(std::lround(x));
    // A component without a level has no stem, so clicks there are ignored.
    if (n < 1 || n > std::min(shownComponents(), lab::kMaxComponents) || m_wave[n].level <= 0)
        return;
    // Clamped to 0 to 360° and rounded to 0.1°. A value that rounds to 360, such as 359.96,
    // becomes 0.
    double phase = rounded(std::clamp(y, 0.0, kFullTurn), kPhaseStep);
    if (phase >= kFullTurn)
        phase = 0;
    m_wave[n].phaseDegrees = phase;
    showWave();
}

void LabWindow::applyPreset()
{
    lab::PresetChoice choice;
    choice.preset = lab::Preset(m_preset->currentData().toInt());
    choice.count = m_count->value();
    choice.dutyPercent = m_duty->value();
    // Without a controls callback a default tone stands in.
    const tone::Tone controls = m_controls ? m_controls() : tone::Tone();
    // The main window's tone comes with its own frequency; the others take the lab's.
    lab::Wave wave = lab::presetWave(choice, m_frequency->value(), controls);
    setWave(wave);
}

void LabWindow::applyPhaseSet()
{
    const auto set = lab::PhaseSet(m_phaseSet->currentData().toInt());
    // withPhaseSet runs on this thread, and the wait cursor shows while it does.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const lab::Wave wave = lab::withPhaseSet(m_wave, set, std::uint32_t(m_seed->value()));
    QApplication::restoreOverrideCursor();
    setWave(wave);
}

void LabWindow::showError(const QString &action, const QString &reason)
{
    const QString message = failureText(action, reason);
    // One message box at a time: a repeated error updates it instead of piling up windows.
    if (!m_errorBox) {
        // The box deletes itself when closed, and a later error makes a new one.
        m_errorBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Harmonics Lab"), QString(),
                                     QMessageBox::Ok, this);
        m_errorBox->setObjectName(QStringLiteral("msgLabError"));
        m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_errorBox->setText(message);
    // open() shows the box window-modal and returns at once, so errorShown is emitted without
    // waiting for the user.
    m_errorBox->open();
    emit errorShown(message);
}

void LabWindow::closeEvent(QCloseEvent *event)
{
    // Playback stops before the window closes, and so before its deletion on close.
    stopPlaying();
    QWidget::closeEvent(event);
}
