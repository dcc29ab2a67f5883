// Saving the lab's work: the sound as WAV or FLAC, the components as CSV,
// the views as PNG.

#include "labwindow/labwindow.h"

#include "audio/tonewriter.h"
#include "base/errors.h"
#include "base/numbertext.h"
#include "base/savefile.h"
#include "lab/labsound.h"
#include "labwindow/labtext.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace {

// Saved sound is fixed at 48 kHz, 24 bits and 5 seconds, whatever rate is used for playing.
constexpr int kFileRate = 48000, kFileBits = 24;
constexpr double kFileSeconds = 5;

} // namespace

std::optional<QString> LabWindow::chooseFile(const QString &title, const QString &filter, const QString &suffix,
                                             const QString &what)
{
    const QString last = m_saveDialog.fileName();
    // The last name is reused only when its suffix matches. Otherwise the proposal is
    // lab-<what>.<suffix> in the home folder, such as lab-sound.wav.
    const QString proposed = !last.isEmpty() && QFileInfo(last).suffix() == suffix
                                 ? last
                                 : QDir::home().filePath(QStringLiteral("lab-%1.%2").arg(what, suffix));
    return m_saveDialog.chooseSave(this, title, filter, proposed);
}

void LabWindow::save(const QString &name, const std::function<bool(QIODevice &)> &write)
{
    try {
        saveWhole(name, write);
    } catch (const QuenlariError &error) {
        showError(QStringLiteral("Saving"), QString::fromUtf8(error.what()));
    }
}

void LabWindow::saveSound()
{
    const auto name = chooseFile(QStringLiteral("Save the Sound"),
                                 QStringLiteral("WAV or FLAC sound  (*.wav;*.flac)|*.wav;*.flac"),
                                 QStringLiteral("wav"), QStringLiteral("sound"));
    if (!name)
        return;
    // The file holds the wave exactly: at the scale set, or lower where that would clip, and then it says so.
    const double highest = lab::highestScaleWithoutClipping(m_wave, kFileRate);
    const double scale = std::min(scaleDbfs(), highest);
    const std::vector<double> samples = lab::renderWave(m_wave, kFileRate, kFileSeconds, scale);
    audio::ToneFormat format;
    format.rate = kFileRate;
    format.bits = kFileBits;
    save(*name, [&](QIODevice &file) {
        // The container is chosen from the file name's suffix.
        audio::writeSamples(file, *name, audio::containerFor(*name), samples, format);
        return true;
    });
    // The note appears only when the scale was lowered below the one set.
    if (scale < scaleDbfs())
        m_note->setText(QStringLiteral("The sound was saved with level 100 at %1 dBFS: at %2 its peak would clip.")
                            .arg(figureText(scale, 1), figureText(scaleDbfs(), 1)));
}

void LabWindow::saveCsv()
{
    const auto name = chooseFile(QStringLiteral("Save the Components as CSV"),
                                 QStringLiteral("CSV table  (*.csv)|*.csv"), QStringLiteral("csv"),
                                 QStringLiteral("components"));
    if (!name)
        return;
    const QByteArray text = labtext::componentsCsv(m_wave);
    // Success means every byte of the text was written.
    save(*name, [&](QIODevice &file) { return file.write(text) == text.size(); });
}

void LabWindow::savePng()
{
    const auto name = chooseFile(QStringLiteral("Save the Views as PNG"), QStringLiteral("PNG picture  (*.png)|*.png"),
                                 QStringLiteral("png"), QStringLiteral("views"));
    if (!name)
        return;
    // The views are captured as they are drawn in the window now.
    const QImage picture = m_views->grab().toImage();
    save(*name, [&](QIODevice &file) { return picture.save(&file, "PNG"); });
}
