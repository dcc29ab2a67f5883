/*
 * A top-level window for one analysed recording: a side panel with the recording header, choosers,
 * a table and figure lines, beside a spectrum plot, with buttons to use the values in the plot
 * controls or save PNG and CSV files. It never analyses anything itself: Open, drops, the channel
 * spinner and the figures chooser all emit analysisAsked, and results come back through
 * showAnalysis, which stores m_recording and its time and then refreshes every view.
 * m_shownFigures keeps the choice in force when a result arrived, so titles and saved files name
 * what is shown even after the chooser moves; keepShownChannel puts the choosers back to it.
 * fitTable sizes the table and panel after each fill.
 */
#include "analysiswindow/analysiswindow.h"

#include "analyserplot/analyserplot.h"
#include "analysis/harmonictext.h"
#include "analysiswindow/analysistext.h"
#include "app/version.h"
#include "base/errors.h"
#include "base/failuretext.h"
#include "base/numbertext.h"
#include "base/savefile.h"
#include "dsp/soundmath.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

// The visible label lists five types; the patterns after the bar accept more suffixes than the
// label shows.
const QString kRecordingFilter = QStringLiteral(
    "Recordings  (*.wav;*.flac;*.aiff;*.ogg)|*.wav;*.flac;*.aif;*.aiff;*.ogg;*.oga;*.au;*.caf;*.w64;*.rf64");

namespace {

constexpr int kPngWidth = 1200, kPngHeight = 600;
constexpr double kLowestShownHz = 10;
// The level axis runs from -180 to +12 dBFS; marks at or below -180 are dropped.
constexpr double kFloorDbfs = -180;
constexpr double kHeadroomDb = 12;   // above 0 dBFS, for the fundamental's label
constexpr double kLevelMargin = 0.08; // of the levels' span, above the strongest line for its label
constexpr int kRowHeight = 22;
constexpr int kLeastPlotWidth = 360, kLeastPlotHeight = 280; // a spectrum still read at a glance
// The figures' column, in average characters: a line of figures and a table of four columns.
constexpr int kPanelCharacters = 48;
// The size it takes where the screen has room: the spectrum wide and tall enough to read.
constexpr int kRoomyWidth = 1500, kRoomyHeight = 920;
// A window manager's frame where the window has none yet to measure.
constexpr int kAssumedTitleBar = 32, kAssumedBorder = 4;
// Restored each time harmonics are shown, because intermodulation replaces these labels.
const QStringList kHarmonicColumns = {QStringLiteral("n"), QStringLiteral("Level %"), QStringLiteral("dBc"),
                                      QStringLiteral("Phase (degrees)")};

// Numeric cells are right-aligned so digits line up; the table takes ownership on setItem.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The one local sound file a drag carries, or nothing.
QString droppedFile(const QMimeData *data)
{
    // Exactly one URL, and it must be a local file; several files or a remote URL give an empty
    // string, which both drag handlers read as a refusal. The suffix is not checked here.
    if (!data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return QString();
    return data->urls().first().toLocalFile();
}

} // namespace

AnalysisWindow::AnalysisWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmAnalysis"));
    setWindowTitle(QStringLiteral("Analysis"));
    // Closing the window destroys it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("lblRecording"));
    m_header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_header->setWordWrap(true);
    auto *open = new QPushButton(QStringLiteral("Open…"), this);
    open->setObjectName(QStringLiteral("cmdOpen"));
    connect(open, &QPushButton::clicked, this, &AnalysisWindow::open);
    m_channel = new QSpinBox(this);
    m_channel->setObjectName(QStringLiteral("spnChannel"));
    m_channel->setPrefix(QStringLiteral("Channel "));
    // With tracking off, a typed channel number emits valueChanged once when entry finishes, not
    // once per digit.
    m_channel->setKeyboardTracking(false);
    // Stays disabled until showAnalysis finds more than one channel.
    m_channel->setEnabled(false);
    // The newest choice wins: a channel chosen while another is analysed replaces it.
    connect(m_channel, &QSpinBox::valueChanged, this,
            [this](int channel) { emit analysisAsked(m_recording.file, channel); });
    m_figuresChoice = new QComboBox(this);
    m_figuresChoice->setObjectName(QStringLiteral("cboFigures"));
    m_figuresChoice->addItems({QStringLiteral("harmonics"), QStringLiteral("SMPTE intermodulation"),
                               QStringLiteral("DIN intermodulation"), QStringLiteral("CCIF intermodulation"),
                               QStringLiteral("noise")});
    // Before any recording is known, changing the choice asks for nothing. Afterwards it re-asks
    // for the same file and channel.
    connect(m_figuresChoice, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_recording.file.isEmpty())
            emit analysisAsked(m_recording.file, m_channel->value());
    });
    auto *choosers = new QHBoxLayout;
    choosers->addWidget(open);
    choosers->addWidget(m_figuresChoice, 1);
    choosers->addWidget(m_channel);

    // Four columns serve both the harmonic and the intermodulation header sets.
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("tblHarmonics"));
    m_table->setHorizontalHeaderLabels(kHarmonicColumns);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // The table is as tall as its rows: every harmonic or product shows, none scrolls.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("lblFigures"));
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_figures->setWordWrap(true);
    m_figures->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_clamped = new QLabel(this);
    m_clamped->setObjectName(QStringLiteral("lblClamped"));
    m_clamped->setWordWrap(true);

    auto *panel = m_panel = new QWidget(this);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_header);
    column->addLayout(choosers);
    column->addWidget(m_table);
    column->addWidget(m_figures);
    column->addWidget(m_clamped);
    column->addStretch(1);

    m_plot = new AnalyserPlot(this);
    m_plot->setObjectName(QStringLiteral("plotSpectrum"));
    m_plot->setMinimumSize(kLeastPlotWidth, kLeastPlotHeight);
    m_plot->setEmptyText(QStringLiteral("No recording analysed yet: Open… one, or drop a sound file here."));

    m_use = new QPushButton(QStringLiteral("Use in the plot"), this);
    m_use->setObjectName(QStringLiteral("cmdUse"));
    // Plot values come from the harmonic result only; showAnalysis enables this button just for
    // harmonic results. The clamping note then tells what the plot controls could not take.
    connect(m_use, &QPushButton::clicked, this, [this] {
        const analysis::PlotValues values = analysis::plotValuesOf(m_recording.result);
        emit useInPlot(values);
        showClamped(values);
    });
    m_savePng = new QPushButton(QStringLiteral("Save as PNG"), this);
    m_savePng->setObjectName(QStringLiteral("cmdSavePng"));
    connect(m_savePng, &QPushButton::clicked, this, &AnalysisWindow::saveAsPng);
    m_saveCsv = new QPushButton(QStringLiteral("Save as CSV"), this);
    m_saveCsv->setObjectName(QStringLiteral("cmdSaveCsv"));
    connect(m_saveCsv, &QPushButton::clicked, this, &AnalysisWindow::saveAsCsv);
    // Nothing to use or save before a recording is analysed.
    for (QPushButton *button : {m_use, m_savePng, m_saveCsv})
        button->setEnabled(false);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_use);
    buttons->addStretch(1);
    buttons->addWidget(m_savePng);
    buttons->addWidget(m_saveCsv);
    buttons->addWidget(close);

    auto *views = new QHBoxLayout;
    views->addWidget(panel);
    views->addWidget(m_plot, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(views, 1);
    layout->addLayout(buttons);
    // With no rows yet, this hides the table and fixes the panel width before the first sizing.
    // The window is fitted only when it already knows its screen.
    fitTable();
    if (const QScreen *shownOn = screen())
        fitInto(shownOn->availableGeometry());
}

void AnalysisWindow::fitInto(const QRect &available)
{
    // A frame is assumed until the window is shown with a real frame, which is then measured from
    // the difference between frame and client geometry.
    QMargins frame(kAssumedBorder, kAssumedTitleBar, kAssumedBorder, kAssumedBorder);
    if (isVisible() && frameGeometry() != geometry())
        frame = QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QRect room = available.marginsRemoved(frame);
    // The roomy size is clamped to the room but never below minimumSizeHint, so it can exceed the
    // room. Centring uses max(0) so the top-left stays inside then. For example, 1280x800
    // available at 0,0 with the assumed frame gives a room at 4,32 of 1272x764, and move(0, 0),
    // since move places the frame.
    const QSize size = QSize(kRoomyWidth, kRoomyHeight).boundedTo(room.size()).expandedTo(minimumSizeHint());
    resize(size);
    move(room.left() + std::max(0, (room.width() - size.width()) / 2) - frame.left(),
         room.top() + std::max(0, (room.height() - size.height()) / 2) - frame.top());
}

Figures AnalysisWindow::figures() const
{
    // Relies on the chooser's items being in the same order as the values of Figures.
    return Figures(m_figuresChoice->currentIndex());
}

void AnalysisWindow::open()
{
    // The first time, the dialog proposes the current recording; after that it keeps its own last
    // name. A newly opened file always starts at channel 1.
    if (m_openDialog.fileName().isEmpty() && !m_recording.file.isEmpty())
        m_openDialog.setFileName(m_recording.file);
    m_openDialog.setFilter(kRecordingFilter);
    m_openDialog.setDialogTitle(QStringLiteral("Marovek Quenlari. Analyse Recording"));
    if (m_openDialog.ShowOpen(this))
        emit analysisAsked(m_openDialog.fileName(), 1);
}

void AnalysisWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting only here is what lets the drop arrive at all.
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void AnalysisWindow::dropEvent(QDropEvent *event)
{
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    emit analysisAsked(file, 1);
}

void AnalysisWindow::showError(const QString &action, const QString &reason)
{
    const QString message = failureText(action, reason);
    // One message box at a time: a repeated error updates it instead of piling up windows.
    if (!m_errorBox) {
        m_errorBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Analysis"), QString(), QMessageBox::Ok, this);
        m_errorBox->setObjectName(QStringLiteral("msgAnalysisError"));
        m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_errorBox->setText(message);
    m_errorBox->open();
    emit errorShown(message);
}

void AnalysisWindow::showAnalysis(const analysis::AnalysedRecording &recording)
{
    // The recording and time are stored first: plotSpectrum, pictureTitle and the saves all read
    // them.
    m_recording = recording;
    m_analysedAt = QDateTime::currentDateTimeUtc();
    m_shownFigures = figures();
    // The duration is frames over the rate: 96000 frames at 48000 Hz shows 2 s.
    m_header->setText(QStringLiteral("%1\nchannel %2 of %3, %4 Hz, %5 s")
                          .arg(QFileInfo(recording.file).fileName())
                          .arg(recording.channel)
                          .arg(recording.channels)
                          .arg(recording.sampleRate)
                          .arg(figureText(double(recording.frames) / recording.sampleRate, 3)));
    m_header->setToolTip(recording.file);
    {
        // Blocked so that setting the range and value does not emit valueChanged and ask for the
        // same analysis again. The range is at least 1 even for a zero channel count.
        const QSignalBlocker quiet(m_channel);
        m_channel->setRange(1, std::max(1, recording.channels));
        m_channel->setValue(recording.channel);
        m_channel->setEnabled(recording.channels > 1);
    }
    // Only harmonics can be put on the plot's controls.
    m_use->setEnabled(!recording.imd && !recording.noise);
    m_savePng->setEnabled(true);
    m_saveCsv->setEnabled(true);
    // What was said of the recording shown before is not said of this one.
    m_clamped->clear();
    if (recording.imd) {
        showIntermodulation();
    } else if (recording.noise) {
        m_table->setRowCount(0);
        m_figures->setText(noiseLines(*recording.noise).join(QLatin1Char('\n')));
    } else {
        showHarmonics();
    }
    // The note goes last, after whichever lines the branch set.
    if (!recording.note.isEmpty())
        m_figures->setText(m_figures->text() + QStringLiteral("\nThe file %1.").arg(recording.note));
    fitTable();
    plotSpectrum();
}

void AnalysisWindow::showHarmonics()
{
    const analysis::Analysis &r = m_recording.result;
    // Each row is n followed by the cells harmonicCells gives for that harmonic.
    m_table->setHorizontalHeaderLabels(kHarmonicColumns);
    m_table->setRowCount(static_cast<int>(r.harmonics.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const analysis::Harmonic &h = r.harmonics[std::size_t(row)];
        const QStringList cells = QStringList{QString::number(h.n)} + analysis::harmonicCells(r, h, 3);
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(row, column, cell(cells[column]));
    }
    m_figures->setText(harmonicLines(r).join(QLatin1Char('\n')));
}

void AnalysisWindow::showIntermodulation()
{
    const analysis::Intermodulation &r = *m_recording.imd;
    m_table->setHorizontalHeaderLabels({QStringLiteral("Product"), QStringLiteral("% of f2"),
                                        QStringLiteral("dB of f2"), QStringLiteral("Hz")});
    m_table->setRowCount(int(r.products.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const analysis::Product &product = r.products[std::size_t(row)];
        // Shares are of f2, as in the CSV. An absent product shows "absent" with an empty dB cell,
        // and its label cell is a plain left-aligned item.
        const double share = product.amplitude / r.f2.amplitude;
        const QStringList cells = {QString::fromStdString(product.label),
                                   product.present ? figureText(100 * share, 5) : QStringLiteral("absent"),
                                   product.present ? figureText(dsp::decibels(share), 2) : QString(),
                                   figureText(product.frequencyHz, 1)};
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(row, column, column == 0 ? new QTableWidgetItem(cells[column]) : cell(cells[column]));
    }
    m_figures->setText(intermodulationLines(r).join(QLatin1Char('\n')));
}

void AnalysisWindow::fitTable()
{
    // Height is the header plus 22 per row plus both frame edges; with scrolling off, every row
    // shows. For example, a 24 px header, 5 rows and a 1 px frame give 136 px.
    const int rows = m_table->rowCount();
    m_table->setVisible(rows > 0);
    m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() + rows * kRowHeight +
                            2 * m_table->frameWidth());
    // The column as wide as the table's headers and cells need, and at least as wide as a line of figures.
    const int cellMargin = 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // Each column is as wide as the wider of its header and its widest text plus cell margins. The
    // panel takes that or 48 average characters, whichever is more: at 7 px a character that is
    // 336 px.
    int needed = 2 * m_table->frameWidth();
    for (int column = 0; column < m_table->columnCount(); ++column) {
        int widest = m_table->horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < rows; ++row)
            if (const QTableWidgetItem *item = m_table->item(row, column))
                widest = std::max(widest, m_table->fontMetrics().horizontalAdvance(item->text()) + cellMargin);
        needed += widest;
    }
    m_panel->setFixedWidth(std::max(kPanelCharacters * fontMetrics().averageCharWidth(), needed));
}

const analysis::MagnitudeSpectrum &AnalysisWindow::shownSpectrum() const
{
    // Same precedence as showAnalysis and analysisCsv: intermodulation, then noise, then
    // harmonics.
    if (m_recording.imd)
        return m_recording.imd->spectrum;
    if (m_recording.noise)
        return m_recording.noise->spectrum;
    return m_recording.result.spectrum;
}

void AnalysisWindow::keepShownChannel()
{
    // Both choosers are blocked, so restoring them to the shown analysis asks for nothing new.
    const QSignalBlocker quiet(m_channel), quietToo(m_figuresChoice);
    m_channel->setValue(m_recording.channel);
    m_figuresChoice->setCurrentIndex(int(m_shownFigures));
}

void AnalysisWindow::showClamped(const analysis::PlotValues &values)
{
    m_clamped->setText(values.note());
}

void AnalysisWindow::plotSpectrum()
{
    using analyserplot::AxisSpec;
    // A log axis from 10 Hz to half the rate, never narrower than 10 to 20 Hz: 44100 Hz gives
    // 22050, and a zero rate gives 20, so the limits never invert.
    AxisSpec frequency;
    frequency.label = QStringLiteral("Frequency (Hz)");
    frequency.unit = QStringLiteral("Hz");
    frequency.logarithmic = true;
    frequency.limits = {kLowestShownHz, std::max(2 * kLowestShownHz, m_recording.sampleRate / 2.0)};
    frequency.margin = 0;
    AxisSpec level;
    level.label = QStringLiteral("Magnitude (dBFS)");
    level.unit = QStringLiteral("dBFS");
    level.limits = {kFloorDbfs, kHeadroomDb};
    level.margin = kLevelMargin;
    m_plot->clearData();
    m_plot->setAxes(frequency, level);

    const analysis::MagnitudeSpectrum &shown = shownSpectrum();
    m_plot->addCurve(QString(), analyserplot::spectrumColour())
        ->setData(QVector<double>(shown.frequencyHz.begin(), shown.frequencyHz.end()),
                  QVector<double>(shown.dbfs.begin(), shown.dbfs.end()), true);

    // The fundamental and each harmonic, or the two tones and each product the
    // figures take, marked at the level the fit gives them.
    std::vector<AnalyserPlot::Mark> marks;
    // One below the floor is arithmetic, not a line: the table says its figure.
    const auto mark = [&](double hz, double amplitude, const QString &name, const QColor &colour) {
        // A level at or below the floor is dropped rather than pinned to the axis.
        const double db = dsp::decibels(amplitude);
        if (db > kFloorDbfs)
            marks.push_back({hz, db, name, colour, db});
    };
    if (const auto &imd = m_recording.imd) {
        // Both tones take the fundamental's colour; products are coloured by order |m| + |n|, so m
        // = 2, n = -1 is order 3.
        for (const analysis::Product *tone : {&imd->f1, &imd->f2})
            mark(tone->frequencyHz, tone->amplitude, QString::fromStdString(tone->label),
                 analyserplot::harmonicColour(1));
        for (const analysis::Product &product : imd->products)
            if (product.present)
                mark(product.frequencyHz, product.amplitude, QString::fromStdString(product.label),
                     analyserplot::productColour(std::abs(product.m) + std::abs(product.n)));
    } else if (!m_recording.noise) {
        // A noise result gets no marks, only the curve.
        const analysis::Analysis &r = m_recording.result;
        mark(r.fundamentalHz, r.fundamentalAmplitude, QStringLiteral("1"), analyserplot::harmonicColour(1));
        for (const analysis::Harmonic &h : r.harmonics)
            if (h.present)
                mark(h.n * r.fundamentalHz, h.amplitude, QString::number(h.n), analyserplot::harmonicColour(h.n));
    }
    m_plot->setMarks(marks);
    m_plot->showData();
}

QStringList AnalysisWindow::pictureTitle() const
{
    const QFileInfo file(m_recording.file);
    // Three lines: the file and the figures shown; the channel, rate and first figure line; and
    // the time with the program's name and version. Since m_analysedAt is UTC, the printed time is
    // UTC.
    return {QStringLiteral("Spectrum of %1: %2").arg(file.fileName(), m_figuresChoice->itemText(int(m_shownFigures))),
            QStringLiteral("Channel %1 of %2, %3 Hz; ")
                    .arg(m_recording.channel)
                    .arg(m_recording.channels)
                    .arg(m_recording.sampleRate) +
                m_figures->text().section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("Analysed %1 by %2 %3")
                .arg(m_analysedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                     QString::fromLatin1(kVersion.productName), QString::fromLatin1(kVersion.text))};
}

std::optional<QString> AnalysisWindow::chooseFile(const QString &title, const QString &filter,
                                                  const QString &suffix, const QString &what)
{
    // The last name chosen for this kind of file, or one beside the recording.
    const QString last = m_saveDialog.fileName();
    const QFileInfo recording(m_recording.file);
    const QString proposed = !last.isEmpty() && QFileInfo(last).suffix() == suffix
                                 ? last
                                 : recording.absolutePath() + QLatin1Char('/') + recording.completeBaseName() +
                                       QLatin1Char('-') + what + QLatin1Char('.') + suffix;
    return m_saveDialog.chooseSave(this, title, filter, proposed);
}

void AnalysisWindow::save(const QString &name, const std::function<bool(QIODevice &)> &write)
{
    // Only the program's own error type becomes a message box; any other exception passes on to
    // the caller.
    try {
        saveWhole(name, write);
    } catch (const QuenlariError &error) {
        showError(tr("Saving the analysis"), QString::fromUtf8(error.what()));
    }
}

void AnalysisWindow::saveAsPng()
{
    const auto name = chooseFile(QStringLiteral("Save the Spectrum as PNG"),
                                 QStringLiteral("PNG picture  (*.png)|*.png"), QStringLiteral("png"),
                                 QStringLiteral("spectrum"));
    if (!name)
        return;
    // The spectrum as it is shown, zoomed or not, under what it is of.
    const QImage picture = m_plot->picture(QSize(kPngWidth, kPngHeight), pictureTitle());
    save(*name, [&](QIODevice &file) { return picture.save(&file, "PNG"); });
}

void AnalysisWindow::saveAsCsv()
{
    const auto name = chooseFile(QStringLiteral("Save the Analysis as CSV"),
                                 QStringLiteral("CSV table  (*.csv)|*.csv"), QStringLiteral("csv"),
                                 QStringLiteral("analysis"));
    if (!name)
        return;
    // Built from the stored recording, time and shown figures, so the file matches the window even
    // after the choosers have moved.
    const QByteArray text =
        analysisCsv(m_recording, m_figuresChoice->itemText(int(m_shownFigures)), m_analysedAt);
    // Counts as written only when every byte went out.
    save(*name, [&](QIODevice &file) { return file.write(text) == text.size(); });
}
