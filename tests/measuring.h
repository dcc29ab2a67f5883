#pragma once

// The Measure window's tests' ground: simulated devices, and the main window
// with its Measure window on one of them.

#include "app/form1.h"
#include "measurewindow/measurewindow.h"
#include "tests/simulateddevice.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <qcustomplot.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace measuring {

// A device that gives back what it plays, `gain` times and clipped at full scale.
class Wire : public SimulatedDevice
{
public:
    explicit Wire(float gain = 1) : m_gain(gain) {}
    float answer(float played) noexcept override { return std::clamp(m_gain * played, -1.0f, 1.0f); }

private:
    float m_gain;
};

// The main window and its Measure window, on a simulated device.
struct Measuring
{
    explicit Measuring(float gain = 1) : Measuring(std::make_shared<Wire>(gain)) {}
    explicit Measuring(std::shared_ptr<SimulatedDevice> simulated) : device(std::move(simulated))
    {
        form.findChild<QAction *>("mnuMeasure")->trigger();
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<MeasureWindow *>(widget); found && found->isVisible())
                window = found;
        EXPECT_NE(window, nullptr);
        window->setSimulatedDevice(device);
    }
    ~Measuring()
    {
        if (window)
            window->close();
    }
    template <typename T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
    QString state() { return child<QLabel>("lblState")->text(); }
    bool waitForMeasuring(int blocks = 1)
    {
        return QTest::qWaitFor(
            [&] {
                return state().startsWith(QStringLiteral("Measuring: %1 of").arg(blocks)) ||
                       state().startsWith(QStringLiteral("input overload"));
            },
            15000);
    }
    // As a person does: the tab that holds the button is brought up first.
    void click(const char *name)
    {
        QPushButton *button = child<QPushButton>(name);
        for (QWidget *page = button; page; page = page->parentWidget())
            if (auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr))
                tabs->setCurrentWidget(page);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool sweep()
    {
        click("cmdSweep");
        return QTest::qWaitFor([&] { return !window->isSweeping(); }, 60000);
    }

    Form1 form;
    std::shared_ptr<SimulatedDevice> device;
    MeasureWindow *window = nullptr;
};

// A device that falls silent for 2 ms of every 15, again and again.
class Stutter : public SimulatedDevice
{
public:
    float answer(float played) noexcept override { return m_count++ % 720 < 96 ? 0.0f : played; }

private:
    unsigned m_count = 0;
};

// The sweep plot's graphs by name, and what each holds.
struct SweepPlot
{
    explicit SweepPlot(QCustomPlot *plot) : plot(plot) {}
    QCPGraph *graph(const QString &name) const
    {
        for (int k = 0; k < plot->graphCount(); ++k)
            if (plot->graph(k)->name() == name)
                return plot->graph(k);
        return nullptr;
    }
    std::vector<std::pair<double, double>> points(const QString &name) const
    {
        std::vector<std::pair<double, double>> out;
        if (QCPGraph *g = graph(name))
            for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
                out.emplace_back(it->key, it->value);
        return out;
    }
    QCustomPlot *plot;
};

} // namespace measuring
