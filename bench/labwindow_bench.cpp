// The lab's window: a change of the wave, its views and figures drawn anew.

#include "analyserplot/analyserplot.h"
#include "labwindow/labwindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kComponents = 64;

// The window needs an application; the benchmark's own main makes none.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "quenlari_lab_bench";
    static char *argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit the toolkit's own statics may already be gone.
    new QApplication(argc, argv);
}

// One level changes, as a click on a bar does: the figures, the waveform with
// every component, the spectrum, the phases and the table are made anew, at
// a laptop's size.
void BM_LabWindowChangeRedrawn(benchmark::State &state)
{
    ensureApplication();
    LabWindow window([] { return tone::Tone(); });
    window.fitInto(QRect(0, 0, 1366, 768 - 40));
    window.show();
    QApplication::processEvents();
    lab::Wave wave;
    wave.frequencyHz = 110;
    for (int n = 1; n <= kComponents; ++n) {
        wave[n].level = 100.0 / n;
        wave[n].phaseDegrees = 7.0 * n;
    }
    const bool components = state.range(0) != 0;
    if (components)
        window.findChild<QWidget *>(QStringLiteral("chkComponents"))->setProperty("checked", true);
    int step = 0;
    for (auto _ : state) {
        wave[1 + step % kComponents].level = 10 + step % 90;
        ++step;
        window.setWave(wave);
        QApplication::processEvents(); // the plots' queued repaints too
    }
    state.SetLabel(components ? "64 components, each drawn" : "64 components, the sum drawn");
}
BENCHMARK(BM_LabWindowChangeRedrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
